/*
 * Turns the argument list into a checked request, a call for help or the version, or a usage
 * error, without touching files or the network. It works in two passes: collect splits the words
 * using the option table alone, then check holds them against the command's own entry and fills
 * the request. The tables and the checks are joined only by the option names as text, so a new
 * option has to be entered under the same name in each. Errors carry a translation key and its
 * values, not finished sentences. The language can be picked out of the raw arguments separately,
 * so it is to be had even when parsing fails.
 */
#include "cli/command_line.h"

#include <QDate>
#include <QHash>
#include <cmath>

#include "jobs/unsubscribe_sender.h"
#include "mail/imap_service.h"

namespace cli {

namespace {

using translations::NamedValues;

// What every command on the mailbox takes.
const QStringList MAILBOX = {
    QStringLiteral("dry-run"),     QStringLiteral("yes"),        QStringLiteral("json"),
    QStringLiteral("quiet"),       QStringLiteral("fast-moves"), QStringLiteral("lang"),
    QStringLiteral("server"),      QStringLiteral("ca-file"),    QStringLiteral("user"),
    QStringLiteral("password-file"), QStringLiteral("password-stdin"),
};

// Takes the first list by value, so the shared MAILBOX list stays unchanged.
QStringList with(QStringList options, const QStringList& more) {
    options += more;
    return options;
}

QString dashed(const QString& name) {
    return QStringLiteral("--") + name;
}

// The command is passed along as far as it is known: empty when an option fails before any command
// word, and empty from parse when the command itself is unknown.
UsageError usage(const QString& command, QString key, NamedValues values = {}) {
    return {std::move(key), std::move(values), command};
}

// Accepts whole numbers from 1 to MAX_SEARCH_UIDS; 0, -3 and 12x all give no value.
std::optional<qsizetype> positive_count(const QString& text) {
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (!ok || n < 1 || n > imap_service::MAX_SEARCH_UIDS) return std::nullopt;
    return static_cast<qsizetype>(n);
}

// Megabytes of 1024 * 1024 bytes, as the window's size field reads them, but more than none.
std::optional<qint64> megabytes(const QString& text) {
    bool ok = false;
    const double mb = text.toDouble(&ok);
    // The text inf or nan converts without an error, hence the isfinite test. The upper limit
    // keeps the cast in range: 1.0e12 MB is about 1.05e18 bytes, and a qint64 holds about 9.2e18.
    // As examples, 25 gives 26,214,400 bytes and 0.5 gives 524,288.
    if (!ok || !std::isfinite(mb) || mb <= 0 || mb > 1.0e12) return std::nullopt;
    return static_cast<qint64>(std::trunc(mb * 1024.0 * 1024.0));
}

// Holds the words as typed, sorted but not yet checked against the command. Whether an option was
// given is told by the presence of its key, not by its text, which is empty for a switch.
struct Collected {
    QString command;
    QStringList positional;
    QHash<QString, QString> values;  // by option name; a switch holds an empty text
    bool help = false;
    bool version = false;
};

// Splits the arguments into the command, its options and the rest; the first word that is no
// option names the command, so options may come before it too.
std::variant<Collected, UsageError> collect(const QStringList& arguments) {
    Collected got;
    bool options_end = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // A lone dash counts as an ordinary word, and after a bare -- everything does. That is how
        // a query starting with a dash gets through: search -- -from:shop.
        if (options_end || !arg.startsWith(u'-') || arg == u"-") {
            if (got.command.isEmpty()) {
                got.command = arg;
            } else {
                got.positional.append(arg);
            }
            continue;
        }
        if (arg == u"--") {
            options_end = true;
            continue;
        }
        // Help and version are not in the option table, so they have to be caught before the
        // lookup below would refuse them.
        if (arg == u"-h" || arg == u"--help") {
            got.help = true;
            continue;
        }
        if (arg == u"-V" || arg == u"--version") {
            got.version = true;
            continue;
        }
        if (!arg.startsWith(u"--")) {
            return usage(got.command, QStringLiteral("cli_usage_unknown_option"), {{u"o", arg}});
        }
        const qsizetype equals = arg.indexOf(u'=');
        // In --over=25 the equals sign is at 6, so the name is the 4 characters from 2 on and the
        // value starts at 7. Without an equals sign the length -1 takes the rest of the word.
        const QString name = arg.mid(2, equals < 0 ? -1 : equals - 2);
        const OptionSpec* option = option_named(name);
        if (!option) {
            return usage(got.command, QStringLiteral("cli_usage_unknown_option"),
                         {{u"o", dashed(name)}});
        }
        // A second use is refused; neither the first nor the last value silently wins.
        if (got.values.contains(name)) {
            return usage(got.command, QStringLiteral("cli_usage_repeated"), {{u"o", dashed(name)}});
        }
        // An empty value text in the option table marks a switch, so --yes=1 is an error and the
        // following word is not consumed.
        if (option->value.isEmpty()) {
            if (equals >= 0) {
                return usage(got.command, QStringLiteral("cli_usage_no_value"),
                             {{u"o", dashed(name)}});
            }
            got.values.insert(name, QString());
            continue;
        }
        if (equals >= 0) {
            // Only the first equals sign separates, so the value may contain more of them. An
            // empty value is stored as it is and left to check.
            got.values.insert(name, arg.mid(equals + 1));
        } else if (i + 1 < arguments.size()) {
            // The next word is taken whatever it looks like, even one that starts with a dash, and
            // the increment keeps the loop from reading it again as an option.
            got.values.insert(name, arguments[++i]);
        } else {
            return usage(got.command, QStringLiteral("cli_usage_missing_value"),
                         {{u"o", dashed(name)}});
        }
    }
    return got;
}

// Fills the request while collecting at most one error. It refers to the collected words without
// copying them, so they must outlive it.
struct Checker {
    const Collected& got;
    Request request;
    std::optional<UsageError> error;

    bool has(const QString& name) const { return got.values.contains(name); }
    QString value(const QString& name) const { return got.values.value(name); }
    void fail(QString key, NamedValues values) {
        // The first error is kept and later ones are dropped, so the order of the tests in check
        // decides which message the user sees.
        if (!error) error = usage(got.command, std::move(key), std::move(values));
    }
    void bad_value(const QString& name) {
        fail(QStringLiteral("cli_usage_bad_value"), {{u"o", dashed(name)}, {u"v", value(name)}});
    }
    void conflict(const QString& a, const QString& b) {
        if (has(a) && has(b)) {
            fail(QStringLiteral("cli_usage_conflict"), {{u"o", dashed(a)}, {u"p", dashed(b)}});
        }
    }
    // Asks only whether the option was given; an empty or malformed value is for the other tests
    // to catch.
    void needs(const QString& name) {
        if (!has(name)) {
            fail(QStringLiteral("cli_usage_needs"), {{u"c", got.command}, {u"o", dashed(name)}});
        }
    }
    // Has three results: empty text when the option is absent, no value when the date is bad, with
    // the error already recorded, and otherwise the day as typed_date writes it.
    std::optional<QString> date(const QString& name) {
        if (!has(name)) return QString();
        std::optional<QString> day = typed_date(value(name));
        if (!day) bad_value(name);
        return day;
    }
};

// The command must be one of COMMANDS, which parse makes sure of, because its entry is used
// without a null test. On an error the request comes back partly filled, so the caller has to look
// at error first.
Request check(const Collected& got, std::optional<UsageError>& error) {
    Checker c{got, {}, std::nullopt};
    Request& r = c.request;
    r.command = got.command;
    const CommandSpec* command = command_named(got.command);
    // The hash has no fixed order, so when several options do not belong to the command, which of
    // them is named can vary.
    for (auto it = got.values.cbegin(); it != got.values.cend(); ++it) {
        if (!command->options.contains(it.key())) {
            c.fail(QStringLiteral("cli_usage_not_for"), {{u"o", dashed(it.key())}, {u"c", got.command}});
        }
    }
    const qsizetype positional_allowed = command->arguments.isEmpty() ? 0 : 1;
    if (got.positional.size() > positional_allowed) {
        // With one argument allowed, position 1 holds the first surplus word; with none allowed,
        // position 0 does. A search of two unquoted words is therefore refused, naming the second.
        c.fail(QStringLiteral("cli_usage_extra"), {{u"a", got.positional[positional_allowed]}});
    }
    r.dry_run = c.has(QStringLiteral("dry-run"));
    r.json = c.has(QStringLiteral("json"));
    r.yes = c.has(QStringLiteral("yes"));
    r.quiet = c.has(QStringLiteral("quiet"));
    r.fast_moves = c.has(QStringLiteral("fast-moves"));
    r.remember = c.has(QStringLiteral("remember"));
    r.password_stdin = c.has(QStringLiteral("password-stdin"));
    r.password_file = c.value(QStringLiteral("password-file"));
    r.ca_file = c.value(QStringLiteral("ca-file"));
    r.user = c.value(QStringLiteral("user"));
    c.conflict(QStringLiteral("password-file"), QStringLiteral("password-stdin"));
    // An absent option also reads as empty text, so an empty --password-file= must be refused here
    // or it would later look as if it had not been given.
    if (c.has(QStringLiteral("password-file")) && r.password_file.isEmpty()) {
        c.bad_value(QStringLiteral("password-file"));
    }
    if (c.has(QStringLiteral("lang"))) {
        const QString lang = c.value(QStringLiteral("lang"));
        if (translations::TRANSLATIONS().contains(lang)) {
            r.lang = lang;
        } else {
            c.bad_value(QStringLiteral("lang"));
        }
    }
    // Host and port are set together or not at all. An unset host tells the commands that no
    // server was asked for; logout then takes the remembered one.
    if (c.has(QStringLiteral("server"))) {
        if (const auto server = server_address(c.value(QStringLiteral("server")))) {
            r.host = server->first;
            r.port = server->second;
        } else {
            c.bad_value(QStringLiteral("server"));
        }
    }
    if (c.has(QStringLiteral("folder"))) {
        const QString folder = c.value(QStringLiteral("folder"));
        // Without --folder the place stays unset, and each command falls back on its own default.
        r.place = jobs::place_named(folder);
        // A search may also look in one of the server's labels, found by name once signed in.
        if (!r.place && r.command == u"search" && !folder.trimmed().isEmpty()) {
            r.folder_label = folder;
        } else if (!r.place) {
            c.bad_value(QStringLiteral("folder"));
        }
    }
    if (c.has(QStringLiteral("read"))) r.read = jobs::ReadState::Read;
    if (c.has(QStringLiteral("unread"))) r.read = jobs::ReadState::Unread;
    // Both switches may have been applied above, the later assignment winning, but the conflict
    // then turns the whole request into an error.
    c.conflict(QStringLiteral("read"), QStringLiteral("unread"));
    r.delete_found = c.has(QStringLiteral("delete"));
    r.mark_read = c.has(QStringLiteral("mark-read"));
    c.conflict(QStringLiteral("mark-read"), QStringLiteral("delete"));

    if (r.command == u"login") {
        const QString address = got.positional.value(0);
        // The address may be given as an argument, with --user or both ways, as long as the two
        // agree; either way it ends up in r.user.
        if (!address.isEmpty() && !r.user.isEmpty() && address != r.user) {
            c.fail(QStringLiteral("cli_usage_extra"), {{u"a", address}});
        }
        if (r.user.isEmpty()) r.user = address;
        if (r.user.isEmpty()) {
            c.fail(QStringLiteral("cli_usage_needs"), {{u"c", r.command}, {u"o", QStringLiteral("ADDRESS")}});
        }
    } else if (r.command == u"delete") {
        r.from = c.value(QStringLiteral("from"));
        // Any option of the date form counts here, so that delete --folder spam is told it lacks
        // --before, while a bare delete gets the message naming both forms.
        const bool by_date = c.has(QStringLiteral("before")) || c.has(QStringLiteral("since")) ||
                             c.has(QStringLiteral("folder")) || c.has(QStringLiteral("read")) ||
                             c.has(QStringLiteral("unread"));
        if (c.has(QStringLiteral("from"))) {
            for (const char* date_option : {"before", "since", "folder", "read", "unread"}) {
                c.conflict(QStringLiteral("from"), QString::fromLatin1(date_option));
            }
            // Only a rough test of the sender: not empty, no space and an at sign somewhere.
            if (r.from.isEmpty() || r.from.contains(u' ') || !r.from.contains(u'@')) {
                c.bad_value(QStringLiteral("from"));
            }
        } else if (!by_date) {
            c.fail(QStringLiteral("cli_usage_delete_needs"), {});
        } else {
            // The date form always needs an end date, so a folder alone can never select all the
            // mail in it.
            c.needs(QStringLiteral("before"));
        }
        // A bad date has already been recorded as an error, so skipping the assignment loses
        // nothing.
        if (const std::optional<QString> before = c.date(QStringLiteral("before"))) r.before = *before;
        if (const std::optional<QString> since = c.date(QStringLiteral("since"))) r.since = *since;
    } else if (r.command == u"large") {
        c.needs(QStringLiteral("over"));
        if (c.has(QStringLiteral("over"))) {
            // The text is kept as typed for the report, and the bytes beside it are what the scan
            // compares with.
            r.over = c.value(QStringLiteral("over"));
            if (const std::optional<qint64> bytes = megabytes(r.over)) {
                r.over_bytes = *bytes;
            } else {
                c.bad_value(QStringLiteral("over"));
            }
        }
    } else if (r.command == u"search") {
        r.query = got.positional.value(0);
        if (r.query.trimmed().isEmpty()) {
            c.fail(QStringLiteral("cli_usage_needs"), {{u"c", r.command}, {u"o", QStringLiteral("QUERY")}});
        }
        const QStringList actions = {QStringLiteral("trash"), QStringLiteral("archive"),
                                     QStringLiteral("label"), QStringLiteral("mark-read")};
        // Compares each pair once, six for the four actions, so a search carries out at most one
        // of them.
        for (qsizetype i = 0; i < actions.size(); ++i) {
            for (qsizetype j = i + 1; j < actions.size(); ++j) c.conflict(actions[i], actions[j]);
        }
        if (c.has(QStringLiteral("trash"))) r.action = jobs::Action::Trash;
        if (c.has(QStringLiteral("archive"))) r.action = jobs::Action::Archive;
        // mark_read was read further up because the unread command uses the same switch; for a
        // search it becomes the action.
        if (r.mark_read) r.action = jobs::Action::MarkRead;
        if (c.has(QStringLiteral("label"))) {
            r.action = jobs::Action::Label;
            r.label = c.value(QStringLiteral("label"));
            // A label of blanks only is refused; otherwise the text is stored untrimmed.
            if (r.label.trimmed().isEmpty()) c.bad_value(QStringLiteral("label"));
        }
    } else if (r.command == u"unsubscribe") {
        c.needs(QStringLiteral("from"));
        r.from = c.value(QStringLiteral("from"));
        // The address must come back unchanged from _from_address, so a form that the function
        // would reduce or rewrite is refused, not silently altered.
        if (c.has(QStringLiteral("from")) &&
            (r.from.contains(u' ') || imap_service::_from_address(r.from) != r.from)) {
            c.bad_value(QStringLiteral("from"));
        }
        r.smtp_server = c.value(QStringLiteral("smtp-server"));
        // Called here only to see whether the text can be used; the request keeps the text, not
        // the parsed result.
        if (c.has(QStringLiteral("smtp-server")) &&
            !jobs::smtp_server_for({}, r.smtp_server, {})) {
            c.bad_value(QStringLiteral("smtp-server"));
        }
    } else if (r.command == u"top-senders") {
        // The defaults go in first, so an option that is absent leaves them standing and a valid
        // one replaces them.
        r.depth = imap_service::TOP_SENDERS_SCAN;
        r.limit = imap_service::TOP_SENDERS_ROWS;
        for (const char* name : {"depth", "limit"}) {
            const QString option = QString::fromLatin1(name);
            if (!c.has(option)) continue;
            const std::optional<qsizetype> n = positive_count(c.value(option));
            if (!n) {
                c.bad_value(option);
            } else {
                (option == u"depth" ? r.depth : r.limit) = *n;
            }
        }
    }
    error = c.error;
    return r;
}

}  // namespace

// Each entry is a name and the placeholder for its value; no placeholder makes it a switch. An
// option named in COMMANDS must be listed here too, since collect refuses names it cannot find
// before the command is even looked at.
const QList<OptionSpec>& OPTIONS() {
    static const QList<OptionSpec> options = {
        {QStringLiteral("dry-run"), {}},
        {QStringLiteral("yes"), {}},
        {QStringLiteral("json"), {}},
        {QStringLiteral("quiet"), {}},
        {QStringLiteral("fast-moves"), {}},
        {QStringLiteral("lang"), QStringLiteral("tr|en|pl")},
        {QStringLiteral("server"), QStringLiteral("HOST:PORT")},
        {QStringLiteral("ca-file"), QStringLiteral("FILE")},
        {QStringLiteral("user"), QStringLiteral("ADDRESS")},
        {QStringLiteral("password-file"), QStringLiteral("FILE")},
        {QStringLiteral("password-stdin"), {}},
        {QStringLiteral("remember"), {}},
        {QStringLiteral("from"), QStringLiteral("ADDRESS")},
        {QStringLiteral("before"), QStringLiteral("DATE")},
        {QStringLiteral("since"), QStringLiteral("DATE")},
        {QStringLiteral("folder"), QStringLiteral("inbox|all-mail|spam|trash")},
        {QStringLiteral("read"), {}},
        {QStringLiteral("unread"), {}},
        {QStringLiteral("over"), QStringLiteral("MB")},
        {QStringLiteral("delete"), {}},
        {QStringLiteral("mark-read"), {}},
        {QStringLiteral("trash"), {}},
        {QStringLiteral("archive"), {}},
        {QStringLiteral("label"), QStringLiteral("LABEL")},
        {QStringLiteral("depth"), QStringLiteral("N")},
        {QStringLiteral("limit"), QStringLiteral("N")},
        {QStringLiteral("smtp-server"), QStringLiteral("HOST:PORT")},
    };
    return options;
}

// Each entry gives the name, the one positional argument if the command takes any, and the options
// allowed; check refuses an option outside that list.
const QList<CommandSpec>& COMMANDS() {
    static const QList<CommandSpec> commands = {
        {QStringLiteral("login"), QStringLiteral("ADDRESS"),
         {QStringLiteral("server"), QStringLiteral("ca-file"), QStringLiteral("user"),
          QStringLiteral("password-file"), QStringLiteral("password-stdin"),
          QStringLiteral("remember"), QStringLiteral("json"), QStringLiteral("quiet"),
          QStringLiteral("lang")}},
        {QStringLiteral("logout"), {},
         {QStringLiteral("user"), QStringLiteral("server"), QStringLiteral("json"),
          QStringLiteral("quiet"), QStringLiteral("lang")}},
        {QStringLiteral("overview"), {}, MAILBOX},
        {QStringLiteral("top-senders"), {},
         with(MAILBOX, {QStringLiteral("depth"), QStringLiteral("limit")})},
        {QStringLiteral("delete"), {},
         with(MAILBOX, {QStringLiteral("from"), QStringLiteral("before"), QStringLiteral("since"),
                        QStringLiteral("folder"), QStringLiteral("read"),
                        QStringLiteral("unread")})},
        {QStringLiteral("large"), {},
         with(MAILBOX, {QStringLiteral("over"), QStringLiteral("folder"),
                        QStringLiteral("delete")})},
        {QStringLiteral("unread"), {},
         with(MAILBOX, {QStringLiteral("folder"), QStringLiteral("mark-read"),
                        QStringLiteral("delete")})},
        {QStringLiteral("search"), QStringLiteral("QUERY"),
         with(MAILBOX, {QStringLiteral("folder"), QStringLiteral("trash"), QStringLiteral("archive"),
                        QStringLiteral("label"), QStringLiteral("mark-read")}),
         true},
        {QStringLiteral("empty-trash"), {}, MAILBOX},
        // A list is left by one request or one mail: no chunks to move fast.
        {QStringLiteral("unsubscribe"), {},
         {QStringLiteral("from"), QStringLiteral("smtp-server"), QStringLiteral("dry-run"),
          QStringLiteral("yes"), QStringLiteral("json"), QStringLiteral("quiet"),
          QStringLiteral("lang"), QStringLiteral("server"), QStringLiteral("ca-file"),
          QStringLiteral("user"), QStringLiteral("password-file"),
          QStringLiteral("password-stdin")},
         true},
    };
    return commands;
}

// The pointer leads into a constant list that is built on first use and lives until the program
// ends, so callers may keep it. Null means there is no such option.
const OptionSpec* option_named(QStringView name) {
    for (const OptionSpec& option : OPTIONS()) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

const CommandSpec* command_named(QStringView name) {
    for (const CommandSpec& command : COMMANDS()) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

// Makes the translation key from the name: top-senders becomes cli_cmd_top_senders. The two
// functions below do the same with their own prefixes, so a renamed command or option needs its
// texts renamed as well.
QString summary_key(const CommandSpec& command) {
    return QStringLiteral("cli_cmd_") + QString(command.name).replace(u'-', u'_');
}

QString help_key(const OptionSpec& option) {
    return QStringLiteral("cli_opt_") + QString(option.name).replace(u'-', u'_');
}

QString note_key(const CommandSpec& command) {
    return QStringLiteral("cli_note_") + QString(command.name).replace(u'-', u'_');
}

// The order settles what wins. Errors in splitting the words come first, then help, an unknown
// command and the version, and the rules of the command come last. That is why delete --help shows
// help although delete alone would be refused.
Parsed parse(const QStringList& arguments) {
    std::variant<Collected, UsageError> collected = collect(arguments);
    if (auto* error = std::get_if<UsageError>(&collected)) return *error;
    Collected& got = std::get<Collected>(collected);
    // The word help has no entry in COMMANDS, so it must be handled before the unknown-command
    // test. A topic, when given, has to be a known command.
    if (got.command == u"help") {
        const QString topic = got.positional.value(0);
        if (!topic.isEmpty() && !command_named(topic)) {
            return usage({}, QStringLiteral("cli_usage_unknown_command"), {{u"c", topic}});
        }
        return HelpRequest{topic};
    }
    if (!got.command.isEmpty() && !command_named(got.command)) {
        return usage({}, QStringLiteral("cli_usage_unknown_command"), {{u"c", got.command}});
    }
    if (got.help) return HelpRequest{got.command};
    if (got.version) return VersionRequest{};
    if (got.command.isEmpty()) return usage({}, QStringLiteral("cli_usage_no_command"));
    std::optional<UsageError> error;
    Request request = check(got, error);
    if (error) return *error;
    return request;
}

// Returns the first supported language found in either spelling. An unsupported one is skipped and
// the search goes on; check is where it becomes an error.
std::optional<QString> lang_among(const QStringList& arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString value;
        if (arguments[i] == u"--lang" && i + 1 < arguments.size()) {
            value = arguments[i + 1];
        } else if (arguments[i].startsWith(u"--lang=")) {
            value = arguments[i].mid(7);
        }
        if (translations::TRANSLATIONS().contains(value)) return value;
    }
    return std::nullopt;
}

// Brings an ISO date into the day-first form: 2024-02-12 becomes 12.02.2024. Other text is kept,
// trimmed, if is_typed_date accepts it.
std::optional<QString> typed_date(const QString& text) {
    const QDate iso = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (iso.isValid()) return iso.toString(QStringLiteral("dd.MM.yyyy"));
    if (imap_service::is_typed_date(text)) return text.trimmed();
    return std::nullopt;
}

// Splits host and port. mail.example.com gives port 993, the usual one for IMAP over TLS, and
// [::1]:1993 gives ::1 with 1993.
std::optional<std::pair<QString, int>> server_address(const QString& text) {
    QString host = text;
    QString port;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0) return std::nullopt;
        // In [::1] the closing bracket is at 4, so the 3 characters from 1 on are the host.
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) return std::nullopt;
            port = rest.mid(1);
        }
    } else if (text.count(u':') == 1) {
        host = text.section(u':', 0, 0);
        port = text.section(u':', 1);
    } else if (text.contains(u':')) {
        // With several colons and no brackets there is no telling where an IPv6 address ends and a
        // port begins, so it is refused.
        return std::nullopt;
    }
    if (host.isEmpty() || host.contains(u' ') || host.contains(u'/')) return std::nullopt;
    int number = 993;
    // The port text stays null when none was written, and 993 stands; one that was read must be a
    // number from 1 to 65535.
    if (!port.isNull()) {
        bool ok = false;
        number = port.toInt(&ok);
        if (!ok || number < 1 || number > 65535) return std::nullopt;
    }
    return std::pair{host, number};
}

}  // namespace cli
