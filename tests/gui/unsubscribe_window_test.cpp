// Leaving a list from the sender ranking, in the window against the private Dovecot: the
// ranking's unsubscribe column, a one-click request to a loopback HTTPS receiver that is sent
// only after a Yes, the local record of it, and the sender delete it offers afterwards; the
// mail through a scripted SMTP server named once; a web page that is only shown; and domain
// rows, which offer nothing.
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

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
// list and 5 from a friend with none. The one-click address and the page are both on the
// receiver's port.
QList<SeedMessage> lists(int receiver_port) {
    const QByteArray one_click =
        "List-Unsubscribe: <mailto:leave@news.example>,\r\n <https://localhost:" +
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
    messages += make_messages(10, SeedMessage{}, [&](qsizetype, SeedMessage& m) {
        m.from_address = "digest@forum.example";
        m.extra_headers =
            "List-Unsubscribe: <http://localhost:" + QByteArray::number(receiver_port) +
            "/leave>\r\n";
    });
    messages += make_messages(
        5, SeedMessage{}, [](qsizetype, SeedMessage& m) { m.from_address = "friend@example.org"; });
    return messages;
}

// Answers every text input dialog that opens while it lives with its text, and keeps what each
// asked.
class InputAnswers {
public:
    explicit InputAnswers(QString text) : text_(std::move(text)) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QInputDialog*>(widget);
                if (dialog == nullptr || !dialog->isVisible()) continue;
                asked.append(dialog->labelText());
                dialog->setTextValue(text_);
                dialog->accept();
            }
        });
        timer_.start(10);
    }
    QStringList asked;

private:
    QString text_;
    QTimer timer_;
};

// Receives the addresses that the program hands to the user's browser.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// The scripted SMTP server: greeting, EHLO, AUTH PLAIN answered with auth_answer, and when that
// took the sign-in, one message accepted.
QList<ServerStep> smtp_script(const QByteArray& auth_answer) {
    QList<ServerStep> script{ServerStep::send("220 smtp.test ESMTP\r\n"), ServerStep::expect_line(),
                             ServerStep::send("250-smtp.test\r\n250 AUTH PLAIN\r\n"),
                             ServerStep::expect_line(), ServerStep::send(auth_answer)};
    if (!auth_answer.startsWith("235")) return script;
    return script << ServerStep::expect_line() << ServerStep::send("250 OK\r\n")
                  << ServerStep::expect_line() << ServerStep::send("250 OK\r\n")
                  << ServerStep::expect_line() << ServerStep::send("354 Go ahead\r\n")
                  << ServerStep::expect_until("\r\n.\r\n")
                  << ServerStep::send("250 2.0.0 queued\r\n") << ServerStep::expect_line()
                  << ServerStep::send("221 bye\r\n") << ServerStep::close();
}

class UnsubscribeWindow : public gui::DovecotScreenTest {
protected:
    ResultTable* ranking() { return window_->find<ResultTable>(u"sender_tree"_s); }
    // Lists the ranking by address, or by domain.
    void list(bool by_domain = false) {
        window_->find<QCheckBox>(u"sender_by_domain"_s)->setChecked(by_domain);
        window_->click(u"sender_list_btn"_s);
        ASSERT_TRUE(gui::wait_until([&] { return ranking()->row_count() == 4; }));
        ASSERT_TRUE(gui::wait_for_workers());
    }
    QString record_file() { return appdata_.filePath(u"Postrake/unsubscribes.json"_s); }
    void select(const QString& address) {
        for (int i = 0; i < ranking()->row_count(); ++i) {
            if (ranking()->tags(i).value(0) == address) gui::select_rows(*ranking(), i, i);
        }
    }
};

TEST_F(UnsubscribeWindow, OneClickAfterYesThenDeleteAllFromTheSender) {
    // Trusted through the same CA file as the IMAP connection, as the window reaches it.
    TlsTestServer receiver(
        gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
        {ServerStep::expect_until("\r\n\r\n"),
         ServerStep::expect_until("List-Unsubscribe=One-Click"),
         ServerStep::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), ServerStep::close()},
        120s);
    // The friend was left a month before its newest mail (seeded on 1 January 2024).
    const QString record = appdata_.filePath(u"Postrake/unsubscribes.json"_s);
    ASSERT_TRUE(
        unsubscribe_record::add(record, {server_.user(),
                                         u"friend@example.org"_s,
                                         {},
                                         QDateTime(QDate(2023, 12, 1), QTime(12, 0), Qt::UTC),
                                         u"mail"_s}));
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
        ASSERT_TRUE(gui::wait_until([&] {
            return window_->text(STATUS).startsWith(u"Completed! 30 emails deleted."_s);
        })) << window_->text(STATUS).toStdString();
    }
    ASSERT_TRUE(gui::wait_for_workers());
    auto expected = before;
    expected[u"INBOX"_s] -= 30;
    expected[u"Trash"_s] += 30;
    EXPECT_EQ(counts(), expected);
}

struct MailCase {
    QByteArray auth_answer;
    QString status;  // how the line starts
    bool done;
};

// A mail unsubscribe: the SMTP server is asked for once (the IMAP server is not Gmail's) and
// remembered with the login, the question names the list's address, and the mail goes from the
// account with its app password; a refused sign-in is said and nothing is recorded.
class UnsubscribeByMail : public UnsubscribeWindow {
protected:
    void run(const MailCase& c) {
        TlsTestServer smtp(gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
                           smtp_script(c.auth_answer), 120s);
        // Nothing listens on port 1: no case here may reach the one-click address or the page.
        open(lists(1), u"nav_sender"_s);
        list();
        select(u"deals@shop.example"_s);
        const QString named = u"localhost:"_s + QString::number(smtp.port());
        InputAnswers asked(named);
        {
            gui::MessageBoxes yes(QMessageBox::Yes);
            window_->click(u"sender_unsub_btn"_s);
            ASSERT_TRUE(gui::wait_until([&] { return window_->text(STATUS).startsWith(c.status); }))
                << window_->text(STATUS).toStdString();
            ASSERT_EQ(yes.seen().size(), 1);
            EXPECT_EQ(yes.seen()[0].text,
                      u"Unsubscribe from deals@shop.example?\n\n"
                      u"Postrake will send one email from your address to stop@shop.example."_s);
        }
        ASSERT_TRUE(gui::wait_for_workers());
        EXPECT_EQ(asked.asked, QStringList{u"Which server sends this account's mail? "
                                           u"(host or host:port, implicit TLS)"_s});
        smtp.stop();
        EXPECT_EQ(smtp.error(), QString());
        const QList<QByteArray> lines = smtp.lines();
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(
            lines[1],
            "AUTH PLAIN " +
                ('\0' + server_.user().toUtf8() + '\0' + server_.password().toUtf8()).toBase64());
        if (c.done) {
            ASSERT_EQ(lines.size(), 7);
            EXPECT_EQ(lines[2], "MAIL FROM:<" + server_.user().toUtf8() + ">");
            EXPECT_EQ(lines[3], "RCPT TO:<stop@shop.example>");
            EXPECT_TRUE(lines[5].contains("\r\nSubject: stop\r\n")) << lines[5].toStdString();
        } else {
            EXPECT_FALSE(smtp.received().contains("MAIL FROM")) << smtp.received().toStdString();
        }
        const QList<unsubscribe_record::Entry> recorded = unsubscribe_record::load(record_file());
        ASSERT_EQ(recorded.size(), c.done ? 1 : 0);
        if (c.done) {
            EXPECT_EQ(recorded[0].sender, u"deals@shop.example"_s);
            EXPECT_EQ(recorded[0].how, u"mail"_s);
        }
        EXPECT_EQ(window_->find<QPushButton>(u"sender_unsub_delete_btn"_s)->isVisible(), c.done);
        // Named once, kept with the server it belongs to.
        const QByteArray remembered = R"("smtp_server": ")" + named.toUtf8() + '"';
        EXPECT_TRUE(gui::wait_until([&] {
            return gui::read_config(appdata_).contains(remembered);
        })) << gui::read_config(appdata_).toStdString();
    }
};

TEST_F(UnsubscribeByMail, SentFromTheAccountThroughTheServerNamedOnce) {
    run({"235 2.7.0 Accepted\r\n", u"Unsubscribed from deals@shop.example."_s, true});
}

TEST_F(UnsubscribeByMail, ARefusedSignInIsShownAndNothingIsRecorded) {
    run({"535 5.7.8 Username and Password not accepted\r\n",
         u"The mail server refused the sign-in: "_s, false});
}

// A page-only list: its link is shown in the question and put on the clipboard, handed to the
// browser only on a Yes, and never fetched by the program itself.
TEST_F(UnsubscribeWindow, AWebPageIsShownAndOnlyTheBrowserOpensIt) {
    TlsTestServer page(gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
                       {ServerStep::expect_until("\r\n\r\n")}, 120s);
    open(lists(page.port()), u"nav_sender"_s);
    list();
    select(u"digest@forum.example"_s);
    const QString url = u"http://localhost:"_s + QString::number(page.port()) + u"/leave"_s;
    UrlCatcher browser;
    QDesktopServices::setUrlHandler(u"http"_s, &browser, "open");
    {
        gui::MessageBoxes no(QMessageBox::No);
        window_->click(u"sender_unsub_btn"_s);
        ASSERT_EQ(no.seen().size(), 1);
        EXPECT_EQ(no.seen()[0].text,
                  u"digest@forum.example can only be left on its web page:\n"_s + url +
                      u"\n\nThe link was copied to the clipboard. Open it in your browser?"_s);
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), url);
    EXPECT_TRUE(browser.urls.isEmpty());
    {
        gui::MessageBoxes yes(QMessageBox::Yes);
        window_->click(u"sender_unsub_btn"_s);
        ASSERT_EQ(yes.seen().size(), 1);
    }
    QDesktopServices::unsetUrlHandler(u"http"_s);
    EXPECT_EQ(browser.urls, QList<QUrl>{QUrl(url)});
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_FALSE(page.accepted());
    page.stop();
    EXPECT_FALSE(QFile::exists(record_file()));
    EXPECT_FALSE(window_->find<QPushButton>(u"sender_unsub_delete_btn"_s)->isVisible());
}

// A domain may hold many lists: its rows show no offer and the button cannot be pressed, until
// the ranking is by address again.
TEST_F(UnsubscribeWindow, DomainRowsOfferNoUnsubscribe) {
    open(lists(1), u"nav_sender"_s);
    QPushButton* unsubscribe = window_->find<QPushButton>(u"sender_unsub_btn"_s);
    list(true);
    EXPECT_EQ(gui::column(*ranking(), 3), QStringList(4, QString()));
    EXPECT_FALSE(unsubscribe->isEnabled());
    list();
    EXPECT_EQ(gui::column(*ranking(), 3),
              (QStringList{u"One click"_s, u"By mail"_s, u"Web page only"_s, u"None"_s}));
    EXPECT_TRUE(unsubscribe->isEnabled());
}

}  // namespace

#include "unsubscribe_window_test.moc"
