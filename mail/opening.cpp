/*
 * Lets one thread cut short a connection attempt in another, through a flag to check, a descriptor
 * to poll and a session to cut.
 */
#include "mail/opening.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "mail/imap_client.h"
#include "mail/mail_error.h"

Opening::Opening() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Opening::~Opening() {
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void Opening::abort() noexcept {
    std::shared_ptr<ImapClient> session;
    {
        // abort() and hold() take the same lock, so whichever comes second sees what the other
        // stored and cuts the session.
        std::lock_guard lock(mutex_);
        if (aborted_.exchange(true)) return;
        session = session_;
    }
    // Never read: the descriptor stays readable, so every later wait ends at once too.
    if (wake_fd_ >= 0) ::eventfd_write(wake_fd_, 1);
    if (session) session->abort();
}

void Opening::check() const {
    if (aborted()) throw MailError(QStringLiteral("The connection was interrupted."));
}

void Opening::hold(std::shared_ptr<ImapClient> session) {
    {
        std::lock_guard lock(mutex_);
        session_ = session;
        if (!aborted_) return;
    }
    session->abort();
}
