#include "mail/tls_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "mail/mail_error.h"
#include "mail/opening.h"

namespace {

using Clock = std::chrono::steady_clock;

QString openssl_error_text() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return {};
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

bool is_ip_address(const QByteArray& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.constData(), buffer) == 1 ||
           inet_pton(AF_INET6, host.constData(), buffer) == 1;
}

enum class Wait { Ready, TimedOut, Woken };

// Waits until fd is ready for the given events, the deadline passes or wake_fd (when not -1)
// becomes readable.
Wait wait_ready(int fd, short events, Clock::time_point deadline, int wake_fd = -1) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Wait::TimedOut;
        // poll() passes over an entry whose descriptor is negative.
        pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 60'000)));
        if (n > 0) return fds[1].revents != 0 ? Wait::Woken : Wait::Ready;
        if (n < 0 && errno != EINTR) return Wait::TimedOut;
    }
}

// One connection attempt in flight.
struct Attempt {
    int fd;
    Clock::time_point deadline;  // its own share of the overall deadline
};

void set_nodelay(int fd) {
    // Pipelined commands leave in several small writes while earlier ones are still
    // unacknowledged; without this, Nagle's algorithm would hold each of them back until
    // the peer's delayed acknowledgement, adding up to a round trip per window.
    const int nodelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
}

}  // namespace

std::vector<sockaddr_storage> interleave_families(const std::vector<sockaddr_storage>& sorted) {
    std::vector<sockaddr_storage> first_family;
    std::vector<sockaddr_storage> others;
    for (const sockaddr_storage& address : sorted) {
        (address.ss_family == sorted.front().ss_family ? first_family : others).push_back(address);
    }
    std::vector<sockaddr_storage> order;
    for (std::size_t i = 0; i < std::max(first_family.size(), others.size()); ++i) {
        if (i < first_family.size()) order.push_back(first_family[i]);
        if (i < others.size()) order.push_back(others[i]);
    }
    return order;
}

int connect_first(const std::vector<sockaddr_storage>& addresses, std::chrono::milliseconds timeout,
                  QString& last_error, int wake_fd) {
    // Where one family's route silently drops packets, its address would otherwise hold the
    // whole deadline: the next address starts after a short head start of the pending ones,
    // and the first to connect wins.
    constexpr auto kHeadStart = std::chrono::milliseconds(250);
    const auto deadline = Clock::now() + timeout;
    std::vector<Attempt> pending;
    std::size_t next = 0;
    auto next_start = Clock::now();
    int winner = -1;
    const auto drop = [&](std::size_t i, int err) {
        last_error = QString::fromUtf8(std::strerror(err));
        ::close(pending[i].fd);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    };
    while (winner < 0) {
        const auto now = Clock::now();
        if (now >= deadline) {
            last_error = QString::fromUtf8(std::strerror(ETIMEDOUT));
            break;
        }
        if (next < addresses.size() && (pending.empty() || now >= next_start)) {
            const sockaddr_storage& address = addresses[next];
            // The last address gets what is left; each earlier one an even share of it.
            const auto share = (deadline - now) / static_cast<long>(addresses.size() - next);
            ++next;
            next_start = now + kHeadStart;
            const int fd =
                ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) {
                last_error = QString::fromUtf8(std::strerror(errno));
                continue;
            }
            const socklen_t length =
                address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
                winner = fd;
                break;
            }
            if (errno != EINPROGRESS) {
                last_error = QString::fromUtf8(std::strerror(errno));
                ::close(fd);
                continue;
            }
            pending.push_back({fd, now + share});
            continue;
        }
        if (pending.empty()) break;
        auto wake = deadline;
        if (next < addresses.size()) wake = std::min(wake, next_start);
        for (const Attempt& attempt : pending) wake = std::min(wake, attempt.deadline);
        std::vector<pollfd> fds;
        for (const Attempt& attempt : pending) fds.push_back({attempt.fd, POLLOUT, 0});
        // Last, after the attempts, so their places stay those of pending.
        fds.push_back({wake_fd, POLLIN, 0});
        const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        const int n =
            ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait_ms, 0)));
        if (n < 0 && errno != EINTR) {
            last_error = QString::fromUtf8(std::strerror(errno));
            break;
        }
        if (fds.back().revents != 0) {
            last_error = QStringLiteral("interrupted");
            break;
        }
        fds.pop_back();
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents != 0) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(pending[i].fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err == 0 && winner < 0) {
                    winner = pending[i].fd;
                    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
                } else if (err != 0) {
                    drop(i, err);
                }
            } else if (Clock::now() >= pending[i].deadline) {
                drop(i, ETIMEDOUT);
            }
        }
    }
    for (const Attempt& attempt : pending) ::close(attempt.fd);
    if (winner >= 0) set_nodelay(winner);
    return winner;
}

namespace {

// One name lookup. getaddrinfo() can be given neither a time-out nor an abort, so it runs on a
// thread of its own; a lookup that outlasts its deadline or an abort is left to finish there,
// and the last of the two to let go of this frees what it found.
struct Lookup {
    Lookup() : done_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Lookup() {
        if (found) ::freeaddrinfo(found);
        if (done_fd >= 0) ::close(done_fd);
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    std::mutex mutex;
    bool done = false;
    int rc = 0;
    addrinfo* found = nullptr;
    const int done_fd;  // readable once done
};

// The addresses of the server, as the resolver sorted them; the lookup counts in the deadline.
std::vector<sockaddr_storage> resolve(const ServerSettings& settings, Clock::time_point deadline,
                                      const Opening* opening) {
    const QByteArray host = settings.host.toUtf8();
    const QByteArray port = QByteArray::number(settings.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // A family the machine has no address of (IPv6 on many home networks) is not tried at all;
    // an address written out is taken as given, and reading it asks no one.
    const bool numeric = is_ip_address(host);
    hints.ai_flags = numeric ? AI_NUMERICHOST : AI_ADDRCONFIG;
    auto lookup = std::make_shared<Lookup>();
    const auto look_up = [lookup, host, port, hints] {
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(host.constData(), port.constData(), &hints, &found);
        std::lock_guard lock(lookup->mutex);
        lookup->rc = rc;
        lookup->found = found;
        lookup->done = true;
        if (lookup->done_fd >= 0) ::eventfd_write(lookup->done_fd, 1);
    };
    if (numeric || lookup->done_fd < 0) {
        look_up();
    } else {
        std::thread(look_up).detach();
        wait_ready(lookup->done_fd, POLLIN, deadline, opening ? opening->wake_fd() : -1);
        if (opening) opening->check();
    }
    std::lock_guard lock(lookup->mutex);
    if (!lookup->done) {
        throw MailError(QStringLiteral("Cannot find the server %1: the name lookup did not end "
                                       "in time.")
                            .arg(settings.host));
    }
    if (lookup->rc != 0) {
        throw MailError(QStringLiteral("Cannot find the server %1: %2")
                            .arg(settings.host, QString::fromUtf8(gai_strerror(lookup->rc))));
    }
    std::vector<sockaddr_storage> sorted;
    for (addrinfo* ai = lookup->found; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
        sockaddr_storage address{};
        std::memcpy(&address, ai->ai_addr, std::min<std::size_t>(ai->ai_addrlen, sizeof address));
        sorted.push_back(address);
    }
    return sorted;
}

int connect_tcp(const ServerSettings& settings, Clock::time_point deadline,
                const Opening* opening) {
    const std::vector<sockaddr_storage> sorted = resolve(settings, deadline, opening);
    QString last_error = QStringLiteral("no address");
    const int fd =
        sorted.empty()
            ? -1
            : connect_first(
                  interleave_families(sorted),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                  last_error, opening ? opening->wake_fd() : -1);
    if (fd < 0) {
        if (opening) opening->check();
        throw MailError(QStringLiteral("Cannot connect to %1:%2: %3")
                            .arg(settings.host)
                            .arg(settings.port)
                            .arg(last_error));
    }
    return fd;
}

class TlsTransport final : public Transport {
public:
    TlsTransport(int fd, SSL_CTX* ctx, SSL* ssl, std::chrono::milliseconds read_timeout)
        : fd_(fd), ctx_(ctx), ssl_(ssl), read_timeout_(read_timeout) {}
    ~TlsTransport() override {
        close();
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
    }

    void write(const QByteArray& bytes) override {
        const auto deadline = Clock::now() + read_timeout_;
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            check_open();
            size_t written = 0;
            const int rc = SSL_write_ex(ssl_, bytes.constData() + sent,
                                        static_cast<size_t>(bytes.size() - sent), &written);
            if (rc == 1) {
                sent += static_cast<qsizetype>(written);
                continue;
            }
            wait_or_fail(rc, deadline, deadline, QStringLiteral("sending to the server"));
        }
    }

    QByteArray read_some(std::size_t max_bytes, std::chrono::milliseconds wait_at_most) override {
        const auto now = Clock::now();
        const auto deadline = now + read_timeout_;
        const auto give_back = now + wait_at_most;
        QByteArray bytes(static_cast<qsizetype>(max_bytes), Qt::Uninitialized);
        for (;;) {
            check_open();
            size_t got = 0;
            const int rc = SSL_read_ex(ssl_, bytes.data(), max_bytes, &got);
            if (rc == 1) {
                bytes.truncate(static_cast<qsizetype>(got));
                return bytes;
            }
            if (!wait_or_fail(rc, deadline, give_back, QStringLiteral("waiting for the server"))) {
                return {};
            }
        }
    }

    void close() noexcept override {
        std::lock_guard lock(fd_mutex_);
        if (fd_ < 0) return;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        fd_ = -1;
    }

    void abort() noexcept override {
        std::lock_guard lock(fd_mutex_);
        aborted_ = true;
        // Only shut down: the reader may sit in poll() on this descriptor, and a closed one
        // could be handed to another file meanwhile. Shutdown wakes it with end of stream.
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }

private:
    void check_open() const {
        if (aborted_) throw MailError(QStringLiteral("The connection was interrupted."));
        if (fd_ < 0) throw MailError(QStringLiteral("The connection to the server is closed."));
    }

    // After a call that could not go on: waits for the socket and gives true, or false once
    // give_back passes first; anything else throws.
    bool wait_or_fail(int rc, Clock::time_point deadline, Clock::time_point give_back,
                      const QString& doing) {
        const int err = SSL_get_error(ssl_, rc);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            const bool caller_first = give_back < deadline;
            if (wait_ready(fd_, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT,
                           caller_first ? give_back : deadline) != Wait::Ready) {
                if (caller_first) return false;
                throw MailError(
                    QStringLiteral("The server did not answer in time (%1).").arg(doing));
            }
            return true;
        }
        if (aborted_) {
            ERR_clear_error();
            throw MailError(QStringLiteral("The connection was interrupted."));
        }
        if (err == SSL_ERROR_ZERO_RETURN || (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) ||
            (err == SSL_ERROR_SSL &&
             ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
            ERR_clear_error();
            throw MailError(QStringLiteral("The server closed the connection."));
        }
        QString detail = openssl_error_text();
        if (detail.isEmpty()) detail = QString::fromUtf8(std::strerror(errno));
        throw MailError(QStringLiteral("Connection error while %1: %2").arg(doing, detail));
    }

    // Written only by the owning thread (under the mutex); abort() reads it from another.
    int fd_;
    SSL_CTX* ctx_;
    SSL* ssl_;
    std::chrono::milliseconds read_timeout_;
    std::mutex fd_mutex_;
    std::atomic<bool> aborted_{false};
};

}  // namespace

std::unique_ptr<Transport> open_tls_transport(const ServerSettings& settings,
                                              const Opening* opening) {
    const int wake_fd = opening ? opening->wake_fd() : -1;
    if (opening) opening->check();
    // A peer that closes mid-write must give an error, not kill the process.
    static std::once_flag ignore_sigpipe;
    std::call_once(ignore_sigpipe, [] { std::signal(SIGPIPE, SIG_IGN); });

    const auto deadline = Clock::now() + settings.connect_timeout;
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) throw MailError(QStringLiteral("TLS is not available: %1").arg(openssl_error_text()));
    // A set-up step that fails would leave a weaker check than intended: stop before connecting.
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_default_verify_paths(ctx) != 1) {
        const QString detail = openssl_error_text();
        SSL_CTX_free(ctx);
        throw MailError(QStringLiteral("TLS could not be set up: %1").arg(detail));
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // A renegotiation mid-session is an old attack surface and no IMAP server needs it.
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
    if (!settings.ca_file.isEmpty() &&
        SSL_CTX_load_verify_locations(ctx, settings.ca_file.toLocal8Bit().constData(), nullptr) !=
            1) {
        const QString detail = openssl_error_text();
        SSL_CTX_free(ctx);
        throw MailError(
            QStringLiteral("Cannot read the CA file %1: %2").arg(settings.ca_file, detail));
    }

    int fd;
    try {
        fd = connect_tcp(settings, deadline, opening);
    } catch (...) {
        SSL_CTX_free(ctx);
        throw;
    }
    SSL* ssl = SSL_new(ctx);
    if (!ssl) {
        const QString detail = openssl_error_text();
        ::close(fd);
        SSL_CTX_free(ctx);
        throw MailError(QStringLiteral("TLS could not be set up: %1").arg(detail));
    }
    auto transport = std::make_unique<TlsTransport>(fd, ctx, ssl, settings.read_timeout);

    // The peer's name or address must be checked; a failure here would let any certificate of
    // a trusted chain through, so it ends the connection before the handshake.
    const QByteArray host = settings.host.toUtf8();
    bool set_up = SSL_set_fd(ssl, fd) == 1;
    if (is_ip_address(host)) {
        set_up =
            set_up && X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.constData()) == 1;
    } else {
        set_up = set_up && SSL_set_tlsext_host_name(ssl, host.constData()) == 1 &&
                 SSL_set1_host(ssl, host.constData()) == 1;
    }
    if (!set_up) {
        QString detail = openssl_error_text();
        if (detail.isEmpty()) detail = QStringLiteral("the name to check was not accepted");
        throw MailError(
            QStringLiteral("TLS could not be set up for %1: %2").arg(settings.host, detail));
    }

    for (;;) {
        const int rc = SSL_connect(ssl);
        if (rc == 1) break;
        const int err = SSL_get_error(ssl, rc);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            const Wait wait =
                wait_ready(fd, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, wake_fd);
            if (wait == Wait::Woken) opening->check();
            if (wait == Wait::TimedOut) {
                throw MailError(
                    QStringLiteral("The TLS handshake with %1 timed out.").arg(settings.host));
            }
            continue;
        }
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) {
            ERR_clear_error();
            throw MailError(
                QStringLiteral("The certificate of %1 is not trusted: %2")
                    .arg(settings.host, QString::fromUtf8(X509_verify_cert_error_string(verify))));
        }
        QString detail = openssl_error_text();
        if (detail.isEmpty()) detail = QStringLiteral("the connection was closed");
        throw MailError(
            QStringLiteral("The TLS handshake with %1 failed: %2").arg(settings.host, detail));
    }
    // Belt and braces: never talk to a peer whose chain or name did not verify.
    if (SSL_get_verify_result(ssl) != X509_V_OK || !SSL_get0_peer_certificate(ssl)) {
        throw MailError(
            QStringLiteral("The certificate of %1 could not be verified.").arg(settings.host));
    }
    return transport;
}
