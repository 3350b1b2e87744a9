// The login by hand, the remembered login it leaves behind, the automatic login, and the
// statistics refreshes, against scripted Gmail-like servers whose received lines are checked.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "account/remembered_login.h"
#include "gui_harness.h"
#include "gui_servers.h"
#include "mail/imap_service.h"

namespace {

// These are the values as the server must receive them. The typed " abcd efgh ijkl mnop " has to
// lose its outer and inner spaces to become PASSWORD.
const QString USER = QStringLiteral("user@example.com");
const QString PASSWORD = QStringLiteral("abcdefghijklmnop");

// Reads the label anew at each call and compares the whole text, which makes it fit for polling
// inside wait_until.
bool status_is(gui::Window& window, const QString& text) {
    return window.text(QStringLiteral("login_status")) == text;
}

// Returns the whole style sheet and not a bare colour, so callers look for the colour code with
// contains().
QString status_color(gui::Window& window) {
    return window.find<QLabel>(QStringLiteral("login_status"))->styleSheet();
}

// One row of OutcomeTable. An absent script and an empty one differ: without a script nothing
// listens on the port, while an empty GmailScript is a listening server that must not be contacted
// at all.
struct LoginCase {
    const char* name;
    QString email;
    QString password;                        // as typed
    std::optional<gui::GmailScript> script;  // nothing: no server is listening
    QString status;           // the status line at the end; "@PORT@" stands for the port tried
    const char* color;        // of the status line
    QList<QByteArray> lines;  // what the server received
};

// Each row gets its own settings directory, store and window, so nothing a row saves can reach the
// next one. The rows differ in what is typed and what the server answers; the loop body below
// holds the checks for all of them.
TEST(LoginByHand, OutcomeTable) {
    // Shared by two rows: the AUTHENTICATIONFAILED code and the plain words "Invalid credentials"
    // lead to the same message. Another NO answer, such as UNAVAILABLE, is shown as the server's
    // own text after "Hata: ".
    const QString refused =
        QStringLiteral("Giriş başarısız! E-posta veya uygulama şifresi yanlış.");
    // The accepted row scripts two statistics answers, one for the login itself and one for the
    // refresh when home is raised. The last argument of login_lines is the number of such
    // refreshes after the login, so 1 goes with two stats() and 0 with [0] picks out the login
    // command alone.
    const LoginCase cases[] = {
        {"accepted, groups of four joined", QStringLiteral("  user@example.com "),
         QStringLiteral(" abcd efgh ijkl mnop "),
         gui::GmailScript().login().detect().stats(12345, 7).stats(12346, 8),
         QStringLiteral("Giriş başarılı!"), "#00c000", gui::login_lines(USER, PASSWORD, 1)},
        {"refused with the code",
         USER,
         PASSWORD,
         gui::GmailScript().login("NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)"),
         refused,
         "#ff0000",
         {gui::login_lines(USER, PASSWORD, 0)[0]}},
        {"refused with the words",
         USER,
         PASSWORD,
         gui::GmailScript().login("NO Invalid credentials"),
         refused,
         "#ff0000",
         {gui::login_lines(USER, PASSWORD, 0)[0]}},
        {"refused otherwise",
         USER,
         PASSWORD,
         gui::GmailScript().login("NO [UNAVAILABLE] Try later"),
         QStringLiteral("Hata: [UNAVAILABLE] Try later"),
         "#ff0000",
         {gui::login_lines(USER, PASSWORD, 0)[0]}},
        {"dropped during the detection",
         USER,
         PASSWORD,
         gui::GmailScript().login().cut(),
         QStringLiteral("Hata: The server closed the connection."),
         "#ff0000",
         {gui::login_lines(USER, PASSWORD, 0)[0]}},
        {"no server",
         USER,
         PASSWORD,
         std::nullopt,
         QStringLiteral("Hata: Cannot connect to 127.0.0.1:@PORT@: ") +
             QString::fromUtf8(std::strerror(ECONNREFUSED)),
         "#ff0000",
         {}},
        {"blank address",
         QStringLiteral("   "),
         PASSWORD,
         gui::GmailScript(),
         QStringLiteral("E-posta ve şifre boş bırakılamaz."),
         "#ff0000",
         {}},
        {"blank password",
         USER,
         QStringLiteral("    "),
         gui::GmailScript(),
         QStringLiteral("E-posta ve şifre boş bırakılamaz."),
         "#ff0000",
         {}},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir appdata;
        auto store = std::make_shared<gui::MemoryStore>();
        gui::Window window(appdata, store);
        std::optional<TlsTestServer> server;
        ServerSettings settings;
        if (c.script) {
            server.emplace(gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
                           c.script->steps());
            settings = gui::settings_for(*server);
        } else {
            settings = gui::unreachable_server();
        }
        // The settings are set outside the window and stay in force until the next call, so each
        // row has to set its own before the press.
        imap_service::set_server_settings(settings);
        const QString expected_status =
            QString(c.status).replace(QStringLiteral("@PORT@"), QString::number(settings.port));
        window.type(QStringLiteral("email_entry"), c.email);
        window.type(QStringLiteral("pass_entry"), c.password);
        window.click(QStringLiteral("login_btn"));
        // Both flags come from the expected status in the table, not from what the window shows.
        // Rewording a status there also changes which of the checks below run for that row.
        const bool accepted = c.status == u"Giriş başarılı!";
        const bool empty_input = c.status.startsWith(u"E-posta ve");
        // Checked right after the click without waiting: the press itself sets this text, before
        // any result can arrive. Blank input never gets that far and goes straight to its final
        // message.
        if (!empty_input) {
            EXPECT_EQ(window.text(QStringLiteral("login_status")),
                      QStringLiteral("Bağlanılıyor..."));
        }
        EXPECT_TRUE(gui::wait_until([&] { return status_is(window, expected_status); }))
            << window.text(QStringLiteral("login_status")).toStdString();
        EXPECT_TRUE(status_color(window).contains(QString::fromUtf8(c.color)));
        if (accepted) {
            // The total of the second answer, 12346, is shown with a dot between thousands.
            // Waiting for it and not for 12.345 makes sure that the refresh of home has arrived
            // too, so the unread count must be 8 and no longer 7.
            EXPECT_TRUE(gui::wait_until(
                [&] { return window.text(QStringLiteral("stat_card_total")) == u"12.346"; }));
            EXPECT_EQ(window.text(QStringLiteral("stat_card_unread")), QStringLiteral("8"));
            EXPECT_EQ(window.text(QStringLiteral("stat_card_email")), USER);
            EXPECT_EQ(window.current_frame(), QStringLiteral("home"));
            EXPECT_EQ(window.highlighted_entries(), QStringList{QStringLiteral("home")});
            EXPECT_EQ(window.text(QStringLiteral("account_label")), USER);
            EXPECT_TRUE(window.find<QWidget>(QStringLiteral("reconnect_btn"))->isVisible());
            EXPECT_TRUE(window.find<QWidget>(QStringLiteral("logout_btn"))->isVisible());
            EXPECT_EQ(window.app().email_addr, USER);
        } else {
            EXPECT_EQ(window.current_frame(), QStringLiteral("login"));
            EXPECT_FALSE(window.app().logged_in());
            EXPECT_EQ(window.text(QStringLiteral("account_label")),
                      QStringLiteral("Giriş yapılmadı"));
            // An empty result means that no settings were written. The row began with an empty
            // directory, so any content would come from the failed login.
            EXPECT_EQ(gui::read_config(appdata), QByteArray()) << "a failed login saved settings";
            EXPECT_TRUE(store->entries().isEmpty());
        }
        // The workers have to be done before the server's record is compared, or a command sent
        // late would be missed.
        EXPECT_TRUE(gui::wait_for_workers());
        if (server) {
            EXPECT_EQ(gui::received_lines(*server), c.lines);
            // The empty line list of the blank rows would also fit a connection that sent no
            // command. This check rules out the connection itself.
            EXPECT_EQ(server->accepted(), !empty_input);
            EXPECT_EQ(server->error(), QString());
        }
    }
}

// "@SERVER@" in a case stands for the scripted server's "host:port", "@GMAIL@" for Gmail's.
QByteArray with_servers(QByteArray text, const QString& server) {
    return text.replace("@SERVER@", server.toUtf8())
        .replace("@GMAIL@", remembered_login::DEFAULT_SERVER.toUtf8());
}

// Each row starts from a settings file and a store, signs in by hand as USER and then compares
// both in full. The file is compared byte for byte: members already there keep their place,
// unknown ones such as "x" survive, and missing ones are appended, which is why "lang" comes last
// in the rows that began without it.
TEST(LoginByHand, RememberedLoginTable) {
    const QString other = QStringLiteral("other@example.com");
    const struct {
        const char* name;
        QByteArray config;
        QMap<QByteArray, QString> stored;  // entry names with servers as in config
        bool remember;
        QByteArray saved;
        QMap<QByteArray, QString> stored_after;
    } cases[] = {
        {"remember on, first start",
         "",
         {},
         true,
         R"({"remember": true, "email": "user@example.com", "password": "", "server": "@SERVER@", "lang": "tr"})",
         {{"user@example.com (@SERVER@)", PASSWORD}}},
        {"remember on replaces another address",
         R"({"lang": "en", "remember": true, "email": "other@example.com", "password": "", "x": 1, "server": "@SERVER@"})",
         {{"other@example.com (@SERVER@)", QStringLiteral("old")}},
         true,
         R"({"lang": "en", "remember": true, "email": "user@example.com", "password": "", "x": 1, "server": "@SERVER@"})",
         {{"user@example.com (@SERVER@)", PASSWORD}}},
        {"remember unticked for the address remembered until then",
         R"({"remember": true, "email": "user@example.com", "password": "", "server": "@SERVER@"})",
         {{"user@example.com (@SERVER@)", PASSWORD}},
         false,
         R"({"remember": false, "email": "", "password": "", "server": "@SERVER@", "lang": "tr"})",
         {}},
        {"remember off forgets",
         R"({"remember": true, "email": "other@example.com", "password": "b2xk", "server": "@SERVER@"})",
         {{"other@example.com (@SERVER@)", QStringLiteral("old")},
          {"user@example.com (@SERVER@)", QStringLiteral("stale")}},
         false,
         R"({"remember": false, "email": "", "password": "", "server": "@SERVER@", "lang": "tr"})",
         {}},
        // Remembered for Gmail until then: that entry stays, whatever this login does.
        {"a login to another server keeps Gmail's entry",
         R"({"remember": true, "email": "other@example.com"})",
         {{"other@example.com (@GMAIL@)", QStringLiteral("gmail")},
          {"user@example.com (@GMAIL@)", QStringLiteral("gmail too")}},
         true,
         R"({"remember": true, "email": "user@example.com", "password": "", "server": "@SERVER@", "lang": "tr"})",
         {{"other@example.com (@GMAIL@)", QStringLiteral("gmail")},
          {"user@example.com (@GMAIL@)", QStringLiteral("gmail too")},
          {"user@example.com (@SERVER@)", PASSWORD}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both statistics answers are the same because this test waits for the home frame and
        // never looks at the numbers.
        TlsTestServer server(gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
                             gui::GmailScript().login().detect().stats(1, 0).stats(1, 0).steps());
        imap_service::set_server_settings(gui::settings_for(server));
        // The name contains the port of the server just started, so the markers in the row can be
        // filled in only from here on.
        const QString in_use = remembered_login::server_of(gui::settings_for(server));
        // Turns a row's entry names into the store's keys, for the state before and the state
        // after alike. The rows spell the keys out by hand instead of calling store_key, so a
        // change to the key format fails here.
        const auto entries = [&](const QMap<QByteArray, QString>& named) {
            QMap<QString, QString> out;
            for (auto it = named.cbegin(); it != named.cend(); ++it) {
                out.insert(QString::fromUtf8(with_servers(it.key(), in_use)), it.value());
            }
            return out;
        };
        QTemporaryDir appdata;
        // For an empty config no file is written at all, which is the state of a first start.
        if (!c.config.isEmpty()) gui::write_config(appdata, with_servers(c.config, in_use));
        auto store = std::make_shared<gui::MemoryStore>(entries(c.stored));
        gui::Window window(appdata, store);
        // Some rows remember an address for this very server, so an automatic login could come due
        // before the press and add lines of its own. Stopping the timer leaves the press as the
        // only login.
        window.find<QTimer>(QStringLiteral("auto_login_timer"))->stop();
        window.type(QStringLiteral("email_entry"), USER);
        window.type(QStringLiteral("pass_entry"), PASSWORD);
        // The box is set explicitly in each row, because its state at start may come from the
        // settings file.
        window.find<QCheckBox>(QStringLiteral("remember_var"))->setChecked(c.remember);
        window.click(QStringLiteral("login_btn"));
        ASSERT_TRUE(gui::wait_until([&] { return window.current_frame() == u"home"; }));
        // The save runs on a worker.
        EXPECT_TRUE(gui::wait_for_workers());
        EXPECT_EQ(gui::received_lines(server), gui::login_lines(USER, PASSWORD, 1));
        EXPECT_EQ(gui::read_config(appdata), with_servers(c.saved, in_use));
        // The whole store is compared, so an old entry left behind fails the row just as a missing
        // new one does. In "remember off forgets" both the previous address and the one signing in
        // lose their entries for this server.
        EXPECT_EQ(store->entries(), entries(c.stored_after));
    }
}

// A server that takes the connection and never says a word, and time-outs far longer than any
// test waits: only an abort ends a login to it.
std::unique_ptr<TlsTestServer> silent_server() {
    // The silence begins after the TLS handshake, so a test can wait for handshake_done() and know
    // that the login is now held waiting for an answer.
    return std::make_unique<TlsTestServer>(gui::test_certs().localhost_cert,
                                           gui::test_certs().localhost_key,
                                           QList<ServerStep>{ServerStep::go_silent()});
}

// Works on a copy and changes only the two time-outs; host and port stay as they were. Both have
// to be long, or the shorter one could end a login that the test expects to be aborted.
ServerSettings patient(ServerSettings settings) {
    settings.connect_timeout = std::chrono::minutes(2);
    settings.read_timeout = std::chrono::minutes(2);
    return settings;
}

// A second press while a login waits takes its place: the first is aborted and nothing of it
// reaches the window, the second signs in.
TEST(LoginByHand, ASecondPressReplacesTheLoginUnderWay) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    auto silent = silent_server();
    imap_service::set_server_settings(patient(gui::settings_for(*silent)));
    window.type(QStringLiteral("email_entry"), QStringLiteral("first@example.com"));
    window.type(QStringLiteral("pass_entry"), PASSWORD);
    window.click(QStringLiteral("login_btn"));
    // The first login must really be waiting on the silent server before the second press.
    // Otherwise the press might replace a login that had not yet connected, and the abort of an
    // open connection would go untested.
    ASSERT_TRUE(gui::wait_until([&] { return silent->handshake_done(); }));

    TlsTestServer server(gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
                         gui::GmailScript().login().detect().stats(3, 1).stats(4, 2).steps());
    imap_service::set_server_settings(gui::settings_for(server));
    // Only the address is typed again; the password is still in its field from the first attempt.
    window.type(QStringLiteral("email_entry"), USER);
    window.click(QStringLiteral("login_btn"));
    // 4 is the total of the second answer, so both the login and the refresh of home are through.
    EXPECT_TRUE(
        gui::wait_until([&] { return window.text(QStringLiteral("stat_card_total")) == u"4"; }));
    EXPECT_TRUE(gui::wait_for_workers());
    // The silent server finishes once its client is gone. Ten seconds is far below the two minutes
    // of patient(), so a time-out cannot be what ended the first login.
    EXPECT_TRUE(silent->wait_finished(std::chrono::seconds(10))) << "the first login went on";
    EXPECT_EQ(window.app().email_addr, USER);
    EXPECT_EQ(window.text(QStringLiteral("login_status")), QStringLiteral("Giriş başarılı!"));
    EXPECT_EQ(server.lines(), gui::login_lines(USER, PASSWORD, 1));
}

// Four answers with different totals show which request filled the card: 10 for the login, 20 for
// home raised by it, 30 for the language switch and 1234567 for the press on home. That makes
// three refreshes after the login, the 3 passed to login_lines.
TEST(LoginWhileLoggedIn, EveryRaisingOfHomeRefreshesOnce) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    TlsTestServer server(gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
                         gui::GmailScript()
                             .login()
                             .detect()
                             .stats(10, 1)
                             .stats(20, 2)
                             .stats(30, 3)
                             .stats(1234567, 0)
                             .steps());
    imap_service::set_server_settings(gui::settings_for(server));
    window.type(QStringLiteral("email_entry"), USER);
    window.type(QStringLiteral("pass_entry"), PASSWORD);
    window.click(QStringLiteral("login_btn"));
    ASSERT_TRUE(
        gui::wait_until([&] { return window.text(QStringLiteral("stat_card_total")) == u"20"; }));
    // The workers are let finish before each next step, so that a refresh is never still running
    // when the following one is asked for.
    ASSERT_TRUE(gui::wait_for_workers());

    // A language switch rebuilds everything and ends on home, which refreshes once.
    window.click(QStringLiteral("lang_pl"));
    ASSERT_TRUE(
        gui::wait_until([&] { return window.text(QStringLiteral("stat_card_total")) == u"30"; }));
    EXPECT_EQ(window.text(QStringLiteral("nav_home")), QStringLiteral("Strona główna"));
    EXPECT_EQ(window.current_frame(), QStringLiteral("home"));
    EXPECT_EQ(window.highlighted_entries(), QStringList{QStringLiteral("home")});
    EXPECT_EQ(window.text(QStringLiteral("account_label")), USER);
    EXPECT_TRUE(window.find<QWidget>(QStringLiteral("logout_btn"))->isVisible());
    EXPECT_EQ(window.text(QStringLiteral("stat_card_email")), USER);
    // The login form is rebuilt too, and the earlier success message does not come back with it.
    EXPECT_EQ(window.text(QStringLiteral("login_status")), QString());
    ASSERT_TRUE(gui::wait_for_workers());

    // Home pressed while it is already shown refreshes again.
    window.click(QStringLiteral("nav_home"));
    // The large total checks the grouping in the new language: 1234567 appears as "1.234.567". A
    // count of zero is shown as "0", not left blank.
    EXPECT_TRUE(gui::wait_until(
        [&] { return window.text(QStringLiteral("stat_card_total")) == u"1.234.567"; }));
    EXPECT_EQ(window.text(QStringLiteral("stat_card_unread")), QStringLiteral("0"));
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(server.lines(), gui::login_lines(USER, PASSWORD, 3));
    EXPECT_FALSE(server.received().contains("A12 ")) << "a refresh too many";
}

// The two rows differ in where the password lies at start. In the legacy row the store is empty
// and the settings file holds the password; afterwards it has moved into the store under the
// server's key, and the file's member is blank.
TEST(AutomaticLogin, RunsFromTheRememberedLoginWithoutSavingAnything) {
    const struct {
        const char* name;
        QByteArray config;
        bool stored;  // the store holds PASSWORD for the address on this server
        QString password_sent;
        QByteArray saved;  // the file once started: a legacy password has left it
    } cases[] = {
        {"stored password",
         R"({"lang": "en", "remember": true, "email": "user@example.com", "password": "", "server": "@SERVER@"})",
         true, PASSWORD,
         R"({"lang": "en", "remember": true, "email": "user@example.com", "password": "", "server": "@SERVER@"})"},
        {"legacy password",
         R"({"remember": true, "email": "user@example.com", "password": "czNjcmV0IHdvcmQ=", "server": "@SERVER@"})",
         false, QStringLiteral("s3cret word"),
         R"({"remember": true, "email": "user@example.com", "password": "", "server": "@SERVER@"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected exchange uses only two of the three statistics answers. The spare one
        // repeats the second, so a surplus refresh would be answered and leave the card at 6, and
        // the comparison of the received lines is what reveals it.
        TlsTestServer server(
            gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
            gui::GmailScript().login().detect().stats(5, 1).stats(6, 2).stats(6, 2).steps());
        imap_service::set_server_settings(gui::settings_for(server));
        const QString in_use = remembered_login::server_of(gui::settings_for(server));
        const QString entry = remembered_login::store_key(USER, in_use);
        QTemporaryDir appdata;
        gui::write_config(appdata, with_servers(c.config, in_use));
        auto store = std::make_shared<gui::MemoryStore>();
        if (c.stored) store->put(entry, PASSWORD);
        // Settings, file and store have to be in place before this, since the window decides while
        // it is built whether an automatic login is due.
        gui::Window window(appdata, store);
        // The login waits for its delay after start; whether it is still due when the window is
        // up depends on how loaded the machine is, so the delay itself is what is checked.
        const QTimer* timer = window.find<QTimer>(QStringLiteral("auto_login_timer"));
        EXPECT_TRUE(timer->isSingleShot());
        EXPECT_EQ(timer->interval(), 300);
        EXPECT_TRUE(gui::wait_until(
            [&] { return window.text(QStringLiteral("stat_card_total")) == u"6"; }));
        EXPECT_EQ(window.current_frame(), QStringLiteral("home"));
        EXPECT_EQ(window.text(QStringLiteral("account_label")), USER);
        EXPECT_TRUE(gui::wait_for_workers());
        EXPECT_EQ(server.lines(), gui::login_lines(USER, c.password_sent, 1));
        EXPECT_EQ(gui::read_config(appdata), with_servers(c.saved, in_use))
            << "the automatic login saved settings";
        // The parentheses keep the macro from splitting its argument at the commas inside the type
        // and the braces. The full comparison shows that the store ends with this one entry.
        EXPECT_EQ(store->entries(), (QMap<QString, QString>{{entry, c.password_sent}}));
    }
}

// The automatic login and a press: the press, while the automatic login waits, takes its place;
// and an automatic login that comes due while a press is under way does not start at all.
TEST(AutomaticLogin, GivesWayToALoginByHand) {
    for (const bool press_first : {false, true}) {
        SCOPED_TRACE(press_first ? "pressed first" : "automatic first");
        auto silent = silent_server();
        TlsTestServer server(gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
                             gui::GmailScript().login().detect().stats(3, 1).stats(4, 2).steps());
        // A login too many would wait for the one server's answer for minutes.
        const ServerSettings remembered =
            patient(gui::settings_for(press_first ? server : *silent));
        imap_service::set_server_settings(remembered);
        // Taken from the settings the automatic login will use, because a remembered login counts
        // only for the server it was saved with.
        const QString in_use = remembered_login::server_of(remembered);
        QTemporaryDir appdata;
        gui::write_config(
            appdata,
            with_servers(R"({"remember": true, "email": "user@example.com", "server": "@SERVER@"})",
                         in_use));
        auto store = std::make_shared<gui::MemoryStore>();
        store->put(remembered_login::store_key(USER, in_use), PASSWORD);
        gui::Window window(appdata, store);
        auto* timer = window.find<QTimer>(QStringLiteral("auto_login_timer"));
        if (press_first) {
            // With the timer stopped, the direct call below stands for the timer coming due. It
            // runs right after the click, before the event loop can deliver the login's result, so
            // the press is certain to be still under way.
            timer->stop();
            window.click(QStringLiteral("login_btn"));
            window.app()._auto_login();
        } else {
            // The server is switched only once the automatic login is connected and waiting, so
            // that it went to the silent server and the press goes to the other one. Nothing is
            // typed: the form was filled from the remembered login.
            ASSERT_TRUE(gui::wait_until([&] { return silent->handshake_done(); }));
            imap_service::set_server_settings(patient(gui::settings_for(server)));
            window.click(QStringLiteral("login_btn"));
        }
        EXPECT_TRUE(gui::wait_until(
            [&] { return window.text(QStringLiteral("stat_card_total")) == u"4"; }));
        EXPECT_TRUE(gui::wait_for_workers());
        EXPECT_EQ(window.text(QStringLiteral("login_status")), QStringLiteral("Giriş başarılı!"));
        EXPECT_EQ(server.lines(), gui::login_lines(USER, PASSWORD, 1));
        // Stopped before it is asked, so that the answer is final. It must have seen a connection
        // only when the automatic login came first.
        silent->stop();
        EXPECT_EQ(silent->accepted(), !press_first);
    }
}

// The remembered login belongs to Gmail (a file without a server member); another server is in
// use. Not a byte goes to it: the form shows the address and waits.
TEST(AutomaticLogin, NeverForAnotherServer) {
    QTemporaryDir appdata;
    gui::write_config(appdata, R"({"remember": true, "email": "user@example.com"})");
    auto store = std::make_shared<gui::MemoryStore>();
    store->put(remembered_login::store_key(USER, remembered_login::DEFAULT_SERVER), PASSWORD);
    // An entry under the bare address, naming no server, is planted as well. It must not be used
    // for the other server either, neither for a login nor to fill the form.
    store->put(USER, PASSWORD);
    // Taken before the window exists, so that an entry removed, renamed or added at start shows up
    // in the comparison at the end.
    const QMap<QString, QString> stored = store->entries();
    TlsTestServer elsewhere(gui::test_certs().localhost_cert, gui::test_certs().localhost_key, {});
    imap_service::set_server_settings(gui::settings_for(elsewhere));
    gui::Window window(appdata, store);
    EXPECT_FALSE(window.find<QTimer>(QStringLiteral("auto_login_timer"))->isActive());
    EXPECT_EQ(window.text(QStringLiteral("email_entry")), USER);
    // The address may be shown, but the password stays out of the field: a press would send it to
    // a server it was not saved for.
    EXPECT_EQ(window.text(QStringLiteral("pass_entry")), QString());
    EXPECT_TRUE(gui::wait_for_workers());
    elsewhere.stop();
    EXPECT_FALSE(elsewhere.accepted()) << "a connection was made to another server";
    EXPECT_EQ(window.current_frame(), QStringLiteral("login"));
    EXPECT_EQ(store->entries(), stored);
}

TEST(AutomaticLogin, RefusedShowsNothingAndTheFormWaits) {
    QTemporaryDir appdata;
    TlsTestServer revoked(
        gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
        gui::GmailScript().login("NO [AUTHENTICATIONFAILED] Invalid credentials").steps());
    imap_service::set_server_settings(gui::settings_for(revoked));
    const QString in_use = remembered_login::server_of(gui::settings_for(revoked));
    gui::write_config(
        appdata,
        with_servers(R"({"remember": true, "email": "user@example.com", "server": "@SERVER@"})",
                     in_use));
    auto store = std::make_shared<gui::MemoryStore>();
    store->put(remembered_login::store_key(USER, in_use), QStringLiteral("revoked"));
    gui::Window window(appdata, store);
    // The status line is empty before the automatic login starts as well as after its refusal.
    // Waiting for the connecting text first is what makes the next wait mean that the login has
    // ended.
    EXPECT_TRUE(
        gui::wait_until([&] { return status_is(window, QStringLiteral("Bağlanılıyor...")); }));
    EXPECT_TRUE(gui::wait_until([&] { return status_is(window, QString()); }));
    EXPECT_TRUE(gui::wait_for_workers());
    // The status line has its neutral grey, not the red that a refused login by hand leaves.
    EXPECT_TRUE(status_color(window).contains(u"#999999"));
    EXPECT_EQ(window.current_frame(), QStringLiteral("login"));
    EXPECT_EQ(window.text(QStringLiteral("email_entry")), USER);
    EXPECT_EQ(window.text(QStringLiteral("pass_entry")), QStringLiteral("revoked"));
    // The stored password was the one tried, and nothing followed its refusal.
    const QList<QByteArray> tried = {gui::login_lines(USER, QStringLiteral("revoked"), 0)[0]};
    EXPECT_EQ(gui::received_lines(revoked), tried);

    // The first script held a single refusal and is used up, so the press gets a server of its own
    // with the same answer.
    TlsTestServer again(
        gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
        gui::GmailScript().login("NO [AUTHENTICATIONFAILED] Invalid credentials").steps());
    imap_service::set_server_settings(gui::settings_for(again));
    window.click(QStringLiteral("login_btn"));
    // The same refusal that stayed silent for the automatic login is spelled out when the user
    // pressed the button.
    EXPECT_TRUE(gui::wait_until([&] {
        return status_is(window,
                         QStringLiteral("Giriş başarısız! E-posta veya uygulama şifresi yanlış."));
    }));
    EXPECT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(gui::received_lines(again), tried) << "the form's password is the one sent";
}

}  // namespace
