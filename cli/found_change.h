#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

#include "cli/connection.h"
#include "cli/context.h"
#include "jobs/cleanings.h"

// What every command that finds and then changes shares: the line and the rows of what was
// found, and the change made on exactly that once it is asked for and confirmed.
namespace cli {

// "155 messages found in inbox (12 MB)."
QString found_line(const Context& context, const jobs::Found& found, const QString& place);
// One found message, for the JSON report and for people.
QJsonObject message_json(const imap_service::MessageSummary& m);
QString message_row(const Context& context, const imap_service::MessageSummary& m);
// The finder's steps as "n found" lines of progress.
imap_service::FoundCallback found_steps(Context& context);

// A change of what a find found: the question that names it, the progress line's key
// ({done}, {total}) and the job that makes it.
struct FoundChange {
    QString question;
    QString progress_key;
    std::function<jobs::Outcome(jobs::Run&, const imap_service::ProgressCallback&)> make;
};

// Reports what was found and then changes it, unless it is a dry run, nothing matched, the
// find was stopped or the user says no; the exit code.
int change_found(Context& context, jobs::Run& run, Connection& connection, const jobs::Found& found,
                 const QString& place, const FoundChange& change);

}  // namespace cli
