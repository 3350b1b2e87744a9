#include "app/stop_control.h"

#include <algorithm>

#include "app/app.h"
#include "app/theme.h"
#include "app/worker.h"

QPushButton* make_stop_button(App& app, int width, QWidget* parent) {
    auto* button = new QPushButton(theme::button_text(app._t(u"stop")), parent);
    theme::set_role(button, "stop");
    button->setFixedSize(width, theme::BUTTON_HEIGHT);
    theme::retain_size_when_hidden(button);
    button->hide();
    QObject::connect(button, &QPushButton::clicked, &app, &App::_stop_operation);
    return button;
}

void set_progress(QProgressBar* bar, qsizetype done, qsizetype total) {
    if (bar == nullptr) return;
    bar->setRange(0, PROGRESS_SCALE);
    const qsizetype value = total > 0 ? done * PROGRESS_SCALE / total : 0;
    bar->setValue(static_cast<int>(std::clamp<qsizetype>(value, 0, PROGRESS_SCALE)));
}

QString stopped_suffix(App& app, bool stopped) {
    return stopped ? u' ' + app._t(u"stopped") : QString();
}

QString completion_line(App& app, bool stopped, qsizetype n) {
    return app._t(u"completed") + stopped_suffix(app, stopped) + QStringLiteral("! ") +
           app._t(u"finish_deleted", {{u"n", n}});
}

QString error_line(App& app, const QString& failure) {
    return app._t(u"error") + QStringLiteral(": ") + failure;
}

Operation::Operation(QPointer<App> app, std::shared_ptr<SessionState> state, OperationRole role,
                     std::shared_ptr<imap_service::Session> mail)
    : app_(std::move(app)), state_(std::move(state)), role_(role), mail_(std::move(mail)) {}

imap_service::Session& Operation::mail() const {
    if (!mail_) throw NotLoggedIn();
    return *mail_;
}

bool Operation::stop_requested() const {
    return state_->_cancel.load();
}

imap_service::CancelCheck Operation::cancel_check() const {
    return [state = state_] { return state->_cancel.load(); };
}

namespace {

// Callbacks copy what they need, so they stay valid however long the service keeps them.
void post_status(const QPointer<App>& app, OperationRole role, std::function<QString(App&)> text) {
    worker::post(app, [role, text = std::move(text)](App& a) {
        if (QLabel* status = role(a).status) status->setText(text(a));
    });
}

}  // namespace

imap_service::FoundCallback Operation::found_callback() const {
    return [app = app_, role = role_](qsizetype n) {
        post_status(app, role, [n](App& a) { return a._t(u"found_n", {{u"n", n}}); });
    };
}

imap_service::ProgressCallback Operation::deleted_callback() const {
    return progress_callback([](App& app, qsizetype done, qsizetype total) {
        return app._t(u"deleted_n", {{u"done", done}, {u"total", total}});
    });
}

imap_service::ProgressCallback Operation::progress_callback(ProgressText text) const {
    return [app = app_, role = role_, text = std::move(text)](qsizetype done, qsizetype total) {
        worker::post(app, [role, text, done, total](App& a) {
            const OperationWidgets widgets = role(a);
            set_progress(widgets.progress, done, total);
            if (widgets.status) widgets.status->setText(text(a, done, total));
        });
    };
}

void Operation::show_status(std::function<QString(App&)> text) const {
    post_status(app_, role_, std::move(text));
}

void Operation::finish_deleted(qsizetype n) const {
    const bool stopped = stop_requested();
    show_status([stopped, n](App& app) { return completion_line(app, stopped, n); });
}

void Operation::post(std::function<void(App&)> fn) const {
    worker::post(app_, std::move(fn));
}

void run_stoppable(App& app, OperationRole role, std::function<void(Operation&)> body,
                   QStringView start_key) {
    const OperationWidgets widgets = role(app);
    set_progress(widgets.progress, 0, 1);
    if (widgets.status) widgets.status->setText(app._t(start_key));
    app._set_running(widgets.stop_btn, true);
    worker::start([app = QPointer<App>(&app), state = app.session_state(), role,
                   body = std::move(body)] {
        std::lock_guard lock(state->_imap_lock);
        Operation operation(app, state, role, state->mail());
        try {
            body(operation);
        } catch (const MailError& error) {
            operation.show_status([text = error.text()](App& a) { return error_line(a, text); });
        } catch (const NotLoggedIn&) {
            operation.show_status([](App& a) { return error_line(a, a._t(u"login_warn")); });
        } catch (const std::exception& error) {
            operation.show_status([text = QString::fromLocal8Bit(error.what())](App& a) {
                return error_line(a, text);
            });
        }
        operation.post([role](App& a) { a._set_running(role(a).stop_btn, false); });
    });
}
