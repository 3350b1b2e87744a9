#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "mail/imap_service.h"
#include "mail/resume.h"

// The session one cleaning runs on, and how it outlasts the server: the window and the command
// line each make one for a press or a command, with their own Stop and their own way of
// reconnecting, and every job below runs on it the same way.
namespace jobs {

class Run {
public:
    Run(std::shared_ptr<imap_service::Session> mail, imap_service::CancelCheck cancel,
        imap_service::Resilience resilience);

    // The session in use: after a reconnect, the new one.
    imap_service::Session& mail() const { return *mail_; }
    const std::shared_ptr<imap_service::Session>& session() const { return mail_; }
    const imap_service::CancelCheck& cancel_check() const { return cancel_; }
    // Stop was asked for.
    bool cancelled() const { return cancel_ && cancel_(); }

    // Runs read, and again from its start on a new session when the connection breaks. A stop
    // while it waits to reconnect throws (key op_stopped_reconnecting), so no partial result
    // passes for a whole one.
    void read(const std::function<void(imap_service::Session&)>& read);
    // A change that goes on from its first unconfirmed chunk after a reconnect. When it fails
    // after the server confirmed part of it, what was confirmed comes back and cut_short()
    // holds the failure.
    imap_service::ChangeReport change(const imap_service::ChangeWork& work,
                                      const imap_service::ProgressCallback& progress);
    imap_service::ChangeReport empty_trash(const imap_service::ProgressCallback& progress);
    // The failure that ended a change after part of it was confirmed; null otherwise.
    std::exception_ptr cut_short() const { return cut_short_; }
    // Stopped, or cut short by a failure: what ran did not run to its end.
    bool ended_early() const { return cancelled() || bool(cut_short_); }

private:
    imap_service::ChangeReport keep_cut_short(
        const std::function<imap_service::ChangeReport()>& change);

    std::shared_ptr<imap_service::Session> mail_;
    imap_service::CancelCheck cancel_;
    imap_service::Resilience resilience_;
    std::exception_ptr cut_short_;
};

}  // namespace jobs
