#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <future>
#include <optional>

#include "mail/imap_service.h"
#include "mail/tls_transport.h"
#include "support/test_certs.h"
#include "support/tls_test_server.h"
#include "with_test_certs.h"

namespace {

namespace svc = imap_service;
using namespace std::chrono_literals;

class Interrupt : public WithTestCerts {
protected:
    // A server that greets, takes one command line, then never answers it.
    static TlsTestServer silent_server() {
        return TlsTestServer(certs_->localhost_cert, certs_->localhost_key,
                             {ServerStep::send("* OK ready\r\n"), ServerStep::expect_line(),
                              ServerStep::go_silent()});
    }

    static ServerSettings settings_for(const TlsTestServer& server) {
        ServerSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = server.port();
        settings.ca_file = certs_->ca_cert;
        // Long enough that only the behaviour under test can end the wait.
        settings.connect_timeout = 120s;
        settings.read_timeout = 120s;
        return settings;
    }

    static bool wait_for_lines(const TlsTestServer& server, qsizetype n) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (server.lines().size() < n) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

};

TEST_F(Interrupt, AbortFromAnotherThreadEndsAReadTheServerNeverAnswers) {
    TlsTestServer server = silent_server();
    ImapClient session(open_tls_transport(settings_for(server)));
    session.read_greeting();
    auto outcome = std::async(std::launch::async, [&session]() -> QString {
        try {
            session.command(ImapCommand("NOOP"));
        } catch (const MailError& error) {
            return error.text();
        }
        return QStringLiteral("answered");
    });
    ASSERT_TRUE(wait_for_lines(server, 1)) << server.error().toStdString();

    session.abort();
    // Well short of the 120 s read time-out, which would end the read otherwise.
    ASSERT_EQ(outcome.wait_for(30s), std::future_status::ready) << "the read was not interrupted";
    EXPECT_EQ(outcome.get(), QStringLiteral("The connection was interrupted."));
    EXPECT_TRUE(session.closed());
    EXPECT_THROW(session.command(ImapCommand("NOOP")), MailError);
    server.stop();
    EXPECT_EQ(server.lines(), QList<QByteArray>{"A1 NOOP"}) << "nothing follows the abort";
}

// The read time-out restarts with every byte; the command's own deadline must still hold
// while a read waits, not only between reads.
TEST_F(Interrupt, CommandDeadlineHoldsWhileAReadWaits) {
    TlsTestServer server(certs_->localhost_cert, certs_->localhost_key,
                         {ServerStep::send("* OK ready\r\n"), ServerStep::expect_line(),
                          ServerStep::send("* 1 EXI"), ServerStep::go_silent()});
    ReaderLimits limits;
    limits.command_deadline = 1s;
    ImapClient session(open_tls_transport(settings_for(server)), limits);
    session.read_greeting();
    QString error;
    try {
        session.command(ImapCommand("NOOP"));
    } catch (const MailError& e) {
        error = e.text();
    }
    server.stop();
    EXPECT_EQ(error, QStringLiteral("The server did not finish its answer within 1 seconds."));
}

// A listening socket whose accept queue is full drops every further SYN, like a route that
// silently loses packets.
struct BlackHole {
    BlackHole() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener, 0);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
    }
    ~BlackHole() {
        ::close(filler);
        ::close(listener);
    }
    int listener;
    int filler;
    int port = 0;
};

sockaddr_storage loopback(int port) {
    sockaddr_storage storage{};
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<uint16_t>(port));
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return storage;
}

// Whether a connection to port on 127.0.0.1 waits for the peer's answer to its SYN.
bool syn_sent_to(int port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return false;
    const QByteArray peer =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[2] == peer && fields[3] == "02") return true;
    }
    return false;
}

// Whether a connection waits in the accept queue of listener.
bool waiting_to_be_accepted(int listener) {
    pollfd pfd{listener, POLLIN, 0};
    return ::poll(&pfd, 1, 0) == 1;
}

bool wait_until(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A session being opened ends as soon as it is aborted, at whatever step it waits for a server
// that never answers: the time-outs are far longer than any test waits.
TEST_F(Interrupt, AnOpeningEndsAtAnAbortWhateverStepItWaitsAt) {
    const auto greeting = ServerStep::send("* OK ready\r\n");
    // What answers the connection: nothing at all, the system alone, or a scripted TLS server.
    enum class Peer { DropsSyn, NeverAccepts, Scripted };
    struct Case {
        const char* name;
        Peer peer;
        QList<ServerStep> script;  // what the scripted server plays
        // When the opening waits at its step.
        std::function<bool(const TlsTestServer*, int port, int listener)> waiting;
    } cases[] = {
        {"tcp_connection",
         Peer::DropsSyn,
         {},
         [](const TlsTestServer*, int port, int) { return syn_sent_to(port); }},
        {"tls_handshake",
         Peer::NeverAccepts,
         {},
         [](const TlsTestServer*, int, int listener) { return waiting_to_be_accepted(listener); }},
        {"greeting",
         Peer::Scripted,
         {ServerStep::go_silent()},
         [](const TlsTestServer* server, int, int) { return server->handshake_done(); }},
        {"login",
         Peer::Scripted,
         {greeting, ServerStep::expect_line(), ServerStep::go_silent()},
         [](const TlsTestServer* server, int, int) { return server->lines().size() == 1; }},
        {"folder_list",
         Peer::Scripted,
         {greeting, ServerStep::expect_line(), ServerStep::send("A1 OK in\r\n"),
          ServerStep::expect_line(), ServerStep::go_silent()},
         [](const TlsTestServer* server, int, int) { return server->lines().size() == 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<BlackHole> hole;
        int listener = -1;
        int port = 0;
        std::optional<TlsTestServer> server;
        if (c.peer == Peer::DropsSyn) {
            hole.emplace();
            port = hole->port;
        } else if (c.peer == Peer::NeverAccepts) {
            // Listens but never accepts: the system completes the connection, nobody answers.
            listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
            ::listen(listener, 4);
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
            port = ntohs(address.sin_port);
        } else {
            server.emplace(certs_->localhost_cert, certs_->localhost_key, c.script);
            port = server->port();
        }
        ServerSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = port;
        settings.ca_file = certs_->ca_cert;
        settings.connect_timeout = 120s;
        settings.read_timeout = 120s;
        svc::set_server_settings(settings);

        Opening opening;
        auto outcome = std::async(std::launch::async, [&opening]() -> QString {
            try {
                const std::shared_ptr<svc::Session> session =
                    svc::connect(QStringLiteral("me@example.com"), QStringLiteral("pw"), opening);
                svc::read_folder_roles(*session, svc::default_roles());
            } catch (const MailError& error) {
                return error.text();
            }
            return QStringLiteral("opened");
        });
        EXPECT_TRUE(
            wait_until([&] { return c.waiting(server ? &*server : nullptr, port, listener); }));
        opening.abort();
        ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready)
            << "the opening went on waiting";
        EXPECT_EQ(outcome.get(), QStringLiteral("The connection was interrupted."));
        if (server) {
            EXPECT_TRUE(server->wait_finished(10s)) << "the connection was left open";
        }
        if (listener >= 0) ::close(listener);
    }
}

TEST_F(Interrupt, AnAddressThatNeverAnswersDoesNotHoldTheConnection) {
    BlackHole hole;
    TlsTestServer server = silent_server();
    // Waiting out the first address's share of the time-out (60 s of 120 s) before trying the
    // second would miss the 30 s; trying the second soon after the first makes it at once.
    QString error;
    auto connecting = std::async(std::launch::async, [&] {
        return connect_first({loopback(hole.port), loopback(server.port())}, 120s, error);
    });
    ASSERT_EQ(connecting.wait_for(30s), std::future_status::ready)
        << "the second address waited for the first";
    const int fd = connecting.get();
    ASSERT_GE(fd, 0) << error.toStdString();
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length);
    EXPECT_EQ(ntohs(peer.sin_port), server.port());
    ::close(fd);
    server.stop();
}

}  // namespace
