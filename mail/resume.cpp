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

struct Remains {
    bool flagged_deleted = false;
    QByteArray message_id;  // empty when the message has none that can be searched for
};

// The flags and Message-ID of the messages still there, read with BODY.PEEK.
QHash<QByteArray, Remains> remains_of(Session& mail, const UidList& uids) {
    static const QRegularExpression uid_item(QStringLiteral(R"(\bUID ([0-9]+))"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression flags_item(QStringLiteral(R"(\bFLAGS \(([^)]*)\))"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fetch_answer(QStringLiteral("^[0-9]+ FETCH "),
                                                 QRegularExpression::CaseInsensitiveOption);
    const Reply reply =
        mail.command(ImapCommand("UID FETCH")
                         .uid_set(uids)
                         .raw("(FLAGS BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])"));
    QHash<QByteArray, Remains> remains;
    if (!reply.ok()) return remains;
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
        Remains& message = remains[uid];
        const QStringList flags = flags_item.match(items).captured(1).split(u' ');
        message.flagged_deleted = flags.contains(QStringLiteral("\\Deleted"), Qt::CaseInsensitive);
        message.message_id = read_header_fields(QString::fromLatin1(block)).message_id.toLatin1();
    }
    return remains;
}

// Message-IDs asked for by one search of the trash, its terms joined by OR.
constexpr qsizetype kIdsPerSearch = 50;

// Of the messages, those whose Message-ID the trash holds: a COPY whose answer was lost took
// them there. A Message-ID that cannot be searched for counts as not found, so such a message
// is copied again rather than left behind. The searches go out one at a time: a server may work
// on pipelined searches at once, and their untagged answers then cannot be told apart.
QSet<QByteArray> found_in_trash(Session& mail, const QList<std::pair<QByteArray, QByteArray>>& ids) {
    QSet<QByteArray> found;
    if (ids.isEmpty()) return found;
    QList<QByteArray> terms;
    for (const auto& [uid, id] : ids) {
        try {
            terms.append("HEADER MESSAGE-ID " + _quote_search_string(QString::fromLatin1(id)));
        } catch (const MailError&) {
        }
    }
    if (terms.isEmpty()) return found;
    _select(mail, _TRASH.get(), true);
    UidList hits;
    for (qsizetype first = 0; first < terms.size(); first += kIdsPerSearch) {
        const QList<QByteArray> batch = terms.mid(first, kIdsPerSearch);
        QByteArray criteria;
        for (qsizetype i = 0; i + 1 < batch.size(); ++i) criteria += "OR " + batch[i] + ' ';
        criteria += batch.last();
        hits += search_uids(mail, criteria);
    }
    if (hits.isEmpty()) return found;
    // A header search matches parts of values too: only the same whole Message-ID counts.
    QSet<QByteArray> in_trash;
    for (const Remains& message : remains_of(mail, hits)) in_trash.insert(message.message_id);
    for (const auto& [uid, id] : ids) {
        if (in_trash.contains(id)) found.insert(uid);
    }
    return found;
}

QSet<QByteArray> set_of(const UidList& uids) {
    return QSet<QByteArray>(uids.begin(), uids.end());
}

// Settles what a lost move or deletion left (see change_resuming) in the selected folder.
// Confirmed UIDs leave uncertain as they are confirmed, so a break in here loses no count and
// counts nothing twice; what stays in uncertain is to be worked on again.
// known_copied: UIDs whose COPY the server confirmed before a break. moved_whole: the lost run
// moved by UID MOVE, so what is still in the folder was not moved at all.
void settle(Session& mail, const ChangeWork& work, std::optional<quint32> listed,
            const QSet<QByteArray>& known_copied, bool moved_whole, UidList& uncertain,
            ChangeReport& report) {
    if (uncertain.isEmpty() || work.kind == ChangeKind::MarkRead) return;
    const QSet<QByteArray> present = still_there(mail, uncertain);
    confirm(uncertain, report, set_of(only(uncertain, present, false)));
    if (work.kind != ChangeKind::MoveToTrash || moved_whole || uncertain.isEmpty()) return;

    const QHash<QByteArray, Remains> remains = remains_of(mail, uncertain);
    QSet<QByteArray> copied;
    QList<std::pair<QByteArray, QByteArray>> ask;
    for (const QByteArray& uid : std::as_const(uncertain)) {
        const Remains message = remains.value(uid);
        if (message.flagged_deleted || known_copied.contains(uid)) {
            // Only a STORE whose COPY was OK flags a message, so the trash has it already.
            copied.insert(uid);
        } else if (!message.message_id.isEmpty()) {
            ask.append({uid, message.message_id});
        }
    }
    if (!ask.isEmpty()) {
        copied += found_in_trash(mail, ask);
        _select_listed(mail, work.folder, listed);
    }
    if (copied.isEmpty()) return;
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
    Recovery recovery(mail, resilience, cancel_check);
    const qsizetype total = work.uids.size();
    std::optional<quint32> listed = work.listed;
    UidList todo = work.uids;  // never sent
    UidList uncertain;         // sent, their answers lost
    QSet<QByteArray> copied;   // in the trash by a COPY the server confirmed
    bool moved_whole = false;  // the uncertain ones were sent as UID MOVE
    bool resuming = false;
    for (;;) {
        try {
            if (resuming) {
                _select_listed(*mail, work.folder, listed);
                const qsizetype before = report.done.size() + report.stuck;
                settle(*mail, work, listed, copied, moved_whole, uncertain, report);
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
            if (!recovery.may_resume()) throw;
            if (!resuming) {
                // The SELECT of a search's work tells what a new one must report.
                if (!listed && ledger.uidvalidity != 0) listed = ledger.uidvalidity;
                copied += set_of(ledger.copied());
                moved_whole = ledger.moves_whole;
                const qsizetype sent = std::min(ledger.sent(), todo.size());
                uncertain = todo.mid(ledger.settled(), sent - ledger.settled());
                todo = todo.mid(sent);
                if (ledger.settled() > 0) recovery.progressed();
                resuming = true;
            }
            if (!recovery.reconnect(error)) return report;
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
        if (report.done.isEmpty() && report.stuck == 0) throw;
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
            _select(session, work.folder);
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
