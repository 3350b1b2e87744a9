#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "app/operations/operation_ticket.h"

// The operations started and not yet finished, and the Stop buttons that answer for them. Used
// on the UI thread only: a worker hands its end back through a posted update.
class OperationRegistry {
public:
    // A stopped operation that still waits for an answer this long has its session cut, so
    // it ends at once; the next operation opens the session again. After a Stop the cut also
    // waits until nothing has passed on the session for STOP_QUIET: a server still answering
    // is carrying out what it was sent, and the answers are what the line must count.
    static constexpr std::chrono::milliseconds STOP_GRACE{1000};
    static constexpr std::chrono::milliseconds STOP_QUIET{5000};

    // context: what the timer of a stopped operation lives on (the window); without one, a
    // Stop only raises the operation's flag.
    explicit OperationRegistry(QObject* context = nullptr) : context_(context) {}

    std::shared_ptr<OperationTicket> begin(QString stop_group, SessionStamp started,
                                           std::optional<ConfirmedRows> confirmed = {},
                                           std::function<bool()> wanted = {});
    void end(const std::shared_ptr<OperationTicket>& ticket);

    // A Stop button: every operation of its group, running or waiting for the session.
    void stop(const QString& stop_group);
    // A logout: every operation there is; one still waiting for an answer after STOP_GRACE has
    // its session cut.
    void stop_all();
    // A reconnect: the session that an operation is working on is cut at once, so the worker
    // lets go of it; an idle session is left for the reconnect to log out.
    void cut_running();
    // An operation of the group is under way and no newer press took its place.
    bool running(const QString& stop_group) const;
    // Shows or hides the group's Stop buttons anew: after a press that supersedes earlier
    // work without starting its own yet.
    void show_buttons(const QString& stop_group);

    // The Stop button of a group is shown exactly while an operation of the group is under way.
    // A screen rebuilt by a language switch attaches its new button; a deleted one drops out.
    void attach(const QString& stop_group, QPushButton* button);

private:
    // After STOP_GRACE, cuts the sessions that the tickets still run on; with quiet_only, each
    // only once it has been quiet for STOP_QUIET.
    void cut_if_still_waiting(const std::vector<std::shared_ptr<OperationTicket>>& tickets,
                              bool quiet_only);

    QObject* context_ = nullptr;
    std::vector<std::shared_ptr<OperationTicket>> live_;
    std::vector<std::pair<QString, QPointer<QPushButton>>> buttons_;
};
