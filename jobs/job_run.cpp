/*
 * Runs reads and changes on a shared session through the resuming calls, handing them the session
 * pointer, the cancel check and the reconnect settings. A read that was stopped becomes an
 * exception, while a change that failed partway returns its partial report and leaves the failure
 * in cut_short_.
 */
#include "jobs/job_run.h"

#include "mail/mail_error.h"

namespace jobs {

Run::Run(std::shared_ptr<imap_service::Session> mail, imap_service::CancelCheck cancel,
         imap_service::Resilience resilience)
    : mail_(std::move(mail)), cancel_(std::move(cancel)), resilience_(std::move(resilience)) {}

void Run::read(const std::function<void(imap_service::Session&)>& read) {
    if (!imap_service::read_resuming(mail_, read, cancel_, resilience_)) {
        throw MailError(QStringLiteral("Stopped while reconnecting."),
                        QStringLiteral("op_stopped_reconnecting"), QString());
    }
}

imap_service::ChangeReport Run::keep_cut_short(
    const std::function<imap_service::ChangeReport()>& change) {
    try {
        return change();
    } catch (const imap_service::ChangeCutShort& failure) {
        // Kept as an exception_ptr so the caller can rethrow the original failure. Other
        // exceptions pass through uncaught. Nothing resets this member, so after one cut-short
        // change ended_early() stays true for the life of the Run.
        cut_short_ = std::current_exception();
        return failure.report;
    }
}

imap_service::ChangeReport Run::change(const imap_service::ChangeWork& work,
                                       const imap_service::ProgressCallback& progress) {
    return keep_cut_short([&] {
        return imap_service::change_resuming(mail_, work, progress, cancel_, resilience_);
    });
}

imap_service::ChangeReport Run::empty_trash(const imap_service::ProgressCallback& progress) {
    return keep_cut_short([&] {
        return imap_service::empty_trash_resuming(mail_, progress, cancel_, resilience_);
    });
}

}  // namespace jobs
