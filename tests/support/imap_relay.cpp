#include "support/imap_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QScopeGuard>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace {

enum class Io { Data, Idle, Closed };

Io outcome(SSL* ssl, int result) {
    // SSL_get_error() looks at this thread's OpenSSL error queue, so the queue is cleared after
    // asking, and a stale entry cannot turn a later harmless result into Closed.
    const int error = SSL_get_error(ssl, result);
    ERR_clear_error();
    return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? Io::Idle : Io::Closed;
}

Io read_some(SSL* ssl, QByteArray& into) {
    char buffer[16384];
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return outcome(ssl, n);
    into.append(buffer, n);
    return Io::Data;
}

Io write_some(SSL* ssl, QByteArray& from) {
    // Nothing to send counts as Idle, so an empty buffer does not keep the relay loop busy.
    if (from.isEmpty()) return Io::Idle;
    const int n = SSL_write(ssl, from.constData(), static_cast<int>(from.size()));
    if (n <= 0) return outcome(ssl, n);
    // A write may take part of the buffer: if 40 of 100 bytes go out, the other 60 stay at the
    // front for the next round.
    from.remove(0, n);
    return Io::Data;
}

// The handshakes run on blocking sockets; these limits keep a silent peer from hanging a test.
void limit_waits(int fd) {
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Called once both handshakes are done: one thread serves both directions, so a blocking read on
// one socket would stall the other.
void make_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Port 0 lets the system choose a free port, which the constructor then reads back with
// getsockname().
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) ::close(fd);
    return -1;
}

// The size of the literal that a command line announces at its end ({N} or {N+}), or 0.
qint64 literal_size(const QByteArray& line) {
    if (!line.endsWith("}\r\n")) return 0;
    const qsizetype open = line.lastIndexOf('{');
    if (open < 0) return 0;
    // The 4 stands for the opening brace and the closing "}\r\n": in "{310}\r\n" the brace is at 0
    // and the size is 7, which leaves 3 digits.
    QByteArray digits = line.mid(open + 1, line.size() - open - 4);
    if (digits.endsWith('+')) digits.chop(1);
    bool ok = false;
    const qint64 size = digits.toLongLong(&ok);
    return ok ? size : 0;
}

SSL_CTX* make_context(const SSL_METHOD* method) {
    SSL_CTX* context = SSL_CTX_new(method);
    if (context == nullptr) throw std::runtime_error("ImapRelay: SSL_CTX_new failed");
    // Either side may drop its socket without close_notify; the relay then just ends.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Partial writes let write_some() drop what went out. The moving buffer mode is needed because
    // relay() appends to a QByteArray between retries, which may reallocate it, and OpenSSL would
    // otherwise reject the retry.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return context;
}

}  // namespace

ImapRelay::ImapRelay(const ServerSettings& target, const TestCerts& certs)
    : target_(target), ca_cert_(certs.ca_cert) {
    server_ctx_ = make_context(TLS_server_method());
    client_ctx_ = make_context(TLS_client_method());
    if (SSL_CTX_use_certificate_chain_file(server_ctx_,
                                           certs.localhost_cert.toLocal8Bit().constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(server_ctx_, certs.localhost_key.toLocal8Bit().constData(),
                                    SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_load_verify_locations(client_ctx_, target.ca_file.toLocal8Bit().constData(),
                                      nullptr) != 1) {
        throw std::runtime_error("ImapRelay: cannot load the certificates");
    }
    SSL_CTX_set_verify(client_ctx_, SSL_VERIFY_PEER, nullptr);

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
        throw std::runtime_error("ImapRelay: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because accept_loop() uses the listening socket and the pipe at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

ImapRelay::~ImapRelay() {
    stopping_ = true;
    const char byte = 0;
    // The pipe stays readable from now on, so every wait of the relay's threads ends at once.
    [[maybe_unused]] const ssize_t written = ::write(wake_pipe_[1], &byte, 1);
    // The acceptor is joined first, so connections_ can no longer grow while the loop below walks
    // it without the lock.
    acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    ::close(listen_fd_);
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
    SSL_CTX_free(server_ctx_);
    SSL_CTX_free(client_ctx_);
}

ServerSettings ImapRelay::settings() const {
    ServerSettings settings;
    settings.host = QStringLiteral("localhost");
    settings.port = port_;
    // The program sees the relay's own certificate, so it gets the CA from the test certificates;
    // target_.ca_file serves the connection to the target.
    settings.ca_file = ca_cert_;
    settings.connect_timeout = std::chrono::seconds(5);
    // Longer than any hold of a test, which may wait out the trash count's 8 seconds.
    settings.read_timeout = std::chrono::seconds(60);
    return settings;
}

void ImapRelay::arm(QByteArray needle, int occurrence, Gate gate) {
    std::lock_guard lock(mutex_);
    cut_tag_.clear();
    needle_ = std::move(needle);
    // admit() counts this down on matching lines: with 2, the first match passes and the second
    // triggers the gate. Zero means that no gate is armed.
    remaining_ = occurrence;
    gate_ = gate;
    reached_ = false;
}

void ImapRelay::arm_hold_after(QByteArray needle, int answers) {
    std::lock_guard lock(mutex_);
    hold_needle_ = std::move(needle);
    answers_left_ = answers;
    counting_ = false;
    reached_ = false;
}

qsizetype ImapRelay::passable(const QByteArray& fresh) {
    std::lock_guard lock(mutex_);
    // While answers are paced, everything fresh goes to kept_back_, so that take_released() alone
    // decides when it leaves.
    if (trickle_gap_.count() > 0) return 0;
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        // Our client's tags are "A" and digits; a tagged line is an answer's completion.
        if (counting_ && line_start_ && fresh[i] == 'A' && i + 1 < fresh.size() &&
            std::isdigit(static_cast<unsigned char>(fresh[i + 1]))) {
            const qsizetype end = fresh.indexOf('\n', i);
            // With answers_left_ at 2, the first completion passes and the second starts the hold
            // just after its newline. Untagged lines in front of a completion pass with it.
            if (end >= 0 && --answers_left_ == 0) {
                counting_ = false;
                holding_ = true;
                line_start_ = true;
                return end + 1;
            }
        }
        // Kept across calls, since a read can end in the middle of a line.
        line_start_ = fresh[i] == '\n';
    }
    return fresh.size();
}

QByteArray ImapRelay::take_released() {
    std::lock_guard lock(mutex_);
    if (holding_) return {};
    if (trickle_gap_.count() == 0) return std::exchange(kept_back_, {});
    const auto now = std::chrono::steady_clock::now();
    if (kept_back_.isEmpty() || now < next_trickle_) return {};
    // Up to the end of the next tagged line (our client's tags are "A" and digits).
    qsizetype at = 0;
    for (;;) {
        const qsizetype end = kept_back_.indexOf('\n', at);
        // No completed tagged line yet, so the untagged part waits and next_trickle_ stays as it
        // was.
        if (end < 0) return {};
        const bool tagged = kept_back_[at] == 'A';
        at = end + 1;
        if (tagged) break;
    }
    next_trickle_ = now + trickle_gap_;
    // From "* 1 FETCH ...", "A7 OK ..." and "* 2 FETCH ..." this takes the first two lines and
    // leaves the third for the next turn.
    QByteArray out = kept_back_.left(at);
    kept_back_.remove(0, at);
    return out;
}

void ImapRelay::release_slowly(std::chrono::milliseconds gap) {
    std::lock_guard lock(mutex_);
    holding_ = false;
    trickle_gap_ = gap;
    // The first kept answer may go at once; the gap applies from the second on.
    next_trickle_ = std::chrono::steady_clock::now();
}

bool ImapRelay::reached() const {
    std::lock_guard lock(mutex_);
    return reached_;
}

void ImapRelay::release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
}

QStringList ImapRelay::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

bool ImapRelay::cuts_at(const QByteArray& from_server) const {
    std::lock_guard lock(mutex_);
    // The tag must start a line, so the same text inside an answer does not cut the connection.
    return !cut_tag_.isEmpty() &&
           (from_server.startsWith(cut_tag_) || from_server.contains("\r\n" + cut_tag_));
}

bool ImapRelay::holding() const {
    std::lock_guard lock(mutex_);
    return holding_;
}

std::optional<QByteArray> ImapRelay::admit(const QByteArray& line, bool continuation) {
    std::lock_guard lock(mutex_);
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (!continuation) {
        QByteArray name = words.value(0) + ' ' + words.value(1);
        if (words.value(1) == "UID") name += ' ' + words.value(2);
        commands_.append(QString::fromLatin1(name));
    }
    // reached_ is set as soon as the command is seen, while the hold begins later, when passable()
    // has counted the answers. Clearing the needle makes this happen once per arming.
    if (!continuation && !hold_needle_.isEmpty() && line.contains(hold_needle_)) {
        hold_needle_.clear();
        counting_ = true;
        reached_ = true;
    }
    // The order of the tests matters: the count drops only on a matching line, and a spent gate
    // stays at 0 instead of going negative.
    if (remaining_ == 0 || !line.contains(needle_) || --remaining_ > 0) return line;
    reached_ = true;
    switch (gate_) {
    case Gate::CutBefore:
        return std::nullopt;
    case Gate::Refuse:
        return words.value(0) + " UID COPY 1 postrake-no-such-folder\r\n";
    case Gate::HoldReplies:
        holding_ = true;
        return line;
    case Gate::CutAfterAnswer:
        // The trailing space keeps the tag "A7" from matching an answer to "A70".
        cut_tag_ = words.value(0) + ' ';
        return line;
    }
    return line;
}

void ImapRelay::accept_loop() {
    while (!stopping_) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] { relay(fd); });
    }
}

void ImapRelay::relay(int client_fd) {
    SSL* client = SSL_new(server_ctx_);
    SSL* server = nullptr;
    int server_fd = -1;
    // Freed without close_notify, so a cut looks to the program like a dropped connection.
    const auto close_both = qScopeGuard([&] {
        SSL_free(client);
        SSL_free(server);
        ::close(client_fd);
        if (server_fd >= 0) ::close(server_fd);
    });
    limit_waits(client_fd);
    SSL_set_fd(client, client_fd);
    if (SSL_accept(client) != 1) return;
    server_fd = connect_to(target_.port);
    if (server_fd < 0) return;
    limit_waits(server_fd);
    server = SSL_new(client_ctx_);
    SSL_set_fd(server, server_fd);
    const QByteArray host = target_.host.toUtf8();
    SSL_set_tlsext_host_name(server, host.constData());
    SSL_set1_host(server, host.constData());
    if (SSL_connect(server) != 1) return;
    make_nonblocking(client_fd);
    make_nonblocking(server_fd);

    QByteArray from_client;
    QByteArray to_server;
    QByteArray to_client;
    qint64 literal_left = 0;
    bool continuation = false;
    bool server_open = true;
    // After the server closes, the loop goes on until the answers already in to_client are
    // delivered.
    while (!stopping_ && (server_open || !to_client.isEmpty())) {
        bool busy = false;
        const Io asked = read_some(client, from_client);
        if (asked == Io::Closed) return;
        busy |= asked == Io::Data;
        for (;;) {
            if (literal_left > 0) {
                // Literal bytes pass by count and are never read as commands. If 5 are announced
                // and 3 have arrived, those go on and the loop waits for the other 2.
                const qint64 part = std::min<qint64>(literal_left, from_client.size());
                to_server += from_client.left(part);
                from_client.remove(0, part);
                literal_left -= part;
                if (literal_left > 0) break;
            }
            const qsizetype end = from_client.indexOf("\r\n");
            if (end < 0) break;
            const QByteArray line = from_client.left(end + 2);
            from_client.remove(0, end + 2);
            const std::optional<QByteArray> passed = admit(line, continuation);
            if (!passed) return;
            to_server += *passed;
            literal_left = literal_size(line);
            // After a literal, the rest of the same command follows on its own line.
            continuation = literal_left > 0;
        }
        const bool held = holding();
        // Released bytes are appended before anything fresh is read, which keeps the server's
        // order.
        to_client += take_released();
        // During a hold the server is not read at all, while the client's commands still go on to
        // it.
        if (server_open && !held) {
            QByteArray fresh;
            const Io answered = read_some(server, fresh);
            server_open = answered != Io::Closed;
            busy |= answered == Io::Data;
            const qsizetype pass = passable(fresh);
            if (pass < fresh.size()) {
                std::lock_guard lock(mutex_);
                kept_back_ += fresh.mid(pass);
            }
            to_client += fresh.left(pass);
            // Returning here drops whatever is still in to_client, so the answer with that tag is
            // not written to the program.
            if (answered == Io::Data && cuts_at(to_client)) {
                std::lock_guard lock(mutex_);
                cut_tag_.clear();
                return;
            }
        }
        for (auto [ssl, bytes] : {std::pair{server, &to_server}, std::pair{client, &to_client}}) {
            const Io written = write_some(ssl, *bytes);
            // A failed write to the server is not the end, because its last answers may still have
            // to reach the client.
            if (written == Io::Closed && ssl == client) return;
            busy |= written == Io::Data;
        }
        // Goes round again until nothing moves, since OpenSSL may hold decrypted bytes that poll()
        // cannot see.
        if (busy) continue;
        // POLLOUT is asked for only with bytes waiting, and POLLIN on the server is left out
        // during a hold; otherwise poll() would return at once and the loop would spin.
        const short towards_client = to_client.isEmpty() ? 0 : POLLOUT;
        const short towards_server = (held || !server_open ? 0 : POLLIN) |
                                     (to_server.isEmpty() || !server_open ? 0 : POLLOUT);
        pollfd fds[3] = {{client_fd, static_cast<short>(POLLIN | towards_client), 0},
                         {server_fd, towards_server, 0},
                         {wake_pipe_[0], POLLIN, 0}};
        // The short limit lets a release() or a new hold take effect without a wake-up.
        ::poll(fds, 3, 20);
    }
}
