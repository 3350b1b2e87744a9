// The commands that only read: overview and top-senders.
#include <QJsonArray>

#include "cli/context.h"
#include "cli/exit_codes.h"
#include "cli/json_report.h"
#include "cli/mailbox.h"
#include "cli/progress_output.h"
#include "jobs/listings.h"
#include "text/translations.h"

namespace cli {

namespace {

// Figures meant for reading go through here, while the report gets the plain numbers, so a script
// never has to parse formatted text.
QString count(qint64 n) {
    return translations::count_text(n);
}

}  // namespace

// Reads the figures once, then fills the report and prints lines from that same reading, so both
// agree. A stop changes only the exit code: whatever was read is still reported and shown.
int overview(Context& context) {
    Mailbox mailbox = open_mailbox(context);
    const jobs::Overview figures = jobs::read_overview(*mailbox.run);
    QJsonObject& report = context.report;
    report.insert(QStringLiteral("total"), figures.stats.total);
    report.insert(QStringLiteral("unread"), figures.stats.unread);
    // The key is present either way: an object with both numbers, or null when the server gave no
    // storage figures.
    if (figures.storage) {
        QJsonObject storage;
        storage.insert(QStringLiteral("used"), figures.storage->used);
        storage.insert(QStringLiteral("limit"), figures.storage->limit);
        report.insert(QStringLiteral("storage"), storage);
    } else {
        report.insert(QStringLiteral("storage"), QJsonValue(QJsonValue::Null));
    }
    // Null means there is no folder list, while an empty array means a list with no folders in it.
    // Code that reads the report can tell the two apart.
    QJsonValue folders(QJsonValue::Null);
    if (figures.folders) {
        QJsonArray rows;
        for (const imap_service::FolderCount& folder : *figures.folders) {
            QJsonObject row;
            row.insert(QStringLiteral("name"), folder.name);
            row.insert(QStringLiteral("mailbox"), folder.folder_ref);
            row.insert(QStringLiteral("total"), folder.total);
            row.insert(QStringLiteral("unread"), folder.unread);
            rows.append(row);
        }
        folders = rows;
    }
    report.insert(QStringLiteral("folders"), folders);
    report.insert(QStringLiteral("folders_broken"), figures.folders_broken);

    context.say(context.text(u"cli_overview_counts",
                             {{u"total", count(figures.stats.total)},
                              {u"unread", count(figures.stats.unread)}}));
    if (figures.storage) {
        context.say(context.text(
            u"cli_overview_storage",
            {{u"used", translations::size_text(context.lang, figures.storage->used)},
             {u"limit", translations::size_text(context.lang, figures.storage->limit)}}));
    } else {
        context.say(context.text(u"cli_overview_no_storage"));
    }
    if (figures.folders_broken) context.warn(context.text(u"cli_overview_folders_broken"));
    // The table is for text output alone, as the report already holds the same rows.
    if (figures.folders && !context.request.json) {
        // The column starts at the heading's width and grows to the longest name: a heading of 6
        // characters with names of 5 and 12 gives 12. Justifying only pads, so a number longer
        // than 10 characters pushes its row wider and is not cut.
        qsizetype width = context.text(u"cli_col_folder").size();
        for (const imap_service::FolderCount& folder : *figures.folders) {
            width = std::max(width, folder.name.size());
        }
        context.say(context.text(u"cli_col_folder").leftJustified(width) + QStringLiteral("  ") +
                    context.text(u"cli_col_total").rightJustified(10) + QStringLiteral("  ") +
                    context.text(u"cli_col_unread").rightJustified(10));
        for (const imap_service::FolderCount& folder : *figures.folders) {
            context.say(folder.name.leftJustified(width) + QStringLiteral("  ") +
                        count(folder.total).rightJustified(10) + QStringLiteral("  ") +
                        count(folder.unread).rightJustified(10));
        }
    }
    return stopped(context) ? code::STOPPED : code::DONE;
}

// Ranks senders from a sample of messages; depth and limit come straight from the request.
int top_senders(Context& context) {
    const Request& request = context.request;
    // Put in the report before the mailbox is opened, so it is already there if opening throws.
    QJsonObject asked;
    asked.insert(QStringLiteral("depth"), request.depth);
    asked.insert(QStringLiteral("limit"), request.limit);
    context.report.insert(QStringLiteral("asked"), asked);
    Mailbox mailbox = open_mailbox(context);
    const QList<imap_service::SenderCount> ranking =
        jobs::top_senders(*mailbox.run, {request.depth, request.limit},
                          context.progress.steps(QStringLiteral("cli_progress_sampled")));
    // Ends the progress bar's line before anything is printed, or the first line of text could
    // land on the bar.
    context.progress.finish();
    QJsonArray rows;
    for (const imap_service::SenderCount& sender : ranking) {
        QJsonObject row;
        row.insert(QStringLiteral("sender"), sender.sender);
        row.insert(QStringLiteral("address"), sender.address);
        row.insert(QStringLiteral("count"), sender.count);
        row.insert(QStringLiteral("sample_bytes"), sender.sample_bytes);
        rows.append(row);
    }
    // Added before the stop is checked, so a stopped run still reports the senders it got.
    context.report.insert(QStringLiteral("senders"), rows);
    // A stopped run returns before the table, so an incomplete ranking is not printed as if it
    // were the answer.
    if (stopped(context)) {
        context.say(context.text(u"cli_stopped_reading"));
        return code::STOPPED;
    }
    if (!request.json) {
        // The sender comes last because its length varies; there it needs no padding and cannot
        // shift the numbers.
        context.say(context.text(u"cli_col_count").rightJustified(10) + QStringLiteral("  ") +
                    context.text(u"cli_col_sample_size").rightJustified(12) + QStringLiteral("  ") +
                    context.text(u"cli_col_sender"));
        for (const imap_service::SenderCount& sender : ranking) {
            context.say(count(sender.count).rightJustified(10) + QStringLiteral("  ") +
                        translations::size_text(context.lang, sender.sample_bytes).rightJustified(12) +
                        QStringLiteral("  ") + sender.sender);
        }
    }
    // The number is that of the rows in the ranking, not the limit asked for; with no senders it
    // is 0.
    context.say(context.text(u"cli_top_done", {{u"n", ranking.size()}}));
    return code::DONE;
}

}  // namespace cli
