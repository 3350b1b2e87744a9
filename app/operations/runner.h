#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/operations/operation_ticket.h"
#include "app/operations/stop_control.h"
#include "app/screen_host.h"
#include "jobs/job_run.h"
#include "mail/imap_service.h"
#include "mail/resume.h"

// Every piece of work on the session runs through run_operation: a press makes a ticket on the
// UI thread, a worker waits for the session lock and checks the ticket before it sends anything,
// and failures reach the screen's line in one way.

// How one press's work runs and where it reports.
struct OperationPlan {
    // The status line and progress bar; null for work without either.
    OperationRole role = nullptr;
    // The Stop button that answers for the work; empty when only a logout stops it.
    QString stop_group;
    // Shown at once, with the bar at 0; when empty the line and the bar keep what they show.
    QString start_key;
    // False once a newer press took this one's place: it then sends nothing more and none of
    // its updates is applied. Asked on the worker and on the UI thread.
    std::function<bool()> wanted;
    // Where its lines go: the error line, and the lines of work refused before it started.
    // By default the role's status line.
    std::function<void(ScreenHost&, const QString& line)> show_line;
    // Waits for the session at most this long (the lines then say the session was busy);
    // without it, as long as it takes.
    std::optional<std::chrono::milliseconds> lock_wait;
    // Runs on the UI thread once the work is over, however it ended (also when it never
    // started): for what a screen holds back while its work runs.
    std::function<void(ScreenHost&)> finally;
    // What the user confirmed, for a change of listed rows.
    std::optional<ConfirmedRows> confirmed;
};

// The usual form of a screen's work: its Stop button, and the start text with the bar at 0.
inline OperationPlan stoppable(OperationRole role, QStringView stop_group,
                               QStringView start_key = u"fetching") {
    OperationPlan plan;
    plan.role = role;
    plan.stop_group = stop_group.toString();
    plan.start_key = start_key.toString();
    return plan;
}

// What the work gets once its worker holds the session lock and its ticket was found good.
// Updates it posts are applied only while the account it was started for is signed in and no
// newer press took its place.
class Operation {
public:
    Operation(HostRef host, std::shared_ptr<SessionState> state,
              std::shared_ptr<OperationTicket> ticket, OperationRole role,
              std::shared_ptr<imap_service::Session> mail, std::function<bool()> wanted);

    // The session in use: after a reconnect, the new one.
    imap_service::Session& mail() const { return run_->mail(); }
    // What the jobs run on: this operation's session, Stop and reconnects.
    jobs::Run& run() const { return *run_; }
    const OperationTicket& ticket() const { return *ticket_; }
    // Stop was pressed for it, or the user logged out.
    bool stop_requested() const { return ticket_->stopped(); }
    // For the service: true once stopped or no longer wanted.
    imap_service::CancelCheck cancel_check() const;
    // The found line (key found_n).
    imap_service::FoundCallback found_callback() const;
    // The progress value, then the progress line of a deletion (key deleted_n).
    imap_service::ProgressCallback deleted_callback() const;
    // The progress value, then the screen's own text.
    using ProgressText = std::function<QString(ScreenHost&, qsizetype done, qsizetype total)>;
    imap_service::ProgressCallback progress_callback(ProgressText text) const;
    // The status line set to what text gives on the UI thread.
    void show_status(std::function<QString(ScreenHost&)> text) const;
    // The completion line for what the server confirmed of a change, the stopped suffix when
    // it was stopped, and what the server refused.
    // bytes: what it did to the storage, as change_line tells it.
    void finish_change(const imap_service::ChangeReport& report, Change change,
                       std::optional<qint64> bytes = std::nullopt) const;
    // Any other update, or a follow-up such as the statistics refresh.
    void post(std::function<void(ScreenHost&)> fn) const;

    // The jobs' work outlasts a lost connection through run(): it reconnects for the same
    // account, with the password kept for the session, showing the wait on the status line, and
    // a Stop ends the wait.
    // When a job's change failed after the server had confirmed part of it, the job gives what
    // was confirmed and this gives the error line that goes before its completion line; empty
    // otherwise. finish_change puts it there itself.
    std::function<QString(ScreenHost&)> cut_short() const;
    // Stopped, or cut short by a failure: what ran did not run to its end.
    bool ended_early() const { return stop_requested() || bool(run_->cut_short()); }

private:
    // What the copies of one operation share on its worker thread.
    struct Shared {
        bool slowed = false;  // the server asks to slow down
        // Shows the last progress line again, when whether the server asks to slow down changed.
        std::function<void()> repaint;
    };
    // Holds no Operation and only a weak hold on shared_: the run keeps it, and the run is
    // shared_'s neighbour in every copy.
    imap_service::Resilience resilience() const;

    HostRef host_;
    std::shared_ptr<SessionState> state_;
    std::shared_ptr<OperationTicket> ticket_;
    OperationRole role_;
    std::shared_ptr<Shared> shared_;
    std::function<bool()> wanted_;
    std::shared_ptr<jobs::Run> run_;
};

// Starts body as one operation of the session; see OperationPlan. body reports through the
// Operation and must not touch the window; a failure it throws becomes the error line.
void run_operation(ScreenHost& host, OperationPlan plan, std::function<void(Operation&)> body);
