// The commands that find and then change: delete (by sender or date range), large, unread and
// empty-trash. Each finds first and reports what it found; a dry run ends there, a change is
// confirmed and then made on exactly what was found, as the window's screens do.
#include <QJsonArray>

#include "cli/confirmation.h"
#include "cli/context.h"
#include "cli/failure.h"
#include "cli/json_report.h"
#include "cli/mailbox.h"
#include "cli/progress_output.h"
#include "jobs/listings.h"
#include "jobs/report_lines.h"
#include "text/translations.h"

namespace cli {

namespace {

using imap_service::ChangeKind;

// The size is named only when it is known and something matched; otherwise the line gives the
// count and the place alone.
QString found_line(const Context& context, const jobs::Found& found, const QString& place) {
    const std::optional<qint64> bytes = found.bytes();
    if (bytes && found.count() > 0) {
        return context.text(u"cli_found_size", {{u"n", found.count()},
                                                {u"f", place},
                                                {u"size", translations::size_text(context.lang, *bytes)}});
    }
    return context.text(u"cli_found", {{u"n", found.count()}, {u"f", place}});
}

// Picks the translation key of the question. The kinds that break out of the switch share the move
// question; with no default branch, a compiler that checks enum switches can point out a kind
// added later.
QString question_key(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Delete: return QStringLiteral("cli_confirm_delete");
        case ChangeKind::MarkRead: return QStringLiteral("cli_confirm_mark");
        // The command line makes no folder or label changes yet: they would ask as a move does.
        case ChangeKind::MoveToTrash:
        case ChangeKind::MoveToFolder:
        case ChangeKind::CopyToFolder:
        case ChangeKind::AddLabel:
        case ChangeKind::RemoveLabel: break;
    }
    return QStringLiteral("cli_confirm_move");
}

// Groups the kinds exactly as question_key does, so the progress line speaks of the same change
// the user agreed to. Keep the two in step.
QString progress_key(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Delete: return QStringLiteral("cli_progress_deleted");
        case ChangeKind::MarkRead: return QStringLiteral("cli_progress_marked");
        case ChangeKind::MoveToTrash:
        case ChangeKind::MoveToFolder:
        case ChangeKind::CopyToFolder:
        case ChangeKind::AddLabel:
        case ChangeKind::RemoveLabel: break;
    }
    return QStringLiteral("cli_progress_moved");
}

// Marking has its own closing sentence, put together here from translated parts with the stopped
// suffix before the exclamation mark. Other changes use the line shared with the jobs code.
QString finish_text(const Context& context, jobs::Change change, bool stopped, qsizetype n) {
    if (change == jobs::Change::Marked) {
        return context.text(u"completed") + jobs::stopped_suffix(context.lang, stopped) +
               QStringLiteral("! ") + context.text(u"unread_marked", {{u"n", n}});
    }
    return jobs::completion_line(context.lang, stopped, n);
}

// What a found set turns into, once found: reported, and changed unless it is a dry run,
// nothing matched, or the user says no. The find must not have been stopped.
int change_found(Context& context, jobs::Run& run, Connection& connection, const jobs::Found& found,
                 const QString& place, ChangeKind kind) {
    // The progress display is ended before anything is said, so the result does not run into a
    // progress line.
    context.progress.finish();
    add_found(context.report, place, found);
    context.say(found_line(context, found, place));
    // A stop that arrived during the find still gets its result reported above, but no question is
    // asked and nothing in the mailbox changes.
    if (stopped(context)) {
        context.say(context.text(u"cli_stopped_before_change"));
        return code::STOPPED;
    }
    // Checked before the dry run and the question, so nobody is asked to confirm a change to zero
    // messages.
    if (found.count() == 0) return code::DONE;
    if (context.request.dry_run) {
        context.say(context.text(u"cli_dry_run"));
        return code::DONE;
    }
    const QString question = context.text(question_key(kind), {{u"n", found.count()}, {u"f", place}});
    if (!confirmed(context, question, found.count(), place)) {
        context.say(context.text(u"cli_declined"));
        return code::STOPPED;
    }
    // Reached only after the yes and before the first change; a dry run, an empty result and a
    // refusal have all returned by now.
    work_stops(context, connection);
    const imap_service::ProgressCallback progress = context.progress.steps(progress_key(kind));
    jobs::Outcome outcome;
    if (kind == ChangeKind::MarkRead) {
        outcome = jobs::change_listed(
            run, {ChangeKind::MarkRead, found.folder, found.search.uids, found.search.listed(), {}},
            progress);
    } else {
        // clean_found is not given the kind, only the found set. The question and progress texts,
        // which were chosen by kind, therefore fit the change only if the caller took kind from
        // kind_for(found).
        outcome = jobs::clean_found(run, found, progress);
    }
    context.progress.finish();
    add_outcome(context.report, outcome);
    const bool ended_early = run.ended_early();
    const QString line =
        jobs::change_line(context.lang, outcome.change, outcome.report,
                          finish_text(context, outcome.change, ended_early, outcome.report.done.size()),
                          outcome.bytes);
    // A failure in the middle of the change is reported, not thrown. What was done before it is
    // still counted in the closing line, and the exit code is worked out from the outcome below.
    if (run.cut_short()) {
        const QString failure = jobs::failure_text(context.lang, run.cut_short());
        context.report.insert(QStringLiteral("error"), failure);
        context.warn(jobs::error_line(context.lang, failure));
    }
    context.say(line);
    // The number found is what the outcome is measured against, so messages that were found but
    // not confirmed as changed can show in the exit code.
    return change_exit(outcome.report, found.count(), ended_early);
}

// The permanent flag of the found set decides between deleting for good and moving to the trash;
// the user's wording plays no part in it.
ChangeKind kind_for(const jobs::Found& found) {
    return found.permanent ? ChangeKind::Delete : ChangeKind::MoveToTrash;
}

// The returned callback keeps a reference to the context, so it must not outlive the command that
// asked for it. With --quiet it stays silent.
imap_service::FoundCallback found_steps(Context& context) {
    return [&context](qsizetype n) {
        if (!context.request.quiet) context.progress.note(context.text(u"cli_progress_found", {{u"n", n}}));
    };
}

QJsonObject message_json(const imap_service::MessageSummary& m) {
    QJsonObject row;
    row.insert(QStringLiteral("uid"), QString::fromLatin1(m.uid));
    row.insert(QStringLiteral("size"), m.size);
    row.insert(QStringLiteral("from"), m.from);
    row.insert(QStringLiteral("address"), m.address);
    row.insert(QStringLiteral("subject"), m.subject);
    // A date that could not be read as a moment is passed on as the raw text, so a script still
    // gets something; message_row leaves the column blank instead.
    row.insert(QStringLiteral("date"), m.moment.isValid()
                                           ? m.moment.toString(Qt::ISODate)
                                           : m.date);
    return row;
}

// Builds one line of fixed columns: size right-aligned in 10 characters, date in 10, which
// yyyy-MM-dd fills exactly, sender cut and padded to 40, subject cut to 60. The padding alone
// never shortens, so the sender needs its left(40) to keep the subjects aligned.
QString message_row(const Context& context, const imap_service::MessageSummary& m) {
    const QString date = m.moment.isValid() ? m.moment.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    return translations::megabytes_text(context.lang, m.size).rightJustified(10) +
           QStringLiteral("  ") + date.leftJustified(10) + QStringLiteral("  ") +
           m.from.left(40).leftJustified(40) + QStringLiteral("  ") + m.subject.left(60);
}

}  // namespace

// Has two forms, by sender or by date range, and the parser has already refused a mix of them.
// Both fill the same found set, and from there change_found takes over.
int delete_messages(Context& context) {
    const Request& request = context.request;
    QJsonObject asked;
    Mailbox mailbox = open_mailbox(context);
    jobs::Found found;
    QString place;
    // The sender form looks in All Mail whatever else is set; only the date form reads
    // request.place.
    if (!request.from.isEmpty()) {
        asked.insert(QStringLiteral("from"), request.from);
        place = jobs::name_of(jobs::Place::AllMail);
        found = jobs::find_sender(*mailbox.run, {request.from});
    } else {
        const jobs::Place where = request.place.value_or(jobs::Place::AllMail);
        place = jobs::name_of(where);
        asked.insert(QStringLiteral("before"), request.before);
        asked.insert(QStringLiteral("since"), request.since);
        asked.insert(QStringLiteral("read"), request.read == jobs::ReadState::Any      ? QStringLiteral("any")
                                             : request.read == jobs::ReadState::Read ? QStringLiteral("read")
                                                                                     : QStringLiteral("unread"));
        found = jobs::find_date_range(*mailbox.run,
                                      {where, request.since, request.before, request.read},
                                      found_steps(context));
    }
    asked.insert(QStringLiteral("folder"), place);
    context.report.insert(QStringLiteral("asked"), asked);
    return change_found(context, *mailbox.run, *mailbox.connection, found, place, kind_for(found));
}

// Goes through the folder batch by batch, gathers the messages over the limit, sorts them by size
// and then either lists them or hands them to change_found. The found set is filled by hand here,
// because the scan returns batches and not a ready set.
int large(Context& context) {
    const Request& request = context.request;
    const jobs::Place where = request.place.value_or(jobs::Place::AllMail);
    const QString place = jobs::name_of(where);
    QJsonObject asked;
    asked.insert(QStringLiteral("over_mb"), request.over);
    asked.insert(QStringLiteral("over_bytes"), request.over_bytes);
    asked.insert(QStringLiteral("folder"), place);
    asked.insert(QStringLiteral("delete"), request.delete_found);
    context.report.insert(QStringLiteral("asked"), asked);
    Mailbox mailbox = open_mailbox(context);

    // Every batch of the folder, as the size tab's "next" presses would go through them.
    jobs::SizeScan scan;
    scan.place = where;
    scan.min_bytes = request.over_bytes;
    qsizetype listed = 0;
    const imap_service::ProgressCallback batch_steps = context.progress.steps(QStringLiteral("cli_progress_scanned"));
    imap_service::SummaryList messages;
    jobs::Found found;
    // What is already in the trash can only be deleted for good; from the other places the
    // messages move to the trash. kind_for reads this flag further down.
    found.permanent = where == jobs::Place::Trash;
    for (;;) {
        const qsizetype start = scan.start;
        const jobs::SizeBatch batch = jobs::scan_sizes(
            *mailbox.run, scan, [&](qsizetype done, qsizetype total) {
                // Shows the batches as one run through the folder. With 12,000 messages listed and
                // a batch starting at 5,000, its 300th message is shown as 5,300 of 12,000. During
                // the first batch the listing's length is not known here yet, so the total passed
                // in is used.
                batch_steps(start + done, listed > 0 ? listed : total);
            });
        // UIDs hold only for one folder and one UIDVALIDITY, so both are kept with the set that a
        // later change will act on.
        found.folder = batch.folder;
        found.search.uidvalidity = batch.uidvalidity;
        listed = batch.listed.size();
        messages += batch.found;
        // The matches of this batch were added just above, so a stop keeps what was found so far.
        // An empty batch must end the loop, since start would never move on.
        if (batch.batch.isEmpty() || stopped(context)) break;
        // Handing the first listing back makes the next call go on in the same list, in which
        // start is a position. With 12,000 listed and batches of 5,000, start goes 0, 5,000,
        // 10,000 and ends the loop at 12,000.
        scan.listed = batch.listed;
        scan.uidvalidity = batch.uidvalidity;
        scan.start += batch.batch.size();
        if (scan.start >= listed) break;
    }
    // Largest first; the stable sort keeps messages of equal size in the order the scan gave them.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a.size > b.size; });
    QJsonArray rows;
    for (const imap_service::MessageSummary& m : std::as_const(messages)) {
        // The UIDs are added after the sort, so the set, the JSON rows and the printed rows share
        // one order.
        found.search.uids.append(m.uid);
        found.sizes.insert(m.uid, m.size);
        rows.append(message_json(m));
    }
    context.progress.finish();
    context.report.insert(QStringLiteral("scanned"), listed);
    context.report.insert(QStringLiteral("messages"), rows);
    // With --json the same messages are already in the report, so the text rows are left out.
    if (!request.json) {
        for (const imap_service::MessageSummary& m : std::as_const(messages)) {
            context.say(message_row(context, m));
        }
    }
    // Without --delete this is a plain listing: the same report and line as change_found gives,
    // but no question and no change.
    if (!request.delete_found) {
        add_found(context.report, place, found);
        context.say(found_line(context, found, place));
        return stopped(context) ? code::STOPPED : code::DONE;
    }
    return change_found(context, *mailbox.run, *mailbox.connection, found, place, kind_for(found));
}

// Looks in the inbox unless a folder is named, unlike delete and large, which take All Mail.
int unread(Context& context) {
    const Request& request = context.request;
    const jobs::Place where = request.place.value_or(jobs::Place::Inbox);
    const QString place = jobs::name_of(where);
    QJsonObject asked;
    asked.insert(QStringLiteral("folder"), place);
    asked.insert(QStringLiteral("mark_read"), request.mark_read);
    asked.insert(QStringLiteral("delete"), request.delete_found);
    context.report.insert(QStringLiteral("asked"), asked);
    Mailbox mailbox = open_mailbox(context);
    const jobs::Found found = jobs::find_unread(*mailbox.run, {where}, found_steps(context));
    if (!request.mark_read && !request.delete_found) {
        context.progress.finish();
        add_found(context.report, place, found);
        context.say(found_line(context, found, place));
        return stopped(context) ? code::STOPPED : code::DONE;
    }
    // The parser refuses --mark-read together with --delete, so the test for mark_read alone
    // settles which of the two it is.
    return change_found(context, *mailbox.run, *mailbox.connection, found, place,
                        request.mark_read ? ChangeKind::MarkRead : kind_for(found));
}

// Does not go through change_found, because there is only a count and no list of UIDs. It repeats
// the same steps in the same order: report, nothing found, dry run, question, change.
int empty_trash(Context& context) {
    const QString place = jobs::name_of(jobs::Place::Trash);
    QJsonObject asked;
    asked.insert(QStringLiteral("folder"), place);
    context.report.insert(QStringLiteral("asked"), asked);
    Mailbox mailbox = open_mailbox(context);
    jobs::Found found;
    found.permanent = true;
    found.folder = jobs::folder_of(jobs::Place::Trash);
    // Counted first, for the question and the dry run; the emptying itself takes whatever the
    // trash holds when it starts, as the trash screen's does.
    const qsizetype count = jobs::count_messages(*mailbox.run, jobs::Place::Trash);
    context.report.insert(QStringLiteral("folder"), place);
    context.report.insert(QStringLiteral("mailbox"), found.folder);
    context.report.insert(QStringLiteral("found"), count);
    // Only the number was asked for, so the size is unknown; the null keeps the entry in the
    // report for whoever reads it.
    context.report.insert(QStringLiteral("found_bytes"), QJsonValue(QJsonValue::Null));
    context.say(context.text(u"cli_found", {{u"n", count}, {u"f", place}}));
    if (count == 0) return code::DONE;
    if (context.request.dry_run) {
        context.say(context.text(u"cli_dry_run"));
        return code::DONE;
    }
    if (!confirmed(context, context.text(u"cli_confirm_delete", {{u"n", count}, {u"f", place}}),
                   count, place)) {
        context.say(context.text(u"cli_declined"));
        return code::STOPPED;
    }
    // As in change_found, this comes after the yes and before the emptying starts.
    work_stops(context, *mailbox.connection);
    const jobs::Outcome outcome =
        jobs::empty_trash(*mailbox.run, context.progress.steps(QStringLiteral("cli_progress_deleted")));
    context.progress.finish();
    add_outcome(context.report, outcome);
    const bool ended_early = mailbox.run->ended_early();
    // A failure part of the way through is reported, and the closing line still tells how many
    // were deleted before it.
    if (mailbox.run->cut_short()) {
        const QString failure = jobs::failure_text(context.lang, mailbox.run->cut_short());
        context.report.insert(QStringLiteral("error"), failure);
        context.warn(jobs::error_line(context.lang, failure));
    }
    context.say(jobs::change_line(context.lang, outcome.change, outcome.report,
                                  finish_text(context, outcome.change, ended_early,
                                              outcome.report.done.size()),
                                  outcome.bytes));
    // Mail that came into the trash after the count is emptied too; only what the server did
    // not confirm counts against the run.
    return change_exit(outcome.report, outcome.report.accounted(), ended_early);
}

}  // namespace cli
