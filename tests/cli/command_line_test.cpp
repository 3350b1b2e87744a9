/*
 * Feeds short command lines to cli::parse and checks which alternative of the returned variant
 * comes back: a UsageError with its message key, a filled Request, a VersionRequest or a
 * HelpRequest. Lines without spaces inside an argument go through words() first, while the search
 * cases hand over ready-made argument lists. The last test leaves the parser's results aside and
 * holds the COMMANDS() and OPTIONS() tables against the manual page on disk and the translated
 * texts, so a new command or option needs an entry in both.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "cli/command_line.h"
#include "text/translations.h"

using namespace Qt::StringLiterals;

namespace {

using cli::parse;

// Splits at spaces only and knows no quoting, so an argument that contains a space cannot be
// written this way. Empty parts are dropped: "" becomes an empty list, which is the case of no
// command at all, and not a list with one empty word.
QStringList words(const char* line) {
    return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
}

// A command line as typed after the program's name, and the translation key its refusal must
// carry.
struct Wrong {
    const char* line;
    const char* key;
};

// Every way a command line can be wrong gets its own key (the message names what was wrong),
// and nothing wrong is taken for a different command.
TEST(CliCommandLine, WrongCommandLinesAreRefusedWithTheirReason) {
    // Neighbouring rows mark where one reason ends and the next begins. "--colour" exists nowhere
    // and is unknown, while "--from" exists but does not belong to overview, so it is "not for"
    // that command. A bare "delete" has its own key, but "delete --since 2024-01-01" gets the
    // general "needs" key, because a start date alone does not choose what to delete. "2024-02-30"
    // has the right form and is still a bad value, as February has no such day.
    const Wrong cases[] = {
        {"", "cli_usage_no_command"},
        {"purge", "cli_usage_unknown_command"},
        {"help purge", "cli_usage_unknown_command"},
        {"overview --colour", "cli_usage_unknown_option"},
        {"overview -x", "cli_usage_unknown_option"},
        {"overview --from a@b.c", "cli_usage_not_for"},
        {"logout --dry-run", "cli_usage_not_for"},
        {"overview --server", "cli_usage_missing_value"},
        {"overview --json=yes", "cli_usage_no_value"},
        {"overview --json --json", "cli_usage_repeated"},
        {"overview extra", "cli_usage_extra"},
        {"login a@b.c d@e.f", "cli_usage_extra"},
        {"login", "cli_usage_needs"},
        {"delete", "cli_usage_delete_needs"},
        {"delete --since 2024-01-01", "cli_usage_needs"},
        {"delete --folder inbox", "cli_usage_needs"},
        {"delete --from a@b.c --before 2024-01-01", "cli_usage_conflict"},
        {"delete --from nobody", "cli_usage_bad_value"},
        {"delete --before 2024-02-30", "cli_usage_bad_value"},
        {"delete --before yesterday", "cli_usage_bad_value"},
        {"delete --before 2024-01-01 --read --unread", "cli_usage_conflict"},
        {"delete --before 2024-01-01 --folder drafts", "cli_usage_bad_value"},
        {"large", "cli_usage_needs"},
        {"large --over 0", "cli_usage_bad_value"},
        {"large --over -5", "cli_usage_bad_value"},
        {"large --over lots", "cli_usage_bad_value"},
        {"unread --mark-read --delete", "cli_usage_conflict"},
        {"top-senders --depth 0", "cli_usage_bad_value"},
        {"top-senders --limit ten", "cli_usage_bad_value"},
        {"overview --lang de", "cli_usage_bad_value"},
        {"overview --server host:0", "cli_usage_bad_value"},
        {"overview --server host:99999", "cli_usage_bad_value"},
        {"overview --server a:b:c", "cli_usage_bad_value"},
        {"overview --password-file f --password-stdin", "cli_usage_conflict"},
        {"search", "cli_usage_needs"},
        {"search --trash --yes", "cli_usage_needs"},
        {"search from:a to:b", "cli_usage_extra"},
        {"search from:a --trash --archive", "cli_usage_conflict"},
        {"search from:a --archive --label Work", "cli_usage_conflict"},
        {"search from:a --label Work --mark-read", "cli_usage_conflict"},
        {"search from:a --mark-read --trash", "cli_usage_conflict"},
        {"search from:a --label", "cli_usage_missing_value"},
        {"search from:a --trash=yes", "cli_usage_no_value"},
        {"search from:a --delete", "cli_usage_not_for"},
        {"search from:a --from b@c.d", "cli_usage_not_for"},
        {"search -is:starred", "cli_usage_unknown_option"},
        {"delete --before 2024-01-01 --folder Work", "cli_usage_bad_value"},
        {"unread --archive", "cli_usage_not_for"},
        {"large --over 1 --label Work", "cli_usage_not_for"},
        {"unsubscribe", "cli_usage_needs"},
        {"unsubscribe --from nobody", "cli_usage_bad_value"},
        {"unsubscribe --from Shop<a@b.c>", "cli_usage_bad_value"},
        {"unsubscribe --from a@b.c --smtp-server smtp.example:0", "cli_usage_bad_value"},
        {"unsubscribe --from a@b.c --fast-moves", "cli_usage_not_for"},
        {"delete --from a@b.c --smtp-server smtp.example", "cli_usage_not_for"},
    };
    for (const Wrong& c : cases) {
        SCOPED_TRACE(c.line);
        const cli::Parsed parsed = parse(words(c.line));
        // get_if gives null when the parser accepted the line, so the assertion below must come
        // before the key is read. As an assertion it also ends the test, and the rows after the
        // failing one are not tried.
        const auto* error = std::get_if<cli::UsageError>(&parsed);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->key, QString::fromLatin1(c.key));
        // The message can be filled in every language: each placeholder it uses has a value.
        for (const auto& lang : translations::LANG_FLAGS) {
            // The values come from the parser together with the key. A brace left in the text is a
            // placeholder for which the parser gave no value.
            EXPECT_FALSE(translations::t(lang.code, error->key, error->values).contains(u'{'));
        }
    }
}

// One long line sets many fields at once, so a value that lands in the wrong field shows up here.
TEST(CliCommandLine, ValuesAreCheckedAndConvertedOnce) {
    // The line mixes the accepted forms on purpose: options before and after the command, a value
    // joined with "=" and one given as the next word, and a date in each of the two notations.
    const cli::Parsed parsed = parse(words(
        "--json delete --before=2024-03-01 --since 15.01.2024 --folder spam --unread --yes "
        "--server [::1]:1993 --user me@example.com --password-file /p --lang pl --fast-moves"));
    // std::get throws on the wrong alternative, so the kind of result is settled first.
    ASSERT_TRUE(std::holds_alternative<cli::Request>(parsed));
    const cli::Request& r = std::get<cli::Request>(parsed);
    EXPECT_EQ(r.command, u"delete");
    EXPECT_TRUE(r.json);
    EXPECT_TRUE(r.yes);
    EXPECT_TRUE(r.fast_moves);
    EXPECT_FALSE(r.dry_run);
    // Both notations end up as day.month.year: 2024-03-01 is turned round to 01.03.2024, and
    // 15.01.2024 stays as it was typed.
    EXPECT_EQ(r.before, u"01.03.2024");
    EXPECT_EQ(r.since, u"15.01.2024");
    EXPECT_EQ(r.place, jobs::Place::Spam);
    EXPECT_EQ(r.read, jobs::ReadState::Unread);
    // The brackets keep the colons of an IPv6 address apart from the one before the port. They are
    // not part of the host: "[::1]:1993" gives "::1" and 1993.
    EXPECT_EQ(r.host, u"::1");
    EXPECT_EQ(r.port, 1993);
    EXPECT_EQ(r.user, u"me@example.com");
    EXPECT_EQ(r.password_file, u"/p");
    EXPECT_EQ(r.lang, u"pl");
}

// A search's words are one argument, taken as typed; its folder is a place or, failing that,
// a label's name for the server to know; at most one action.
TEST(CliCommandLine, SearchTakesItsWordsFolderAndAction) {
    // The expected fields of one search. No row sets both place and folder_label, and when both
    // are empty no folder was named. The label is filled only when the action is Label.
    struct Case {
        QStringList args;
        QString query;
        std::optional<jobs::Place> place;
        QString folder_label;
        std::optional<jobs::Action> action;
        QString label;
    };
    // "inbox" and "spam" are known places, while "Receipts 2024" is not one and is kept as a
    // label's name. "--label=Work/Ünï" does two things: it chooses the Label action and supplies
    // its name. In the last row "--" ends the options, so "-is:starred {a b}" is taken as the
    // query. Without it, a query that begins with a dash is refused as an unknown option.
    const Case cases[] = {
        {{u"search"_s, u"from:shop.example older_than:1y"_s}, u"from:shop.example older_than:1y"_s,
         std::nullopt, {}, std::nullopt, {}},
        {{u"search"_s, u"x"_s, u"--folder"_s, u"inbox"_s, u"--trash"_s}, u"x"_s, jobs::Place::Inbox,
         {}, jobs::Action::Trash, {}},
        {{u"search"_s, u"x"_s, u"--folder"_s, u"Receipts 2024"_s, u"--archive"_s}, u"x"_s,
         std::nullopt, u"Receipts 2024"_s, jobs::Action::Archive, {}},
        {{u"search"_s, u"x"_s, u"--label=Work/Ünï"_s, u"--dry-run"_s}, u"x"_s, std::nullopt, {},
         jobs::Action::Label, u"Work/Ünï"_s},
        {{u"--mark-read"_s, u"search"_s, u"--folder"_s, u"spam"_s, u"--"_s,
          u"-is:starred {a b}"_s},
         u"-is:starred {a b}"_s, jobs::Place::Spam, {}, jobs::Action::MarkRead, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const cli::Parsed parsed = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<cli::Request>(parsed));
        const cli::Request& r = std::get<cli::Request>(parsed);
        EXPECT_EQ(r.command, u"search");
        EXPECT_EQ(r.query, c.query);
        EXPECT_EQ(r.place, c.place);
        EXPECT_EQ(r.folder_label, c.folder_label);
        EXPECT_EQ(r.action, c.action);
        EXPECT_EQ(r.label, c.label);
    }
}

TEST(CliCommandLine, DefaultsAndSmallForms) {
    // Returns the parsed request, or an empty one after a recorded failure. A fatal assertion
    // cannot be used here, since it returns without a value and this lambda has to give one back.
    const auto request = [](const char* line) {
        const cli::Parsed parsed = parse(words(line));
        EXPECT_TRUE(std::holds_alternative<cli::Request>(parsed)) << line;
        return std::holds_alternative<cli::Request>(parsed) ? std::get<cli::Request>(parsed)
                                                            : cli::Request{};
    };
    const cli::Request top = request("top-senders");
    // Neither option was given, so these are the parser's own defaults.
    EXPECT_EQ(top.depth, 5000);
    EXPECT_EQ(top.limit, 30);
    EXPECT_EQ(request("top-senders --depth 200 --limit 3").limit, 3);
    // The size is given in units of 1024 * 1024 bytes and may have a fraction: 2.5 becomes 2621440
    // bytes.
    EXPECT_EQ(request("large --over 2.5").over_bytes, qint64(2.5 * 1024 * 1024));
    // The address may stand alone or follow --user; both forms fill the same field.
    EXPECT_EQ(request("login a@b.c").user, u"a@b.c");
    EXPECT_EQ(request("login --user a@b.c").user, u"a@b.c");
    const cli::Request server = request("overview --server imap.example.org");
    EXPECT_EQ(server.host, u"imap.example.org");
    // A server named without a port gets 993. With no --server at all the host stays unset instead
    // of empty, so the caller can tell that none was given.
    EXPECT_EQ(server.port, 993);
    EXPECT_FALSE(request("overview").host.has_value());

    EXPECT_TRUE(std::holds_alternative<cli::VersionRequest>(parse(words("--version"))));
    // An empty command already means the general help, so a line that is not taken for help needs
    // a text of its own, or the two would look alike in the checks below.
    const auto help = [](const char* line) {
        const cli::Parsed parsed = parse(words(line));
        return std::holds_alternative<cli::HelpRequest>(parsed)
                   ? std::get<cli::HelpRequest>(parsed).command
                   : QStringLiteral("(not help)");
    };
    EXPECT_EQ(help("--help"), u"");
    EXPECT_EQ(help("help"), u"");
    EXPECT_EQ(help("help large"), u"large");
    // The missing size would otherwise be refused, as "large" alone is; --help is answered before
    // that requirement counts.
    EXPECT_EQ(help("large --help"), u"large");
    // Asking for help never fails on what else the line holds.
    EXPECT_EQ(help("delete --help"), u"delete");
}

// The manual page names every command and every option that the parser knows, and every text
// of the help exists in the three languages.
TEST(CliCommandLine, ManualPageAndHelpCoverEveryDeclaration) {
    // The path is a macro that the build defines. The assertion stops the test when the page
    // cannot be opened, since each search below would then fail for the wrong reason.
    QFile page(QStringLiteral(POSTRAKE_CLI_MANUAL));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // The page's source writes a hyphen as "\-". Turning it back lets names such as "top-senders"
    // be found as the parser spells them.
    const QString manual = QString::fromUtf8(page.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    for (const cli::CommandSpec& command : cli::COMMANDS()) {
        // ".B " is the macro for bold text, so the command must be set as a term of its own and
        // not merely occur in a sentence.
        EXPECT_TRUE(manual.contains(QStringLiteral(".B ") + command.name)) << command.name.toStdString();
        for (const auto& lang : translations::LANG_FLAGS) {
            // A text that equals its key counts as missing in that language.
            EXPECT_NE(translations::t(lang.code, cli::summary_key(command)), cli::summary_key(command));
            // Only commands marked as noted need a note, so the others are not asked for one.
            if (command.noted) {
                EXPECT_NE(translations::t(lang.code, cli::note_key(command)), cli::note_key(command));
            }
        }
    }
    // Options are looked for with their two dashes but without a macro, so they may appear
    // anywhere in the page.
    for (const cli::OptionSpec& option : cli::OPTIONS()) {
        EXPECT_TRUE(manual.contains(QStringLiteral("--") + option.name)) << option.name.toStdString();
        for (const auto& lang : translations::LANG_FLAGS) {
            EXPECT_NE(translations::t(lang.code, cli::help_key(option)), cli::help_key(option));
        }
    }
}

}  // namespace
