#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/session_state.h"
#include "mail/imap_service.h"

// What the user saw and confirmed before a change of listed messages: the rows, their UIDs and
// where they were listed. Taken together when the button is pressed, before any question.
struct ConfirmedRows {
    QString folder;
    quint32 uidvalidity = 0;
    QString account;
    quint64 page = 0;  // the delivered page the rows belong to; 0 for a list without pages
    std::vector<quint64> rows;
    imap_service::UidList uids;
};

// One press's claim on the session, made on the UI thread when the press is handled. It carries
// its own stop flag, so a Stop or a later press never reaches another operation, and the
// session as it was, so the worker can tell once it holds the session lock whether the account
// it was started for is still the one signed in.
class OperationTicket {
public:
    OperationTicket(QString stop_group, SessionStamp started,
                    std::optional<ConfirmedRows> confirmed, std::function<bool()> wanted)
        : stop_group(std::move(stop_group)),
          started(std::move(started)),
          confirmed(std::move(confirmed)),
          wanted(std::move(wanted)) {}

    // The Stop button that answers for it; empty when only a logout stops it.
    const QString stop_group;
    const SessionStamp started;
    const std::optional<ConfirmedRows> confirmed;
    // False once a newer press took this one's place; asked on any thread.
    const std::function<bool()> wanted;

    bool current() const { return !wanted || wanted(); }

    // Also aborts the session that the work is opening again, if any: nothing of the work is
    // in flight while it connects, so there is nothing to wait for.
    void stop() {
        std::shared_ptr<Opening> opening;
        {
            std::lock_guard lock(session_mutex_);
            stopped_.store(true);
            opening = opening_;
        }
        if (opening) opening->abort();
    }
    bool stopped() const { return stopped_.load(); }

    // The session that the work opens again after a break, while it does; a Stop aborts it.
    void open_with(std::shared_ptr<Opening> opening) {
        std::lock_guard lock(session_mutex_);
        opening_ = std::move(opening);
        if (opening_ && stopped_) opening_->abort();
    }

    // The session its work runs on while it holds the session lock, else null: what a Stop
    // cuts when the work is waiting for an answer that does not come.
    void run_on(std::shared_ptr<imap_service::Session> session) {
        std::lock_guard lock(session_mutex_);
        session_ = std::move(session);
    }
    std::shared_ptr<imap_service::Session> session() const {
        std::lock_guard lock(session_mutex_);
        return session_;
    }

private:
    std::atomic<bool> stopped_{false};
    mutable std::mutex session_mutex_;
    std::shared_ptr<imap_service::Session> session_;
    std::shared_ptr<Opening> opening_;
};
