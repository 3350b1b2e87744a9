#include "app/account.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>

#include "app/app.h"
#include "account/remembered_login.h"
#include "jobs/listings.h"
#include "jobs/sign_in.h"
#include "app/screen_table.h"
#include "app/screens/home_screen.h"
#include "app/screens/login_screen.h"
#include "app/operations/runner.h"
#include "app/theme.h"
#include "app/operations/worker.h"

namespace account {

namespace {

using imap_service::AccountStats;
using imap_service::Session;
using Tone = LoginScreen::Tone;

LoginScreen* login_screen(const App& app) {
    return screen_of<LoginScreen>(app);
}

QString typed_password(const App& app) {
    return login_screen(app)->typed_password();
}

void show_critical(App& app, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, &app);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

using jobs::is_refusal;

void save_remembered_login(App& app, const QString& email, const QString& password) {
    const bool remember = login_screen(app)->remember_checked();
    const QString previous = app._config.string(u"email");
    const QString previous_server = remembered_login::remembered_server(app._config);
    const QString server = remembered_login::server_of(imap_service::server_settings());
    app._config =
        remembered_login::remembered_settings(app._config, email, remember, app._lang, server);
    app.set_remembered_password(remember ? email : QString(), remember ? password : QString());
    app._save_config(app._config, [store = app.credentials(), previous, previous_server, email,
                                   server, password, remember] {
        remembered_login::remember_in_store(*store, previous, previous_server, email, server,
                                            password, remember);
    });
}

// Both logins work on a session of their own, which no other thread knows until the UI thread
// makes it mail; they take no lock. One runs at a time: a newer one aborts the one under way
// wherever it is, and nothing that one made or met is applied or shown.
void start_login(App& app, const QString& email, const QString& password, bool by_hand) {
    login_screen(app)->show_status(app._t(u"login_connecting"), Tone::Neutral);
    const std::shared_ptr<SessionState> state = app.session_state();
    auto opening = std::make_shared<Opening>();
    state->begin_login(opening);
    worker::start([app = QPointer<App>(&app), state, opening, email, password, by_hand] {
        try {
            jobs::SignedIn in = jobs::sign_in(email, password, *opening);
            worker::post(app, [state, opening, session = std::move(in.session), roles = in.roles,
                               email, password, stats = in.stats, by_hand](App& a) {
                             if (!state->finish_login(opening)) return;
                             imap_service::set_folder_roles(roles);
                             state->set_mail(session, email, password);
                             a.email_addr = email;
                             if (by_hand) save_remembered_login(a, email, password);
                             a._on_login_success(stats);
                         });
        } catch (const std::exception& error) {
            worker::post(app, [state, opening, text = jobs::sign_in_failure(error), by_hand](App& a) {
                if (!state->finish_login(opening)) return;
                LoginScreen* screen = login_screen(a);
                if (!by_hand) {
                    screen->show_status(QString(), Tone::Neutral);
                } else if (is_refusal(text)) {
                    screen->show_status(a._t(u"login_fail"), Tone::Failure);
                } else {
                    screen->show_status(error_line(a, text), Tone::Failure);
                }
            });
        }
    });
}

void restore_reconnect_button(App& app) {
    app.reconnecting = false;
    show_reconnect_state(app);
}

}  // namespace

void fill_saved_credentials(App& app) {
    if (!app._config.is_true(u"remember")) return;
    const QString email = app._config.string(u"email");
    login_screen(app)->fill(email, app.remembered_password(email));
}

void auto_login(App& app) {
    // A login pressed before the automatic one was due is what the user asked for: it stays.
    if (app.logged_in() || app.session_state()->login_under_way()) return;
    const QString email = app._config.string(u"email");
    const QString password = app.remembered_password(email);
    if (email.isEmpty() || password.isEmpty()) return;
    start_login(app, email, password, false);
}

void login(App& app) {
    const QString email = login_screen(app)->typed_email();
    const QString password = typed_password(app);
    if (email.isEmpty() || password.isEmpty()) {
        login_screen(app)->show_status(app._t(u"login_empty"), Tone::Failure);
        return;
    }
    start_login(app, email, password, true);
}

void on_login_success(App& app, const AccountStats& stats) {
    // What the screens show of another mailbox goes before this one's numbers come in.
    if (!app.results_account.isEmpty() && app.results_account != app.email_addr) {
        for (const ScreenEntry& screen : SCREENS()) {
            if (screen.forget_account) screen.forget_account(app.frame(screen.key));
        }
    }
    app.results_account = app.email_addr;
    login_screen(app)->show_status(app._t(u"login_ok"), Tone::Success);
    app.account_label->setText(app.email_addr);
    app.reconnect_btn->show();
    app.logout_btn->show();
    app._update_stat_cards(stats);
    app._show_frame(QStringLiteral("home"));
}

void logout(App& app) {
    const std::shared_ptr<SessionState> state = app.session_state();
    // Nothing started for this account may go on, nor start later for another one; a worker
    // that keeps waiting for an answer has its session cut.
    app.operations().stop_all();
    if (std::shared_ptr<Session> old = state->take_mail()) {
        // The LOGOUT waits for a running operation through the lock; the user does not.
        worker::start([state, old] {
            std::lock_guard lock(state->_imap_lock);
            imap_service::logout(*old);
        });
    }
    app.email_addr.clear();
    app.account_label->setText(app._t(u"not_logged_in"));
    app.reconnect_btn->hide();
    app.logout_btn->hide();
    for (const ScreenEntry& screen : SCREENS()) {
        if (screen.clear_at_logout) screen.clear_at_logout(app.frame(screen.key));
    }
    app._show_frame(QStringLiteral("login"));
}

void reconnect(App& app) {
    if (app.email_addr.isEmpty()) {
        app.show_warning(app._t(u"login_warn"));
        return;
    }
    QString password = app.session_state()->password();
    if (password.isEmpty()) password = app.remembered_password(app.email_addr);
    if (password.isEmpty()) password = typed_password(app);
    if (password.isEmpty()) {
        app.show_warning(NO_PASSWORD);
        return;
    }
    app.reconnecting = true;
    show_reconnect_state(app);
    const std::shared_ptr<SessionState> state = app.session_state();
    // A worker waiting for an answer on the old session lets go of it at once, and so does one
    // that is opening a session again after a break.
    app.operations().cut_running();
    state->abort_openings();
    // A logout or another login after this point makes the result unwanted: the reconnect then
    // installs nothing and reports nothing.
    const std::uint64_t generation = state->generation();
    worker::start([app = QPointer<App>(&app), state, generation, email = app.email_addr, password] {
        std::lock_guard lock(state->_imap_lock);
        // Refused after a logout or a login meanwhile; from here on one aborts the new session
        // wherever its opening is.
        auto opening = std::make_shared<Opening>();
        if (!state->begin_opening(opening, generation)) {
            worker::post(app, restore_reconnect_button);
            return;
        }
        const auto opened = qScopeGuard([&] { state->end_opening(opening); });
        if (std::shared_ptr<Session> old = state->mail()) imap_service::logout(*old);
        try {
            std::shared_ptr<Session> fresh = imap_service::connect(email, password, *opening);
            const imap_service::FolderRoles roles =
                imap_service::read_folder_roles(*fresh, imap_service::folder_roles());
            if (!state->set_mail_if_current(generation, fresh)) {
                imap_service::logout(*fresh);
                worker::post(app, restore_reconnect_button);
                return;
            }
            imap_service::set_folder_roles(roles);
            worker::post(app, [](App& a) {
                restore_reconnect_button(a);
                a._refresh_stats();
            });
        } catch (const std::exception& error) {
            worker::post(app, [text = jobs::sign_in_failure(error), state, generation](App& a) {
                restore_reconnect_button(a);
                if (state->generation() != generation) return;
                show_critical(a, a._t(u"connection_error"),
                              a._t(u"reconnect_fail", {{u"e", text}}));
            });
        }
    });
}

void show_reconnect_state(App& app) {
    app.reconnect_btn->setText(
        theme::button_text(app._t(app.reconnecting ? u"reconnecting" : u"reconnect_btn")));
    app.reconnect_btn->setEnabled(!app.reconnecting);
}

void refresh_stats(App& app) {
    if (!app.logged_in()) return;
    OperationPlan plan;
    // A failed refresh leaves the cards as they are and says nothing.
    plan.show_line = [](ScreenHost&, const QString&) {};
    run_operation(app, std::move(plan), [](Operation& operation) {
        jobs::OverviewSteps steps;
        steps.folders = false;
        // Applied only while the account it counted is still the one signed in.
        steps.counted = [operation](const AccountStats& stats) {
            operation.post(
                [stats](ScreenHost& a) { screen_of<HomeScreen>(a)->_update_stat_cards(stats); });
        };
        steps.storage = [operation](const std::optional<imap_service::Storage>& storage) {
            operation.post([storage](ScreenHost& a) {
                screen_of<HomeScreen>(a)->_update_storage_card(storage);
            });
        };
        jobs::read_overview(operation.run(), steps);
    });
}

void update_stat_cards(App& app, const AccountStats& stats) {
    screen_of<HomeScreen>(app)->_update_stat_cards(stats);
}

}  // namespace account
