#pragma once

#include <atomic>
#include <memory>
#include <mutex>

class ImapClient;

// A session being opened: the name lookup, the TCP connection, the TLS handshake, the greeting,
// LOGIN and the folder lists. Any thread may abort it at any of these steps, so whatever waits for
// the session (a worker holding the session lock) lets go of it at once, however silent the
// server: the step under way fails with a MailError, every later one too, and a session already
// made is cut.
class Opening {
public:
    Opening();
    ~Opening();
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;

    // Safe from any thread, any number of times.
    void abort() noexcept;
    bool aborted() const noexcept { return aborted_.load(); }
    // Throws the failure of an aborted opening; nothing otherwise.
    void check() const;
    // Readable from the moment of the abort on, for the waits of the connection to poll beside
    // their socket; -1 when the system gave none (an abort then ends a wait only when it is over).
    int wake_fd() const noexcept { return wake_fd_; }
    // The session made so far: an abort cuts it from now on, at once when it came already.
    void hold(std::shared_ptr<ImapClient> session);

private:
    std::atomic<bool> aborted_{false};
    int wake_fd_ = -1;
    std::mutex mutex_;
    std::shared_ptr<ImapClient> session_;
};
