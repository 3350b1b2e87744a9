/*
 * Checks the exit codes of the command-line program: 0 for done, also when nothing matched; 1 when
 * the server refused the whole change; 2 for wrong arguments, an unconfirmed change or an unfit
 * password file; 3 when only part was refused; 4 when there is no sign-in. run() goes to the
 * fixture's prepared server, while run_cli() takes arguments and environment from the test. The
 * relay refuses or holds chosen IMAP commands, and the server's folder counts are compared with
 * before_ to show what really changed.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>

#include "account/settings_file.h"
#include "cli_mailbox.h"

namespace cli_test {

namespace {

// A negative found skips the check of the count and, with exit code 2, also demands that standard
// output stays empty.
struct ExitCase {
    const char* name;
    QStringList args;
    int exit_code;
    // The JSON's found count; -1 when the run has no JSON.
    qsizetype found;
};

class CliExitCodes : public MailboxCase {};

// Runs that change nothing, whatever they end with.
TEST_F(CliExitCodes, EachOutcomeHasItsCodeAndChangesNothingUnasked) {
    const QString none = QStringLiteral("nobody@nowhere.example");
    // An empty find counts as success: both nothing_ rows end with 0 even though --yes allowed a
    // change.
    const ExitCase cases[] = {
        {"done", {QStringLiteral("overview"), QStringLiteral("--json")}, 0, -1},
        {"nothing_matched",
         {QStringLiteral("delete"), QStringLiteral("--from"), none, QStringLiteral("--yes"),
          QStringLiteral("--json")},
         0, 0},
        {"nothing_in_range",
         {QStringLiteral("delete"), QStringLiteral("--before"), QStringLiteral("1990-01-01"),
          QStringLiteral("--yes"), QStringLiteral("--json")},
         0, 0},
        {"unknown_option", {QStringLiteral("overview"), QStringLiteral("--colour")}, 2, -1},
        {"delete_without_what", {QStringLiteral("delete"), QStringLiteral("--yes")}, 2, -1},
        {"read_and_unread",
         {QStringLiteral("delete"), QStringLiteral("--before"), QStringLiteral("2024-01-01"),
          QStringLiteral("--read"), QStringLiteral("--unread")},
         2, -1},
        // No terminal to ask on and no --yes: the change is refused, after the find.
        {"change_unasked", {QStringLiteral("delete"), QStringLiteral("--from"), NEWS,
                            QStringLiteral("--json")},
         2, 155},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result = run(c.args);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err.toStdString();
        if (c.found >= 0) {
            EXPECT_EQ(result.json.value(u"found").toInteger(-1), c.found);
        }
        // Wrong arguments are reported on standard error alone. change_unasked also ends with 2
        // but has already searched, so its JSON with found 155 is exempt here.
        if (c.exit_code == 2 && c.found < 0) {
            EXPECT_TRUE(result.out.isEmpty());
        }
        // Fails only for a non-zero code with nothing on standard error: a failure has to say why.
        EXPECT_FALSE(result.err.isEmpty() && c.exit_code != 0);
    }
    EXPECT_EQ(counts(), before_);
}

TEST_F(CliExitCodes, ARefusedSignInOrNoLoginEndsWithFour) {
    const ServerSettings server = server_->settings();
    const QString address = QStringLiteral("%1:%2").arg(server.host).arg(server.port);
    const CliResult wrong = run_cli(
        home_.to(server, server_->user(), QStringLiteral("not the password"),
                 {QStringLiteral("overview"), QStringLiteral("--json")}),
        home_.environment());
    EXPECT_EQ(wrong.exit_code, 4) << wrong.err.toStdString();
    EXPECT_TRUE(wrong.json.contains(u"error"));

    // Nothing remembered in this HOME, and no --user.
    const CliResult no_login = run_cli(
        {QStringLiteral("overview"), QStringLiteral("--server"), address,
         QStringLiteral("--ca-file"), server.ca_file, QStringLiteral("--lang"), QStringLiteral("en")},
        home_.environment());
    EXPECT_EQ(no_login.exit_code, 4);
    // --lang en fixes the language of the message in which this word is looked for.
    EXPECT_TRUE(no_login.err.contains("login")) << no_login.err.toStdString();
}

// A login remembered by the window, where no key store can be reached (a cron job): the
// program says so and names the option that works there.
TEST_F(CliExitCodes, WithoutAKeyStoreItNamesThePasswordFile) {
    const ServerSettings server = server_->settings();
    // Stands for what the window remembers, without any password: the login is known, but its
    // secret would have to come from the key store.
    settings_file::Settings config;
    config.set(QStringLiteral("remember"), settings_file::JsonValue::boolean(true));
    config.set(QStringLiteral("email"), settings_file::JsonValue::string(server_->user()));
    config.set(QStringLiteral("server"), settings_file::JsonValue::string(
                                             QStringLiteral("%1:%2").arg(server.host).arg(server.port)));
    config.set(QStringLiteral("lang"), settings_file::JsonValue::string(QStringLiteral("en")));
    ASSERT_TRUE(QDir(home_.home()).mkpath(QStringLiteral("Postrake")));
    // Asserted because a run without this file would end with 4 as well, like the one without a
    // login in the test above, and hide the real cause.
    ASSERT_TRUE(settings_file::save(home_.home() + QStringLiteral("/Postrake/config.json"), config));
    QProcessEnvironment environment = home_.environment();
    // Both variables have to go: a D-Bus client that has no bus address can still find the session
    // bus through its socket in XDG_RUNTIME_DIR.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const CliResult result = run_cli(
        {QStringLiteral("overview"), QStringLiteral("--ca-file"), server.ca_file}, environment);
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_TRUE(result.err.contains("--password-file")) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("key store")) << result.err.toStdString();

    // The same remembered login with the password from a file: the server is the remembered one.
    const CliResult with_file = run_cli(
        {QStringLiteral("overview"), QStringLiteral("--ca-file"), server.ca_file,
         QStringLiteral("--password-file"), home_.password_file(server_->password()),
         QStringLiteral("--json")},
        environment);
    EXPECT_EQ(with_file.exit_code, 0) << with_file.err.toStdString();
    // No --user was given, so this address can only come from config.json.
    EXPECT_EQ(with_file.json.value(u"account").toString(), server_->user());
}

TEST_F(CliExitCodes, ARefusedCopyIsAFailureUnlessSomethingElseWasConfirmed) {
    // The three large messages are one chunk: its COPY refused, nothing moves.
    relay().arm("UID COPY", 1, ImapRelay::Gate::Refuse);
    const CliResult all = run({QStringLiteral("large"), QStringLiteral("--over"),
                               QStringLiteral("0.1"), QStringLiteral("--delete"),
                               QStringLiteral("--yes"), QStringLiteral("--json")});
    EXPECT_EQ(all.exit_code, 1) << all.err.toStdString();
    EXPECT_EQ(all.json.value(u"confirmed").toInteger(-1), 0);
    EXPECT_EQ(all.json.value(u"refused").toInteger(-1), 3);
    EXPECT_FALSE(all.json.value(u"refusal").toString().isEmpty());
    // The originals are still in place: a message may leave its folder only after its copy was
    // accepted.
    EXPECT_EQ(counts(), before_);

    // 155 messages of one sender are two chunks: the first refused, the second moved.
    relay().arm("UID COPY", 1, ImapRelay::Gate::Refuse);
    const CliResult part = run({QStringLiteral("delete"), QStringLiteral("--from"), NEWS,
                                QStringLiteral("--yes"), QStringLiteral("--json")});
    EXPECT_EQ(part.exit_code, 3) << part.err.toStdString();
    // The first chunk holds 100 messages, which leaves 155 - 100 = 55 for the second.
    EXPECT_EQ(part.json.value(u"refused").toInteger(-1), 100);
    const qsizetype moved = part.json.value(u"confirmed").toInteger(-1);
    EXPECT_EQ(moved, 55);
    EXPECT_EQ(counts().at(QStringLiteral("Trash")), before_.at(QStringLiteral("Trash")) + moved);
    // The same total before and after shows that the half-refused run neither lost nor doubled a
    // message.
    EXPECT_EQ(sum(counts()), sum(before_));
}

// The password travels only through the file: not in the arguments, the environment or
// anything the program writes, and nothing of the run needs a display.
TEST_F(CliExitCodes, ThePasswordStaysOutOfArgumentsEnvironmentAndOutput) {
    // Holding the reply to LOGIN keeps the program running with the password already read, so its
    // entries under /proc can be examined; they are gone once it has ended.
    relay().arm("LOGIN", 1, ImapRelay::Gate::HoldReplies);
    const QByteArray password = server_->password().toUtf8();
    QByteArray cmdline;
    QByteArray environ;
    bool environ_read = false;
    const QProcessEnvironment environment = home_.environment();
    ASSERT_FALSE(environment.contains(QStringLiteral("DISPLAY")));
    ASSERT_FALSE(environment.contains(QStringLiteral("QT_QPA_PLATFORM")));
    const CliResult result = run_cli(
        to_server({QStringLiteral("overview"), QStringLiteral("--json")}), environment, {},
        [&](QProcess& process, QByteArray&) {
            // Bounds the wait if LOGIN never comes; reached() is then still false and the check
            // after the run fails.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!relay().reached() && std::chrono::steady_clock::now() < deadline) {
                // Serves as a pause of at most 20 ms that also lets QProcess handle its events.
                process.waitForFinished(20);
            }
            const QString proc = QStringLiteral("/proc/%1/").arg(process.processId());
            QFile args(proc + QStringLiteral("cmdline"));
            if (args.open(QIODevice::ReadOnly)) cmdline = args.readAll();
            // The program makes itself undumpable, which leaves its environment to root only.
            QFile env(proc + QStringLiteral("environ"));
            environ_read = env.open(QIODevice::ReadOnly);
            if (environ_read) environ = env.readAll();
            // Has to come after both reads: from here on the program can sign in, finish and
            // vanish from /proc.
            relay().release();
        });
    EXPECT_TRUE(relay().reached());
    EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
    // Shows that cmdline was really read; an empty one would pass the next check for nothing.
    EXPECT_TRUE(cmdline.contains("overview"));
    EXPECT_FALSE(cmdline.contains(password));
    if (environ_read) {
        EXPECT_FALSE(environ.contains(password));
    }
    // Covers the case in which environ could not be read: what the program was given is known here
    // anyway.
    for (const QString& value : environment.toStringList()) {
        EXPECT_FALSE(value.toUtf8().contains(password));
    }
    EXPECT_FALSE(result.out.contains(password));
    EXPECT_FALSE(result.err.contains(password));
    EXPECT_FALSE(QFile::exists(home_.home() + QStringLiteral("/Postrake/config.json")));
}

TEST_F(CliExitCodes, AGroupReadablePasswordFileIsRefusedBeforeConnecting) {
    const ServerSettings server = server_->settings();
    QStringList args = home_.to(server, server_->user(), server_->password(),
                                {QStringLiteral("overview"), QStringLiteral("--lang"), QStringLiteral("en")});
    // Relies on home_.to putting the password file's path last. Mode 0640 adds read access for the
    // group; the password itself is the right one, so the file's mode is what the refusal must be
    // about.
    args.last() = home_.password_file(server_->password(), 0640);
    const CliResult result = run_cli(args, home_.environment());
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(result.err.contains("chmod 600")) << result.err.toStdString();
}

}  // namespace

}  // namespace cli_test
