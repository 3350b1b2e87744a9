// Logout and reconnect against scripted servers: what the window shows, what reaches the
// server, and that a logout during a reconnect leaves the window logged out.
#include "app/account.h"

#include <QLabel>
#include <QPushButton>

#include "app/operations/stop_control.h"
#include "app/operations/worker.h"
#include "gui_harness.h"
#include "gui_servers.h"
#include "mail/imap_service.h"

namespace {

const QString USER = QStringLiteral("user@example.com");
const QString PASSWORD = QStringLiteral("abcdefghijklmnop");
const QByteArray LOGOUT_REPLY = "* BYE logging out\r\n";

std::unique_ptr<TlsTestServer> serve(const gui::GmailScript& script) {
    return std::make_unique<TlsTestServer>(gui::test_certs().localhost_cert,
                                           gui::test_certs().localhost_key, script.steps());
}

// A login by hand on server that ends on home with its counts shown.
void log_in(gui::Window& window, const TlsTestServer& server) {
    imap_service::set_server_settings(gui::settings_for(server));
    window.type(QStringLiteral("email_entry"), USER);
    window.type(QStringLiteral("pass_entry"), PASSWORD);
    window.click(QStringLiteral("login_btn"));
    ASSERT_TRUE(gui::wait_until([&] { return window.current_frame() == u"home"; }));
    ASSERT_TRUE(gui::wait_for_workers());
}

gui::GmailScript logged_in_script() {
    return gui::GmailScript().login().detect().stats(12345, 7).stats(12345, 7);
}

// What a server of logged_in_script receives when its session ends with a LOGOUT after the
// given statistics refreshes.
QList<QByteArray> lines_until_logout(int refreshes) {
    QList<QByteArray> lines = gui::login_lines(USER, PASSWORD, refreshes);
    lines.append("A" + QByteArray::number(lines.size() + 1) + " LOGOUT");
    return lines;
}

TEST(Logout, EndsTheSessionAndEmptiesTheNamedStatusLines) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    auto server = serve(logged_in_script().answer(LOGOUT_REPLY + "A8 OK LOGOUT completed"));
    log_in(window, *server);
    const QByteArray saved = gui::read_config(appdata);
    // The status lines that a logout empties, each holding the last outcome of its screen.
    const QStringList cleared = {QStringLiteral("date_status"), QStringLiteral("trash_status"),
                                 QStringLiteral("home_folder_status"),
                                 QStringLiteral("sender_status"), QStringLiteral("size_status")};
    for (const QString& name : cleared) {
        window.find<QLabel>(name)->setText(QStringLiteral("last outcome"));
    }
    auto* kept =
        new QLabel(QStringLiteral("kept"), window.app().frames.value(QStringLiteral("home")));
    kept->setObjectName(QStringLiteral("unread_page"));

    window.click(QStringLiteral("logout_btn"));
    EXPECT_FALSE(window.app().logged_in());
    EXPECT_EQ(window.app().email_addr, QString());
    EXPECT_EQ(window.current_frame(), QStringLiteral("login"));
    EXPECT_EQ(window.highlighted_entries(), QStringList());
    EXPECT_EQ(window.text(QStringLiteral("account_label")), QStringLiteral("Giriş yapılmadı"));
    EXPECT_FALSE(window.find<QWidget>(QStringLiteral("reconnect_btn"))->isVisible());
    EXPECT_FALSE(window.find<QWidget>(QStringLiteral("logout_btn"))->isVisible());
    for (const QString& name : cleared) {
        EXPECT_EQ(window.text(name), QString()) << name.toStdString();
    }
    EXPECT_EQ(kept->text(), QStringLiteral("kept"));
    EXPECT_EQ(window.text(QStringLiteral("login_status")), QStringLiteral("Giriş başarılı!"));
    EXPECT_EQ(window.text(QStringLiteral("email_entry")), USER);
    EXPECT_EQ(window.text(QStringLiteral("pass_entry")), PASSWORD);
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(gui::received_lines(*server), lines_until_logout(1));

    // Home still shows the last counts and starts no refresh, not even by its Refresh button.
    window.click(QStringLiteral("nav_home"));
    window.click(QStringLiteral("home_refresh_btn"));
    EXPECT_EQ(window.current_frame(), QStringLiteral("home"));
    EXPECT_EQ(window.text(QStringLiteral("stat_card_total")), QStringLiteral("12.345"));
    EXPECT_EQ(window.text(QStringLiteral("stat_card_email")), USER);
    EXPECT_EQ(worker::active_count(), 0);
    gui::MessageBoxes boxes;
    window.click(QStringLiteral("nav_trash"));
    EXPECT_EQ(boxes.seen().size(), 1);
    EXPECT_EQ(window.current_frame(), QStringLiteral("home"));
    EXPECT_EQ(gui::received_lines(*server), lines_until_logout(1));
    EXPECT_EQ(gui::read_config(appdata), saved) << "the logout wrote settings";
}

TEST(Reconnect, ReplacesTheSessionAndRefreshes) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    auto old_server = serve(logged_in_script().answer(LOGOUT_REPLY + "A8 OK LOGOUT completed"));
    log_in(window, *old_server);
    auto new_server = serve(gui::GmailScript().login().detect().stats(99, 9));
    imap_service::set_server_settings(gui::settings_for(*new_server));

    window.click(QStringLiteral("reconnect_btn"));
    auto* button = window.find<QPushButton>(QStringLiteral("reconnect_btn"));
    EXPECT_EQ(button->text(), QStringLiteral("Bağlanılıyor..."));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(
        gui::wait_until([&] { return window.text(QStringLiteral("stat_card_total")) == u"99"; }));
    EXPECT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(button->text(), QStringLiteral("Bağlantıyı Yenile"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(gui::received_lines(*old_server), lines_until_logout(1));
    EXPECT_EQ(gui::received_lines(*new_server), gui::login_lines(USER, PASSWORD, 0))
        << "LOGIN, detection, one refresh";
    EXPECT_TRUE(window.app().logged_in());
}

TEST(Reconnect, ALanguageSwitchMeanwhileKeepsTheButtonDisabledUntilItEnds) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    // The switch's statistics refresh and the reconnect wait for the same lock, in either order:
    // the old server can answer the refresh, the new one both refreshes.
    auto old_server =
        serve(logged_in_script().stats(12345, 7).answer(LOGOUT_REPLY + "A10 OK LOGOUT completed"));
    log_in(window, *old_server);
    auto new_server = serve(gui::GmailScript().login().detect().stats(99, 9).stats(99, 9));
    imap_service::set_server_settings(gui::settings_for(*new_server));
    {
        // A running operation holds the lock: the reconnect waits while the language changes.
        std::lock_guard busy(window.app().session_state()->_imap_lock);
        window.click(QStringLiteral("reconnect_btn"));
        window.click(QStringLiteral("lang_en"));
        ASSERT_TRUE(
            gui::wait_until([&] { return window.text(QStringLiteral("nav_home")) == u"Home"; }));
        auto* rebuilt = window.find<QPushButton>(QStringLiteral("reconnect_btn"));
        EXPECT_EQ(rebuilt->text(), QStringLiteral("Connecting..."));
        EXPECT_FALSE(rebuilt->isEnabled());
    }
    EXPECT_TRUE(
        gui::wait_until([&] { return window.text(QStringLiteral("stat_card_total")) == u"99"; }));
    EXPECT_TRUE(gui::wait_for_workers());
    auto* button = window.find<QPushButton>(QStringLiteral("reconnect_btn"));
    EXPECT_EQ(button->text(), QStringLiteral("Reconnect"));
    EXPECT_TRUE(button->isEnabled());
    // Whichever took the lock first, the switch's refresh went to one server only.
    const QList<QByteArray> old_lines = gui::received_lines(*old_server);
    const bool refreshed_on_old = old_lines.size() > lines_until_logout(1).size();
    EXPECT_EQ(old_lines, lines_until_logout(refreshed_on_old ? 2 : 1));
    EXPECT_EQ(gui::received_lines(*new_server),
              gui::login_lines(USER, PASSWORD, refreshed_on_old ? 0 : 1));
}

TEST(Reconnect, FailureShowsTheConnectionErrorAndStaysLoggedIn) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    auto server = serve(logged_in_script().answer(LOGOUT_REPLY + "A8 OK LOGOUT completed"));
    log_in(window, *server);
    imap_service::set_server_settings(gui::unreachable_server());
    gui::MessageBoxes boxes;
    window.click(QStringLiteral("reconnect_btn"));
    ASSERT_TRUE(gui::wait_until([&] { return !boxes.seen().isEmpty(); }));
    EXPECT_TRUE(gui::wait_for_workers());
    const gui::MessageBoxes::Seen box = boxes.seen()[0];
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QStringLiteral("Bağlantı Hatası"));
    EXPECT_TRUE(box.text.startsWith(u"Yeniden bağlanılamadı:\n")) << box.text.toStdString();
    EXPECT_GT(box.text.size(), QStringLiteral("Yeniden bağlanılamadı:\n").size())
        << "no failure text";
    auto* button = window.find<QPushButton>(QStringLiteral("reconnect_btn"));
    EXPECT_EQ(button->text(), QStringLiteral("Bağlantıyı Yenile"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(window.app().logged_in()) << "the old, logged-out session stays";
    EXPECT_EQ(window.text(QStringLiteral("account_label")), USER);
    EXPECT_EQ(gui::received_lines(*server), lines_until_logout(1));
}

// Without an address there is nothing to reconnect; with a session, its own password serves,
// also once the language switch has emptied the form and nothing was remembered.
TEST(Reconnect, WarnsWithoutAnAddressAndUsesTheSessionsPassword) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    {
        gui::MessageBoxes boxes;
        window.app()._reconnect();
        ASSERT_EQ(boxes.seen().size(), 1);
        EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("Lütfen önce giriş yapın."));
    }
    auto server = serve(logged_in_script().stats(1, 1).answer(LOGOUT_REPLY + "A10 OK LOGOUT completed"));
    log_in(window, *server);
    // The switch empties the password field and nothing is remembered.
    window.click(QStringLiteral("lang_en"));
    ASSERT_TRUE(
        gui::wait_until([&] { return window.text(QStringLiteral("stat_card_total")) == u"1"; }));
    ASSERT_TRUE(gui::wait_for_workers());
    auto new_server = serve(gui::GmailScript().login().detect().stats(99, 9));
    imap_service::set_server_settings(gui::settings_for(*new_server));
    gui::MessageBoxes boxes;
    window.click(QStringLiteral("reconnect_btn"));
    EXPECT_TRUE(
        gui::wait_until([&] { return window.text(QStringLiteral("stat_card_total")) == u"99"; }));
    EXPECT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(boxes.seen().size(), 0);
    EXPECT_EQ(gui::received_lines(*server), lines_until_logout(2));
    EXPECT_EQ(gui::received_lines(*new_server), gui::login_lines(USER, PASSWORD, 0));
}

TEST(Reconnect, LogoutMeanwhileKeepsTheWindowLoggedOut) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    auto server = serve(logged_in_script().answer(LOGOUT_REPLY + "A8 OK LOGOUT completed"));
    log_in(window, *server);
    auto other = serve(gui::GmailScript().login().detect().stats(1, 1));
    imap_service::set_server_settings(gui::settings_for(*other));
    gui::MessageBoxes boxes;
    {
        // A running operation holds the lock, so the reconnect and the logout both wait.
        std::lock_guard busy(window.app().session_state()->_imap_lock);
        window.click(QStringLiteral("reconnect_btn"));
        window.click(QStringLiteral("logout_btn"));
    }
    EXPECT_TRUE(gui::wait_for_workers());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.app().logged_in());
    EXPECT_EQ(window.current_frame(), QStringLiteral("login"));
    EXPECT_EQ(window.text(QStringLiteral("account_label")), QStringLiteral("Giriş yapılmadı"));
    EXPECT_TRUE(boxes.seen().isEmpty());
    EXPECT_FALSE(other->accepted()) << "the reconnect went on after the logout";
    EXPECT_EQ(gui::received_lines(*server), lines_until_logout(1));
}

// The session broke; the next operation opens it again on a server that takes the connection
// and never says a word. Stop, Reconnect and Logout each end that wait at once, not after the
// time-outs, which are far longer than the test waits.
ServerSettings patient(ServerSettings settings) {
    settings.connect_timeout = std::chrono::minutes(2);
    settings.read_timeout = std::chrono::minutes(2);
    return settings;
}

std::unique_ptr<TlsTestServer> silent_after(QList<ServerStep> steps) {
    steps.append(ServerStep::go_silent());
    return std::make_unique<TlsTestServer>(gui::test_certs().localhost_cert,
                                           gui::test_certs().localhost_key, steps);
}

// Logged in, the session then closed: the next press opens it again.
void broken_session(gui::Window& window, const TlsTestServer& server) {
    log_in(window, server);
    window.app().session_state()->mail()->close();
}

void fetch_unread(gui::Window& window) {
    window.click(QStringLiteral("nav_unread"));
    window.click(QStringLiteral("unread_fetch_btn"));
}

TEST(Reopen, StopEndsItWhileTheServerSaysNothing) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    auto server = serve(logged_in_script());
    broken_session(window, *server);
    auto silent = silent_after({});
    imap_service::set_server_settings(patient(gui::settings_for(*silent)));
    fetch_unread(window);
    ASSERT_TRUE(gui::wait_until([&] { return silent->handshake_done(); }));

    window.click(QStringLiteral("unread_stop_btn"));
    EXPECT_TRUE(gui::wait_for_workers());
    QCoreApplication::processEvents();
    EXPECT_EQ(window.text(QStringLiteral("unread_page_label")),
              window.app()._t(u"op_stopped_waiting"));
    EXPECT_FALSE(window.find<QWidget>(QStringLiteral("unread_stop_btn"))->isVisible());
    EXPECT_TRUE(silent->wait_finished(std::chrono::seconds(10))) << "the connection stayed open";
    EXPECT_TRUE(window.app().logged_in());
}

// Reconnect ends the operation's own reopen; a logout then ends the reconnect's login, which
// waits for the answer to LOGIN. Nothing is said of either, and the window is logged out.
TEST(Reopen, ReconnectEndsItAndALogoutEndsTheReconnectsLogin) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    auto server = serve(logged_in_script());
    broken_session(window, *server);
    auto silent = silent_after({});
    imap_service::set_server_settings(patient(gui::settings_for(*silent)));
    fetch_unread(window);
    ASSERT_TRUE(gui::wait_until([&] { return silent->handshake_done(); }));
    auto unanswered = silent_after(
        {ServerStep::send("* OK [CAPABILITY IMAP4rev1] ready\r\n"), ServerStep::expect_line()});
    imap_service::set_server_settings(patient(gui::settings_for(*unanswered)));

    gui::MessageBoxes boxes;
    window.click(QStringLiteral("reconnect_btn"));
    EXPECT_TRUE(gui::wait_until([&] {
        return window.text(QStringLiteral("unread_page_label")) ==
               error_line(window.app(), QStringLiteral("The connection was interrupted."));
    })) << window.text(QStringLiteral("unread_page_label")).toStdString();
    EXPECT_TRUE(silent->wait_finished(std::chrono::seconds(10)));
    ASSERT_TRUE(gui::wait_until([&] { return unanswered->lines().size() == 1; }));
    EXPECT_TRUE(unanswered->lines()[0].startsWith("A1 LOGIN "));

    window.click(QStringLiteral("logout_btn"));
    EXPECT_TRUE(gui::wait_for_workers());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.app().logged_in());
    EXPECT_EQ(window.current_frame(), QStringLiteral("login"));
    EXPECT_TRUE(boxes.seen().isEmpty());
    EXPECT_TRUE(unanswered->wait_finished(std::chrono::seconds(10)));
    EXPECT_EQ(unanswered->lines().size(), 1);
}

// A logout while the reconnect is still connecting (the server took the connection and never
// greets) ends it as well.
TEST(Reconnect, ALogoutEndsItsConnectionThatNeverAnswers) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    auto server = serve(logged_in_script().answer(LOGOUT_REPLY + "A8 OK LOGOUT completed"));
    log_in(window, *server);
    auto silent = silent_after({});
    imap_service::set_server_settings(patient(gui::settings_for(*silent)));
    gui::MessageBoxes boxes;
    window.click(QStringLiteral("reconnect_btn"));
    ASSERT_TRUE(gui::wait_until([&] { return silent->handshake_done(); }));
    window.click(QStringLiteral("logout_btn"));
    EXPECT_TRUE(gui::wait_for_workers());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.app().logged_in());
    EXPECT_TRUE(boxes.seen().isEmpty());
    EXPECT_TRUE(silent->wait_finished(std::chrono::seconds(10)));
    EXPECT_EQ(server->lines().value(7), QByteArray("A8 LOGOUT"));
}

}  // namespace
