#include <QRegularExpression>

#include "mail/imap_service.h"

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

// Flags the chunk as deleted and expunges it, sending both commands before reading either
// reply: nothing waits on the flag's answer, so this saves a round trip per chunk. A UID
// EXPUNGE the server rejects falls back to a plain EXPUNGE, whose own failure is left to the
// next command to tell. Gives the reply to the flag command.
Reply delete_chunk(Session& mail, const UidList& uids) {
    const QList<PipelinedReply> replies =
        mail.pipeline({std::move(ImapCommand("UID STORE").uid_set(uids).raw("+FLAGS (\\Deleted)")),
                       std::move(ImapCommand("UID EXPUNGE").uid_set(uids))});
    if (replies[1].rejected) {
        try {
            mail.command(ImapCommand("EXPUNGE"));
        } catch (const MailError&) {
        }
    }
    if (replies[0].rejected) throw MailError(*replies[0].rejected);
    return replies[0].reply;
}

}  // namespace

qsizetype move_to_trash(Session& mail, const QString& source_folder, const UidList& uids,
                        const ProgressCallback& progress_callback,
                        const CancelCheck& cancel_check) {
    if (uids.isEmpty()) return 0;
    _noop_check(mail);
    _select(mail, source_folder);
    const QByteArray trash = _TRASH.get().toUtf8();
    // Only messages whose copy the server accepted count as moved; progress still follows
    // every chunk worked through so the bar reaches its end.
    qsizetype done = 0;
    qsizetype moved = 0;
    for (qsizetype start = 0; start < uids.size(); start += kMoveChunk) {
        if (cancelled(cancel_check)) return moved;
        const UidList chunk = uids.mid(start, kMoveChunk);
        if (mail.command(ImapCommand("UID COPY").uid_set(chunk).raw(trash)).ok()) {
            delete_chunk(mail, chunk);
            moved += chunk.size();
        }
        done += chunk.size();
        report(progress_callback, done, uids.size());
    }
    return moved;
}

qsizetype bulk_delete(Session& mail, const QString& folder, const UidList& uids,
                      const ProgressCallback& progress_callback, const CancelCheck& cancel_check) {
    if (uids.isEmpty()) return 0;
    _noop_check(mail);
    _select(mail, folder);
    qsizetype count = 0;
    for (qsizetype start = 0; start < uids.size(); start += kMoveChunk) {
        if (cancelled(cancel_check)) {
            // Also clears whatever the next chunk already carried as deleted.
            try {
                mail.command(ImapCommand("UID EXPUNGE").uid_set(uids.mid(0, start + kMoveChunk)));
            } catch (const MailError&) {
            }
            return count;
        }
        const UidList chunk = uids.mid(start, kMoveChunk);
        if (delete_chunk(mail, chunk).ok()) count += chunk.size();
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

void mark_as_read(Session& mail, const QString& folder, const UidList& uids,
                  const ProgressCallback& progress_callback, const CancelCheck& cancel_check) {
    if (uids.isEmpty()) return;
    _select(mail, folder);
    qsizetype count = 0;
    for (qsizetype start = 0; start < uids.size(); start += kSeenChunk) {
        if (cancelled(cancel_check)) return;
        const UidList chunk = uids.mid(start, kSeenChunk);
        mail.command(ImapCommand("UID STORE").uid_set(chunk).raw("+FLAGS (\\Seen)"));
        count += chunk.size();
        report(progress_callback, count, uids.size());
    }
}

qsizetype count_folder(Session& mail, const QString& folder) {
    static const QRegularExpression messages(QStringLiteral(R"(MESSAGES\s+(\d+))"));
    try {
        const Reply reply =
            mail.command(ImapCommand("STATUS").raw(folder.toUtf8()).raw("(MESSAGES)"));
        if (reply.ok() && !reply.untagged.isEmpty()) {
            const QRegularExpressionMatch m =
                messages.match(QString::fromUtf8(reply.untagged.first().first().text));
            if (m.hasMatch()) return m.captured(1).toLongLong();
        }
    } catch (const MailError&) {
    }
    try {
        _select(mail, folder, true);
        return search_uids(mail, "ALL").size();
    } catch (const MailError&) {
    }
    return 0;
}

}  // namespace imap_service
