#include "mail/imap_service.h"
#include "mail/imap_window.h"

namespace imap_service {

namespace {

constexpr qsizetype kMoveChunk = 100;
constexpr qsizetype kSeenChunk = 200;

bool cancelled(const CancelCheck& cancel_check) {
    return cancel_check && cancel_check();
}

void report(const ProgressCallback& progress_callback, qsizetype done, qsizetype total) {
    if (progress_callback) progress_callback(done, total);
}

qsizetype chunk_count(const UidList& uids, qsizetype chunk) {
    return (uids.size() + chunk - 1) / chunk;
}

ImapCommand store_deleted(const UidList& chunk) {
    return std::move(ImapCommand("UID STORE").uid_set(chunk).raw("+FLAGS (\\Deleted)"));
}

ImapCommand uid_expunge(const UidList& chunk) {
    return std::move(ImapCommand("UID EXPUNGE").uid_set(chunk));
}

// The plain EXPUNGE that stands in for a UID EXPUNGE the server rejected; it removes every
// message of the folder flagged as deleted, so it is only ever sent after a STORE that was OK.
// Its own failure is left to the next command to tell.
void plain_expunge(Session& mail) {
    try {
        mail.command(ImapCommand("EXPUNGE"));
    } catch (const MailError&) {
    }
}

}  // namespace

// One round trip per chunk: once chunk k's COPY is answered OK, its STORE and UID EXPUNGE go
// out together with chunk k+1's COPY, so the server sees the same commands in the same order as
// one by one. A STORE is never sent before its own COPY's answer is read, so a refused or lost
// COPY leaves its messages where they were.
qsizetype move_to_trash(Session& mail, const QString& source_folder, const UidList& uids,
                        const ProgressCallback& progress_callback,
                        const CancelCheck& cancel_check, std::optional<quint32> listed) {
    if (uids.isEmpty()) return 0;
    _noop_check(mail);
    _select_listed(mail, source_folder, listed);
    const QByteArray trash = _TRASH.get().toUtf8();
    const qsizetype chunks = chunk_count(uids, kMoveChunk);
    const auto send_copy = [&](qsizetype k) {
        mail.send(ImapCommand("UID COPY").uid_set(uids.mid(k * kMoveChunk, kMoveChunk)).raw(trash));
    };
    // Only messages whose copy the server accepted count as moved; progress still follows
    // every chunk worked through so the bar reaches its end.
    qsizetype done = 0;
    qsizetype moved = 0;
    // A UID EXPUNGE the server rejected after a good STORE owes a plain EXPUNGE. It goes out
    // with the next batch, so on this path alone it follows the next chunk's COPY.
    bool expunge_owed = false;
    if (cancelled(cancel_check)) return 0;
    send_copy(0);
    for (qsizetype k = 0; k < chunks; ++k) {
        const UidList chunk = uids.mid(k * kMoveChunk, kMoveChunk);
        const Reply copy = mail.receive();
        if (copy.status == ReplyStatus::Bad) {
            if (expunge_owed) plain_expunge(mail);
            throw rejection(copy);
        }
        if (expunge_owed) mail.send(ImapCommand("EXPUNGE"));
        if (copy.ok()) {
            mail.send(store_deleted(chunk));
            mail.send(uid_expunge(chunk));
        }
        const bool next = k + 1 < chunks && !cancelled(cancel_check);
        if (next) send_copy(k + 1);
        if (expunge_owed) {
            mail.receive();
            expunge_owed = false;
        }
        if (copy.ok()) {
            const Reply store = mail.receive();
            const Reply expunge = mail.receive();
            if (store.status == ReplyStatus::Bad) {
                // The flag may be on part of the chunk: no plain EXPUNGE, which would take
                // every flagged message of the folder with it.
                drain(mail);
                throw rejection(store);
            }
            expunge_owed = store.ok() && expunge.status == ReplyStatus::Bad;
            moved += chunk.size();
        }
        done += chunk.size();
        report(progress_callback, done, uids.size());
        if (!next) break;
    }
    if (expunge_owed) plain_expunge(mail);
    return moved;
}

qsizetype bulk_delete(Session& mail, const QString& folder, const UidList& uids,
                      const ProgressCallback& progress_callback, const CancelCheck& cancel_check,
                      std::optional<quint32> listed) {
    if (uids.isEmpty()) return 0;
    _noop_check(mail);
    _select_listed(mail, folder, listed);
    qsizetype count = 0;
    for (qsizetype start = 0; start < uids.size(); start += kMoveChunk) {
        if (cancelled(cancel_check)) {
            // Also clears whatever the next chunk already carried as deleted.
            try {
                mail.command(uid_expunge(uids.mid(0, start + kMoveChunk)));
            } catch (const MailError&) {
            }
            return count;
        }
        // The flag and the expunge go out together: nothing waits on the flag's answer, so
        // each chunk costs one round trip.
        const UidList chunk = uids.mid(start, kMoveChunk);
        const QList<Reply> replies = mail.pipeline({store_deleted(chunk), uid_expunge(chunk)});
        const Reply& store = replies[0];
        if (store.status == ReplyStatus::Bad) throw rejection(store);
        if (store.ok()) {
            count += chunk.size();
            if (replies[1].status == ReplyStatus::Bad) plain_expunge(mail);
        }
        report(progress_callback, count, uids.size());
    }
    return count;
}

qsizetype empty_trash(Session& mail, const ProgressCallback& progress_callback,
                      const CancelCheck& cancel_check) {
    _noop_check(mail);
    const QString trash = _TRASH.get();
    _select(mail, trash);
    const UidList uids = search_uids(mail, "ALL");
    if (uids.isEmpty()) return 0;
    return bulk_delete(mail, trash, uids, progress_callback, cancel_check);
}

// The next chunk's STORE is kept in flight while the current one's answer is read: nothing
// waits on a read flag's answer, and a stop still ends between two chunks.
void mark_as_read(Session& mail, const QString& folder, const UidList& uids,
                  const ProgressCallback& progress_callback, const CancelCheck& cancel_check,
                  std::optional<quint32> listed) {
    if (uids.isEmpty()) return;
    _select_listed(mail, folder, listed);
    const qsizetype chunks = chunk_count(uids, kSeenChunk);
    qsizetype sent = 0;
    bool stopping = false;
    // Asks the cancel predicate before each chunk, once; after a stop nothing more is sent.
    const auto send_next = [&] {
        if (stopping || sent == chunks) return;
        if (cancelled(cancel_check)) {
            stopping = true;
            return;
        }
        mail.send(ImapCommand("UID STORE")
                      .uid_set(uids.mid(sent * kSeenChunk, kSeenChunk))
                      .raw("+FLAGS (\\Seen)"));
        ++sent;
    };
    send_next();
    send_next();
    qsizetype count = 0;
    for (qsizetype k = 0; k < sent; ++k) {
        const Reply store = mail.receive();
        if (store.status == ReplyStatus::Bad) {
            drain(mail);
            throw rejection(store);
        }
        send_next();
        count += std::min(kSeenChunk, uids.size() - k * kSeenChunk);
        report(progress_callback, count, uids.size());
    }
}

// A trash that cannot be counted fails with the server's text rather than passing for empty.
qsizetype count_folder(Session& mail, const QString& folder) {
    try {
        const Reply reply =
            mail.command(ImapCommand("STATUS").raw(folder.toUtf8()).raw("(MESSAGES)"));
        if (reply.ok()) {
            if (const std::optional<qint64> count = _status_count(reply, folder, "MESSAGES")) {
                return static_cast<qsizetype>(*count);
            }
        }
    } catch (const MailError&) {
    }
    _select(mail, folder, true);
    return search_uids(mail, "ALL").size();
}

}  // namespace imap_service
