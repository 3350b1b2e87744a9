#include "mail/change_ledger.h"
#include "mail/copy_uid.h"
#include "mail/imap_service.h"
#include "mail/imap_window.h"

#include <functional>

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

}  // namespace

// The plain EXPUNGE that stands in for a UID EXPUNGE the server rejected; it removes every
// message of the folder flagged as deleted, so it is only ever sent after a STORE that was OK.
// Whether it was OK is all that is asked of it; a connection lost on it leaves its chunk
// unconfirmed, for a resumed run to find out about.
bool plain_expunge(Session& mail) {
    try {
        return mail.command(ImapCommand("EXPUNGE")).ok();
    } catch (const MailError&) {
        if (mail.closed()) throw;
        return false;
    }
}

// The server sees the same commands in the same order as one by one: COPY, STORE and UID
// EXPUNGE of each chunk, then the next chunk's. A STORE is never sent before its own COPY's
// answer is read, so a refused or lost COPY leaves its messages where they were; a UID EXPUNGE
// never before its own STORE's answer, since a server that works on pipelined commands at once
// may otherwise expunge before the flags are set, answer OK and leave the chunk behind. The
// UID EXPUNGE goes out together with the next chunk's COPY: two round trips per chunk.
// When the COPY's answer names what it copied (COPYUID), only those are flagged, expunged and
// counted: a message it left out has no copy in the trash.
void move_chunks(Session& mail, const QString& source_folder, const UidList& uids,
                 const ProgressCallback& progress_callback, const CancelCheck& cancel_check,
                 std::optional<quint32> listed, ChangeLedger& ledger) {
    move_chunks_to(mail, source_folder, _TRASH.get(), uids, progress_callback, cancel_check,
                   listed, ledger);
}

void move_chunks_to(Session& mail, const QString& source_folder, const QString& destination,
                    const UidList& uids, const ProgressCallback& progress_callback,
                    const CancelCheck& cancel_check, std::optional<quint32> listed,
                    ChangeLedger& ledger) {
    if (uids.isEmpty()) return;
    ledger.copies_to = destination;
    if (fast_moves() && _offers_move(mail)) {
        return move_chunks_by_move_to(mail, source_folder, destination, uids, progress_callback,
                                      cancel_check, listed, ledger);
    }
    ledger.open(mail, source_folder, listed);
    const QByteArray trash = destination.toUtf8();
    const qsizetype chunks = chunk_count(uids, kMoveChunk);
    const auto chunk_at = [&](qsizetype k) { return uids.mid(k * kMoveChunk, kMoveChunk); };
    const auto send_copy = [&](qsizetype k) {
        mail.send(ImapCommand("UID COPY").uid_set(chunk_at(k)).raw(trash));
        ledger.sent_through((k + 1) * kMoveChunk);
    };
    // Progress follows every chunk worked through, so the bar reaches its end; only chunks the
    // server confirmed count as moved.
    qsizetype done = 0;
    // What a chunk whose UID EXPUNGE the server rejected after a good STORE still has to
    // expunge: a plain EXPUNGE goes out once the next COPY's answer is read, so on this path
    // alone it follows the next chunk's COPY; they count once that EXPUNGE is OK.
    std::optional<UidList> owed;
    const auto settle_owed = [&](bool expunged) {
        if (expunged) {
            ledger.done(*owed);
        } else {
            ledger.stuck(owed->size());
        }
        owed.reset();
    };
    if (cancelled(cancel_check)) return;
    send_copy(0);
    for (qsizetype k = 0; k < chunks; ++k) {
        const UidList chunk = chunk_at(k);
        const Reply copy = mail.receive();
        ledger.check(mail, copy);
        if (copy.status == ReplyStatus::Bad) {
            ledger.refused(chunk.size(), copy);
            if (owed) settle_owed(plain_expunge(mail));
            throw rejection(copy);
        }
        if (owed) mail.send(ImapCommand("EXPUNGE"));
        UidList moving;  // copied to the trash by this chunk's COPY
        if (copy.ok()) {
            std::vector<quint32> made;
            if (const std::optional<CopyUid> named = copy_uid_of(copy, chunk.size())) {
                moving = copied_of(chunk, *named);
                for (const auto& [source, copy_uid] : named->copies) made.push_back(copy_uid);
            } else {
                moving = chunk;
            }
            ledger.copied(moving, made);
            if (moving.size() < chunk.size()) ledger.gone(chunk.size() - moving.size());
            if (!moving.isEmpty()) mail.send(store_deleted(moving));
        }
        if (owed) settle_owed(mail.receive().ok());
        std::optional<Reply> store;
        if (!moving.isEmpty()) {
            store = mail.receive();
            ledger.check(mail, *store);
            if (store->status == ReplyStatus::Bad) {
                // The flag may be on part of the chunk: no EXPUNGE, which would take every
                // flagged message of the folder with it.
                ledger.stuck(moving.size(), *store);
                throw rejection(*store);
            }
            if (store->ok()) mail.send(uid_expunge(moving));
        }
        // A pause for a throttling server comes after this chunk's UID EXPUNGE is on its way,
        // so no chunk waits out the pause half done.
        if (ledger.pacer().will_pause()) mail.flush();
        const bool next =
            k + 1 < chunks && !cancelled(cancel_check) && ledger.pacer().between_chunks();
        if (next) send_copy(k + 1);
        if (store) {
            if (!store->ok()) {
                ledger.stuck(moving.size(), *store);
            } else {
                const Reply expunge = mail.receive();
                ledger.check(mail, expunge);
                if (expunge.ok()) {
                    ledger.done(moving);
                } else if (expunge.status == ReplyStatus::Bad) {
                    owed = moving;
                } else {
                    ledger.stuck(moving.size(), expunge);
                }
            }
        } else if (!copy.ok()) {
            ledger.refused(chunk.size(), copy);
        }
        done += chunk.size();
        report(progress_callback, done, uids.size());
        if (!next) break;
    }
    if (owed) settle_owed(plain_expunge(mail));
}

qsizetype move_to_trash(Session& mail, const QString& source_folder, const UidList& uids,
                        const ProgressCallback& progress_callback,
                        const CancelCheck& cancel_check, std::optional<quint32> listed,
                        ChangeReport* change_report) {
    return run_counted(move_chunks, mail, source_folder, uids, progress_callback, cancel_check, listed,
                       change_report);
}

// Chunk k's UID EXPUNGE goes out once its STORE was answered OK, together with chunk k+1's
// STORE: one round trip per chunk, and no expunge overtakes the flags it removes. A chunk whose
// STORE was not confirmed is never expunged: what another client flagged there would go with it.
void delete_chunks(Session& mail, const QString& folder, const UidList& uids,
                   const ProgressCallback& progress_callback, const CancelCheck& cancel_check,
                   std::optional<quint32> listed, ChangeLedger& ledger) {
    if (uids.isEmpty()) return;
    ledger.open(mail, folder, listed);
    const qsizetype chunks = chunk_count(uids, kMoveChunk);
    const auto chunk_at = [&](qsizetype k) { return uids.mid(k * kMoveChunk, kMoveChunk); };
    const auto send_store = [&](qsizetype k) {
        mail.send(store_deleted(chunk_at(k)));
        ledger.sent_through((k + 1) * kMoveChunk);
    };
    if (cancelled(cancel_check)) return;
    qsizetype flagged = 0;
    send_store(0);
    for (qsizetype k = 0; k < chunks; ++k) {
        const UidList chunk = chunk_at(k);
        const Reply store = mail.receive();
        ledger.check(mail, store);
        if (store.status == ReplyStatus::Bad) {
            ledger.refused(chunk.size(), store);
            throw rejection(store);
        }
        if (store.ok()) mail.send(uid_expunge(chunk));
        if (ledger.pacer().will_pause()) mail.flush();
        const bool next = k + 1 < chunks && !cancelled(cancel_check) &&
                          ledger.pacer().between_chunks();
        if (next) send_store(k + 1);
        if (!store.ok()) {
            ledger.refused(chunk.size(), store);
        } else {
            flagged += chunk.size();
            const Reply expunge = mail.receive();
            ledger.check(mail, expunge);
            if (expunge.ok() ||
                (expunge.status == ReplyStatus::Bad && plain_expunge(mail))) {
                ledger.done(chunk);
            } else if (expunge.status == ReplyStatus::Bad) {
                ledger.stuck(chunk.size());
            } else {
                ledger.stuck(chunk.size(), expunge);
            }
        }
        report(progress_callback, flagged, uids.size());
        if (!next) break;
    }
}

qsizetype bulk_delete(Session& mail, const QString& folder, const UidList& uids,
                      const ProgressCallback& progress_callback, const CancelCheck& cancel_check,
                      std::optional<quint32> listed, ChangeReport* change_report) {
    return run_counted(delete_chunks, mail, folder, uids, progress_callback, cancel_check, listed,
                       change_report);
}

qsizetype empty_trash(Session& mail, const ProgressCallback& progress_callback,
                      const CancelCheck& cancel_check, ChangeReport* change_report) {
    _noop_check(mail);
    const QString trash = _TRASH.get();
    _select(mail, trash);
    const UidList uids = search_uids(mail, "ALL");
    if (uids.isEmpty()) return 0;
    return bulk_delete(mail, trash, uids, progress_callback, cancel_check, std::nullopt,
                       change_report);
}

// The next chunk's command is kept in flight while the current one's answer is read: nothing
// waits on its answer, and a stop still ends between two chunks. Each chunk's own answer says
// whether it changed; confirmed takes in one that was OK.
void windowed_chunks(Session& mail, const QString& folder, const UidList& uids,
                     qsizetype chunk_size,
                     const std::function<ImapCommand(const UidList&)>& command,
                     const std::function<void(const UidList&, const Reply&)>& confirmed,
                     const ProgressCallback& progress_callback, const CancelCheck& cancel_check,
                     std::optional<quint32> listed, ChangeLedger& ledger) {
    if (uids.isEmpty()) return;
    ledger.open(mail, folder, listed, false);
    const qsizetype chunks = chunk_count(uids, chunk_size);
    const auto chunk_at = [&](qsizetype k) { return uids.mid(k * chunk_size, chunk_size); };
    qsizetype sent = 0;
    bool stopping = false;
    // Asks the cancel predicate before each chunk, once; after a stop nothing more is sent.
    const auto send_next = [&] {
        if (stopping || sent == chunks) return;
        if (cancelled(cancel_check)) {
            stopping = true;
            return;
        }
        mail.send(command(chunk_at(sent)));
        ++sent;
        ledger.sent_through(sent * chunk_size);
    };
    send_next();
    send_next();
    qsizetype worked = 0;
    std::optional<Reply> rejected;
    for (qsizetype k = 0; k < sent; ++k) {
        const Reply answer = mail.receive();
        ledger.check(mail, answer);
        const UidList chunk = chunk_at(k);
        if (answer.status == ReplyStatus::Bad) {
            // Nothing more goes out; the chunk in flight behind it is still read and counted.
            ledger.refused(chunk.size(), answer);
            if (!rejected) rejected = answer;
            stopping = true;
            continue;
        }
        if (k + 1 < chunks && !stopping && !ledger.pacer().between_chunks()) stopping = true;
        send_next();
        if (answer.ok()) {
            confirmed(chunk, answer);
        } else {
            ledger.refused(chunk.size(), answer);
        }
        worked += chunk.size();
        report(progress_callback, worked, uids.size());
    }
    if (rejected) throw rejection(*rejected);
}

void store_chunks(Session& mail, const QString& folder, const UidList& uids,
                  const QByteArray& item, const ProgressCallback& progress_callback,
                  const CancelCheck& cancel_check, std::optional<quint32> listed,
                  ChangeLedger& ledger) {
    windowed_chunks(
        mail, folder, uids, kSeenChunk,
        [&](const UidList& chunk) {
            return std::move(ImapCommand("UID STORE").uid_set(chunk).raw(item));
        },
        [&](const UidList& chunk, const Reply&) { ledger.done(chunk); }, progress_callback,
        cancel_check, listed, ledger);
}

void mark_chunks(Session& mail, const QString& folder, const UidList& uids,
                 const ProgressCallback& progress_callback, const CancelCheck& cancel_check,
                 std::optional<quint32> listed, ChangeLedger& ledger) {
    store_chunks(mail, folder, uids, "+FLAGS (\\Seen)", progress_callback, cancel_check, listed,
                 ledger);
}

// A copy leaves the folder as it was: what the server confirmed copied is done. When its answer
// names what it copied (COPYUID), a message it left out was no longer there.
void copy_chunks(Session& mail, const QString& folder, const QString& destination,
                 const UidList& uids, const ProgressCallback& progress_callback,
                 const CancelCheck& cancel_check, std::optional<quint32> listed,
                 ChangeLedger& ledger) {
    ledger.copies_to = destination;
    const QByteArray target = destination.toUtf8();
    windowed_chunks(
        mail, folder, uids, kMoveChunk,
        [&](const UidList& chunk) {
            return std::move(ImapCommand("UID COPY").uid_set(chunk).raw(target));
        },
        [&](const UidList& chunk, const Reply& answer) {
            UidList copied = chunk;
            std::vector<quint32> made;
            if (const std::optional<CopyUid> named = copy_uid_of(answer, chunk.size())) {
                copied = copied_of(chunk, *named);
                for (const auto& [source, copy_uid] : named->copies) made.push_back(copy_uid);
            }
            ledger.copied(copied, made);
            ledger.done(copied);
            if (copied.size() < chunk.size()) ledger.gone(chunk.size() - copied.size());
        },
        progress_callback, cancel_check, listed, ledger);
}

qsizetype mark_as_read(Session& mail, const QString& folder, const UidList& uids,
                       const ProgressCallback& progress_callback, const CancelCheck& cancel_check,
                       std::optional<quint32> listed, ChangeReport* change_report) {
    return run_counted(mark_chunks, mail, folder, uids, progress_callback, cancel_check, listed,
                       change_report);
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
