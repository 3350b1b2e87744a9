#pragma once

#include <QJsonObject>
#include <QString>
#include <chrono>
#include <functional>

#include "account/settings_file.h"
#include "cli/command_line.h"

namespace cli {

class Progress;
class StopSignals;

// What a command runs with: its checked command line, the language of its texts, the settings
// file as it was read, where progress goes, the Ctrl+C watch, and the report it fills for --json.
struct Context {
    const Request& request;
    QString lang;
    settings_file::Settings config;
    Progress& progress;
    StopSignals& stops;
    QJsonObject report;
    // Whether standard input is a terminal: a change is asked about there, and needs --yes
    // anywhere else.
    bool interactive = false;

    // The text of key in the command's language.
    QString text(QStringView key, const translations::NamedValues& values = {}) const;
    // A result line for people: on standard output, or on standard error with --json (whose
    // standard output is the JSON alone), where --quiet leaves it out.
    void say(const QString& line) const;
    // A line on standard error whatever the options.
    void warn(const QString& line) const;
};

using Command = std::function<int(Context&)>;

// The commands, by name; each returns its exit code or throws Failure.
int login(Context& context);
int logout(Context& context);
int overview(Context& context);
int top_senders(Context& context);
int delete_messages(Context& context);
int large(Context& context);
int unread(Context& context);
int search(Context& context);
int empty_trash(Context& context);
int leave_list(Context& context);  // unsubscribe

}  // namespace cli
