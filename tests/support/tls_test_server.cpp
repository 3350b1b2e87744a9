/*
 * Runs a TLS server on the loopback address that plays a list of steps against one client. The
 * constructor loads the certificate, opens the listener and starts a thread, where run() accepts,
 * does the handshake, plays the steps and records what still arrives. The sockets are non-blocking
 * and their waits go through wait_for(), which also watches a pipe so that stop() can end them.
 * Results for the test thread are shared under mutex_, and the end of run() wakes wait_finished().
 * The thread must be joined before the descriptors and the SSL context are released, which the
 * destructor sees to.
 */
#include "support/tls_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// Stopped also stands for a poll() failure other than EINTR.
enum class Wait { Ready, Stopped, TimedOut };

// Waits for fd to become ready, for stop() (the wake pipe) or for the deadline.
Wait wait_for(int fd, short events, int wake_fd, const Deadline& deadline) {
    for (;;) {
        int timeout_ms = -1;
        // The time left is worked out anew on each round, so interrupted polls do not stretch the
        // deadline. The cast drops fractions, so less than 1 ms left counts as timed out.
        if (deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                return Wait::TimedOut;
            }
            timeout_ms = static_cast<int>(left.count());
        }
        pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
        const int n = ::poll(fds, 2, timeout_ms);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The pipe is looked at first, so a stop wins even when fd is ready too.
        if (n < 0 || fds[1].revents != 0) {
            return Wait::Stopped;
        }
        // Hang-ups and errors on fd count as ready as well; the socket or SSL call that follows
        // then reports them.
        if (fds[0].revents != 0) {
            return Wait::Ready;
        }
    }
}

// OpenSSL's reason for the last failure; a failed socket call leaves none, only errno.
QString openssl_reason() {
    // Saved first, since the OpenSSL calls below may change errno.
    const int socket_error = errno;
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return QString::fromLocal8Bit(std::strerror(socket_error));
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromUtf8(text);
}

int make_listener(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("TlsTestServer: socket() failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose, and getsockname() reads the choice back. Listening starts
    // before the constructor returns, so a client may connect before the thread gets to accept.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("TlsTestServer: cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// The connection being played, on the server thread only.
class Connection {
public:
    // Takes over fd and ssl, which cut() releases. ssl may be null, when SSL_new() failed.
    Connection(int fd, SSL* ssl, int wake_fd) : fd_(fd), ssl_(ssl), wake_fd_(wake_fd) {}
    ~Connection() { cut(); }

    // Each call is retried across WANT_READ / WANT_WRITE; returns the final SSL_get_error
    // code, or SSL_ERROR_NONE on success. stopped/timed_out tell why a wait gave up.
    template <typename Op>
    int drive(Op op, const Deadline& deadline, int& result) {
        for (;;) {
            result = op();
            if (result > 0) {
                return SSL_ERROR_NONE;
            }
            // The direction to wait for comes from the SSL error, not from the operation, because
            // a TLS read can need to write and a write can need to read.
            const int error = SSL_get_error(ssl_, result);
            short events = 0;
            if (error == SSL_ERROR_WANT_READ) {
                events = POLLIN;
            } else if (error == SSL_ERROR_WANT_WRITE) {
                events = POLLOUT;
            } else {
                return error;
            }
            const Wait wait = wait_for(fd_, events, wake_fd_, deadline);
            if (wait != Wait::Ready) {
                // The WANT code goes back as a failure, and last_wait tells the caller that the
                // wait gave up rather than that TLS failed.
                last_wait = wait;
                return error;
            }
        }
    }

    void shutdown() {
        if (ssl_) {
            SSL_shutdown(ssl_);
        }
        cut();
    }

    // May run twice, since the destructor calls it again after an explicit close, so each handle
    // is marked as released. SSL_set_fd() leaves the socket with its caller, so SSL_free() does
    // not close it. A null ssl_ then tells run() that the connection is gone.
    void cut() {
        if (ssl_) {
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    SSL* ssl() const { return ssl_; }
    std::optional<Wait> last_wait;

private:
    int fd_;
    SSL* ssl_;
    int wake_fd_;
};

}  // namespace

TlsTestServer::TlsTestServer(const QString& cert_file, const QString& key_file,
                             QList<ServerStep> script, std::chrono::milliseconds step_timeout)
    : script_(std::move(script)), step_timeout_(step_timeout) {
    ssl_ctx_ = SSL_CTX_new(TLS_server_method());
    if (ssl_ctx_) {
        // A client that drops the socket without close_notify then reads as end of stream,
        // like one that closes politely; both end the recording the same way.
        SSL_CTX_set_options(ssl_ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    }
    if (!ssl_ctx_ || SSL_CTX_set_min_proto_version(ssl_ctx_, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate_chain_file(ssl_ctx_, cert_file.toLocal8Bit().constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ssl_ctx_, key_file.toLocal8Bit().constData(),
                                    SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ssl_ctx_) != 1) {
        // Taken before SSL_CTX_free() can disturb the error state. The destructor does not run
        // when the constructor throws, so each failure path here releases what was made so far.
        const QString reason = openssl_reason();
        SSL_CTX_free(ssl_ctx_);
        throw std::runtime_error("TlsTestServer: cannot load certificate: " + reason.toStdString());
    }
    if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
        SSL_CTX_free(ssl_ctx_);
        throw std::runtime_error("TlsTestServer: pipe2() failed");
    }
    try {
        listen_fd_ = make_listener(port_);
    } catch (...) {
        ::close(wake_pipe_[0]);
        ::close(wake_pipe_[1]);
        SSL_CTX_free(ssl_ctx_);
        throw;
    }
    // Started last, because run() uses the script, the pipe, the listener and the context at once.
    thread_ = std::thread([this] { run(); });
}

TlsTestServer::~TlsTestServer() {
    stop();
    ::close(listen_fd_);
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
    SSL_CTX_free(ssl_ctx_);
}

void TlsTestServer::stop() {
    // A second call returns here, so the destructor can call stop() after a test already has.
    if (!thread_.joinable()) {
        return;
    }
    const char byte = 0;
    // The pipe stays readable from now on, so every later wait in run() ends at once.
    [[maybe_unused]] const ssize_t written = ::write(wake_pipe_[1], &byte, 1);
    thread_.join();
}

bool TlsTestServer::wait_finished(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The flag is the condition, so a finish before this call is seen at once. On true the thread
    // may still be closing the connection; stop() is what waits for its end.
    return finished_changed_.wait_for(lock, timeout, [this] { return finished_; });
}

bool TlsTestServer::accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

bool TlsTestServer::handshake_done() const {
    std::lock_guard lock(mutex_);
    return handshake_done_;
}

bool TlsTestServer::script_done() const {
    std::lock_guard lock(mutex_);
    return script_done_;
}

QByteArray TlsTestServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

QList<QByteArray> TlsTestServer::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

QString TlsTestServer::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void TlsTestServer::fail(const QString& text) {
    std::lock_guard lock(mutex_);
    if (error_.isEmpty()) {
        error_ = text;
    }
}

void TlsTestServer::run() {
    // A client that hangs up while we write must not kill the test program with SIGPIPE.
    // SIGPIPE goes to the thread that wrote, so blocking it here is enough.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    const int wake_fd = wake_pipe_[0];
    const auto step_deadline = [this] { return Deadline(Clock::now() + step_timeout_); };
    // Must run on the thread that failed, before other calls disturb the state, as errno and
    // OpenSSL's error queue are both kept per thread.
    const auto describe_wait = [](const std::optional<Wait>& wait, const QString& what) {
        if (wait == Wait::Stopped) {
            return what + QStringLiteral(": stopped");
        }
        if (wait == Wait::TimedOut) {
            return what + QStringLiteral(": timed out");
        }
        return what + QStringLiteral(": ") + openssl_reason();
    };

    // Each way out of run() calls this first, or wait_finished() would sit out its whole timeout.
    const auto finish = [this] {
        std::lock_guard lock(mutex_);
        finished_ = true;
        finished_changed_.notify_all();
    };

    const Wait accept_wait = wait_for(listen_fd_, POLLIN, wake_fd, step_deadline());
    if (accept_wait != Wait::Ready) {
        fail(describe_wait(accept_wait, QStringLiteral("waiting for a client")));
        finish();
        return;
    }
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        fail(QStringLiteral("accept() failed"));
        finish();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        accepted_ = true;
    }
    SSL* ssl = SSL_new(ssl_ctx_);
    // Built before the check, so that its destructor closes fd when SSL_new() or SSL_set_fd()
    // fails.
    Connection connection(fd, ssl, wake_fd);
    if (!ssl || SSL_set_fd(ssl, fd) != 1) {
        fail(QStringLiteral("SSL_new failed: ") + openssl_reason());
        finish();
        return;
    }

    int result = 0;
    if (connection.drive([&] { return SSL_accept(ssl); }, step_deadline(), result) !=
        SSL_ERROR_NONE) {
        fail(describe_wait(connection.last_wait, QStringLiteral("TLS handshake")));
        finish();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        handshake_done_ = true;
    }

    // Reads what is there (at least one byte) and records it. False on end of stream,
    // error, stop or deadline; `why` then says which.
    QByteArray pending;
    QString why;
    const auto read_some = [&](const Deadline& deadline) {
        char chunk[16384];
        const int error = connection.drive(
            [&] { return SSL_read(ssl, chunk, static_cast<int>(sizeof chunk)); }, deadline, result);
        if (error == SSL_ERROR_NONE) {
            pending.append(chunk, result);
            std::lock_guard lock(mutex_);
            received_.append(chunk, result);
            return true;
        }
        why = error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && result == 0)
                  ? QStringLiteral("client closed the connection")
                  : describe_wait(connection.last_wait, QStringLiteral("reading"));
        // Cleared so that a later TLS failure is not described as this wait.
        connection.last_wait.reset();
        return false;
    };

    for (qsizetype index = 0; index < script_.size(); ++index) {
        const ServerStep& step = script_[index];
        const QString where = QStringLiteral("step %1").arg(index + 1);
        switch (step.kind) {
            case ServerStep::Kind::Send: {
                // A write of zero bytes cannot give the positive result that drive() takes as
                // success, so an empty step simply counts as played.
                if (step.bytes.isEmpty()) {
                    break;
                }
                // With port 40123, ":<port>/" goes out as ":40123/". The bytes live outside the
                // lambda because a retried SSL_write() must be given the same buffer again.
                // Without partial writes enabled, success means that all of them were written.
                const QByteArray bytes =
                    QByteArray(step.bytes).replace("<port>", QByteArray::number(port_));
                const int error = connection.drive(
                    [&] {
                        return SSL_write(ssl, bytes.constData(), static_cast<int>(bytes.size()));
                    },
                    step_deadline(), result);
                if (error != SSL_ERROR_NONE) {
                    fail(describe_wait(connection.last_wait, where + QStringLiteral(" (send)")));
                    finish();
                    return;
                }
                break;
            }
            case ServerStep::Kind::ExpectLine: {
                // One deadline covers the whole line, so a client that sends it byte by byte does
                // not gain time with each read.
                const Deadline deadline = step_deadline();
                qsizetype end = -1;
                // Bytes left from an earlier read are searched first. If "A\r\nB\r\n" arrives at
                // once, this step records "A" and removes 3 bytes, and the next ExpectLine takes
                // "B" without reading.
                while ((end = pending.indexOf("\r\n")) < 0) {
                    if (!read_some(deadline)) {
                        fail(where + QStringLiteral(" (expect a line): ") + why);
                        finish();
                        return;
                    }
                }
                std::lock_guard lock(mutex_);
                lines_.append(pending.left(end));
                pending.remove(0, end + 2);
                break;
            }
            case ServerStep::Kind::ExpectUntil: {
                const Deadline deadline = step_deadline();
                qsizetype end = -1;
                while ((end = pending.indexOf(step.bytes)) < 0) {
                    if (!read_some(deadline)) {
                        fail(where + QStringLiteral(" (expect until an end): ") + why);
                        finish();
                        return;
                    }
                }
                std::lock_guard lock(mutex_);
                // Unlike a line, the entry keeps its end mark. With the mark "\r\n\r\n" and
                // "GET\r\n\r\nxy" pending, end is 3, 7 bytes are recorded and "xy" stays for the
                // next step.
                lines_.append(pending.left(end + step.bytes.size()));
                pending.remove(0, end + step.bytes.size());
                break;
            }
            case ServerStep::Kind::Close:
                connection.shutdown();
                break;
            case ServerStep::Kind::Cut:
                connection.cut();
                break;
            // Ends the run, so steps placed after it are not played. The script counts as done
            // before the recording starts, and with no deadline the loop lasts until the client
            // closes, reading fails or stop() is called. None of these sets an error.
            case ServerStep::Kind::GoSilent: {
                {
                    std::lock_guard lock(mutex_);
                    script_done_ = true;
                }
                while (read_some(std::nullopt)) {
                }
                finish();
                return;
            }
        }
        // Later steps would use the freed SSL object, so the run must end here. Close or Cut as
        // the last step passes: at index 2 of 3 steps, 3 < 3 is false.
        if (!connection.ssl() && index + 1 < script_.size()) {
            fail(where + QStringLiteral(" closed the connection, yet steps follow it"));
            finish();
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        script_done_ = true;
    }
    // Asks the connection rather than the local ssl, which still holds the old address after Close
    // or Cut. Running into the deadline here is not a failure, so error() stays empty.
    if (connection.ssl()) {
        // Record anything that follows the script, until the client hangs up.
        const Deadline deadline = step_deadline();
        while (read_some(deadline)) {
        }
    }
    finish();
}
