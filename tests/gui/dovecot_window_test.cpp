// The window against the private Dovecot laid out like Gmail: the counts of a seeded mailbox
// after a login, a logout that the server sees, and a reconnect to a server that went away.
#include <QTimer>

#include "account/remembered_login.h"
#include "gui_harness.h"
#include "mail/imap_service.h"
#include "support/dovecot_server.h"

namespace {

// Fixture for an account whose login is already remembered. SetUp prepares the server, the
// settings file and the credential store, and each test then builds its own window, because
// constructing one starts the automatic login and so needs all three in place.
class DovecotWindow : public testing::Test {
protected:
    void SetUp() override {
        server_.start();
        // The window connects with these settings as soon as it is built, so they are set before
        // open_logged_in runs.
        imap_service::set_server_settings(server_.settings());
        QList<SeedMessage> messages;
        for (int i = 0; i < 1234; ++i) {
            SeedMessage message;
            // Indexes 0 to 16 stay unread, which makes the 17 that the unread card must show.
            message.seen = i >= 17;
            messages.append(message);
        }
        SeedMessage labelled;
        labelled.folder = QStringLiteral("Work");
        // These 20 are unread too, but they lie outside INBOX: they raise the total to 1234 + 20 =
        // 1254 and leave the unread card at 17.
        messages.append(make_messages(20, labelled));
        SeedMessage trashed;
        trashed.folder = QStringLiteral("Trash");
        // Mail in the trash is left out of the total, so these 6 must not show up in it.
        messages.append(make_messages(6, trashed));
        server_.seed(messages);
        // The remembered login: the password never passes through the form's blank removal.
        const QString server = remembered_login::server_of(server_.settings());
        // The user and server go into the JSON unescaped, so neither may contain a quote or a
        // backslash. The password field stays empty because the password comes from the store.
        const QByteArray config = R"({"lang": "en", "remember": true, "email": ")" +
                                  server_.user().toUtf8() + R"(", "password": "", "server": ")" +
                                  server.toUtf8() + R"("})";
        gui::write_config(appdata_, config);
        // The key is built from the same user and server as the config above; if they differed,
        // the automatic login would find no password.
        store_->put(remembered_login::store_key(server_.user(), server), server_.password());
    }

    // Starts the window, whose automatic login ends on home.
    std::unique_ptr<gui::Window> open_logged_in() {
        auto window = std::make_unique<gui::Window>(appdata_, store_);
        // A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(gui::wait_until([&] { return window->current_frame() == u"home"; }));
        // Home can be on top before the counts have arrived, so the login's workers are waited for
        // as well.
        EXPECT_TRUE(gui::wait_for_workers());
        return window;
    }

    DovecotServer server_;
    QTemporaryDir appdata_;
    // Shared with the window, so a test can still look at the entries after the program has worked
    // on them.
    std::shared_ptr<gui::MemoryStore> store_ = std::make_shared<gui::MemoryStore>();
};

TEST_F(DovecotWindow, AutomaticLoginShowsTheAccountsCounts) {
    auto window = open_logged_in();
    EXPECT_EQ(window->text(QStringLiteral("stat_card_total")), QStringLiteral("1.254"));
    EXPECT_EQ(window->text(QStringLiteral("stat_card_unread")), QStringLiteral("17"));
    EXPECT_EQ(window->text(QStringLiteral("stat_card_email")), server_.user());
    EXPECT_EQ(window->text(QStringLiteral("account_label")), server_.user());
    EXPECT_EQ(window->text(QStringLiteral("login_status")), QStringLiteral("Login successful!"));
    EXPECT_EQ(imap_service::_TRASH.get(), QStringLiteral("[Gmail]/Trash"));

    // Mail that arrives later shows at the next raising of home.
    SeedMessage late;
    // Default seed messages are unread INBOX mail, so both cards move by three: 1254 to 1257 and
    // 17 to 20.
    server_.seed(make_messages(3, late));
    window->click(QStringLiteral("nav_home"));
    EXPECT_TRUE(gui::wait_until(
        [&] { return window->text(QStringLiteral("stat_card_total")) == u"1.257"; }));
    // Read without a wait of its own, so this relies on both cards having changed by the time the
    // total did.
    EXPECT_EQ(window->text(QStringLiteral("stat_card_unread")), QStringLiteral("20"));
}

TEST_F(DovecotWindow, ReconnectAfterTheServerWentAwayFailsUntilItIsBack) {
    auto window = open_logged_in();
    server_.stop();
    {
        // It must exist before the click, because the error box waits for an answer that only this
        // object gives.
        gui::MessageBoxes boxes;
        window->click(QStringLiteral("reconnect_btn"));
        // Fatal on purpose: the lines below index the first box, which an empty list does not
        // have.
        ASSERT_TRUE(gui::wait_until([&] { return !boxes.seen().isEmpty(); }));
        EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Connection Error"));
        EXPECT_TRUE(boxes.seen()[0].text.startsWith(u"Could not reconnect:\n"));
        EXPECT_TRUE(gui::wait_for_workers());
    }
    // Home raised with a dead session: the refresh fails quietly and the cards stay.
    window->click(QStringLiteral("nav_home"));
    EXPECT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(window->text(QStringLiteral("stat_card_total")), QStringLiteral("1.254"));

    server_.start();
    // The settings are taken again from the restarted server before the reconnect uses them.
    imap_service::set_server_settings(server_.settings());
    window->click(QStringLiteral("reconnect_btn"));
    EXPECT_TRUE(gui::wait_for_workers());
    SeedMessage late;
    server_.seed(make_messages(1, late));
    window->click(QStringLiteral("nav_home"));
    // 1254 + 1: the count also shows that the mailbox outlived the stop and start.
    EXPECT_TRUE(gui::wait_until(
        [&] { return window->text(QStringLiteral("stat_card_total")) == u"1.255"; }));
}

TEST_F(DovecotWindow, LogoutLeavesTheMailboxAndTheRememberedLoginAlone) {
    // Counted before the window opens, so a change made by the login would show as well as one
    // made by the logout.
    const auto before = server_.message_counts();
    auto window = open_logged_in();
    window->click(QStringLiteral("logout_btn"));
    EXPECT_TRUE(gui::wait_for_workers());
    EXPECT_FALSE(window->app().logged_in());
    EXPECT_EQ(server_.message_counts(), before);
    // A missing key reads as an empty string here, so a forgotten login shows up as a mismatch.
    EXPECT_EQ(store_->entries().value(remembered_login::store_key(
                  server_.user(), remembered_login::server_of(server_.settings()))),
              server_.password());
    // A plain text search, so it also depends on the single blank after the colon.
    EXPECT_TRUE(gui::read_config(appdata_).contains(R"("remember": true)"));
}

}  // namespace

namespace {

// A login typed by hand, the way a user pastes a Gmail app password: four groups of four
// letters with blanks, which the form removes.
class DovecotLoginByHand : public testing::Test {
protected:
    void SetUp() override {
        server_.start();
        imap_service::set_server_settings(server_.settings());
        server_.seed(make_messages(12345, SeedMessage{}, [](qsizetype i, SeedMessage& message) {
            // Indexes 0 to 44 stay unread, giving 45.
            message.seen = i >= 45;
        }));
    }

    // The password without blanks: the first case matches it once its blanks are gone, while the
    // second differs in its last letter.
    DovecotServer server_{QStringLiteral("abcdefghijklmnop")};
    QTemporaryDir appdata_;
};

TEST_F(DovecotLoginByHand, LandsOnHomeWithTheCountsOrSaysTheLoginFailed) {
    struct Case {
        const char* name;
        QString typed_password;
        bool accepted;
    } cases[] = {
        {"pasted with blanks", QStringLiteral("abcd efgh ijkl mnop"), true},
        {"wrong", QStringLiteral("abcd efgh ijkl mnoq"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new window and an empty store, so a password kept by the first cannot
        // help the second. The settings folder is shared by both.
        gui::Window window(appdata_, std::make_shared<gui::MemoryStore>());
        window.type(QStringLiteral("email_entry"), server_.user());
        window.type(QStringLiteral("pass_entry"), c.typed_password);
        window.click(QStringLiteral("login_btn"));
        if (c.accepted) {
            ASSERT_TRUE(gui::wait_until([&] { return window.current_frame() == u"home"; }));
            EXPECT_TRUE(gui::wait_until(
                [&] { return window.text(QStringLiteral("stat_card_total")) == u"12.345"; }));
            EXPECT_EQ(window.text(QStringLiteral("stat_card_unread")), QStringLiteral("45"));
            EXPECT_EQ(window.text(QStringLiteral("stat_card_email")), server_.user());
        } else {
            // This fixture writes no config that selects English, so the message is expected in
            // Turkish.
            EXPECT_TRUE(gui::wait_until([&] {
                return window.text(QStringLiteral("login_status")) ==
                       u"Giriş başarısız! E-posta veya uygulama şifresi yanlış.";
            }));
            EXPECT_EQ(window.current_frame(), QStringLiteral("login"));
        }
        EXPECT_TRUE(gui::wait_for_workers());
    }
}

}  // namespace
