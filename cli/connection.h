#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

#include "jobs/job_run.h"
#include "mail/opening.h"

namespace cli {

class Progress;

// The command's one session, signed in as the window signs in, and everything the work needs to
// outlast the server the way the window's work does: the same reopen (connect again for the
// same account and read its folder roles), waits that end at a stop, and the lines about them.
// The connection can be cut from another thread (a second Ctrl+C), wherever it is.
class Connection {
public:
    Connection(QString account, QString password);
    ~Connection();

    // Signs in; throws Failure (code::NO_LOGIN when the server refused the login).
    void open(const QString& lang);
    // A run on the session, stopped when stopped() says so.
    jobs::Run run(std::function<bool()> stopped, Progress& progress, const QString& lang);
    // Closes the connection at once, from any thread; nothing of the work goes on after it.
    void cut() noexcept;
    // Sends LOGOUT when the session is still open.
    void close() noexcept;

private:
    std::shared_ptr<imap_service::Session> reopen();
    void hold(std::shared_ptr<imap_service::Session> session, std::shared_ptr<Opening> opening);

    QString account_;
    QString password_;
    std::mutex mutex_;
    std::shared_ptr<imap_service::Session> session_;
    std::shared_ptr<Opening> opening_;
    std::atomic<bool> cut_{false};
};

}  // namespace cli
