#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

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
        abort_openings_locked();
    }

    // A session being opened for the account signed in (a reconnect, a reopen after a break),
    // kept where a logout, a login or a reconnect can abort it at any step. Refused (false) once
    // the session changed since generation was read, so a logout can never miss one.
    bool begin_opening(std::shared_ptr<Opening> opening, std::uint64_t generation) {
        std::lock_guard lock(mail_mutex_);
        if (generation != stamp_.generation) return false;
        openings_.push_back(std::move(opening));
        return true;
    }
    void end_opening(const std::shared_ptr<Opening>& opening) {
        std::lock_guard lock(mail_mutex_);
        std::erase(openings_, opening);
    }
    // A reconnect: whatever is being opened gives way to it.
    void abort_openings() {
        std::lock_guard lock(mail_mutex_);
        abort_openings_locked();
    }

    // The login by hand or the automatic one: one at a time. A newer one takes the place of the
    // one under way, which is aborted wherever it is.
    void begin_login(std::shared_ptr<Opening> opening) {
        std::lock_guard lock(mail_mutex_);
        if (login_) login_->abort();
        login_ = std::move(opening);
    }
    // Whether opening is still the login under way, when its outcome is in: only then may the
    // outcome be applied or shown. It is no longer under way afterwards.
    bool finish_login(const std::shared_ptr<Opening>& opening) {
        std::lock_guard lock(mail_mutex_);
        if (login_ != opening || opening->aborted()) return false;
        login_.reset();
        return true;
    }
    bool login_under_way() const {
        std::lock_guard lock(mail_mutex_);
        return login_ != nullptr;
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
        abort_openings_locked();
        if (login_) login_->abort();
        login_.reset();
        return std::exchange(mail_, nullptr);
    }

private:
    void abort_openings_locked() {
        for (const std::shared_ptr<Opening>& opening : openings_) opening->abort();
        openings_.clear();
    }

    mutable std::mutex mail_mutex_;
    std::shared_ptr<imap_service::Session> mail_;
    SessionStamp stamp_;
    QString password_;
    std::vector<std::shared_ptr<Opening>> openings_;
    std::shared_ptr<Opening> login_;
};
