/*
 * Signs in over real TLS connections on loopback and checks the error text when that fails. A test
 * starts a scripted server, builds settings around its port and hands them to connect_error, which
 * stores them in imap_service and connects; an empty result means the sign-in worked. The server's
 * record of received lines then shows whether the password travelled, and in what form.
 * svc::connect takes no settings itself, so they must be stored before it runs. The last two tests
 * connect with no server running.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "mail/imap_service.h"
#include "mail/tls_transport.h"
#include "support/test_certs.h"
#include "support/tls_test_server.h"
#include "with_test_certs.h"

namespace {

namespace svc = imap_service;
using namespace std::chrono_literals;

class TlsConnect : public WithTestCerts {
protected:
    static ServerSettings settings_for(const TlsTestServer& server, const QString& host) {
        ServerSettings settings;
        settings.host = host;
        settings.port = server.port();
        settings.ca_file = certs_->ca_cert;
        // Long enough that only the behaviour under test can end a wait, however slow the
        // machine; a case about a silent server sets its own.
        settings.connect_timeout = 120s;
        settings.read_timeout = 120s;
        return settings;
    }

    // Only MailError becomes text; another exception escapes and fails the test.
    static QString connect_error(const ServerSettings& settings, const QString& password) {
        svc::set_server_settings(settings);
        try {
            // The session is dropped at once, since the tests care only about whether it could be
            // opened.
            svc::connect(QStringLiteral("me@example.com"), password);
        } catch (const MailError& error) {
            return error.text();
        }
        return {};
    }

};

TEST_F(TlsConnect, CertificateTable) {
    // Member pointers let a row name its certificate and key inside TestCerts; the two must be a
    // matching pair.
    struct Case {
        const char* name;
        QString TestCerts::*cert;
        QString TestCerts::*key;
        QString host;
        const char* error_part;  // empty: the login must reach the server
    } cases[] = {
        {"trusted_by_name", &TestCerts::localhost_cert, &TestCerts::localhost_key,
         QStringLiteral("localhost"), ""},
        {"trusted_by_ip", &TestCerts::localhost_cert, &TestCerts::localhost_key,
         QStringLiteral("127.0.0.1"), ""},
        {"untrusted", &TestCerts::untrusted_cert, &TestCerts::untrusted_key,
         QStringLiteral("localhost"), "is not trusted"},
        {"trusted_for_another_host", &TestCerts::wrong_host_cert, &TestCerts::wrong_host_key,
         QStringLiteral("localhost"), "is not trusted"},
        // By address, only an IP entry of the certificate counts: a trusted certificate for
        // another address is refused.
        {"trusted_for_another_ip", &TestCerts::other_ip_cert, &TestCerts::other_ip_key,
         QStringLiteral("127.0.0.1"), "is not trusted"},
        {"trusted_by_name_but_reached_by_another_ip", &TestCerts::wrong_host_cert,
         &TestCerts::wrong_host_key, QStringLiteral("127.0.0.1"), "is not trusted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c.cert binds before ->*, so the row's member pointer is applied to the suite's
        // certificates. The script answers tag A1, so the login must be the first command sent.
        TlsTestServer server(certs_->*c.cert, certs_->*c.key,
                             {ServerStep::send("* OK ready\r\n"), ServerStep::expect_line(),
                              ServerStep::send("A1 OK logged in\r\n")});
        const QString error = connect_error(settings_for(server, c.host), QStringLiteral("pw"));
        server.stop();
        if (*c.error_part == '\0') {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(server.lines(), QList<QByteArray>{"A1 LOGIN \"me@example.com\" \"pw\""});
        } else {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error_part))) << error.toStdString();
            // A refusal must come during the handshake: any later, and the LOGIN line with the
            // password could already be with the wrong peer.
            EXPECT_FALSE(server.handshake_done());
            EXPECT_EQ(server.received(), QByteArray()) << "bytes reached an unverified peer";
        }
    }
}

TEST_F(TlsConnect, PasswordWithQuotesBackslashesAndBlanksArrivesIntact) {
    // The server refuses the login on purpose, so one run shows both how the password is quoted
    // and how a NO answer is reported.
    TlsTestServer server(
        certs_->localhost_cert, certs_->localhost_key,
        {ServerStep::send("* OK ready\r\n"), ServerStep::expect_line(),
         ServerStep::send("A1 NO [AUTHENTICATIONFAILED] Invalid credentials\r\n")});
    const QString error = connect_error(settings_for(server, QStringLiteral("localhost")),
                                        QStringLiteral("a \"b\" \\c\\  d"));
    server.stop();
    EXPECT_EQ(server.lines(),
              QList<QByteArray>{"A1 LOGIN \"me@example.com\" \"a \\\"b\\\" \\\\c\\\\  d\""});
    // The tag and NO are dropped; the bracketed code stays in the text.
    EXPECT_EQ(error, QStringLiteral("[AUTHENTICATIONFAILED] Invalid credentials"));
}

TEST_F(TlsConnect, BrokenServersEndInAnErrorNotAHang) {
    // In cut_mid_literal the server announces 100 bytes and sends 4, so the client is still owed
    // 96 when the connection ends and must not take the part for an answer.
    struct Case {
        const char* name;
        QList<ServerStep> script;
        const char* error_part;
        // Short only where the server's silence is what is tested; elsewhere the time-out
        // must not be what ends the wait.
        std::chrono::milliseconds read_timeout = 120s;
    } cases[] = {
        {"silent_after_handshake", {ServerStep::go_silent()}, "did not answer in time", 300ms},
        {"silent_after_login",
         {ServerStep::send("* OK hi\r\n"), ServerStep::expect_line(), ServerStep::go_silent()},
         "did not answer in time",
         300ms},
        {"cut_mid_literal",
         {ServerStep::send("* OK hi\r\n"), ServerStep::expect_line(),
          ServerStep::send("* 1 FETCH (BODY[] {100}\r\nsome"), ServerStep::cut()},
         "closed the connection"},
        {"closed_cleanly_before_reply",
         {ServerStep::send("* OK hi\r\n"), ServerStep::expect_line(), ServerStep::close()},
         "closed the connection"},
        {"bye_greeting",
         {ServerStep::send("* BYE busy\r\n"), ServerStep::close()},
         "refused the connection: busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestServer server(certs_->localhost_cert, certs_->localhost_key, c.script);
        ServerSettings settings = settings_for(server, QStringLiteral("localhost"));
        // A case without its own value keeps 120 s; if the time-out did end it, the text would not
        // match error_part.
        settings.read_timeout = c.read_timeout;
        const QString error = connect_error(settings, QStringLiteral("pw"));
        server.stop();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error_part))) << error.toStdString();
    }
}

TEST_F(TlsConnect, NothingListeningIsAClearError) {
    int port;
    {
        // The port comes from a server that has just been stopped, so it is a valid number on
        // which nobody should be listening any more.
        TlsTestServer server(certs_->localhost_cert, certs_->localhost_key, {});
        port = server.port();
        server.stop();
    }
    ServerSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.ca_file = certs_->ca_cert;
    const QString error = connect_error(settings, QStringLiteral("pw"));
    // Only the start is compared, as the port differs from run to run.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot connect to 127.0.0.1:")))
        << error.toStdString();
}

TEST_F(TlsConnect, MissingCaFileIsAClearError) {
    ServerSettings settings;
    settings.host = QStringLiteral("localhost");
    // The unreadable CA file must be reported ahead of a connection failure: a failed attempt on
    // this port would give a text starting with "Cannot connect" instead.
    settings.port = 1;
    settings.ca_file = QStringLiteral("/nonexistent/ca.pem");
    EXPECT_TRUE(connect_error(settings, QStringLiteral("pw"))
                    .startsWith(QStringLiteral("Cannot read the CA file /nonexistent/ca.pem")));
}

}  // namespace
