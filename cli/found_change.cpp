/*
 * Carries a command from a finished find to a confirmed change and its exit code. While the find
 * runs, its steps show as progress notes. change_found then records and prints the result, and a
 * stop, an empty find, a dry run or a refused question each end it before the job is made. What
 * the job did goes two ways: into context.report for the JSON and through context.say for people.
 */
#include "cli/found_change.h"

#include "cli/confirmation.h"
#include "cli/exit_codes.h"
#include "cli/json_report.h"
#include "cli/mailbox.h"
#include "cli/progress_output.h"
#include "jobs/report_lines.h"
#include "text/translations.h"

namespace cli {

namespace {

// Moved and Deleted get their whole sentence from completion_line and return inside the switch.
// The other changes only choose the closing part there, which is joined below to the "completed"
// text, the stopped suffix and "! ".
QString finish_text(const Context& context, jobs::Change change, bool stopped, qsizetype n) {
    QString done;
    switch (change) {
        case jobs::Change::Moved:
        case jobs::Change::Deleted:
            return jobs::completion_line(context.lang, stopped, n);
        case jobs::Change::Marked:
            done = context.text(u"unread_marked", {{u"n", n}});
            break;
        case jobs::Change::Archived:
            done = context.text(u"search_done_archived", {{u"n", n}});
            break;
        case jobs::Change::Labelled:
            done = context.text(u"search_done_labelled", {{u"n", n}});
            break;
    }
    return context.text(u"completed") + jobs::stopped_suffix(context.lang, stopped) +
           QStringLiteral("! ") + done;
}

}  // namespace

QString found_line(const Context& context, const jobs::Found& found, const QString& place) {
    const std::optional<qint64> bytes = found.bytes();
    // The size is left out both when it is not known and when nothing was found.
    if (bytes && found.count() > 0) {
        return context.text(u"cli_found_size",
                            {{u"n", found.count()},
                             {u"f", place},
                             {u"size", translations::size_text(context.lang, *bytes)}});
    }
    return context.text(u"cli_found", {{u"n", found.count()}, {u"f", place}});
}

QJsonObject message_json(const imap_service::MessageSummary& m) {
    QJsonObject row;
    row.insert(QStringLiteral("uid"), QString::fromLatin1(m.uid));
    row.insert(QStringLiteral("size"), m.size);
    row.insert(QStringLiteral("from"), m.from);
    row.insert(QStringLiteral("address"), m.address);
    row.insert(QStringLiteral("subject"), m.subject);
    // A moment that is not valid falls back to the text in m.date, so this member is not always an
    // ISO date.
    row.insert(QStringLiteral("date"),
               m.moment.isValid() ? m.moment.toString(Qt::ISODate) : m.date);
    return row;
}

QString message_row(const Context& context, const imap_service::MessageSummary& m) {
    const QString date =
        m.moment.isValid() ? m.moment.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    // Sender and subject are cut to 40 and 60 characters. A missing date still fills its ten
    // columns with spaces, so the sender starts at the same place in rows with and without one.
    return translations::megabytes_text(context.lang, m.size).rightJustified(10) +
           QStringLiteral("  ") + date.leftJustified(10) + QStringLiteral("  ") +
           m.from.left(40).leftJustified(40) + QStringLiteral("  ") + m.subject.left(60);
}

imap_service::FoundCallback found_steps(Context& context) {
    // The callback holds context by reference, so it must not be called after context is gone.
    return [&context](qsizetype n) {
        if (!context.request.quiet) {
            context.progress.note(context.text(u"cli_progress_found", {{u"n", n}}));
        }
    };
}

int change_found(Context& context, jobs::Run& run, Connection& connection, const jobs::Found& found,
                 const QString& place, const FoundChange& change) {
    context.progress.finish();
    add_found(context.report, place, found);
    context.say(found_line(context, found, place));
    // Tested before the count: a find stopped early may have come back empty, and that must end as
    // STOPPED, not as DONE.
    if (stopped(context)) {
        context.say(context.text(u"cli_stopped_before_change"));
        return code::STOPPED;
    }
    if (found.count() == 0) return code::DONE;
    if (context.request.dry_run) {
        context.say(context.text(u"cli_dry_run"));
        return code::DONE;
    }
    if (!confirmed(context, change.question, found.count(), place)) {
        context.say(context.text(u"cli_declined"));
        return code::STOPPED;
    }
    // From here a Ctrl+C has to stop the job between chunks; ending the process at once is only
    // right while a question is open.
    work_stops(context, connection);
    const jobs::Outcome outcome = change.make(run, context.progress.steps(change.progress_key));
    context.progress.finish();
    add_outcome(context.report, outcome);
    const bool ended_early = run.ended_early();
    const QString line = jobs::change_line(
        context.lang, outcome.change, outcome.report,
        finish_text(context, outcome.change, ended_early, outcome.report.done.size()),
        outcome.bytes);
    // The failure is added to the outcome and does not replace it: what was confirmed before the
    // cut is already in the report and is still printed below.
    if (run.cut_short()) {
        const QString failure = jobs::failure_text(context.lang, run.cut_short());
        context.report.insert(QStringLiteral("error"), failure);
        context.warn(jobs::error_line(context.lang, failure));
    }
    context.say(line);
    // The count asked for is the found one, so messages the report does not account for keep the
    // result from being DONE.
    return change_exit(outcome.report, found.count(), ended_early);
}

}  // namespace cli
