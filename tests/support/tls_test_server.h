#pragma once

#include <openssl/types.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// One step of what the scripted server does once a client has connected.
struct ServerStep {
    enum class Kind {
        Send,        // write bytes, "<port>" in them replaced by the server's own port (as an
                     // HTTP redirect to the same server names it)
        ExpectLine,  // read up to and including CRLF, record the line
        ExpectUntil, // read up to and including bytes, record all of it (an HTTP head, a DATA)
        Close,       // TLS close_notify, then close the socket
        Cut,         // close the socket without close_notify, like a dropped connection
        GoSilent,    // send nothing, keep recording, until stop() or the client closes
    };
    Kind kind;
    QByteArray bytes;

    static ServerStep send(QByteArray bytes) { return {Kind::Send, std::move(bytes)}; }
    static ServerStep expect_line() { return {Kind::ExpectLine, {}}; }
    static ServerStep expect_until(QByteArray end) { return {Kind::ExpectUntil, std::move(end)}; }
    static ServerStep close() { return {Kind::Close, {}}; }
    static ServerStep cut() { return {Kind::Cut, {}}; }
    static ServerStep go_silent() { return {Kind::GoSilent, {}}; }
};

// A TLS server on 127.0.0.1 with a port chosen by the system. It accepts one connection and
// plays the script on its own thread; the test thread reads what happened and asserts.
// Every wait is bounded by step_timeout, so a client that never connects or never sends
// ends the script with an error instead of hanging the test.
//
// After the last step (unless it was Close or Cut) the server keeps recording whatever the
// client sends until the client closes or stop() is called, so a test can check that nothing
// unexpected followed.
class TlsTestServer {
public:
    // Listens at once; throws std::runtime_error if the certificate or key cannot be loaded.
    TlsTestServer(const QString& cert_file, const QString& key_file, QList<ServerStep> script,
                  std::chrono::milliseconds step_timeout = std::chrono::seconds(10));
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    int port() const { return port_; }

    // Ends the script wherever it is, closes the connection and joins the thread.
    void stop();

    // Waits until the server thread has nothing left to do (script played and client gone,
    // an error, or stop()). False if that did not happen within timeout.
    bool wait_finished(std::chrono::milliseconds timeout);

    // Snapshots, safe to read while the server thread runs.
    bool accepted() const;            // a TCP connection arrived
    bool handshake_done() const;      // the TLS handshake completed
    bool script_done() const;         // every step was played
    QByteArray received() const;      // every application byte received, in order
    // Lines read by ExpectLine steps, without CRLF, and what ExpectUntil steps read, with their
    // end.
    QList<QByteArray> lines() const;
    QString error() const;            // why the script stopped early; empty if it did not

private:
    void run();
    void fail(const QString& text);

    QList<ServerStep> script_;
    std::chrono::milliseconds step_timeout_;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    int port_ = 0;
    SSL_CTX* ssl_ctx_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable finished_changed_;
    bool accepted_ = false;
    bool handshake_done_ = false;
    bool script_done_ = false;
    bool finished_ = false;
    QByteArray received_;
    QList<QByteArray> lines_;
    QString error_;

    std::thread thread_;
};
