// Presses that meet on the one session, against the private Dovecot: work that waits for the
// session belongs to the press that started it (its own Stop, its account, the rows the user
// confirmed), and a Stop reaches no other screen's work. Messages are counted per folder before
// and after, so anything moved by mistake is caught.
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "app/app.h"
#include "app/result_table.h"
#include "app/screens/message_pages.h"
#include "gui_servers.h"
#include "mail/imap_window.h"
#include "screen_support.h"

namespace {

using namespace Qt::StringLiterals;

const QString ACCOUNT_CHANGED = u"The account changed after this was started; nothing was done."_s;
const QString STOPPED_WAITING = u"Stopped before it started; nothing was done."_s;

QDateTime noon(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(12, 0), Qt::UTC);
}

// 300 messages of 2023 and 40 of 2024 in the inbox, 12 senders, 25 in the trash.
QList<SeedMessage> mailbox() {
    QList<SeedMessage> messages = make_messages(340, SeedMessage{}, [](qsizetype i, SeedMessage& m) {
        m.internal_date = i < 300 ? noon(2023, 5, 1 + int(i % 28)) : noon(2024, 2, 1);
        m.from_address = "sender" + QByteArray::number(i % 12) + "@example.org";
        m.subject = "Message " + QByteArray::number(i);
    });
    messages += make_messages(25, SeedMessage{}, [](qsizetype, SeedMessage& m) {
        m.folder = u"Trash"_s;
    });
    return messages;
}

class Operations : public gui::DovecotScreenTest {
protected:
    void SetUp() override {
        open(mailbox(), u"nav_home"_s);
        before_ = counts();
    }

    // The home Refresh takes the session and keeps it: its first STATUS goes unanswered until
    // the relay is released.
    void hold_session_with_refresh() {
        relay_->arm("STATUS", 1, gui::ImapRelay::Gate::HoldReplies);
        window_->click(u"nav_home"_s);
        window_->click(u"home_refresh_btn"_s);
        ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    }

    // Asks to move the 2023 messages of All Mail, answering the question with Yes.
    void delete_2023() {
        window_->click(u"nav_date"_s);
        window_->type(u"date_since"_s, u"01.01.2023"_s);
        window_->type(u"date_before"_s, u"01.01.2024"_s);
        gui::MessageBoxes yes(QMessageBox::Yes);
        window_->click(u"date_delete_btn"_s);
    }

    bool visible(const QString& name) { return window_->find<QPushButton>(name)->isVisible(); }

    std::map<QString, qsizetype> before_;
};

// A delete stopped while it waited for the session stays stopped when another screen starts
// work: nothing moves, and the later press runs.
TEST_F(Operations, AStopWhileWaitingHoldsWhateverStartsNext) {
    hold_session_with_refresh();
    delete_2023();
    ASSERT_TRUE(visible(u"date_stop_btn"_s));
    window_->click(u"date_stop_btn"_s);

    window_->click(u"nav_unread"_s);
    window_->click(u"unread_filter_all"_s);
    window_->click(u"unread_fetch_btn"_s);
    ASSERT_TRUE(gui::wait_until([&] { return visible(u"unread_stop_btn"_s); }));
    relay_->release();

    ASSERT_TRUE(gui::wait_until(
        [&] { return window_->find<ResultTable>(u"unread_tree"_s)->row_count() == 340; }));
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(window_->text(u"date_status"_s), STOPPED_WAITING);
    EXPECT_EQ(counts(), before_);
    EXPECT_TRUE(gui::wait_until([&] { return !visible(u"date_stop_btn"_s); }));
}

// The unread screen's Stop ends its own waiting fetch; the delete that holds the session goes on
// to the end.
TEST_F(Operations, AStopLeavesAnotherScreensWorkAlone) {
    relay_->arm("UID COPY", 2, gui::ImapRelay::Gate::HoldReplies);
    delete_2023();
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    window_->click(u"nav_unread"_s);
    window_->click(u"unread_fetch_btn"_s);
    ASSERT_TRUE(gui::wait_until([&] { return visible(u"unread_stop_btn"_s); }));
    window_->click(u"unread_stop_btn"_s);
    relay_->release();

    ASSERT_TRUE(gui::wait_until([&] {
        return window_->text(u"date_status"_s) == u"Completed! 300 emails deleted."_s;
    })) << window_->text(u"date_status"_s).toStdString();
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(window_->text(u"unread_page_label"_s), STOPPED_WAITING);
    std::map<QString, qsizetype> after = before_;
    after[u"INBOX"_s] -= 300;
    after[u"Trash"_s] += 300;
    EXPECT_EQ(counts(), after);
}

// Empty Trash confirmed for one account never empties another's: a logout and a login to
// another account while it waits leave both trashes as they were.
TEST_F(Operations, EmptyTrashWaitingAcrossALoginToAnotherAccountDoesNothing) {
    DovecotServer other(u"bob@example.com"_s, u"bobs-app-password"_s);
    other.start();
    other.seed(make_messages(7, SeedMessage{}, [](qsizetype, SeedMessage& m) {
        m.folder = u"Trash"_s;
    }));
    const std::map<QString, qsizetype> other_before = other.message_counts();

    hold_session_with_refresh();
    window_->click(u"nav_trash"_s);
    {
        gui::MessageBoxes yes(QMessageBox::Yes);
        window_->click(u"trash_empty_btn"_s);
    }
    window_->click(u"logout_btn"_s);
    imap_service::set_server_settings(other.settings());
    window_->type(u"email_entry"_s, other.user());
    window_->type(u"pass_entry"_s, other.password());
    window_->click(u"login_btn"_s);
    ASSERT_TRUE(gui::wait_until([&] { return window_->current_frame() == u"home"; }))
        << window_->text(u"login_status"_s).toStdString();
    relay_->release();

    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_TRUE(
        gui::wait_until([&] { return window_->text(u"trash_status"_s) == ACCOUNT_CHANGED; }))
        << window_->text(u"trash_status"_s).toStdString();
    EXPECT_EQ(other.message_counts(), other_before);
    EXPECT_EQ(counts(), before_);
}

// Rows confirmed for a delete belong to the page the user saw: a page of another folder that
// arrives while the question is open stops the delete.
TEST_F(Operations, APageArrivingWhileTheQuestionIsOpenStopsTheDelete) {
    window_->click(u"nav_manuel"_s);
    auto* menu = window_->find<QComboBox>(u"manuel_folder_var"_s);
    menu->setCurrentIndex(menu->findText(u"INBOX"_s));
    window_->click(u"manuel_fetch_btn"_s);
    ResultTable* tree = window_->find<ResultTable>(u"manuel_tree"_s);
    ASSERT_TRUE(gui::wait_until([&] { return tree->row_count() == 340; }));
    ASSERT_TRUE(gui::wait_for_workers());

    // The next page of All Mail is on its way, held by the relay.
    relay_->arm("UID SEARCH", 1, gui::ImapRelay::Gate::HoldReplies);
    menu->setCurrentIndex(menu->findText(u"All Mail"_s));
    window_->click(u"manuel_next_btn"_s);
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    gui::select_rows(*tree, 0, 9);

    // While the question is open, the page arrives; only then is Yes pressed.
    const std::shared_ptr<MessageListState> list =
        window_->app().screen_states()->of<MessageListState>(u"manuel_pages"_s);
    const quint64 pages_before = list->origin().page;
    bool asked = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            if (!asked) {
                asked = true;
                relay_->release();
            }
            if (list->origin().page != pages_before) box->button(QMessageBox::Yes)->click();
        }
    });
    answer.start(10);
    window_->click(u"manuel_delete_btn"_s);
    answer.stop();

    ASSERT_TRUE(asked);
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(window_->text(u"manuel_page_label"_s),
              u"The list changed while you were answering; nothing was done. Please select the "
              u"emails again."_s);
    EXPECT_EQ(counts(), before_);
}

// Stop during the ranking's exact counts: the pairs already in flight are read, no further
// search reaches the server, and no table of mixed counts is shown.
TEST_F(Operations, StopDuringTheRankingsExactCountsSendsNoFurtherSearch) {
    window_->click(u"nav_sender"_s);
    relay_->arm("SEARCH FROM", 1, gui::ImapRelay::Gate::HoldReplies);
    window_->click(u"sender_list_btn"_s);
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    window_->click(u"sender_stop_btn"_s);
    relay_->release();
    ASSERT_TRUE(gui::wait_for_workers());

    const QStringList commands = relay_->commands();
    const qsizetype searches = std::count_if(commands.begin(), commands.end(), [](const QString& c) {
        return c.endsWith(u" UID SEARCH"_s);
    });
    // The sample's SEARCH ALL, then at most the pairs in flight at the Stop (all twelve fit in
    // the window).
    EXPECT_LE(searches, 1 + imap_service::WINDOW_STEPS);
    EXPECT_GE(searches, 2);
    EXPECT_EQ(window_->find<ResultTable>(u"sender_tree"_s)->row_count(), 0);
    EXPECT_EQ(window_->text(u"sender_status"_s), u"Listing stopped; the table stays empty."_s);
    EXPECT_FALSE(visible(u"sender_stop_btn"_s));
}

}  // namespace

namespace {

// A Stop while the server never answers: the read is cut instead of waiting out its deadline,
// the line says so, and the next operation opens the session again and runs.
TEST_F(Operations, StopCutsAReadTheServerNeverAnswersAndTheNextOperationRuns) {
    window_->click(u"nav_manuel"_s);
    auto* menu = window_->find<QComboBox>(u"manuel_folder_var"_s);
    menu->setCurrentIndex(menu->findText(u"INBOX"_s));
    relay_->arm("UID FETCH", 1, gui::ImapRelay::Gate::HoldReplies);
    window_->click(u"manuel_fetch_btn"_s);
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    window_->click(u"manuel_stop_btn"_s);
    ASSERT_TRUE(gui::wait_until([&] { return !visible(u"manuel_stop_btn"_s); }));
    EXPECT_EQ(window_->text(u"manuel_page_label"_s),
              u"Stopped: the server had not answered, so the connection was closed; the next "
              u"operation opens it again."_s);
    ASSERT_TRUE(gui::wait_for_workers());
    relay_->release();

    window_->click(u"manuel_fetch_btn"_s);
    ResultTable* tree = window_->find<ResultTable>(u"manuel_tree"_s);
    EXPECT_TRUE(gui::wait_until([&] { return tree->row_count() == 340; }));
    EXPECT_EQ(window_->text(u"manuel_page_label"_s), u"1-340 / 340 emails"_s);
    EXPECT_EQ(counts(), before_);
}

}  // namespace

namespace {

QByteArray from_answers(std::initializer_list<int> uids) {
    const QByteArray header = "From: news@shop.example\r\n\r\n";
    QByteArray answers;
    for (int uid : uids) {
        answers += "* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid) +
                   " RFC822.SIZE 2000 BODY[HEADER.FIELDS (FROM)] {" +
                   QByteArray::number(header.size()) + "}\r\n" + header + ")\r\n";
    }
    return answers;
}

// A change of what a search found carries the UIDVALIDITY of the search's SELECT: its own SELECT
// must report the same, or it ends with the recreated-folder line and changes nothing. The same
// check keeps a change that has to reconnect before its first SELECT from going on in a folder
// made anew since the search.
TEST(SearchBasedChanges, EndUnchangedWhenTheFolderIsNoLongerTheOneSearched) {
    struct Case {
        const char* name;
        QString nav;
        std::function<void(gui::Window&)> start;  // fills the screen's form
        QString button;
        QByteArray search;  // the search's line
        QByteArray found;   // what the server answers to the commands after it, if any
        QString status;
    } cases[] = {
        {"date range",
         u"nav_date"_s,
         [](gui::Window& window) { window.type(u"date_since"_s, u"01.01.2020"_s); },
         u"date_delete_btn"_s,
         "UID SEARCH SINCE 01-Jan-2020",
         {},
         u"date_status"_s},
        {"sender", u"nav_sender"_s,
         [](gui::Window& window) {
             window.find<QLineEdit>(u"sender_entry"_s)->setText(u"news@shop.example"_s);
         },
         u"sender_delete_btn"_s, "UID SEARCH FROM \"news@shop.example\"", from_answers({4, 8}), u"sender_status"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir appdata;
        gui::write_config(appdata, R"({"lang": "en"})");
        gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
        gui::GmailScript script;
        script.login()
            .detect()
            .stats(300, 0)
            .stats(300, 0)
            .answer("* OK [UIDVALIDITY 7] UIDs valid\r\n", "OK [READ-WRITE] SELECT completed")
            .answer("* SEARCH 4 8\r\n", "OK SEARCH completed");
        if (!c.found.isEmpty()) script.answer(c.found, "OK FETCH completed");
        script.answer("OK STATUS completed")
            .answer("* OK [UIDVALIDITY 8] UIDs valid\r\n", "OK [READ-WRITE] SELECT completed");
        TlsTestServer server(gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
                             script.steps());
        ASSERT_TRUE(gui::sign_in(window, server));
        window.click(c.nav);
        c.start(window);
        gui::MessageBoxes yes(QMessageBox::Yes);
        window.click(c.button);
        const QString folder = imap_service::_ALL_MAIL.get();
        ASSERT_TRUE(gui::wait_until([&] { return window.text(c.status).startsWith(u"Error: "_s); }))
            << window.text(c.status).toStdString();
        ASSERT_TRUE(gui::wait_for_workers());
        window.settle();
        EXPECT_EQ(
            window.text(c.status),
            u"Error: The folder was recreated after it was listed; the listed rows may now name "
            u"other emails. Please fetch the list again: "_s +
                folder);
        QList<QByteArray> expected = {"SELECT " + folder.toUtf8(), c.search};
        if (!c.found.isEmpty()) {
            expected << "UID FETCH 4,8 (RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM)])";
        }
        expected << "STATUS " + imap_service::_TRASH.get().toUtf8() + " (UIDNEXT)"
                 << "SELECT " + folder.toUtf8();
        QList<QByteArray> sent;
        for (const QByteArray& line : server.lines().mid(7))
            sent << line.mid(line.indexOf(' ') + 1);
        EXPECT_EQ(sent, expected);
        server.stop();
        EXPECT_FALSE(server.received().contains("COPY")) << server.received().toStdString();
        EXPECT_FALSE(server.received().contains("STORE")) << server.received().toStdString();
    }
}

}  // namespace
