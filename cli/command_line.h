#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "jobs/cleanings.h"
#include "jobs/places.h"
#include "text/translations.h"

// The commands and their options, declared once: the parser, each command's --help and the
// check that the man page names every option all read these tables, so they cannot drift.
namespace cli {

struct OptionSpec {
    QString name;   // without the leading dashes
    QString value;  // the value's placeholder in the help ("FILE"); empty for a switch
};

struct CommandSpec {
    QString name;
    QString arguments;  // what follows the name in the usage line, e.g. "ADDRESS"
    QStringList options;
    // Whether its help ends with a note (note_key) on what the options alone cannot say.
    bool noted = false;
};

const QList<OptionSpec>& OPTIONS();
const QList<CommandSpec>& COMMANDS();
const OptionSpec* option_named(QStringView name);
const CommandSpec* command_named(QStringView name);
// The catalogue keys of a command's summary and an option's help.
QString summary_key(const CommandSpec& command);
QString help_key(const OptionSpec& option);
QString note_key(const CommandSpec& command);

// A wrong command line, as a catalogue key and its values; the command it was for, if known.
struct UsageError {
    QString key;
    translations::NamedValues values;
    QString command;
};

// A command line that can run, every value checked.
struct Request {
    QString command;
    bool dry_run = false;
    bool json = false;
    bool yes = false;
    bool quiet = false;
    bool fast_moves = false;
    std::optional<QString> lang;
    // host and port of --server; none for the remembered server.
    std::optional<QString> host;
    int port = 993;
    QString ca_file;
    QString user;
    QString password_file;
    bool password_stdin = false;
    bool remember = false;
    // delete --from, unsubscribe --from
    QString from;
    // unsubscribe --smtp-server, as typed (host or host:port)
    QString smtp_server;
    // delete --before/--since, as DD.MM.YYYY
    QString before;
    QString since;
    jobs::ReadState read = jobs::ReadState::Any;
    std::optional<jobs::Place> place;
    // large --over, in bytes, and as typed
    qint64 over_bytes = 0;
    QString over;
    bool delete_found = false;
    bool mark_read = false;
    qsizetype depth = 0;
    qsizetype limit = 0;
    // search QUERY: the words as typed, the folder (place, or folder_label: a label's name to
    // look up on the server), and what to do with the matches; none for a preview.
    QString query;
    QString folder_label;
    std::optional<jobs::Action> action;
    QString label;  // --label, a label's name to look up on the server
};

struct HelpRequest {
    QString command;  // empty: the program's help
};
struct VersionRequest {};

using Parsed = std::variant<Request, HelpRequest, VersionRequest, UsageError>;

// The arguments after the program's name.
Parsed parse(const QStringList& arguments);

// The --lang value among the arguments when it is one of the catalogue's languages, so even a
// wrong command line is answered in the language asked for.
std::optional<QString> lang_among(const QStringList& arguments);

// A date as typed, YYYY-MM-DD or DD.MM.YYYY, as DD.MM.YYYY; none when it names no day.
std::optional<QString> typed_date(const QString& text);
// host:port, [v6-address]:port or a host alone (port 993).
std::optional<std::pair<QString, int>> server_address(const QString& text);

}  // namespace cli
