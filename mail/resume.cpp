#include "mail/resume.h"

#include <QRegularExpression>
#include <QSet>

#include "mail/change_ledger.h"
#include "mail/fetch_reader.h"

namespace imap_service {

namespace {

bool cancelled(const CancelCheck& cancel_check) {
    return cancel_check && cancel_check();
}

// The reconnects of one piece of work.
class Recovery {
public:
    Recovery(std::shared_ptr<Session>& mail, const Resilience& resilience,
             const CancelCheck& cancel_check)
        : mail_(mail), resilience_(resilience), cancel_check_(cancel_check) {}

    // Whether the failure just caught broke the session in a way a new one may mend. A Stop
    // that cut the session is no such break, nor is any failure while the session stays open.
    bool may_resume() const {
        return resilience_.reopen && mail_ && mail_->closed() && !cancelled(cancel_check_);
    }

    // The work confirmed something since the last break: a later break has every try again.
    void progressed() { tries_ = 0; }

    // Waits and reconnects until a session opens; false when a stop came during a wait. After
    // the last try, the break itself is what the work ends with.
    bool reconnect(const MailError& cause) {
        for (;;) {
            if (tries_ >= RECONNECT_TRIES) throw cause;
            ++tries_;
            const std::chrono::seconds delay = reconnect_delay(tries_);
            if (resilience_.reconnecting) resilience_.reconnecting(tries_, RECONNECT_TRIES, delay);
            if (resilience_.wait && !resilience_.wait(delay)) return false;
            if (cancelled(cancel_check_)) return false;
            try {
                mail_ = resilience_.reopen();
                return true;
            } catch (const FinalFailure&) {
                throw;
            } catch (const MailError&) {
                // The next try, after a longer wait.
            }
        }
    }

private:
    std::shared_ptr<Session>& mail_;
    const Resilience& resilience_;
    const CancelCheck& cancel_check_;
    int tries_ = 0;
};

QByteArray uid_criteria(const UidList& uids) {
    return "UID " + uids.join(',');
}

// Of uids, in their order, those whose UID is in kept.
UidList only(const UidList& uids, const QSet<QByteArray>& kept, bool keep = true) {
    UidList result;
    for (const QByteArray& uid : uids) {
        if (kept.contains(uid) == keep) result.append(uid);
    }
    return result;
}

// Moves the UIDs out of uncertain and into the report's done list, in uncertain's order.
void confirm(UidList& uncertain, ChangeReport& report, const QSet<QByteArray>& confirmed) {
    report.done += only(uncertain, confirmed);
    uncertain = only(uncertain, confirmed, false);
}

// Of uncertain, those still in the selected folder.
QSet<QByteArray> still_there(Session& mail, const UidList& uncertain) {
    const UidList present = search_uids(mail, uid_criteria(uncertain));
    return QSet<QByteArray>(present.begin(), present.end());
}

// The Message-IDs of uids in the selected folder, read with BODY.PEEK; a message without one
// that can be searched for is left out.
QHash<QByteArray, QByteArray> message_ids_of(Session& mail, const UidList& uids) {
    static const QRegularExpression uid_item(QStringLiteral(R"(\bUID ([0-9]+))"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fetch_answer(QStringLiteral("^[0-9]+ FETCH "),
                                                 QRegularExpression::CaseInsensitiveOption);
    const Reply reply = mail.command(
        ImapCommand("UID FETCH").uid_set(uids).raw("(BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])"));
    QHash<QByteArray, QByteArray> ids;
    if (!reply.ok()) return ids;
    const QSet<QByteArray> asked(uids.begin(), uids.end());
    for (const UntaggedReply& answer : reply.untagged) {
        if (!fetch_answer.match(QString::fromLatin1(answer.first().text)).hasMatch()) continue;
        QString items;
        QByteArray block;
        for (const ReplyPart& part : answer) {
            items += QString::fromLatin1(part.text) + u' ';
            if (part.literal) block = *part.literal;
        }
        const QByteArray uid = uid_item.match(items).captured(1).toLatin1();
        if (!asked.contains(uid)) continue;
        const QByteArray id = read_header_fields(QString::fromLatin1(block)).message_id.toLatin1();
        if (!id.isEmpty()) ids.insert(uid, id);
    }
    return ids;
}

// Message-IDs asked for by one search of the trash, its terms joined by OR.
constexpr qsizetype kIdsPerSearch = 50;

// What is known of the copies this run made in the trash.
struct TrashCopies {
    // The trash's UIDNEXT before the run: absent when it could not be read, and then no trash
    // message can be taken for a copy of this run.
    std::optional<quint32> floor;
    // The trash UIDs of the copies the server confirmed and named (COPYUID); each belongs to its
    // own message. A server that names none leaves a narrow case open: a message of the run
    // whose Message-ID another message of the same run shares, copied before the break.
    QSet<quint32> made;
};

// Of the messages (UID in the folder, Message-ID), those that a COPY of this run whose answer
// was lost took to the trash: a trash message with the same whole Message-ID whose UID is at or
// above the floor and is no confirmed copy's. Each trash message stands for one message only.
// The searches go out one at a time: a server may work on pipelined searches at once, and their
// untagged answers then cannot be told apart.
QSet<QByteArray> copied_by_this_run(Session& mail, const QList<std::pair<QByteArray, QByteArray>>& ids,
                                    const TrashCopies& copies, const QString& destination) {
    QSet<QByteArray> found;
    if (ids.isEmpty() || !copies.floor) return found;
    QList<QByteArray> terms;
    for (const auto& [uid, id] : ids) {
        try {
            terms.append("HEADER MESSAGE-ID " + _quote_search_string(QString::fromLatin1(id)));
        } catch (const MailError&) {
        }
    }
    if (terms.isEmpty()) return found;
    _select(mail, destination, true);
    UidList hits;
    for (qsizetype first = 0; first < terms.size(); first += kIdsPerSearch) {
        const QList<QByteArray> batch = terms.mid(first, kIdsPerSearch);
        QByteArray criteria;
        for (qsizetype i = 0; i + 1 < batch.size(); ++i) criteria += "OR " + batch[i] + ' ';
        criteria += batch.last();
        for (const QByteArray& hit : search_uids(mail, criteria)) {
            const quint32 number = hit.toUInt();
            if (number >= *copies.floor && !copies.made.contains(number)) hits.append(hit);
        }
    }
    if (hits.isEmpty()) return found;
    // A header search matches parts of values too: only the same whole Message-ID counts.
    QHash<QByteArray, QList<QByteArray>> unclaimed;  // Message-ID: trash UIDs not yet taken
    const QHash<QByteArray, QByteArray> in_trash = message_ids_of(mail, hits);
    for (const QByteArray& hit : std::as_const(hits)) {
        if (const auto at = in_trash.constFind(hit); at != in_trash.cend()) unclaimed[*at].append(hit);
    }
    for (const auto& [uid, id] : ids) {
        QList<QByteArray>& left = unclaimed[id];
        if (left.isEmpty()) continue;
        left.removeFirst();
        found.insert(uid);
    }
    return found;
}

QSet<QByteArray> set_of(const UidList& uids) {
    return QSet<QByteArray>(uids.begin(), uids.end());
}

// The folder a change of work copies or moves its messages into; empty for the others.
QString destination_of(const ChangeWork& work) {
    switch (work.kind) {
    case ChangeKind::MoveToTrash:
        return _TRASH.get();
    case ChangeKind::MoveToFolder:
    case ChangeKind::CopyToFolder:
        return work.target;
    default:
        return {};
    }
}

// Settles what a lost move, copy or deletion left (see change_resuming) in the selected folder.
// Confirmed UIDs leave uncertain as they are confirmed, so a break in here loses no count and
// counts nothing twice; what stays in uncertain is to be worked on again.
// known_copied: UIDs whose COPY the server confirmed before a break. moved_whole: the lost run
// moved by UID MOVE, so what is still in the folder was not moved at all.
void settle(Session& mail, const ChangeWork& work, std::optional<quint32> listed,
            const QSet<QByteArray>& known_copied, const TrashCopies& copies, bool moved_whole,
            UidList& uncertain, ChangeReport& report) {
    const QString destination = destination_of(work);
    if (uncertain.isEmpty() || (destination.isEmpty() && work.kind != ChangeKind::Delete)) return;
    // A copy leaves its message where it was: only the folder it went to can tell.
    const bool copying = work.kind == ChangeKind::CopyToFolder;
    if (!copying) {
        const QSet<QByteArray> present = still_there(mail, uncertain);
        confirm(uncertain, report, set_of(only(uncertain, present, false)));
    }
    if (destination.isEmpty() || moved_whole || uncertain.isEmpty()) return;

    // Nothing else says a copy is in the trash: a \Deleted flag may be another client's, and a
    // Message-ID the trash held before the run may be an older copy's.
    QSet<QByteArray> copied;
    UidList ask;
    for (const QByteArray& uid : std::as_const(uncertain)) {
        if (known_copied.contains(uid)) {
            copied.insert(uid);
        } else {
            ask.append(uid);
        }
    }
    if (!ask.isEmpty() && copies.floor) {
        QList<std::pair<QByteArray, QByteArray>> ids;
        const QHash<QByteArray, QByteArray> found = message_ids_of(mail, ask);
        for (const QByteArray& uid : std::as_const(ask)) {
            if (const auto at = found.constFind(uid); at != found.cend()) ids.append({uid, *at});
        }
        if (!ids.isEmpty()) {
            copied += copied_by_this_run(mail, ids, copies, destination);
            _select_listed(mail, work.folder, listed);
        }
    }
    if (copied.isEmpty()) return;
    if (copying) {
        confirm(uncertain, report, copied);
        return;
    }
    const UidList expunge = only(uncertain, copied);
    const Reply store =
        mail.command(ImapCommand("UID STORE").uid_set(expunge).raw("+FLAGS (\\Deleted)"));
    const Reply expunged = store.ok() ? mail.command(ImapCommand("UID EXPUNGE").uid_set(expunge))
                                      : store;
    if (expunged.ok()) {
        confirm(uncertain, report, copied);
        return;
    }
    // In the trash and still here: what a refused STORE or EXPUNGE of a chunk leaves as well.
    report.stuck += expunge.size();
    if (report.refusal.isEmpty()) report.refusal = QString::fromUtf8(expunged.text).trimmed();
    uncertain = only(uncertain, copied, false);
}

// Gmail's labels of a message are changed like its flags; a label that is a folder is named
// as the folder is.
QByteArray label_item(const ChangeWork& work) {
    return (work.kind == ChangeKind::AddLabel ? "+X-GM-LABELS (" : "-X-GM-LABELS (") +
           work.target.toUtf8() + ')';
}

void run_chunks(Session& mail, const ChangeWork& work, const UidList& uids,
                const ProgressCallback& progress_callback, const CancelCheck& cancel_check,
                std::optional<quint32> listed, ChangeLedger& ledger) {
    switch (work.kind) {
    case ChangeKind::MoveToTrash:
        return move_chunks(mail, work.folder, uids, progress_callback, cancel_check, listed,
                           ledger);
    case ChangeKind::Delete:
        return delete_chunks(mail, work.folder, uids, progress_callback, cancel_check, listed,
                             ledger);
    case ChangeKind::MarkRead:
        return mark_chunks(mail, work.folder, uids, progress_callback, cancel_check, listed,
                           ledger);
    case ChangeKind::MoveToFolder:
        return move_chunks_to(mail, work.folder, work.target, uids, progress_callback,
                              cancel_check, listed, ledger);
    case ChangeKind::CopyToFolder:
        return copy_chunks(mail, work.folder, work.target, uids, progress_callback, cancel_check,
                           listed, ledger);
    case ChangeKind::AddLabel:
    case ChangeKind::RemoveLabel:
        return store_chunks(mail, work.folder, uids, label_item(work), progress_callback,
                            cancel_check, listed, ledger);
    }
}

}  // namespace

std::chrono::seconds reconnect_delay(int attempt) {
    return std::chrono::seconds(1 << std::clamp(attempt - 1, 0, RECONNECT_TRIES - 1));
}

namespace {

ChangeReport resume_change(std::shared_ptr<Session>& mail, const ChangeWork& work,
                           const ProgressCallback& progress_callback,
                           const CancelCheck& cancel_check, const Resilience& resilience,
                           ChangeReport& report) {
    Pacer pacer(resilience.wait, resilience.slowed);
    ChangeLedger ledger(&report, &pacer);
    // A COPY whose answer is lost can only be told from an older copy by the trash's UIDNEXT
    // before the run.
    ledger.read_trash_floor = !destination_of(work).isEmpty();
    Recovery recovery(mail, resilience, cancel_check);
    const qsizetype total = work.uids.size();
    std::optional<quint32> listed = work.listed;
    UidList todo = work.uids;  // never sent
    UidList uncertain;         // sent, their answers lost
    QSet<QByteArray> copied;   // in the trash by a COPY the server confirmed
    TrashCopies trash;
    bool moved_whole = false;  // the uncertain ones were sent as UID MOVE
    bool resuming = false;
    bool settled_after_stop = false;
    // Whatever ends the work early, what was sent and never answered for is said to be unknown.
    const auto unknown_left = [&] {
        report.unknown += uncertain.size();
        uncertain.clear();
    };
    for (;;) {
        try {
            if (resuming) {
                _select_listed(*mail, work.folder, listed);
                const qsizetype before = report.done.size() + report.stuck;
                settle(*mail, work, listed, copied, trash, moved_whole, uncertain, report);
                if (report.done.size() + report.stuck > before) recovery.progressed();
                todo = uncertain + todo;
                uncertain.clear();
                resuming = false;
                // What was settled counts as worked through, as the lost run would have shown.
                if (progress_callback) progress_callback(total - todo.size(), total);
                if (cancelled(cancel_check)) return report;
                // Settling leaves the folder selected, at the UIDVALIDITY just checked.
                ledger.selected = true;
            }
            // The bar goes on from where the lost run left it.
            const qsizetype base = total - todo.size();
            const ProgressCallback progress =
                progress_callback ? ProgressCallback([&](qsizetype done, qsizetype) {
                    progress_callback(base + done, total);
                })
                                  : ProgressCallback();
            ledger.restart();
            run_chunks(*mail, work, todo, progress, cancel_check, listed, ledger);
            pacer.finish();
            return report;
        } catch (const MailError& error) {
            if (!resuming) {
                // The SELECT of a search's work tells what a new one must report.
                if (!listed && ledger.uidvalidity != 0) listed = ledger.uidvalidity;
                copied += set_of(ledger.copied());
                for (const quint32 uid : ledger.made_in_trash()) trash.made.insert(uid);
                trash.floor = ledger.trash_floor;
                moved_whole = ledger.moves_whole;
                const qsizetype sent = std::min(ledger.sent(), todo.size());
                uncertain = todo.mid(ledger.settled(), sent - ledger.settled());
                todo = todo.mid(sent);
                if (ledger.settled() > 0) recovery.progressed();
                resuming = true;
            }
            const bool broken = resilience.reopen && mail && mail->closed();
            if (broken && cancelled(cancel_check)) {
                // A Stop cut the session while answers were owed: one new session, at once, finds
                // out what became of them before the line is final.
                if (uncertain.isEmpty() && report.accounted() == 0) throw;
                if (std::exchange(settled_after_stop, true) || uncertain.isEmpty()) {
                    unknown_left();
                    return report;
                }
                try {
                    mail = resilience.reopen();
                    continue;
                } catch (const MailError&) {
                    unknown_left();
                    return report;
                }
            }
            if (!recovery.may_resume()) {
                unknown_left();
                throw;
            }
            try {
                if (!recovery.reconnect(error)) {
                    unknown_left();
                    return report;
                }
            } catch (const MailError&) {
                unknown_left();
                throw;
            }
        }
    }
}

}  // namespace

ChangeReport change_resuming(std::shared_ptr<Session>& mail, const ChangeWork& work,
                             const ProgressCallback& progress_callback,
                             const CancelCheck& cancel_check, const Resilience& resilience) {
    ChangeReport report;
    try {
        return resume_change(mail, work, progress_callback, cancel_check, resilience, report);
    } catch (const MailError& error) {
        // A failure that changed nothing is said as it is; once anything was confirmed, lost
        // or left unknown, the line must account for it too.
        if (report.done.isEmpty() && report.stuck == 0 && report.unknown == 0 && report.gone == 0) {
            throw;
        }
        throw ChangeCutShort(error, report);
    }
}

ChangeReport empty_trash_resuming(std::shared_ptr<Session>& mail,
                                  const ProgressCallback& progress_callback,
                                  const CancelCheck& cancel_check, const Resilience& resilience) {
    ChangeWork work{ChangeKind::Delete, _TRASH.get(), {}, std::nullopt};
    const bool read = read_resuming(
        mail,
        [&](Session& session) {
            _noop_check(session);
            // The UIDs found mean these messages only at this UIDVALIDITY: a trash made anew
            // while the connection was down must not lose what its UIDs now name.
            const quint32 uidvalidity = _select_uidvalidity(session, work.folder);
            work.listed = uidvalidity != 0 ? std::optional<quint32>(uidvalidity) : std::nullopt;
            work.uids = search_uids(session, "ALL");
        },
        cancel_check, resilience);
    if (!read || work.uids.isEmpty()) return {};
    return change_resuming(mail, work, progress_callback, cancel_check, resilience);
}

bool read_resuming(std::shared_ptr<Session>& mail, const std::function<void(Session&)>& read,
                   const CancelCheck& cancel_check, const Resilience& resilience) {
    Recovery recovery(mail, resilience, cancel_check);
    for (;;) {
        try {
            read(*mail);
            return true;
        } catch (const MailError& error) {
            if (!recovery.may_resume()) throw;
            if (!recovery.reconnect(error)) return false;
        }
    }
}

}  // namespace imap_service
