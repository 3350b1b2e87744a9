// The commands that find and then change: delete (by sender or date range), large, unread and
// empty-trash. Each finds first and reports what it found; a dry run ends there, a change is
// confirmed and then made on exactly what was found, as the window's screens do.
#include <QJsonArray>

#include "cli/confirmation.h"
#include "cli/context.h"
#include "cli/failure.h"
#include "cli/found_change.h"
#include "cli/json_report.h"
#include "cli/mailbox.h"
#include "cli/progress_output.h"
#include "jobs/listings.h"
#include "jobs/report_lines.h"
#include "text/translations.h"

namespace cli {

namespace {

using imap_service::ChangeKind;

// The change these commands make of a find: to the trash, for good in the trash, or marked read.
FoundChange cleaning(const Context& context, const jobs::Found& found, const QString& place,
                     ChangeKind kind) {
    const translations::NamedValues values{{u"n", found.count()}, {u"f", place}};
    if (kind == ChangeKind::MarkRead) {
        return {context.text(u"cli_confirm_mark", values), QStringLiteral("cli_progress_marked"),
                [&found](jobs::Run& run, const imap_service::ProgressCallback& progress) {
                    return jobs::change_listed(run,
                                               {ChangeKind::MarkRead, found.folder, found.search.uids,
                                                found.search.listed(), {}},
                                               progress);
                }};
    }
    const bool permanent = kind == ChangeKind::Delete;
    return {context.text(permanent ? u"cli_confirm_delete" : u"cli_confirm_move", values),
            permanent ? QStringLiteral("cli_progress_deleted") : QStringLiteral("cli_progress_moved"),
            [&found](jobs::Run& run, const imap_service::ProgressCallback& progress) {
                return jobs::clean_found(run, found, progress);
            }};
}

int change_found(Context& context, jobs::Run& run, Connection& connection, const jobs::Found& found,
                 const QString& place, ChangeKind kind) {
    return change_found(context, run, connection, found, place, cleaning(context, found, place, kind));
}

ChangeKind kind_for(const jobs::Found& found) {
    return found.permanent ? ChangeKind::Delete : ChangeKind::MoveToTrash;
}

}  // namespace

int delete_messages(Context& context) {
    const Request& request = context.request;
    QJsonObject asked;
    Mailbox mailbox = open_mailbox(context);
    jobs::Found found;
    QString place;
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
    found.permanent = where == jobs::Place::Trash;
    for (;;) {
        const qsizetype start = scan.start;
        const jobs::SizeBatch batch = jobs::scan_sizes(
            *mailbox.run, scan, [&](qsizetype done, qsizetype total) {
                batch_steps(start + done, listed > 0 ? listed : total);
            });
        found.folder = batch.folder;
        found.search.uidvalidity = batch.uidvalidity;
        listed = batch.listed.size();
        messages += batch.found;
        if (batch.batch.isEmpty() || stopped(context)) break;
        scan.listed = batch.listed;
        scan.uidvalidity = batch.uidvalidity;
        scan.start += batch.batch.size();
        if (scan.start >= listed) break;
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a.size > b.size; });
    QJsonArray rows;
    for (const imap_service::MessageSummary& m : std::as_const(messages)) {
        found.search.uids.append(m.uid);
        found.sizes.insert(m.uid, m.size);
        rows.append(message_json(m));
    }
    context.progress.finish();
    context.report.insert(QStringLiteral("scanned"), listed);
    context.report.insert(QStringLiteral("messages"), rows);
    if (!request.json) {
        for (const imap_service::MessageSummary& m : std::as_const(messages)) {
            context.say(message_row(context, m));
        }
    }
    if (!request.delete_found) {
        add_found(context.report, place, found);
        context.say(found_line(context, found, place));
        return stopped(context) ? code::STOPPED : code::DONE;
    }
    return change_found(context, *mailbox.run, *mailbox.connection, found, place, kind_for(found));
}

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
    return change_found(context, *mailbox.run, *mailbox.connection, found, place,
                        request.mark_read ? ChangeKind::MarkRead : kind_for(found));
}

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
    work_stops(context, *mailbox.connection);
    const jobs::Outcome outcome =
        jobs::empty_trash(*mailbox.run, context.progress.steps(QStringLiteral("cli_progress_deleted")));
    context.progress.finish();
    add_outcome(context.report, outcome);
    const bool ended_early = mailbox.run->ended_early();
    if (mailbox.run->cut_short()) {
        const QString failure = jobs::failure_text(context.lang, mailbox.run->cut_short());
        context.report.insert(QStringLiteral("error"), failure);
        context.warn(jobs::error_line(context.lang, failure));
    }
    context.say(jobs::change_line(context.lang, outcome.change, outcome.report,
                                  jobs::completion_line(context.lang, ended_early,
                                                        outcome.report.done.size()),
                                  outcome.bytes));
    // Mail that came into the trash after the count is emptied too; only what the server did
    // not confirm counts against the run.
    return change_exit(outcome.report, outcome.report.accounted(), ended_early);
}

}  // namespace cli
