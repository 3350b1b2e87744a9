// Leaving a list from the sender ranking, in the window against the private Dovecot: the
// ranking's unsubscribe column, a one-click request to a loopback HTTPS receiver that is sent
// only after a Yes, the local record of it, and the sender delete it offers afterwards.
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include "account/unsubscribe_record.h"
#include "app/result_table.h"
#include "gui_servers.h"
#include "screen_support.h"
#include "support/tls_test_server.h"

namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const QString STATUS = u"sender_status"_s;

// 30 from a newsletter with every way out, 20 from a shop that takes mail, 10 from a page-only
// list and 5 from a friend with none.
QList<SeedMessage> lists(int receiver_port) {
    const QByteArray one_click = "List-Unsubscribe: <mailto:leave@news.example>,\r\n <https://localhost:" +
                                 QByteArray::number(receiver_port) +
                                 "/u?id=7>\r\nList-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"
                                 "List-Id: Weekly <weekly.news.example>\r\n";
    QList<SeedMessage> messages = make_messages(30, SeedMessage{}, [&](qsizetype, SeedMessage& m) {
        m.from_name = "Weekly";
        m.from_address = "weekly@news.example";
        m.extra_headers = one_click;
    });
    messages += make_messages(20, SeedMessage{}, [](qsizetype, SeedMessage& m) {
        m.from_address = "deals@shop.example";
        m.extra_headers = "List-Unsubscribe: <mailto:stop@shop.example?subject=stop>\r\n";
    });
    messages += make_messages(10, SeedMessage{}, [](qsizetype, SeedMessage& m) {
        m.from_address = "digest@forum.example";
        m.extra_headers = "List-Unsubscribe: <http://forum.example/leave>\r\n";
    });
    messages += make_messages(5, SeedMessage{}, [](qsizetype, SeedMessage& m) {
        m.from_address = "friend@example.org";
    });
    return messages;
}

class UnsubscribeWindow : public gui::DovecotScreenTest {
protected:
    ResultTable* ranking() { return window_->find<ResultTable>(u"sender_tree"_s); }
    void select(const QString& address) {
        for (int i = 0; i < ranking()->row_count(); ++i) {
            if (ranking()->tags(i).value(0) == address) gui::select_rows(*ranking(), i, i);
        }
    }
};

TEST_F(UnsubscribeWindow, OneClickAfterYesThenDeleteAllFromTheSender) {
    // Trusted through the same CA file as the IMAP connection, as the window reaches it.
    TlsTestServer receiver(gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
                           {ServerStep::expect_until("\r\n\r\n"),
                            ServerStep::expect_until("List-Unsubscribe=One-Click"),
                            ServerStep::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
                            ServerStep::close()},
                           120s);
    // The friend was left a month before its newest mail (seeded on 1 January 2024).
    const QString record = appdata_.filePath(u"Postrake/unsubscribes.json"_s);
    ASSERT_TRUE(unsubscribe_record::add(
        record, {server_.user(), u"friend@example.org"_s, {},
                 QDateTime(QDate(2023, 12, 1), QTime(12, 0), Qt::UTC), u"mail"_s}));
    open(lists(receiver.port()), u"nav_sender"_s);
    const auto before = counts();
    window_->click(u"sender_list_btn"_s);
    ASSERT_TRUE(gui::wait_until([&] { return ranking()->row_count() == 4; }));
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(gui::column(*ranking(), 3),
              (QStringList{u"One click"_s, u"By mail"_s, u"Web page only"_s,
                           u"Still sending since you unsubscribed on 01.12.2023"_s}));

    select(u"weekly@news.example"_s);
    {
        gui::MessageBoxes no(QMessageBox::No);
        window_->click(u"sender_unsub_btn"_s);
        ASSERT_EQ(no.seen().size(), 1);
        EXPECT_EQ(no.seen()[0].text,
                  u"Unsubscribe from Weekly <weekly@news.example>?\n\n"
                  u"Postrake will send one request to localhost."_s);
    }
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_FALSE(receiver.accepted());

    {
        gui::MessageBoxes yes(QMessageBox::Yes);
        window_->click(u"sender_unsub_btn"_s);
        ASSERT_TRUE(gui::wait_until([&] {
            return window_->text(STATUS) == u"Unsubscribed from Weekly <weekly@news.example>."_s;
        })) << window_->text(STATUS).toStdString();
    }
    ASSERT_TRUE(receiver.wait_finished(60s));
    EXPECT_EQ(receiver.error(), QString());
    ASSERT_EQ(receiver.lines().size(), 2);
    EXPECT_TRUE(receiver.lines()[0].startsWith("POST /u?id=7 HTTP/1.1\r\n"));
    const QList<unsubscribe_record::Entry> recorded = unsubscribe_record::load(record);
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_EQ(recorded[1].sender, u"weekly@news.example"_s);
    EXPECT_EQ(recorded[1].list_id, u"Weekly <weekly.news.example>"_s);
    EXPECT_EQ(recorded[1].account, server_.user());
    EXPECT_EQ(recorded[1].how, u"one-click"_s);

    QPushButton* delete_all = window_->find<QPushButton>(u"sender_unsub_delete_btn"_s);
    ASSERT_TRUE(delete_all->isVisible());
    {
        gui::MessageBoxes yes(QMessageBox::Yes);
        window_->click(u"sender_unsub_delete_btn"_s);
        ASSERT_TRUE(gui::wait_until(
            [&] { return window_->text(STATUS).startsWith(u"Completed! 30 emails deleted."_s); }))
            << window_->text(STATUS).toStdString();
    }
    ASSERT_TRUE(gui::wait_for_workers());
    auto expected = before;
    expected[u"INBOX"_s] -= 30;
    expected[u"Trash"_s] += 30;
    EXPECT_EQ(counts(), expected);
}

}  // namespace
