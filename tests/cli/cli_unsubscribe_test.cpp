// postrake-cli unsubscribe against the private Dovecot seeded with mailing-list senders, with a
// loopback HTTPS receiver (and a scripted SMTP server) trusted through the same --ca-file as the
// IMAP connection: what is sent, only once it was confirmed, and what is never fetched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "account/unsubscribe_record.h"
#include "cli_mailbox.h"
#include "support/tls_test_server.h"

namespace cli_test {

namespace {

using namespace std::chrono_literals;

const QString WEEKLY = QStringLiteral("weekly@news.example");
const QString DEALS = QStringLiteral("deals@shop.example");

QByteArray list_headers(const QByteArray& unsubscribe, bool one_click) {
    QByteArray headers = "List-Unsubscribe: " + unsubscribe + "\r\n";
    if (one_click) headers += "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n";
    return headers + "List-Id: <list.news.example>\r\n";
}

// The newsletter's older mail names an old way out, its newest the receiver's one-click address;
// a look-alike address that the FROM search also finds wrote last. Beside it a shop that takes
// mail, two lists whose addresses are web pages only, and a friend with no list at all.
QList<SeedMessage> lists(int receiver_port) {
    const QByteArray port = QByteArray::number(receiver_port);
    QList<SeedMessage> messages;
    const auto add = [&](const QString& address, const QByteArray& headers, int day) {
        SeedMessage m;
        m.from_name = "Lists";
        m.from_address = address.toLatin1();
        m.extra_headers = headers;
        m.internal_date = QDateTime(QDate(2024, 3, day), QTime(9, 0), Qt::UTC);
        messages.append(m);
    };
    add(WEEKLY, list_headers("<mailto:old@news.example>", false), 1);
    add(WEEKLY, list_headers("<mailto:old@news.example>", false), 2);
    add(WEEKLY, list_headers("<https://localhost:" + port + "/u?id=7>", true), 3);
    add(QStringLiteral("noweekly@news.example"),
        list_headers("<https://localhost:" + port + "/other>", false), 4);
    add(DEALS, list_headers("<mailto:stop@shop.example?subject=stop>", false), 5);
    add(QStringLiteral("digest@forum.example"),
        list_headers("<http://localhost:" + port + "/leave>", false), 6);
    add(QStringLiteral("alerts@ip.example"),
        list_headers("<https://127.0.0.1:" + port + "/leave>", true), 7);
    add(QStringLiteral("friend@example.org"), {}, 8);
    return messages;
}

// A receiver for one POST, answered 200.
std::unique_ptr<TlsTestServer> one_click_receiver(const TestCerts& certs) {
    return std::make_unique<TlsTestServer>(
        certs.localhost_cert, certs.localhost_key,
        QList<ServerStep>{ServerStep::expect_until("\r\n\r\n"),
                          ServerStep::expect_until("List-Unsubscribe=One-Click"),
                          ServerStep::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
                          ServerStep::close()},
        120s);
}

// Runs the program with a terminal for its standard input, as at a shell, and types answer once
// the question is on standard error.
CliResult run_on_terminal(const QStringList& args, const QProcessEnvironment& environment,
                          const QByteArray& answer) {
    ensure_application();
    CliResult result;
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return result;
    const QByteArray side = ::ptsname(terminal);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([side] {
        const int input = ::open(side.constData(), O_RDWR | O_NOCTTY);
        if (input >= 0) ::dup2(input, STDIN_FILENO);
    });
    process.start(program(), args);
    if (process.waitForStarted(10000) && wait_for_err(process, result.err, "[y/N] ")) {
        EXPECT_EQ(::write(terminal, answer.constData(), static_cast<size_t>(answer.size())),
                  answer.size());
    }
    result.finished = process.waitForFinished(180000);
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err += process.readAllStandardError();
    ::close(terminal);
    return result;
}

class CliUnsubscribe : public MailboxCase {
protected:
    // The seeded lists, the receiver for this case and a relay that records the IMAP commands.
    void seed_lists() {
        // A case starts with no record of an earlier one.
        QFile::remove(record_file());
        receiver_ = one_click_receiver(*certs_);
        server_->seed(lists(receiver_->port()));
        before_ = counts();
        relay_.reset();
        relay();
    }
    QString record_file() const {
        return QDir(home_.home()).filePath(QStringLiteral("Postrake/unsubscribes.json"));
    }
    QList<unsubscribe_record::Entry> recorded() const {
        return unsubscribe_record::load(record_file());
    }
    // Only reading reached the IMAP server.
    void expect_mailbox_unchanged() {
        for (const QString& command : relay().commands()) {
            for (const char* change : {" COPY", " STORE", " EXPUNGE", " MOVE", " APPEND"}) {
                EXPECT_FALSE(command.contains(QLatin1StringView(change))) << command.toStdString();
            }
        }
        EXPECT_EQ(counts(), before_);
    }

    std::unique_ptr<TlsTestServer> receiver_;
};

struct Asking {
    const char* name;
    QStringList options;
    QByteArray typed;  // the answer on a terminal; empty: no terminal
    int exit_code;
    bool posted;
};

// The one-click request goes out only after a yes, typed or given as --yes; a dry run, a no, or
// no terminal to ask on send nothing. The offer is the newest message's of that very address.
TEST_F(CliUnsubscribe, OneClickIsPostedOnlyOnceConfirmed) {
    const Asking cases[] = {
        {"dry run", {QStringLiteral("--dry-run")}, {}, 0, false},
        {"no terminal and no --yes", {}, {}, 2, false},
        {"answered no", {}, "n\n", 3, false},
        {"answered yes", {}, "y\n", 0, true},
        {"--yes", {QStringLiteral("--yes")}, {}, 0, true},
    };
    bool first = true;
    for (const Asking& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) SetUp();
        first = false;
        seed_lists();
        QStringList args = QStringList{QStringLiteral("unsubscribe"), QStringLiteral("--from"),
                                       WEEKLY, QStringLiteral("--json")} +
                           c.options;
        CliResult result = c.typed.isEmpty()
                               ? run(args)
                               : run_on_terminal(to_server(args), home_.environment(), c.typed);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err.toStdString();
        if (!c.typed.isEmpty()) {
            EXPECT_TRUE(
                result.err.contains("Unsubscribe from Lists <weekly@news.example>? "
                                    "One request goes to localhost. [y/N] "))
                << result.err.toStdString();
            result.json = QJsonDocument::fromJson(result.out).object();
        }
        const QJsonObject offer = result.json.value(u"offer").toObject();
        EXPECT_EQ(offer.value(u"kind").toString(), u"one-click");
        EXPECT_EQ(offer.value(u"host").toString(), u"localhost");
        EXPECT_EQ(result.json.value(u"list_id").toString(), u"<list.news.example>");
        if (c.posted) {
            ASSERT_TRUE(receiver_->wait_finished(60s));
            EXPECT_EQ(receiver_->error(), QString());
            ASSERT_EQ(receiver_->lines().size(), 2);
            EXPECT_TRUE(receiver_->lines()[0].startsWith("POST /u?id=7 HTTP/1.1\r\n"));
            EXPECT_TRUE(result.json.value(u"unsubscribed").toBool());
            EXPECT_EQ(result.json.value(u"status").toInt(), 200);
            const QList<unsubscribe_record::Entry> entries = recorded();
            ASSERT_EQ(entries.size(), 1);
            EXPECT_EQ(entries[0].account, server_->user());
            EXPECT_EQ(entries[0].sender, WEEKLY);
            EXPECT_EQ(entries[0].how, u"one-click");
        } else {
            EXPECT_FALSE(receiver_->accepted());
            EXPECT_FALSE(result.json.contains(u"unsubscribed"));
            EXPECT_TRUE(recorded().isEmpty());
        }
        receiver_->stop();
        expect_mailbox_unchanged();
    }
}

struct NothingTaken {
    const char* name;
    QString from;
    const char* kind;  // the offer's; empty when no message came from that address
    QString url;       // printed for a web page
};

// What Postrake does not take itself ends with nothing done, even with --yes: a web page's link
// is printed for the user's own browser and never fetched, and no way out, or no mail from the
// address, sends nothing either.
TEST_F(CliUnsubscribe, WebPagesAndMissingOffersAreShownAndNothingIsFetched) {
    seed_lists();
    const QString port = QString::number(receiver_->port());
    const NothingTaken cases[] = {
        {"http page", QStringLiteral("digest@forum.example"), "web-page",
         u"http://localhost:"_qs + port + u"/leave"_qs},
        {"one-click to an IP address", QStringLiteral("alerts@ip.example"), "web-page",
         u"https://127.0.0.1:"_qs + port + u"/leave"_qs},
        {"no list", QStringLiteral("friend@example.org"), "none", {}},
        {"no mail from the address", QStringLiteral("nobody@nowhere.example"), "", {}},
    };
    for (const NothingTaken& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList args{QStringLiteral("unsubscribe"), QStringLiteral("--from"), c.from,
                               QStringLiteral("--yes")};
        const CliResult plain = run(args);
        EXPECT_EQ(plain.exit_code, 1) << plain.err.toStdString();
        if (!c.url.isEmpty()) {
            EXPECT_TRUE(plain.out.contains(c.url.toUtf8() + '\n')) << plain.out.toStdString();
        }
        const CliResult json = run(QStringList(args) << QStringLiteral("--json"));
        EXPECT_EQ(json.exit_code, 1);
        EXPECT_EQ(json.json.value(u"found").toBool(), *c.kind != '\0');
        EXPECT_EQ(json.json.value(u"offer").toObject().value(u"kind").toString(),
                  QString::fromLatin1(c.kind));
        EXPECT_EQ(json.json.value(u"offer").toObject().value(u"url").toString(), c.url);
    }
    EXPECT_FALSE(receiver_->accepted());
    EXPECT_TRUE(recorded().isEmpty());
    receiver_->stop();
    expect_mailbox_unchanged();
}

// A mail unsubscribe goes from the account through the SMTP server named for it, signed in with
// the same app password; without one known, it is refused before anything is sent.
TEST_F(CliUnsubscribe, MailGoesThroughTheAccountsSmtpServer) {
    seed_lists();
    const QStringList args{QStringLiteral("unsubscribe"), QStringLiteral("--from"), DEALS,
                           QStringLiteral("--yes"), QStringLiteral("--json")};
    const CliResult unnamed = run(args);
    EXPECT_EQ(unnamed.exit_code, 2) << unnamed.err.toStdString();
    EXPECT_TRUE(unnamed.err.contains("--smtp-server HOST:PORT")) << unnamed.err.toStdString();

    TlsTestServer smtp(
        certs_->localhost_cert, certs_->localhost_key,
        {ServerStep::send("220 smtp.test ESMTP\r\n"), ServerStep::expect_line(),
         ServerStep::send("250-smtp.test\r\n250 AUTH PLAIN\r\n"), ServerStep::expect_line(),
         ServerStep::send("235 2.7.0 Accepted\r\n"), ServerStep::expect_line(),
         ServerStep::send("250 OK\r\n"), ServerStep::expect_line(), ServerStep::send("250 OK\r\n"),
         ServerStep::expect_line(), ServerStep::send("354 Go ahead\r\n"),
         ServerStep::expect_until("\r\n.\r\n"), ServerStep::send("250 2.0.0 queued\r\n"),
         ServerStep::expect_line(), ServerStep::send("221 bye\r\n"), ServerStep::close()},
        120s);
    const CliResult sent =
        run(QStringList(args) << QStringLiteral("--smtp-server")
                              << u"localhost:"_qs + QString::number(smtp.port()));
    EXPECT_EQ(sent.exit_code, 0) << sent.err.toStdString();
    ASSERT_TRUE(smtp.wait_finished(60s));
    EXPECT_EQ(smtp.error(), QString());
    const QList<QByteArray> lines = smtp.lines();
    ASSERT_EQ(lines.size(), 7);
    const QByteArray user = server_->user().toUtf8();
    EXPECT_EQ(lines[1],
              "AUTH PLAIN " + ('\0' + user + '\0' + server_->password().toUtf8()).toBase64());
    EXPECT_EQ(lines[2], "MAIL FROM:<" + user + ">");
    EXPECT_EQ(lines[3], "RCPT TO:<stop@shop.example>");
    EXPECT_TRUE(lines[5].contains("\r\nSubject: stop\r\n")) << lines[5].toStdString();
    EXPECT_TRUE(sent.json.value(u"unsubscribed").toBool());
    const QList<unsubscribe_record::Entry> entries = recorded();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].sender, DEALS);
    EXPECT_EQ(entries[0].how, u"mail");
    receiver_->stop();
    expect_mailbox_unchanged();
}

}  // namespace

}  // namespace cli_test
