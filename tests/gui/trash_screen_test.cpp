// The trash screen in the window: emptying against the private Dovecot with every status line it
// shows, the recount and the statistics refresh that follow; Stop between two chunks; a count
// that gives up waiting for the session; the count text of a large trash; a language switch in
// the middle of an emptying.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "account/remembered_login.h"
#include "gui_servers.h"
#include "mail/imap_service.h"
#include "screen_support.h"

namespace {

using namespace Qt::StringLiterals;

const QString STATUS = QStringLiteral("trash_status");
const QString PROGRESS = QStringLiteral("trash_progress");
const QString COUNT = QStringLiteral("trash_count_lbl");
const QString STOP = QStringLiteral("trash_stop_btn");
const QString EMPTY = QStringLiteral("trash_empty_btn");
const QString REFRESH = QStringLiteral("trash_refresh_btn");
const QString CONFIRM_TEXT =
    QStringLiteral("ALL emails in the trash will be PERMANENTLY deleted!\n\nContinue?");
constexpr qsizetype INBOX_SIZE = 7;

// The trash's messages weigh 40 KB each, so what emptying frees is known to the byte: 250 of
// them are 9.8 MB.
QList<SeedMessage> mailbox(qsizetype trash) {
    SeedMessage trashed;
    trashed.folder = QStringLiteral("Trash");
    trashed.size = 40960;
    return make_messages(INBOX_SIZE, SeedMessage{}) + make_messages(trash, trashed);
}

class TrashScreenTest : public gui::DovecotScreenTest {
protected:
    void open_with_trash(qsizetype trash, const QString& lang = QStringLiteral("en")) {
        open(mailbox(trash), QStringLiteral("nav_trash"), lang);
    }

    bool status_is(const QString& text) { return window_->text(STATUS) == text; }
    bool count_is(const QString& text) { return window_->text(COUNT) == text; }
    bool stop_hidden() { return window_->find<QPushButton>(STOP)->isHidden(); }
    qsizetype in(const char* folder) { return counts().at(QString::fromLatin1(folder)); }
};

struct EmptyingCase {
    const char* name;
    qsizetype trash;
    QStringList progress;  // every value of the bar, out of 1000
    QString freed;         // the end of the completion line
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EmptyingCase& c, std::ostream* os) {
    *os << c.name;
}

class TrashScreenEmptying : public TrashScreenTest,
                            public testing::WithParamInterface<EmptyingCase> {};

TEST_P(TrashScreenEmptying, ShowsEveryLineThenRecountsAndRefreshesTheStatistics) {
    const EmptyingCase& c = GetParam();
    open_with_trash(c.trash);
    // Mail that arrives meanwhile shows on the stat cards only through the refresh after the
    // emptying: home is not raised again.
    server_.seed(make_messages(3, SeedMessage{}));
    ASSERT_EQ(window_->text(QStringLiteral("stat_card_total")), QString::number(INBOX_SIZE));
    // The storage card is filled by its own update, after the counts' one.
    ASSERT_TRUE(gui::wait_until([&] {
        return window_->text(QStringLiteral("stat_card_storage")).endsWith(u" of 15 GB"_s);
    }));
    const QString storage_before = window_->text(QStringLiteral("stat_card_storage"));
    gui::WidgetHistory history(window_->app(), {STATUS, PROGRESS, COUNT});
    gui::MessageBoxes boxes(QMessageBox::Yes);
    window_->click(EMPTY);
    const QString completion =
        QStringLiteral("Completed! %1 emails deleted.").arg(c.trash) + c.freed;
    ASSERT_TRUE(gui::wait_until([&] { return status_is(completion) && count_is(u"0"_s); }));
    ASSERT_TRUE(gui::wait_until([&] {
        return window_->text(QStringLiteral("stat_card_total")) == QString::number(INBOX_SIZE + 3);
    }));
    ASSERT_TRUE(gui::wait_for_workers());
    window_->settle();
    // The storage card fell by what was emptied: from the trash's 9.8 MB to the inbox's few
    // kilobytes.
    EXPECT_EQ(storage_before.endsWith(u"9.8 MB of 15 GB"_s), c.trash > 0)
        << storage_before.toStdString();
    const QString storage = window_->text(QStringLiteral("stat_card_storage"));
    EXPECT_TRUE(storage.endsWith(u" KB of 15 GB"_s)) << storage.toStdString();

    ASSERT_EQ(boxes.seen().size(), 1);
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Question);
    EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Confirm"));
    EXPECT_EQ(boxes.seen()[0].text, CONFIRM_TEXT);
    EXPECT_EQ(history.of(STATUS), QStringList({QString(), QStringLiteral("Fetching emails...")}) +
                                      gui::deleted_lines(c.trash) + QStringList{completion});
    EXPECT_EQ(history.of(PROGRESS), c.progress);
    EXPECT_EQ(history.of(COUNT), QStringList({QStringLiteral("-"), QStringLiteral("0")}));
    EXPECT_TRUE(stop_hidden());
    EXPECT_EQ(in("Trash"), 0);
    EXPECT_EQ(in("INBOX"), INBOX_SIZE + 3);
    EXPECT_TRUE(session_lock_free());
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrashScreenEmptying,
    testing::Values(EmptyingCase{"EmptyTrash", 0, {QStringLiteral("0")}, {}},
                    EmptyingCase{"TrashOf250",
                                 250,
                                 {QStringLiteral("0"), QStringLiteral("400"), QStringLiteral("800"),
                                  QStringLiteral("1000")},
                                 u" 9.8 MB of storage freed."_s}),
    [](const testing::TestParamInfo<EmptyingCase>& info) { return info.param.name; });

TEST_F(TrashScreenTest, AnsweringNoDeletesNothing) {
    open_with_trash(5);
    gui::MessageBoxes boxes(QMessageBox::No);
    window_->click(EMPTY);
    ASSERT_EQ(boxes.seen().size(), 1);
    EXPECT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(window_->text(STATUS), QString());
    EXPECT_EQ(window_->text(COUNT), QStringLiteral("-"));
    EXPECT_TRUE(stop_hidden());
    EXPECT_EQ(in("Trash"), 5);
}

TEST_F(TrashScreenTest, StopEndsTheEmptyingAfterTheChunkInHandAndTheRecountShowsTheRest) {
    open_with_trash(250);
    gui::WidgetHistory history(window_->app(), {STATUS});
    relay_->arm("UID STORE", 2, gui::ImapRelay::Gate::HoldReplies);
    gui::MessageBoxes boxes(QMessageBox::Yes);
    window_->click(EMPTY);
    // The second STORE goes out with the first chunk's UID EXPUNGE, whose answer is held too.
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    window_->click(STOP);
    // The Stop button only raises the flag: it stays, and so does the status line.
    EXPECT_FALSE(stop_hidden());
    EXPECT_EQ(window_->text(STATUS), QStringLiteral("Fetching emails..."));
    relay_->release();

    const QString completion =
        QStringLiteral("Completed (stopped)! 200 emails deleted. 7.8 MB of storage freed.");
    ASSERT_TRUE(gui::wait_until([&] { return status_is(completion) && count_is(u"50"_s); }));
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(history.of(STATUS), QStringList({QString(), QStringLiteral("Fetching emails..."),
                                               QStringLiteral("100/250 deleted..."),
                                               QStringLiteral("200/250 deleted..."), completion}));
    EXPECT_TRUE(stop_hidden());
    EXPECT_EQ(in("Trash"), 50);
    EXPECT_EQ(in("INBOX"), INBOX_SIZE);
}

// The storage read after the emptying fails with the connection: the 250 are gone for good all
// the same, so the line says so, only without the freed figure, and the recount shows 0.
TEST_F(TrashScreenTest, AFailedStorageReadAfterTheEmptyingLeavesOnlyTheFigureOut) {
    open_with_trash(250);
    // The storage card's own read is done before the relay counts.
    ASSERT_TRUE(gui::wait_until([&] {
        return window_->text(QStringLiteral("stat_card_storage")).endsWith(u" of 15 GB"_s);
    }));
    ASSERT_TRUE(gui::wait_for_workers());
    relay_->arm("GETQUOTAROOT", 2, gui::ImapRelay::Gate::CutBefore);
    gui::MessageBoxes boxes(QMessageBox::Yes);
    window_->click(EMPTY);
    ASSERT_TRUE(gui::wait_until([&] {
        return status_is(u"Completed! 250 emails deleted."_s) && count_is(u"0"_s);
    })) << window_->text(STATUS).toStdString();
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_TRUE(relay_->reached());
    EXPECT_TRUE(stop_hidden());
    EXPECT_EQ(in("Trash"), 0);
    EXPECT_EQ(in("INBOX"), INBOX_SIZE);
}

TEST_F(TrashScreenTest, RefreshDuringALongEmptyingGivesUpAfterEightSecondsWithAQuestionMark) {
    open_with_trash(250);
    gui::WidgetHistory history(window_->app(), {COUNT});
    relay_->arm("UID STORE", 1, gui::ImapRelay::Gate::HoldReplies);
    gui::MessageBoxes boxes(QMessageBox::Yes);
    window_->click(EMPTY);
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    const QStringList sent_before = relay_->commands();
    window_->click(REFRESH);
    // The emptying holds the session for as long as its answers are held.
    ASSERT_TRUE(gui::wait_until([&] { return count_is(u"?"_s); }, 30000));
    EXPECT_EQ(relay_->commands(), sent_before) << "the count sent a command without the lock";
    relay_->release();

    ASSERT_TRUE(gui::wait_until([&] {
        return status_is(u"Completed! 250 emails deleted. 9.8 MB of storage freed."_s) &&
               count_is(u"0"_s);
    }));
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(history.of(COUNT),
              QStringList({QStringLiteral("-"), QStringLiteral("?"), QStringLiteral("0")}));
}

TEST_F(TrashScreenTest, ALanguageSwitchDuringTheEmptyingHandsItsUpdatesToTheRebuiltScreen) {
    open_with_trash(250);
    gui::WidgetHistory history(window_->app(), {STATUS, PROGRESS});
    relay_->arm("UID STORE", 1, gui::ImapRelay::Gate::HoldReplies);
    gui::MessageBoxes boxes(QMessageBox::Yes);
    window_->click(EMPTY);
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    const QPointer<QLabel> old_status = window_->find<QLabel>(STATUS);
    window_->click(QStringLiteral("lang_pl"));
    ASSERT_TRUE(gui::wait_until([&] { return old_status.isNull(); }));
    EXPECT_FALSE(stop_hidden()) << "a rebuilt Stop button shows while the emptying runs";
    relay_->release();

    const QString completion =
        QStringLiteral("Zakończono! Usunięto 250 wiadomości. Zwolniono 9,8 MB miejsca.");
    ASSERT_TRUE(gui::wait_until([&] { return status_is(completion) && count_is(u"0"_s); }));
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(history.of(STATUS), QStringList({QString(), QStringLiteral("Fetching emails..."),
                                               QString(), QStringLiteral("Usunięto 100/250..."),
                                               QStringLiteral("Usunięto 200/250..."),
                                               QStringLiteral("Usunięto 250/250..."), completion}));
    EXPECT_EQ(history.of(PROGRESS), QStringList({QStringLiteral("0"), QStringLiteral("400"),
                                                 QStringLiteral("800"), QStringLiteral("1000")}));
    EXPECT_TRUE(stop_hidden());
    EXPECT_EQ(in("Trash"), 0);
}

// A trash too large to seed cheaply: a scripted server answers the count.
TEST(TrashScreenCount, WritesALargeCountWithGroupSeparators) {
    const QString user = QStringLiteral("user@example.com");
    const QString password = QStringLiteral("abcdefghijklmnop");
    QList<ServerStep> steps = gui::GmailScript().login().detect().stats(1, 0).stats(1, 0).steps();
    steps << ServerStep::expect_line()
          << ServerStep::send("* STATUS \"[Gmail]/Trash\" (MESSAGES 12345)\r\nA8 OK Success\r\n");
    TlsTestServer server(gui::test_certs().localhost_cert, gui::test_certs().localhost_key, steps);
    imap_service::set_server_settings(gui::settings_for(server));
    QTemporaryDir appdata;
    const QString in_use = remembered_login::server_of(gui::settings_for(server));
    gui::write_config(appdata, R"({"lang": "en", "remember": true, "email": ")" + user.toUtf8() +
                                   R"(", "server": ")" + in_use.toUtf8() + R"("})");
    auto store = std::make_shared<gui::MemoryStore>();
    store->put(remembered_login::store_key(user, in_use), password);
    gui::Window window(appdata, store);
    ASSERT_TRUE(gui::wait_until([&] { return window.current_frame() == u"home"; }));
    ASSERT_TRUE(gui::wait_for_workers());
    window.click(QStringLiteral("nav_trash"));
    window.click(REFRESH);
    EXPECT_TRUE(gui::wait_until([&] { return window.text(COUNT) == u"12.345"; }));
    EXPECT_TRUE(gui::wait_for_workers());
    QList<QByteArray> expected = gui::login_lines(user, password, 1);
    expected << "A8 STATUS [Gmail]/Trash (MESSAGES)";
    EXPECT_EQ(server.lines(), expected);
}

}  // namespace
