#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "app/credential_store.h"
#include "app/session_state.h"
#include "app/settings_file.h"
#include "text/translations.h"

class QFrame;
class QLabel;
class QPushButton;
class HomeScreen;
class LoginScreen;
class SenderScreen;
class DaterangeScreen;
class UnreadScreen;
class ManuelScreen;
class TrashScreen;

// Where the window finds the program's own files, its settings file and the credential store.
struct AppEnvironment {
    QString base_dir;     // BASE_DIR: the icons
    QString config_file;  // CONFIG_FILE
    std::shared_ptr<CredentialStore> credentials;

    // The program's folder and the settings file under APPDATA (or home), whose folder this
    // creates when missing; credentials, or the system's store when none is given.
    static AppEnvironment from_process(std::shared_ptr<CredentialStore> credentials = nullptr);
};

// The main window: a router between the sidebar and the stack of screens. It owns the state
// that the screens share; each screen is a class of its own in app/screens/, and the login
// and account logic lives in app/account.cpp.
class App : public QWidget {
    Q_OBJECT

public:
    // The frame keys in the order in which the frames are made and listed.
    static const QStringList FRAME_KEYS;

    explicit App(AppEnvironment environment, QWidget* parent = nullptr);
    ~App() override;

    // A text of the current language.
    QString _t(QStringView key, const translations::NamedValues& values = {}) const;

    void _show_frame(const QString& key);
    void _set_lang(const QString& lang);
    void _rebuild_ui();
    void _apply_treeview_style();
    // Opens the modal About window and returns at once.
    void _show_about();

    settings_file::Settings _load_config() const;
    // Writes config; the legacy password moves into the credential store first. Failures are
    // silent.
    void _save_config(const settings_file::Settings& config);

    void _stop_operation();
    void _set_running(QPushButton* stop_btn, bool running);

    // The login and the account (app/account.cpp).
    void _fill_saved_credentials();
    void _auto_login();
    void _login();
    void _on_login_success(const imap_service::AccountStats& stats);
    void _logout();
    void _reconnect();
    void _refresh_stats();
    void _update_stat_cards(const imap_service::AccountStats& stats);

    std::shared_ptr<SessionState> session_state() const { return _state; }
    std::shared_ptr<CredentialStore> credentials() const { return environment_.credentials; }
    const QString& base_dir() const { return environment_.base_dir; }
    bool logged_in() const { return _state->mail() != nullptr; }

    // The screens as they are now; a language switch replaces every one of them.
    LoginScreen* login_screen() const { return login_; }
    HomeScreen* home_screen() const { return home_; }
    SenderScreen* sender_screen() const { return sender_; }
    DaterangeScreen* daterange_screen() const { return daterange_; }
    UnreadScreen* unread_screen() const { return unread_; }
    ManuelScreen* manuel_screen() const { return manuel_; }
    TrashScreen* trash_screen() const { return trash_; }

    // Shared with the screens and the account logic; read and written on the UI thread only.
    QString email_addr;
    settings_file::Settings _config;
    QString _lang;
    QMap<QString, QWidget*> frames;
    QMap<QString, QPushButton*> nav_buttons;
    QLabel* account_label = nullptr;
    QPushButton* reconnect_btn = nullptr;
    QPushButton* logout_btn = nullptr;

private:
    void _build_sidebar();
    void _build_main();

    QWidget* _make_login_frame(QWidget* parent);
    QWidget* _make_home_frame(QWidget* parent);
    QWidget* _make_sender_frame(QWidget* parent);
    QWidget* _make_daterange_frame(QWidget* parent);
    QWidget* _make_unread_frame(QWidget* parent);
    QWidget* _make_manuel_frame(QWidget* parent);
    QWidget* _make_trash_frame(QWidget* parent);

    AppEnvironment environment_;
    std::shared_ptr<SessionState> _state = std::make_shared<SessionState>();
    QFrame* sidebar_ = nullptr;
    QFrame* main_area_ = nullptr;
    LoginScreen* login_ = nullptr;
    HomeScreen* home_ = nullptr;
    SenderScreen* sender_ = nullptr;
    DaterangeScreen* daterange_ = nullptr;
    UnreadScreen* unread_ = nullptr;
    ManuelScreen* manuel_ = nullptr;
    TrashScreen* trash_ = nullptr;
};
