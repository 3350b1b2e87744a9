/*
 * Runs one piece of mail work on a worker and brings its progress back to the window.
 * run_stoppable prepares the widgets, then the worker takes the session lock and passes an
 * Operation to the body. What the body reports is posted to the host, where the role finds the
 * widgets at that moment. Stopping is cooperative: the Operation only exposes a shared flag, which
 * the work has to check.
 */
#include "app/stop_control.h"

#include <algorithm>

#include "app/theme.h"
#include "app/worker.h"

QPushButton* make_stop_button(ScreenHost& host, int width, QWidget* parent) {
    auto* button = new QPushButton(theme::button_text(host._t(u"stop")), parent);
    theme::set_role(button, "stop");
    button->setFixedSize(width, theme::BUTTON_HEIGHT);
    theme::retain_size_when_hidden(button);
    button->hide();
    // With the host object as context, the connection ends when that object is destroyed, before
    // the captured reference could be used again.
    QObject::connect(button, &QPushButton::clicked, host.host_object(),
                     [&host] { host._stop_operation(); });
    return button;
}

void set_progress(QProgressBar* bar, qsizetype done, qsizetype total) {
    if (bar == nullptr) return;
    bar->setRange(0, PROGRESS_SCALE);
    // Multiplied before dividing, since done / total in integers would be 0 until the end: 3 of 12
    // gives a quarter of the scale. A total of 0 gives an empty bar, and the clamp holds a done
    // beyond total at the full one.
    const qsizetype value = total > 0 ? done * PROGRESS_SCALE / total : 0;
    bar->setValue(static_cast<int>(std::clamp<qsizetype>(value, 0, PROGRESS_SCALE)));
}

// The space in front belongs to the suffix, so callers append the result without testing the flag
// themselves.
QString stopped_suffix(ScreenHost& host, bool stopped) {
    return stopped ? u' ' + host._t(u"stopped") : QString();
}

QString completion_line(ScreenHost& host, bool stopped, qsizetype n) {
    return host._t(u"completed") + stopped_suffix(host, stopped) + QStringLiteral("! ") +
           host._t(u"finish_deleted", {{u"n", n}});
}

QString error_line(ScreenHost& host, const QString& failure) {
    return host._t(u"error") + QStringLiteral(": ") + failure;
}

Operation::Operation(HostRef host, std::shared_ptr<SessionState> state, OperationRole role,
                     std::shared_ptr<imap_service::Session> mail)
    : host_(std::move(host)), state_(std::move(state)), role_(role), mail_(std::move(mail)) {}

// Throws instead of returning null, so a body can use the session directly; run_stoppable turns
// the exception into the login warning.
imap_service::Session& Operation::mail() const {
    if (!mail_) throw NotLoggedIn();
    return *mail_;
}

bool Operation::stop_requested() const {
    return state_->_cancel.load();
}

// The check holds its own share of the state and stays usable after this Operation is gone.
imap_service::CancelCheck Operation::cancel_check() const {
    return [state = state_] { return state->_cancel.load(); };
}

namespace {

// Callbacks copy what they need, so they stay valid however long the service keeps them.
void post_status(const HostRef& host, OperationRole role,
                 std::function<QString(ScreenHost&)> text) {
    // The label is looked up when the posted function runs, not when it is posted, and may be null
    // by then.
    worker::post(host, [role, text = std::move(text)](ScreenHost& a) {
        if (QLabel* status = role(a).status) status->setText(text(a));
    });
}

}  // namespace

imap_service::FoundCallback Operation::found_callback() const {
    return [host = host_, role = role_](qsizetype n) {
        post_status(host, role, [n](ScreenHost& a) { return a._t(u"found_n", {{u"n", n}}); });
    };
}

imap_service::ProgressCallback Operation::deleted_callback() const {
    return progress_callback([](ScreenHost& host, qsizetype done, qsizetype total) {
        return host._t(u"deleted_n", {{u"done", done}, {u"total", total}});
    });
}

imap_service::ProgressCallback Operation::progress_callback(ProgressText text) const {
    return [host = host_, role = role_, text = std::move(text)](qsizetype done, qsizetype total) {
        // text is copied into each post, because the callback is called repeatedly and has to keep
        // its own.
        worker::post(host, [role, text, done, total](ScreenHost& a) {
            const OperationWidgets widgets = role(a);
            set_progress(widgets.progress, done, total);
            if (widgets.status) widgets.status->setText(text(a, done, total));
        });
    };
}

void Operation::show_status(std::function<QString(ScreenHost&)> text) const {
    post_status(host_, role_, std::move(text));
}

void Operation::finish_deleted(qsizetype n) const {
    // Read now rather than inside the posted function, by which time the flag may have changed.
    const bool stopped = stop_requested();
    show_status([stopped, n](ScreenHost& host) { return completion_line(host, stopped, n); });
}

void Operation::post(std::function<void(ScreenHost&)> fn) const {
    worker::post(host_, std::move(fn));
}

void run_stoppable(ScreenHost& host, OperationRole role, std::function<void(Operation&)> body,
                   QStringView start_key) {
    // These widgets are used directly, so the call belongs on the UI thread. The worker gets only
    // the role and looks them up again.
    const OperationWidgets widgets = role(host);
    set_progress(widgets.progress, 0, 1);
    if (widgets.status) widgets.status->setText(host._t(start_key));
    host._set_running(widgets.stop_btn, true);
    worker::start([host = HostRef(host), state = host.session_state(), role,
                   body = std::move(body)] {
        // Waits here while another operation holds the session, although Stop is already showing.
        // The session is read after the lock is taken, so one replaced during the wait is the one
        // used.
        std::lock_guard lock(state->_imap_lock);
        Operation operation(host, state, role, state->mail());
        // Each handler turns its failure into a status line and lets the worker go on to the last
        // post, without which Stop would stay shown.
        try {
            body(operation);
        } catch (const MailError& error) {
            operation.show_status(
                [text = error.text()](ScreenHost& a) { return error_line(a, text); });
        } catch (const NotLoggedIn&) {
            operation.show_status([](ScreenHost& a) { return error_line(a, a._t(u"login_warn")); });
        } catch (const std::exception& error) {
            operation.show_status([text = QString::fromLocal8Bit(error.what())](ScreenHost& a) {
                return error_line(a, text);
            });
        }
        // Undoes the _set_running made before the start, on the button the role finds now, which
        // need not be the one from then.
        operation.post([role](ScreenHost& a) { a._set_running(role(a).stop_btn, false); });
    });
}
