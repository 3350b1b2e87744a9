#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "mail/imap_service.h"

// The state that the window shares with its workers. App owns it through a shared_ptr and every
// worker keeps its own copy, so a worker that outlives the window never reaches freed memory.
class SessionState {
public:
    // Guards every command on the session: a worker holds it for its whole sequence of calls.
    // The UI thread never takes it.
    std::timed_mutex _imap_lock;
    // The one stop flag of the window; workers read it between two chunks.
    std::atomic<bool> _cancel{false};

    std::shared_ptr<imap_service::Session> mail() const {
        std::lock_guard lock(mail_mutex_);
        return mail_;
    }

    // Every change of the session starts a new generation, so a reconnect that began before a
    // logout or another login can tell that its result is no longer wanted.
    std::uint64_t generation() const {
        std::lock_guard lock(mail_mutex_);
        return generation_;
    }

    void set_mail(std::shared_ptr<imap_service::Session> session) {
        std::lock_guard lock(mail_mutex_);
        mail_ = std::move(session);
        ++generation_;
    }

    // Installs session only while no other change happened since generation was read.
    bool set_mail_if_current(std::uint64_t generation,
                             std::shared_ptr<imap_service::Session> session) {
        std::lock_guard lock(mail_mutex_);
        if (generation != generation_) return false;
        mail_ = std::move(session);
        return true;
    }

    // Empties the session and hands the old one to the caller.
    std::shared_ptr<imap_service::Session> take_mail() {
        std::lock_guard lock(mail_mutex_);
        ++generation_;
        return std::exchange(mail_, nullptr);
    }

private:
    mutable std::mutex mail_mutex_;
    std::shared_ptr<imap_service::Session> mail_;
    std::uint64_t generation_ = 0;
};
