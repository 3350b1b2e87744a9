// search: Gmail's own search words in one folder, shown before anything changes, and then the
// window's search actions on exactly what matched. On Gmail the words go as typed; elsewhere
// they are translated, and a word with no equivalent there is refused before the search is sent.
#include <QJsonArray>
#include <algorithm>

#include "cli/context.h"
#include "cli/failure.h"
#include "cli/found_change.h"
#include "cli/json_report.h"
#include "cli/mailbox.h"
#include "cli/progress_output.h"
#include "jobs/listings.h"
#include "jobs/report_lines.h"
#include "mail/mail_error.h"
#include "text/translations.h"

namespace cli {

namespace {

// As many rows as the window's preview lists.
constexpr qsizetype PREVIEW_ROWS = 2000;

QString action_name(const std::optional<jobs::Action>& action) {
    if (!action) return {};
    switch (*action) {
        case jobs::Action::Trash:
            return QStringLiteral("trash");
        case jobs::Action::Archive:
            return QStringLiteral("archive");
        case jobs::Action::Label:
            return QStringLiteral("label");
        case jobs::Action::MarkRead:
            break;
    }
    return QStringLiteral("mark-read");
}

// The label of that name: as written, else the only one that differs in case alone.
const imap_service::Label* label_named(const QList<imap_service::Label>& labels,
                                       const QString& name) {
    const imap_service::Label* folded = nullptr;
    qsizetype folded_count = 0;
    for (const imap_service::Label& label : labels) {
        if (label.name == name) return &label;
        if (label.name.compare(name, Qt::CaseInsensitive) == 0) {
            folded = &label;
            ++folded_count;
        }
    }
    return folded_count == 1 ? folded : nullptr;
}

// Where the search looks and what its action needs of the server, checked before the search is
// sent: a label's name found among the server's labels, an archive the server can do.
struct SearchTarget {
    jobs::SearchCleaning what;
    QString place;  // the folder as the lines and the report name it
    jobs::ActionOn on;
    QString label_name;
};

SearchTarget target_of(Context& context, jobs::Run& run) {
    const Request& request = context.request;
    SearchTarget target;
    target.what.query = request.query;
    target.what.place = request.place.value_or(jobs::Place::AllMail);
    target.place = jobs::name_of(target.what.place);
    target.on.action = request.action.value_or(jobs::Action::Trash);
    const bool with_label = request.action == jobs::Action::Label;
    const bool archive = request.action == jobs::Action::Archive;
    if (request.folder_label.isEmpty() && !with_label && !archive) return target;
    const jobs::SearchPlaces places = jobs::search_places(run);
    if (!request.folder_label.isEmpty()) {
        const imap_service::Label* folder = label_named(places.labels, request.folder_label);
        if (!folder) {
            throw Failure{code::USAGE,
                          context.text(u"cli_search_no_folder", {{u"f", request.folder_label}})};
        }
        target.what.label = folder->folder_ref;
        target.place = folder->name;
    }
    if (archive && !places.archive) {
        throw Failure{code::USAGE, context.text(u"cli_search_no_archive")};
    }
    if (with_label) {
        const imap_service::Label* label = label_named(places.labels, request.label);
        if (!label) {
            throw Failure{code::USAGE,
                          context.text(u"cli_search_no_label", {{u"l", request.label}})};
        }
        target.on.label = label->folder_ref;
        target.label_name = label->name;
    }
    return target;
}

FoundChange search_change(const Context& context, const jobs::Found& found, const SearchTarget& target) {
    const translations::NamedValues values{{u"n", found.count()},
                                           {u"q", target.what.query},
                                           {u"f", target.place},
                                           {u"l", target.label_name}};
    QStringView question = u"cli_confirm_search_trash";
    QString progress = QStringLiteral("cli_progress_moved");
    switch (target.on.action) {
        case jobs::Action::Trash:
            if (found.permanent) {
                question = u"cli_confirm_search_delete";
                progress = QStringLiteral("cli_progress_deleted");
            }
            break;
        case jobs::Action::Archive:
            question = u"cli_confirm_search_archive";
            progress = QStringLiteral("cli_progress_archived");
            break;
        case jobs::Action::Label:
            question = u"cli_confirm_search_label";
            progress = QStringLiteral("cli_progress_labelled");
            break;
        case jobs::Action::MarkRead:
            question = u"cli_confirm_search_read";
            progress = QStringLiteral("cli_progress_marked");
            break;
    }
    return {context.text(question, values), progress,
            [&found, on = target.on](jobs::Run& run, const imap_service::ProgressCallback& steps) {
                return jobs::act_on_found(run, found, on, steps);
            }};
}

}  // namespace

int search(Context& context) {
    const Request& request = context.request;
    QJsonObject asked;
    asked.insert(QStringLiteral("query"), request.query);
    asked.insert(QStringLiteral("folder"),
                 request.folder_label.isEmpty()
                     ? jobs::name_of(request.place.value_or(jobs::Place::AllMail))
                     : request.folder_label);
    asked.insert(QStringLiteral("action"), request.action ? QJsonValue(action_name(request.action))
                                                          : QJsonValue(QJsonValue::Null));
    if (request.action == jobs::Action::Label) asked.insert(QStringLiteral("label"), request.label);
    context.report.insert(QStringLiteral("asked"), asked);
    Mailbox mailbox = open_mailbox(context);
    SearchTarget target = target_of(context, *mailbox.run);
    // The rows are read for a search that changes nothing; a change asks about the count alone.
    const bool listing = !request.action || request.dry_run;
    target.what.rows = listing ? PREVIEW_ROWS : 0;
    jobs::Found found;
    try {
        found = jobs::find_search(*mailbox.run, target.what,
                                  context.progress.steps(QStringLiteral("cli_progress_sampled")));
    } catch (const MailError& error) {
        // Words this server has no search for: refused as a wrong command line, nothing sent.
        if (!error.key().startsWith(u"query_")) throw;
        throw Failure{code::USAGE, jobs::failure_text(context.lang, std::current_exception())};
    }
    context.progress.finish();
    // Newest first: a folder's UIDs grow as its mail arrives, whatever order the answers came in.
    std::stable_sort(found.newest.begin(), found.newest.end(), [](const auto& a, const auto& b) {
        return a.uid.toULongLong() > b.uid.toULongLong();
    });
    if (listing) {
        QJsonArray rows;
        for (const imap_service::MessageSummary& m : std::as_const(found.newest)) {
            rows.append(message_json(m));
            if (!request.json) context.say(message_row(context, m));
        }
        context.report.insert(QStringLiteral("messages"), rows);
    }
    if (!request.action) {
        add_found(context.report, target.place, found);
        context.say(found_line(context, found, target.place));
        if (found.newest.size() < found.count() && !found.newest.isEmpty()) {
            context.say(context.text(u"search_found_rows", {{u"r", found.newest.size()}}));
        }
        return stopped(context) ? code::STOPPED : code::DONE;
    }
    return change_found(context, *mailbox.run, *mailbox.connection, found, target.place,
                        search_change(context, found, target));
}

}  // namespace cli
