#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>

#include "mail/imap_service.h"

// What an operation records of the session when it is started, to compare once it holds the
// session lock: whether the user it was started for is still the one signed in.
struct SessionStamp {
    QString account;               // empty while logged out
    std::uint64_t login = 0;       // raised by every login and every logout
    std::uint64_t generation = 0;  // raised by those and by every reconnect
};

// The state that the window shares with its workers. App owns it through a shared_ptr and every
// worker keeps its own copy, so a worker that outlives the window never reaches freed memory.
class SessionState {
public:
    // Guards every command on the session: a worker holds it for its whole sequence of calls.
    // The UI thread never takes it.
    std::timed_mutex _imap_lock;

    std::shared_ptr<imap_service::Session> mail() const {
        std::lock_guard lock(mail_mutex_);
        return mail_;
    }

    SessionStamp stamp() const {
        std::lock_guard lock(mail_mutex_);
        return stamp_;
    }

    // The session and its stamp, read together.
    std::pair<std::shared_ptr<imap_service::Session>, SessionStamp> now() const {
        std::lock_guard lock(mail_mutex_);
        return {mail_, stamp_};
    }

    // Every change of the session starts a new generation, so a reconnect that began before a
    // logout or another login can tell that its result is no longer wanted.
    std::uint64_t generation() const {
        std::lock_guard lock(mail_mutex_);
        return stamp_.generation;
    }

    // A login: session is account's from now on. The password stays with it in memory only, so
    // a session that broke or was cut can be opened again without asking the key store.
    void set_mail(std::shared_ptr<imap_service::Session> session, const QString& account,
                  const QString& password) {
        std::lock_guard lock(mail_mutex_);
        mail_ = std::move(session);
        stamp_.account = account;
        password_ = password;
        ++stamp_.login;
        ++stamp_.generation;
    }

    // The password of the session signed in; empty while logged out.
    QString password() const {
        std::lock_guard lock(mail_mutex_);
        return password_;
    }

    // A reconnect of the same account: installs session only while no other change happened
    // since generation was read.
    bool set_mail_if_current(std::uint64_t generation,
                             std::shared_ptr<imap_service::Session> session) {
        std::lock_guard lock(mail_mutex_);
        if (generation != stamp_.generation) return false;
        mail_ = std::move(session);
        ++stamp_.generation;
        return true;
    }

    // A logout: empties the session and hands the old one to the caller.
    std::shared_ptr<imap_service::Session> take_mail() {
        std::lock_guard lock(mail_mutex_);
        stamp_.account.clear();
        password_.fill(u'\0');
        password_.clear();
        ++stamp_.login;
        ++stamp_.generation;
        return std::exchange(mail_, nullptr);
    }

private:
    mutable std::mutex mail_mutex_;
    std::shared_ptr<imap_service::Session> mail_;
    SessionStamp stamp_;
    QString password_;
};
