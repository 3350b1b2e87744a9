#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "account/credential_store.h"
#include "app/operations/operation_registry.h"
#include "app/screen_host.h"
#include "app/session_state.h"
#include "account/settings_file.h"
#include "app/operations/worker.h"
#include "text/translations.h"

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

// Where the window finds the program's own files, its settings file and the credential store.
struct AppEnvironment {
    QString base_dir;     // BASE_DIR: the icons
    QString config_file;  // CONFIG_FILE
    std::shared_ptr<CredentialStore> credentials;
    // --fast-moves: fast moves on for this run, whatever the settings file remembers.
    bool fast_moves = false;

    // The program's folder and the settings file (settings_file::config_file()), whose folder
    // this creates when missing; credentials, or the system's store when none is given.
    static AppEnvironment from_process(std::shared_ptr<CredentialStore> credentials = nullptr);
};

// The main window: a router between the sidebar and the stack of screens. It owns the state
// that the screens share; each screen is a class of its own in app/screens/, listed in the
// table of screens (app/screen_table.cpp), and sees the window only as a ScreenHost. The login
// and account logic lives in app/account.cpp.
class App : public QWidget, public ScreenHost {
    Q_OBJECT

public:
    // The frame keys in the order in which the frames are made and listed.
    static QStringList FRAME_KEYS();

    explicit App(AppEnvironment environment, QWidget* parent = nullptr);
    ~App() override;

    // ScreenHost
    QString _t(QStringView key, const translations::NamedValues& values = {}) const override;
    QString lang() const override { return _lang; }
    void show_warning(const QString& text) override;
    bool ask_question(const QString& text) override;
    void _show_frame(const QString& key) override;
    void _refresh_stats() override;
    OperationRegistry& operations() override { return operations_; }
    QWidget* frame(QStringView key) const override { return frames.value(key.toString()); }
    std::shared_ptr<SessionState> session_state() const override { return _state; }
    std::shared_ptr<ScreenStates> screen_states() const override { return screen_states_; }
    bool logged_in() const override { return _state->mail() != nullptr; }
    QString account() const override { return email_addr; }
    QString base_dir() const override { return environment_.base_dir; }
    QString settings_dir() const override;
    QString remembered_smtp() const override;
    void remember_smtp(const QString& server) override;
    QObject* host_object() override { return this; }

    void _set_lang(const QString& lang);
    // The fast-moves check box: takes effect for the next move and is remembered.
    void _set_fast_moves(bool on);
    void _rebuild_ui();
    void _apply_treeview_style();
    // Opens the modal About window and returns at once.
    void _show_about();

    // The settings file; one that cannot be read is set aside as config.json.bad (set_aside).
    settings_file::Settings _load_config(bool& set_aside) const;
    // Writes config on a worker, after every earlier save, running first there before it (a
    // change of the credential store that belongs with this save); the legacy password moves
    // into the credential store first. Failures are silent.
    void _save_config(const settings_file::Settings& config, std::function<void()> first = {});

    // Waits until every save queued so far (with its change of the credential store) is done,
    // at most limit; false when some are still running then. For the end of the program.
    bool wait_for_writes(std::chrono::milliseconds limit);

    // A warning beside the window that does not hold it up.
    void show_notice(const QString& text);

    // The password that the credential store (or the legacy member) keeps for account, as read
    // once at start and kept up to date by the logins by hand since; empty when none is known.
    QString remembered_password(const QString& account) const;
    void set_remembered_password(const QString& account, const QString& password);

    // The login and the account (app/account.cpp).
    void _fill_saved_credentials();
    void _auto_login();
    void _login();
    void _on_login_success(const imap_service::AccountStats& stats);
    void _logout();
    void _reconnect();
    void _update_stat_cards(const imap_service::AccountStats& stats);

    std::shared_ptr<CredentialStore> credentials() const { return environment_.credentials; }

    // The window's own state, for the account logic; read and written on the UI thread only.
    QString email_addr;
    settings_file::Settings _config;
    QString _lang;
    QMap<QString, QWidget*> frames;
    QMap<QString, QPushButton*> nav_buttons;
    QLabel* account_label = nullptr;
    QPushButton* reconnect_btn = nullptr;
    QPushButton* logout_btn = nullptr;
    // The account whose mailbox the screens' tables and rankings show; it stays after a logout,
    // so that only a login to another account empties them.
    QString results_account;
    // A reconnect is under way: the Reconnect button, also a rebuilt one, stays disabled.
    bool reconnecting = false;

private:
    void _build_sidebar();
    void _build_main();
    // What the window adds to the login screen it made: the login on its button and on Enter,
    // and the remembered address and password.
    void _wire_login_frame();
    // Reads the remembered password on a worker, then fills the login form and starts
    // auto_login when there is one.
    void _read_remembered_password(QTimer* auto_login);

    AppEnvironment environment_;
    std::shared_ptr<SessionState> _state = std::make_shared<SessionState>();
    std::shared_ptr<ScreenStates> screen_states_ = std::make_shared<ScreenStates>();
    QFrame* sidebar_ = nullptr;
    QFrame* main_area_ = nullptr;
    OperationRegistry operations_{this};
    worker::Sequence saves_;
    // Saves queued and not yet done; the workers count them down.
    class PendingWrites {
    public:
        void begin() {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        void end() {
            {
                std::lock_guard lock(mutex_);
                --count_;
            }
            done_.notify_all();
        }
        bool wait(std::chrono::milliseconds limit) {
            std::unique_lock lock(mutex_);
            return done_.wait_for(lock, limit, [this] { return count_ == 0; });
        }

    private:
        std::mutex mutex_;
        std::condition_variable done_;
        int count_ = 0;
    };
    std::shared_ptr<PendingWrites> pending_writes_ = std::make_shared<PendingWrites>();
    bool legacy_kept_said_ = false;
    struct {
        QString account;
        QString password;
        bool set_by_login = false;
    } remembered_;
};
