/*
 * Follows one remembered login through four runs of the program as a child process: login, a
 * command that uses it, logout, and the same command again. Between runs the test reads the
 * settings file and the key store from its own process, so it checks what the program left behind
 * and not just what it printed. Each step builds on the state left by the one before, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include "account/credential_store.h"
#include "account/remembered_login.h"
#include "account/settings_file.h"
#include "cli_mailbox.h"

namespace cli_test {

namespace {

class CliLogin : public MailboxCase {};

// A login remembered by the command line is the window's remembered login: the same settings
// members and the same key-store entry, which the next command signs in with and logout
// forgets.
TEST_F(CliLogin, RememberIsTheWindowsRememberedLogin) {
    if (qEnvironmentVariableIsEmpty("POSTRAKE_KEYRING")) {
        GTEST_SKIP() << "needs a Secret Service: run under scripts/with-keyring.sh";
    }
    ensure_application();
    const ServerSettings server = server_->settings();
    // The key-store entry is looked up by user and this host:port text, so the same string goes to
    // --server and to the checks below.
    const QString address = QStringLiteral("%1:%2").arg(server.host).arg(server.port);
    const QString user = server_->user();
    const QString config_file = home_.home() + QStringLiteral("/Postrake/config.json");
    const CliResult login = run_cli(
        {QStringLiteral("login"), user, QStringLiteral("--remember"), QStringLiteral("--server"),
         address, QStringLiteral("--ca-file"), server.ca_file, QStringLiteral("--password-file"),
         home_.password_file(server_->password()), QStringLiteral("--json")},
        home_.environment());
    // Ends the case here on failure, since every later step needs the login.
    ASSERT_EQ(login.exit_code, 0) << login.err.toStdString();
    EXPECT_TRUE(login.json.value(u"remembered").toBool());

    const settings_file::Settings config = settings_file::load(config_file);
    EXPECT_TRUE(config.is_true(u"remember"));
    EXPECT_EQ(config.string(u"email"), user);
    EXPECT_EQ(config.string(u"server"), address);
    EXPECT_TRUE(config.string(u"password").isEmpty());
    KeychainStore store;
    EXPECT_EQ(remembered_login::remembered_password(config, store, user, address),
              server_->password());

    // The remembered login alone: no --user, no --server, no password option.
    const CliResult overview =
        run_cli({QStringLiteral("overview"), QStringLiteral("--ca-file"), server.ca_file,
                 QStringLiteral("--json")},
                home_.environment());
    EXPECT_EQ(overview.exit_code, 0) << overview.err.toStdString();
    EXPECT_EQ(overview.json.value(u"server").toString(), address);

    const CliResult logout = run_cli({QStringLiteral("logout")}, home_.environment());
    EXPECT_EQ(logout.exit_code, 0) << logout.err.toStdString();
    EXPECT_FALSE(store.read(remembered_login::store_key(user, address)).has_value());
    // Loaded afresh, because config still holds what the file said before logout.
    EXPECT_FALSE(settings_file::load(config_file).is_true(u"remember"));
    const CliResult after = run_cli({QStringLiteral("overview"), QStringLiteral("--ca-file"),
                                     server.ca_file},
                                    home_.environment());
    EXPECT_EQ(after.exit_code, 4);
    // A failed EXPECT does not end the case, so this still clears an entry that logout left; the
    // key store is not part of home_'s temporary folder.
    store.remove(remembered_login::store_key(user, address));
}

}  // namespace

}  // namespace cli_test
