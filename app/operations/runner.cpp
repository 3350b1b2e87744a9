#include "app/operations/runner.h"

#include <QScopeGuard>
#include <exception>
#include <mutex>
#include <thread>

#include "app/operations/operation_registry.h"
#include "app/operations/worker.h"
#include "jobs/report_lines.h"
#include "mail/mail_error.h"

namespace {

using LineText = std::function<QString(ScreenHost&)>;

// Waits for the lock until a deadline on the steady clock, so a change of the wall clock neither
// ends the wait early nor stretches it. The timed waits of std::timed_mutex go through
// pthread_mutex_clocklock, which ThreadSanitizer does not intercept (it then takes every later
// unlock for a fault); polling try_lock keeps the lock's use visible to it.
bool try_lock_within(std::unique_lock<std::timed_mutex>& lock, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (lock.try_lock()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The error line of what body threw; the window's language decides a text the mail layer
// named by key.
LineText failure_of(const std::exception_ptr& failure) {
    return [failure](ScreenHost& a) { return error_line(a, jobs::failure_text(a.lang(), failure)); };
}

bool stopped_while_reconnecting(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const MailError& error) {
        return error.key() == u"op_stopped_reconnecting";
    } catch (...) {
        return false;
    }
}

// Why work that waited for the session must not start; nothing when it may.
std::optional<LineText> refusal(const OperationTicket& ticket,
                                const std::shared_ptr<imap_service::Session>& mail,
                                const SessionStamp& now) {
    if (ticket.started.account.isEmpty()) {
        return [](ScreenHost& a) { return error_line(a, a._t(u"login_warn")); };
    }
    // A reconnect of the same account keeps the login number: work goes on, and a change of
    // listed UIDs is guarded by the UIDVALIDITY of its own SELECT.
    if (!mail || now.login != ticket.started.login) {
        return [](ScreenHost& a) { return a._t(u"op_account_changed"); };
    }
    if (ticket.stopped()) return [](ScreenHost& a) { return a._t(u"op_stopped_waiting"); };
    return std::nullopt;
}

// A new session for the account of now, installed in place of the closed one unless the
// session changed meanwhile (null then). Connecting failures throw; so does an abort by the
// ticket's Stop, a logout or a reconnect, at whatever step the opening is.
std::shared_ptr<imap_service::Session> reopen(SessionState& state, const SessionStamp& now,
                                              OperationTicket& ticket) {
    auto opening = std::make_shared<Opening>();
    if (!state.begin_opening(opening, now.generation)) return nullptr;
    ticket.open_with(opening);
    const auto opened = qScopeGuard([&] {
        ticket.open_with(nullptr);
        state.end_opening(opening);
    });
    std::shared_ptr<imap_service::Session> fresh =
        imap_service::connect(now.account, state.password(), *opening);
    const imap_service::FolderRoles roles =
        imap_service::read_folder_roles(*fresh, imap_service::folder_roles());
    if (!state.set_mail_if_current(now.generation, fresh)) {
        imap_service::logout(*fresh);
        return nullptr;
    }
    imap_service::set_folder_roles(roles);
    return fresh;
}

// Waits for the session lock until it is had (true), or until the ticket is stopped or no
// longer wanted: work queued behind a long one ends at its Stop, not when the other lets go.
bool lock_for(std::unique_lock<std::timed_mutex>& lock, const OperationTicket& ticket) {
    for (;;) {
        if (lock.try_lock()) return true;
        if (ticket.stopped() || !ticket.current()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The line of work stopped before it sent anything, said on the UI thread as if it had waited
// for the session to the end: the Stop that a logout gives is an account change.
LineText ended_before_start(const std::shared_ptr<OperationTicket>& ticket) {
    return [ticket](ScreenHost& a) {
        const auto [mail, now] = a.session_state()->now();
        const std::optional<LineText> refused = refusal(*ticket, mail, now);
        return refused ? (*refused)(a) : a._t(u"op_stopped_waiting");
    };
}

bool is_wanted(const std::function<bool()>& wanted) {
    return !wanted || wanted();
}

// Whether an update of the work of ticket may still be applied, asked on the UI thread.
bool still_current(ScreenHost& a, const OperationTicket& ticket,
                   const std::function<bool()>& wanted) {
    return a.session_state()->stamp().login == ticket.started.login && is_wanted(wanted);
}

// Runs fn on the UI thread while the work of ticket is still current there.
void post_current(const HostRef& host, const std::shared_ptr<OperationTicket>& ticket,
                  const std::function<bool()>& wanted, std::function<void(ScreenHost&)> fn) {
    worker::post(host, [ticket, wanted, fn = std::move(fn)](ScreenHost& a) {
        if (still_current(a, *ticket, wanted)) fn(a);
    });
}

}  // namespace

Operation::Operation(HostRef host, std::shared_ptr<SessionState> state,
                     std::shared_ptr<OperationTicket> ticket, OperationRole role,
                     std::shared_ptr<imap_service::Session> mail, std::function<bool()> wanted)
    : host_(std::move(host)),
      state_(std::move(state)),
      ticket_(std::move(ticket)),
      role_(role),
      shared_(std::make_shared<Shared>()),
      wanted_(std::move(wanted)),
      run_(std::make_shared<jobs::Run>(std::move(mail), cancel_check(), resilience())) {}

imap_service::CancelCheck Operation::cancel_check() const {
    return [ticket = ticket_, wanted = wanted_] { return ticket->stopped() || !is_wanted(wanted); };
}

imap_service::FoundCallback Operation::found_callback() const {
    // The callbacks hold copies: they stay valid however long the service keeps them.
    return [self = *this](qsizetype n) {
        self.show_status([n](ScreenHost& a) { return a._t(u"found_n", {{u"n", n}}); });
    };
}

imap_service::ProgressCallback Operation::deleted_callback() const {
    return progress_callback([](ScreenHost& host, qsizetype done, qsizetype total) {
        return host._t(u"deleted_n", {{u"done", done}, {u"total", total}});
    });
}

imap_service::ProgressCallback Operation::progress_callback(ProgressText text) const {
    return [host = host_, ticket = ticket_, wanted = wanted_, role = role_, shared = shared_,
            text = std::move(text)](qsizetype done, qsizetype total) {
        // Holds no Operation: kept in shared, a copy of one would keep shared alive for ever.
        const auto paint = [=](bool slowed) {
            post_current(host, ticket, wanted, [=](ScreenHost& a) {
                if (!role) return;
                const OperationWidgets widgets = role(a);
                set_progress(widgets.progress, done, total);
                if (!widgets.status) return;
                QString line = text(a, done, total);
                if (slowed) line += QStringLiteral("  \u2014  ") + a._t(u"op_slow_down");
                widgets.status->setText(line);
            });
        };
        shared->repaint = [paint, weak = std::weak_ptr<Shared>(shared)] {
            if (const std::shared_ptr<Shared> now = weak.lock()) paint(now->slowed);
        };
        paint(shared->slowed);
    };
}

void Operation::show_status(std::function<QString(ScreenHost&)> text) const {
    post([role = role_, text = std::move(text)](ScreenHost& a) {
        if (!role) return;
        if (QLabel* status = role(a).status) status->setText(text(a));
    });
}

void Operation::finish_change(const imap_service::ChangeReport& report, Change change,
                              std::optional<qint64> bytes) const {
    const bool stopped = ended_early();
    show_status([stopped, report, change, bytes, cut = cut_short()](ScreenHost& host) {
        const QString line = change_line(
            host, change, report, completion_line(host, stopped, report.done.size()), bytes);
        return cut ? cut(host) + QStringLiteral("  ") + line : line;
    });
}

imap_service::Resilience Operation::resilience() const {
    imap_service::Resilience resilience;
    resilience.reopen = [state = state_, ticket = ticket_] {
        const auto [current, now] = state->now();
        if (!current || now.login != ticket->started.login) {
            throw FinalFailure(QStringLiteral("The account changed."),
                               QStringLiteral("op_account_changed"), QString());
        }
        std::shared_ptr<imap_service::Session> fresh = reopen(*state, now, *ticket);
        if (!fresh) {
            throw FinalFailure(QStringLiteral("The account changed."),
                               QStringLiteral("op_account_changed"), QString());
        }
        ticket->run_on(fresh);
        return fresh;
    };
    resilience.wait = [cancel = cancel_check()](std::chrono::milliseconds time) {
        // Short steps, so a Stop ends the wait at once.
        const auto until = std::chrono::steady_clock::now() + time;
        for (;;) {
            if (cancel()) return false;
            const auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return true;
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
        }
    };
    resilience.reconnecting = [host = host_, ticket = ticket_, wanted = wanted_, role = role_](
                                  int attempt, int tries, std::chrono::seconds delay) {
        post_current(host, ticket, wanted, [=](ScreenHost& a) {
            if (!role) return;
            if (QLabel* status = role(a).status) {
                status->setText(a._t(u"op_reconnecting",
                                     {{u"s", static_cast<qsizetype>(delay.count())},
                                      {u"n", attempt},
                                      {u"of", tries}}));
            }
        });
    };
    resilience.slowed = [weak = std::weak_ptr<Shared>(shared_)](bool slowed) {
        const std::shared_ptr<Shared> shared = weak.lock();
        if (!shared) return;
        shared->slowed = slowed;
        if (shared->repaint) shared->repaint();
    };
    return resilience;
}

std::function<QString(ScreenHost&)> Operation::cut_short() const {
    if (!run_->cut_short()) return {};
    return failure_of(run_->cut_short());
}

void Operation::post(std::function<void(ScreenHost&)> fn) const {
    post_current(host_, ticket_, wanted_, std::move(fn));
}

void run_operation(ScreenHost& host, OperationPlan plan, std::function<void(Operation&)> body) {
    const std::shared_ptr<SessionState> state = host.session_state();
    std::shared_ptr<OperationTicket> ticket =
        host.operations().begin(plan.stop_group, state->stamp(), std::move(plan.confirmed),
                                plan.wanted);
    if (plan.role && !plan.start_key.isEmpty()) {
        const OperationWidgets widgets = plan.role(host);
        set_progress(widgets.progress, 0, 1);
        if (widgets.status) widgets.status->setText(host._t(plan.start_key));
    }
    if (!plan.show_line) {
        plan.show_line = [role = plan.role](ScreenHost& a, const QString& line) {
            if (!role) return;
            if (QLabel* status = role(a).status) status->setText(line);
        };
    }
    worker::start([host = HostRef(host), state, ticket = std::move(ticket), plan = std::move(plan),
                   body = std::move(body)] {
        // Whatever happens below, the Stop button learns that this operation is over.
        const auto ended = qScopeGuard([&] {
            worker::post(host, [ticket, finally = plan.finally](ScreenHost& a) {
                a.operations().end(ticket);
                if (finally) finally(a);
            });
        });
        const auto show = [&](LineText text, bool for_current_account) {
            worker::post(host, [ticket, plan, text = std::move(text),
                                for_current_account](ScreenHost& a) {
                const bool shown = for_current_account ? still_current(a, *ticket, plan.wanted)
                                                       : is_wanted(plan.wanted);
                if (shown) plan.show_line(a, text(a));
            });
        };
        std::unique_lock lock(state->_imap_lock, std::defer_lock);
        if (!plan.lock_wait) {
            if (!lock_for(lock, *ticket)) {
                show(ended_before_start(ticket), false);
                return;
            }
        } else if (!try_lock_within(lock, *plan.lock_wait)) {
            show([](ScreenHost& a) { return error_line(a, a._t(u"op_busy")); }, true);
            return;
        }
        // A newer press took this one's place while it waited: it leaves no trace.
        if (!is_wanted(plan.wanted)) return;
        auto [mail, now] = state->now();
        if (std::optional<LineText> refused = refusal(*ticket, mail, now)) {
            show(std::move(*refused), false);
            return;
        }
        try {
            // A session that broke, or that a Stop cut, is opened again for the same account.
            if (mail->closed()) {
                try {
                    mail = reopen(*state, now, *ticket);
                } catch (const MailError&) {
                    // Stopped while it connected: nothing was sent for it.
                    if (!ticket->stopped()) throw;
                    show(ended_before_start(ticket), false);
                    return;
                }
            }
            if (!mail) {
                show([](ScreenHost& a) { return a._t(u"op_account_changed"); }, false);
                return;
            }
            Operation operation(host, state, ticket, plan.role, mail, plan.wanted);
            // Every operation may hand on as many UIDs from its searches as one search could.
            mail->reset_uid_budget();
            ticket->run_on(mail);
            const auto let_go = qScopeGuard([&] { ticket->run_on(nullptr); });
            body(operation);
        } catch (...) {
            // A read that a Stop cut short ends as stopped, not as a fault.
            if (stopped_while_reconnecting(std::current_exception())) {
                show([](ScreenHost& a) { return a._t(u"op_stopped_reconnecting"); }, true);
            } else if (ticket->stopped() && mail && mail->closed()) {
                show([](ScreenHost& a) { return a._t(u"op_stopped_cut"); }, true);
            } else {
                show(failure_of(std::current_exception()), true);
            }
        }
    });
}
