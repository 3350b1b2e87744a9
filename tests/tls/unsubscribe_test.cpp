/*
 * Checks two ways of leaving a mailing list against scripted TLS servers on loopback: an HTTPS
 * POST with the one-click body, and a mail sent over SMTP. A script lists what the server waits
 * for and what it answers. The client call blocks until it has a result or gives up, and the
 * server's record is then compared with what should have been sent. The HTTP tests need a
 * QCoreApplication before the first post, which OneClick::SetUp provides. Both fixtures use the
 * certificates that WithTestCerts makes once per suite.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/tls_test_server.h"
#include "unsubscribe/mail_unsubscribe.h"
#include "unsubscribe/one_click.h"
#include "with_test_certs.h"

namespace {

using namespace std::chrono_literals;
using unsubscribe::MailAnswer;

// Qt's network module runs on an event loop, which needs the application object.
void ensure_application() {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // must be static; locals would dangle after the return.
    static int argc = 1;
    static char name[] = "tls_tests";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object at a time and SetUp runs before each OneClick test, so it
    // is created only the first time and then left in place until the process ends.
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

QByteArray http_answer(const QByteArray& status, const QByteArray& headers = {}) {
    // Content-Length: 0 ends the answer at the blank line, so the client need not wait for the
    // connection to close and can use it again for a second POST. Entries in headers must bring
    // their own line ends.
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: 0\r\n\r\n";
}

// The head of one request, then its body: a request without the one-click body (a GET) never
// completes the step, and the script fails.
QList<ServerStep> one_request() {
    // Two steps make two records: lines()[0] is the head including its blank line, lines()[1] the
    // body.
    return {ServerStep::expect_until("\r\n\r\n"),
            ServerStep::expect_until("List-Unsubscribe=One-Click")};
}

class OneClick : public WithTestCerts {
protected:
    void SetUp() override { ensure_application(); }

    // The 120 s default keeps the time-out from deciding a test about something else; the test
    // with a silent server passes 300 ms.
    unsubscribe::PostAnswer post(const TlsTestServer& server, const QByteArray& path = "/u?id=7",
                                 std::chrono::milliseconds timeout = 120s) {
        return unsubscribe::post_one_click(
            u"https://localhost:"_qs + QString::number(server.port()) + QString::fromLatin1(path),
            {certs_->ca_cert, timeout});
    }
};

TEST_F(OneClick, PostsTheOneClickBodyWithoutCookies) {
    QList<ServerStep> script = one_request();
    script << ServerStep::send(http_answer("200 OK", "Set-Cookie: id=1\r\n"))
           << ServerStep::close();
    TlsTestServer server(certs_->localhost_cert, certs_->localhost_key, script);
    const unsubscribe::PostAnswer answer = post(server);
    // The script has to be played to its end before the record is read.
    ASSERT_TRUE(server.wait_finished(60s));
    ASSERT_EQ(server.error(), QString());
    EXPECT_TRUE(answer.unsubscribed());
    EXPECT_EQ(answer.status, 200);

    const QList<QByteArray> lines = server.lines();
    ASSERT_EQ(lines.size(), 2);
    // Header names ignore case in HTTP, so the head is lowered before it is compared.
    const QByteArray head = lines[0].toLower();
    EXPECT_TRUE(head.startsWith("post /u?id=7 http/1.1\r\n")) << head.toStdString();
    EXPECT_TRUE(head.contains("\r\ncontent-type: application/x-www-form-urlencoded\r\n"))
        << head.toStdString();
    // 16 characters of List-Unsubscribe, 1 equals sign and 9 of One-Click make 26.
    EXPECT_TRUE(head.contains("\r\ncontent-length: 26\r\n")) << head.toStdString();
    EXPECT_FALSE(head.contains("cookie")) << head.toStdString();
    EXPECT_FALSE(head.contains("authorization")) << head.toStdString();
    EXPECT_EQ(lines[1], "List-Unsubscribe=One-Click");
    // Nothing was sent beyond that one head and body, such as a second request.
    EXPECT_EQ(server.received(), lines[0] + lines[1]);
}

// What comes back is shown as it came; a redirect is posted to again only on https, on the same
// host and port, and only once; a GET is never made.
TEST_F(OneClick, AnswersAndRedirects) {
    struct Case {
        const char* name;
        QByteArray answer;
        QByteArray second;  // the answer to a second POST on the same connection, if one is due
        int status;
        QByteArray reason;
    } cases[] = {
        {"accepted", http_answer("202 Accepted"), {}, 202, "Accepted"},
        {"not found", http_answer("404 Not Found"), {}, 404, "Not Found"},
        {"server error", http_answer("503 Service Unavailable"), {}, 503, "Service Unavailable"},
        {"redirect to http", http_answer("302 Found", "Location: http://localhost:<port>/x\r\n"),
         {}, 302, "Found"},
        {"redirect to another host",
         http_answer("302 Found", "Location: https://127.0.0.1:<port>/x\r\n"), {}, 302, "Found"},
        {"redirect to another port", http_answer("302 Found", "Location: https://localhost:1/x\r\n"),
         {}, 302, "Found"},
        {"redirect to https on the same host, its cookie not sent back",
         http_answer("307 Temporary Redirect", "Set-Cookie: id=1\r\nLocation: /second\r\n"),
         http_answer("200 OK"), 200, "OK"},
        {"one redirect only", http_answer("308 Permanent Redirect", "Location: /second\r\n"),
         http_answer("302 Found", "Location: /third\r\n"), 302, "Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ServerStep> script = one_request();
        script << ServerStep::send(c.answer);
        // A redirect that is to be followed gets another full request on the same connection;
        // otherwise the script ends after the first answer.
        if (!c.second.isEmpty()) script << one_request() << ServerStep::send(c.second);
        TlsTestServer receiver(certs_->localhost_cert, certs_->localhost_key, script);
        const unsubscribe::PostAnswer answer = post(receiver);
        // A redirect that is not followed comes back with its own status. In "one redirect only",
        // the 308 leads to a POST to /second, whose 302 to /third is left alone, so the result is
        // 302.
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.reason.toUtf8(), c.reason);
        receiver.stop();
        EXPECT_EQ(receiver.error(), QString());
        const QByteArray received = receiver.received();
        EXPECT_EQ(received.count("POST "), c.second.isEmpty() ? 1 : 2) << received.toStdString();
        EXPECT_FALSE(received.contains("GET ")) << received.toStdString();
        // The leading line break limits the match to a request header named Cookie.
        EXPECT_FALSE(received.toLower().contains("\r\ncookie:")) << received.toStdString();
        if (!c.second.isEmpty()) {
            EXPECT_TRUE(received.contains("POST /second HTTP/1.1\r\n"));
        }
    }
}

TEST_F(OneClick, GivesUpAfterItsTimeOut) {
    QList<ServerStep> script = one_request();
    // The whole request is taken first, so the wait that runs out is the one for the answer.
    script << ServerStep::go_silent();
    TlsTestServer server(certs_->localhost_cert, certs_->localhost_key, script);
    const unsubscribe::PostAnswer answer = post(server, "/u", 300ms);
    EXPECT_TRUE(answer.timed_out);
    // Status 0 means that no HTTP answer arrived.
    EXPECT_EQ(answer.status, 0);
    EXPECT_FALSE(answer.unsubscribed());
    server.stop();
}

TEST_F(OneClick, RefusesACertificateNotTrusted) {
    // The script waits for a request that must not come, so server.error() is not checked here.
    TlsTestServer server(certs_->untrusted_cert, certs_->untrusted_key, one_request());
    const unsubscribe::PostAnswer answer = post(server);
    EXPECT_EQ(answer.status, 0);
    // With no HTTP answer to quote, the reason still has to say something.
    EXPECT_FALSE(answer.reason.isEmpty());
    server.stop();
    EXPECT_FALSE(server.received().contains("List-Unsubscribe"));
}

// The scripted SMTP server: greeting, EHLO, AUTH PLAIN with the sign-in in the same line, and
// then whatever the case lets it say.
QList<ServerStep> smtp_greeting(const QByteArray& auth_answer) {
    // "250-" marks a reply that goes on and "250 " its last line, so the client must read both
    // before it sends AUTH. EHLO and AUTH are consumed here, so a caller's own steps start at MAIL
    // FROM.
    return {ServerStep::send("220 smtp.test ESMTP\r\n"),
            ServerStep::expect_line(),
            ServerStep::send("250-smtp.test\r\n250 AUTH PLAIN\r\n"),
            ServerStep::expect_line(),
            ServerStep::send(auth_answer)};
}

class SmtpUnsubscribe : public WithTestCerts {
protected:
    MailAnswer send(const TlsTestServer& server, const QString& password) {
        // The subject has letters outside ASCII so that its header has to be encoded.
        return unsubscribe::send_unsubscribe_mail(
            {u"localhost"_qs, server.port(), certs_->ca_cert, 120s}, u"me@gmail.com"_qs, password,
            {u"me@gmail.com"_qs, u"leave@news.example"_qs, u"Çıkış please"_qs, u"stop"_qs});
    }
};

TEST_F(SmtpUnsubscribe, SendsTheMailFromTheAccountToTheList) {
    QList<ServerStep> script = smtp_greeting("235 2.7.0 Accepted\r\n");
    // The order is SMTP's own: sender, recipient, DATA, the message ended by a lone dot, QUIT. The
    // message may follow only after the 354.
    script << ServerStep::expect_line() << ServerStep::send("250 OK\r\n")
           << ServerStep::expect_line() << ServerStep::send("250 OK\r\n")
           << ServerStep::expect_line() << ServerStep::send("354 Go ahead\r\n")
           << ServerStep::expect_until("\r\n.\r\n") << ServerStep::send("250 2.0.0 queued\r\n")
           << ServerStep::expect_line() << ServerStep::send("221 bye\r\n") << ServerStep::close();
    TlsTestServer server(certs_->localhost_cert, certs_->localhost_key, script);
    const MailAnswer answer = send(server, u"app pass"_qs);
    ASSERT_TRUE(server.wait_finished(60s));
    EXPECT_EQ(server.error(), QString());
    EXPECT_TRUE(answer.sent()) << answer.detail.toStdString();

    const QList<QByteArray> lines = server.lines();
    // EHLO, AUTH, MAIL, RCPT, DATA, the message as one entry, and QUIT make 7.
    ASSERT_EQ(lines.size(), 7);
    // The length is given because the text starts with a NUL, at which a plain C string would end:
    // 1 + 12 + 1 + 8 = 22 bytes.
    EXPECT_EQ(lines[1], "AUTH PLAIN " + QByteArray("\0me@gmail.com\0app pass", 22).toBase64());
    EXPECT_EQ(lines[2], "MAIL FROM:<me@gmail.com>");
    EXPECT_EQ(lines[3], "RCPT TO:<leave@news.example>");
    EXPECT_EQ(lines[4], "DATA");
    const QByteArray message = lines[5];
    EXPECT_TRUE(message.startsWith("From: <me@gmail.com>\r\nTo: <leave@news.example>\r\n"
                                   "Subject: =?utf-8?B?" +
                                   u"Çıkış please"_qs.toUtf8().toBase64() + "?=\r\n"))
        << message.toStdString();
    // The blank line parts the headers from the body.
    EXPECT_TRUE(message.contains("\r\n\r\nstop\r\n")) << message.toStdString();
    EXPECT_TRUE(message.endsWith("\r\n.\r\n")) << message.toStdString();
    EXPECT_EQ(lines[6], "QUIT");
}

TEST_F(SmtpUnsubscribe, RefusedSignInSaysSoAndSendsNoMail) {
    QList<ServerStep> script =
        smtp_greeting("535 5.7.8 Username and Password not accepted\r\n");
    TlsTestServer server(certs_->localhost_cert, certs_->localhost_key, script);
    const MailAnswer answer = send(server, u"wrong"_qs);
    server.stop();
    // A refused sign-in has its own kind, so a caller can tell it from other failures; the detail
    // must not repeat the password.
    EXPECT_EQ(answer.kind, MailAnswer::Kind::LoginRefused) << answer.detail.toStdString();
    EXPECT_FALSE(answer.detail.contains(u"wrong"_qs));
    EXPECT_FALSE(server.received().contains("MAIL FROM")) << server.received().toStdString();
}

}  // namespace
