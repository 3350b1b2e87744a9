#pragma once

#include <openssl/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "devserver/test_certs.h"
#include "mail/server_settings.h"

// A TLS relay between the program and a server on 127.0.0.1 that reads the IMAP text passing
// through, so a test can put a Stop, a Refresh or a broken connection at an exact point of an
// operation: it holds the server's answers once a chosen command has gone out, or cuts the
// connection instead of passing a chosen command on.
class ImapRelay {
public:
    enum class Gate {
        HoldReplies,  // pass the command on, then hold every answer until release()
        CutBefore,    // drop both connections without passing the command on
        // pass on, under the command's tag, a command the server refuses with NO and that
        // changes nothing (a copy to a folder that does not exist), so the program gets the
        // server's own refusal in its place, in order with the other answers
        Refuse,
        // pass the command on, and once the server's answer to it comes, drop both
        // connections without passing that answer on: the server did the work, the program
        // never hears of it
        CutAfterAnswer,
    };

    // Relays every connection it accepts to target, whose certificate it checks; the program
    // reaches it on localhost with certs' CA.
    ImapRelay(const ServerSettings& target, const TestCerts& certs);
    ~ImapRelay();
    ImapRelay(const ImapRelay&) = delete;
    ImapRelay& operator=(const ImapRelay&) = delete;

    // What the program connects to instead of target.
    ServerSettings settings() const;

    // At the occurrence-th command from now whose line contains needle, the gate acts once.
    void arm(QByteArray needle, int occurrence, Gate gate);
    // From the first command from now whose line contains needle, lets the server's next
    // answers tagged answers through, then holds the rest until release(): the program takes in
    // exactly that many answers of what it has in flight.
    void arm_hold_after(QByteArray needle, int answers);
    bool reached() const;
    // Lets held answers through again.
    void release();
    // Lets held answers through one tagged answer at a time, gap apart, and every later answer
    // of the server the same way: a server that is slow but still answering. For a test with
    // one connection: what the server sends on any connection is paced alike.
    void release_slowly(std::chrono::milliseconds gap);
    // Tag and name of every command the program sent ("A7 UID SEARCH"), never its arguments.
    QStringList commands() const;

private:
    void accept_loop();
    void relay(int client_fd);
    // The line to pass on to the server; nothing when the connection is to be cut.
    std::optional<QByteArray> admit(const QByteArray& line, bool continuation);
    bool holding() const;
    // Whether the server's bytes hold the answer whose tag ends the connection.
    bool cuts_at(const QByteArray& from_server) const;
    // Of bytes just read from the server, how many may pass before an armed hold after answers
    // begins; the rest is kept back until release(). All of them when no such hold is armed.
    qsizetype passable(const QByteArray& fresh);
    // What release() lets through of the bytes kept back.
    QByteArray take_released();

    ServerSettings target_;
    QString ca_cert_;
    SSL_CTX* server_ctx_ = nullptr;  // towards the program
    SSL_CTX* client_ctx_ = nullptr;  // towards target
    int listen_fd_ = -1;
    int port_ = 0;
    int wake_pipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    QByteArray needle_;
    int remaining_ = 0;
    Gate gate_ = Gate::HoldReplies;
    bool reached_ = false;
    bool holding_ = false;
    QByteArray cut_tag_;  // the tag whose answer ends the connection, when armed so
    QByteArray hold_needle_;  // arm_hold_after: the command that starts the count
    int answers_left_ = 0;    // tagged answers still to pass once counting
    bool counting_ = false;
    bool line_start_ = true;  // the next server byte starts a line
    QByteArray kept_back_;    // server bytes held by arm_hold_after
    std::chrono::milliseconds trickle_gap_{0};  // release_slowly: the gap between answers
    std::chrono::steady_clock::time_point next_trickle_;
    QStringList commands_;
    std::vector<std::thread> connections_;

    std::thread acceptor_;
};
