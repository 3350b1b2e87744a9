#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

#include "app/screen_host.h"
#include "app/session_state.h"
#include "mail/imap_service.h"

// A screen's status line, progress bar and Stop button. Any of them may be missing.
struct OperationWidgets {
    QLabel* status = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* stop_btn = nullptr;
};

// How an operation finds its screen's widgets through the host, each time an update is applied:
// a language switch may have rebuilt the screen since the operation started.
using OperationRole = OperationWidgets (*)(ScreenHost&);

// Thrown by Operation::mail() when there is no session (the user logged out before the
// operation got the session lock). Its error line reads the text of key login_warn.
struct NotLoggedIn : std::exception {
    const char* what() const noexcept override { return "not logged in"; }
};

// A Stop button of the window's one look, hidden in a way that keeps its layout cell.
QPushButton* make_stop_button(ScreenHost& host, int width, QWidget* parent);

// Progress bars run from 0 to PROGRESS_SCALE, standing for the fraction done / total.
inline constexpr int PROGRESS_SCALE = 1000;
void set_progress(QProgressBar* bar, qsizetype done, qsizetype total);

// The status-line texts, in the window's language at the moment they are made.
QString completion_line(ScreenHost& host, bool stopped, qsizetype n);
QString stopped_suffix(ScreenHost& host, bool stopped);
QString error_line(ScreenHost& host, const QString& failure);

// What a stoppable operation's worker gets. Its callbacks post updates to the UI thread.
class Operation {
public:
    Operation(HostRef host, std::shared_ptr<SessionState> state, OperationRole role,
              std::shared_ptr<imap_service::Session> mail);

    // The session as it was when the worker got the lock; throws NotLoggedIn when empty.
    imap_service::Session& mail() const;
    // The stop flag now.
    bool stop_requested() const;
    // For the service: true once Stop was pressed.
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
    // The completion line for n messages; the stopped suffix when the flag is set right now.
    void finish_deleted(qsizetype n) const;
    // Any other update, or a follow-up such as the statistics refresh.
    void post(std::function<void(ScreenHost&)> fn) const;

private:
    HostRef host_;
    std::shared_ptr<SessionState> state_;
    OperationRole role_;
    std::shared_ptr<imap_service::Session> mail_;
};

// Starts a stoppable operation of a screen. On the UI thread: progress 0, the start text
// (key start_key), the stop flag cleared and the Stop button shown. Then a worker takes the
// session lock (blocking), runs body, shows the error line if body throws, hides the Stop
// button and releases the lock. body reports through the Operation; it must not touch the window.
void run_stoppable(ScreenHost& host, OperationRole role, std::function<void(Operation&)> body,
                   QStringView start_key = u"fetching");
