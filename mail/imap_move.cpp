#include <algorithm>
#include <atomic>

#include <QSet>

#include "mail/change_ledger.h"
#include "mail/copy_uid.h"
#include "mail/imap_service.h"

namespace imap_service {

namespace {

constexpr qsizetype kMoveChunk = 100;

std::atomic<bool> fast_moves_on{false};

}  // namespace

void set_fast_moves(bool on) {
    fast_moves_on.store(on, std::memory_order_relaxed);
}

bool fast_moves() {
    return fast_moves_on.load(std::memory_order_relaxed);
}

bool _offers_move(Session& mail) {
    const QList<QByteArray>& words = _known_capabilities(mail);
    return std::find(words.begin(), words.end(), QByteArrayView("MOVE")) != words.end();
}

namespace {

// A UID MOVE answered NO may still have moved part of its chunk: what is no longer in the
// folder moved. Asked once every answer in flight is in, so nothing else is moving meanwhile.
// When the answer cannot be had, the chunk is unknown rather than refused.
void recount_refused(Session& mail, const UidList& chunk, ChangeLedger& ledger) {
    try {
        const UidList left = search_uids(mail, "UID " + chunk.join(','));
        const QSet<QByteArray> there(left.begin(), left.end());
        UidList moved;
        for (const QByteArray& uid : chunk) {
            if (!there.contains(uid)) moved.append(uid);
        }
        ledger.refused_after_all(chunk.size(), moved, false);
    } catch (const MailError&) {
        ledger.refused_after_all(chunk.size(), {}, true);
        if (mail.closed()) throw;
    }
}

}  // namespace

// A UID MOVE stands alone: its own tagged answer says whether its chunk left the folder, and no
// later command depends on it, so chunks need not wait on one another the way a STORE waits on
// its COPY. Up to MOVE_WINDOW of them are sent before the first answer is read; the server
// still receives them in the order of the list. A chunk the server has been sent is moved
// whatever the program does next, so after a stop, a refusal or a rejection the answers in
// flight are still read and their chunks counted as the server confirms them.
void move_chunks_by_move(Session& mail, const QString& source_folder, const UidList& uids,
                         const ProgressCallback& progress_callback,
                         const CancelCheck& cancel_check, std::optional<quint32> listed,
                         ChangeLedger& ledger) {
    move_chunks_by_move_to(mail, source_folder, _TRASH.get(), uids, progress_callback,
                           cancel_check, listed, ledger);
}

void move_chunks_by_move_to(Session& mail, const QString& source_folder,
                            const QString& destination, const UidList& uids,
                            const ProgressCallback& progress_callback,
                            const CancelCheck& cancel_check, std::optional<quint32> listed,
                            ChangeLedger& ledger) {
    if (uids.isEmpty()) return;
    ledger.moves_whole = true;
    // A UID MOVE leaves nothing to look for in the trash: no floor is needed.
    ledger.read_trash_floor = false;
    ledger.open(mail, source_folder, listed);
    const QByteArray trash = destination.toUtf8();
    const qsizetype chunks = (uids.size() + kMoveChunk - 1) / kMoveChunk;
    const auto chunk_at = [&](qsizetype k) { return uids.mid(k * kMoveChunk, kMoveChunk); };
    qsizetype sent = 0;
    bool stopping = false;
    // The cancel predicate is asked before each chunk, and once it says stop nothing more goes
    // out.
    const auto send_next = [&] {
        if (stopping || sent == chunks) return;
        if (cancel_check && cancel_check()) {
            stopping = true;
            return;
        }
        mail.send(ImapCommand("UID MOVE").uid_set(chunk_at(sent)).raw(trash));
        ++sent;
        ledger.sent_through(sent * kMoveChunk);
    };
    while (sent < std::min(chunks, MOVE_WINDOW) && !stopping) send_next();
    std::optional<Reply> rejected;
    QList<qsizetype> refused_chunks;
    qsizetype answered = 0;
    for (qsizetype k = 0; k < sent; ++k) {
        // A broken stream throws here: the report then holds exactly the chunks whose OK came.
        const Reply reply = mail.receive();
        ledger.check(mail, reply);
        const UidList chunk = chunk_at(k);
        if (reply.ok()) {
            if (const std::optional<CopyUid> named = copy_uid_of(reply, chunk.size())) {
                const UidList moved = copied_of(chunk, *named);
                ledger.done(moved);
                if (moved.size() < chunk.size()) ledger.gone(chunk.size() - moved.size());
            } else {
                ledger.done(chunk);
            }
        } else if (reply.status == ReplyStatus::Bad) {
            // A command the server does not understand will not fare better for the next
            // chunks: none goes out, and the move fails with the server's words.
            ledger.refused(chunk.size(), reply);
            if (!rejected) rejected = reply;
            stopping = true;
        } else {
            ledger.refused(chunk.size(), reply);
            refused_chunks.append(k);
        }
        answered += chunk.size();
        if (progress_callback) progress_callback(answered, uids.size());
        if (!stopping && sent < chunks && !ledger.pacer().between_chunks()) stopping = true;
        send_next();
    }
    for (const qsizetype k : refused_chunks) recount_refused(mail, chunk_at(k), ledger);
    if (rejected) throw rejection(*rejected);
}

qsizetype _uid_move_to_trash(Session& mail, const QString& source_folder, const UidList& uids,
                             const ProgressCallback& progress_callback,
                             const CancelCheck& cancel_check, std::optional<quint32> listed,
                             ChangeReport* change_report) {
    return run_counted(move_chunks_by_move, mail, source_folder, uids, progress_callback, cancel_check, listed,
                       change_report);
}

}  // namespace imap_service
