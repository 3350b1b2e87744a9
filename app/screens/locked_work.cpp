/*
 * Runs a body on a worker under the session's IMAP lock and turns what it throws into an error
 * line on the UI thread.
 */
#include "app/screens/locked_work.h"

#include <mutex>

#include "app/worker.h"

void run_locked(ScreenHost& host, OperationRole role, std::function<void(Operation&)> body,
                std::function<bool()> show_failure) {
    worker::start([host = HostRef(host), state = host.session_state(), role, body = std::move(body),
                   show_failure = std::move(show_failure)] {
        // Taken before state->mail() is read and held until the catch blocks are done, so another
        // locked operation waits for the whole body.
        std::lock_guard lock(state->_imap_lock);
        Operation operation(host, state, role, state->mail());
        const auto fail = [&](QString text) {
            operation.post([role, text, show_failure](ScreenHost& a) {
                if (show_failure && !show_failure()) return;
                if (QLabel* status = role(a).status) status->setText(error_line(a, text));
            });
        };
        try {
            body(operation);
        } catch (const MailError& error) {
            fail(error.text());
        } catch (const NotLoggedIn&) {
            // Handled apart because its text is a translation, which is looked up through the host
            // inside the posted update.
            operation.post([role, show_failure](ScreenHost& a) {
                if (show_failure && !show_failure()) return;
                if (QLabel* status = role(a).status) {
                    status->setText(error_line(a, a._t(u"login_warn")));
                }
            });
        } catch (const std::exception& error) {
            fail(QString::fromLocal8Bit(error.what()));
        }
    });
}
