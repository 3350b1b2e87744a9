#include "app/app.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>

#include "app/account.h"
#include "app/program_files.h"
#include "app/remembered_login.h"
#include "app/screens/daterange_screen.h"
#include "app/screens/home_screen.h"
#include "app/screens/login_screen.h"
#include "app/screens/manuel_screen.h"
#include "app/screens/sender_screen.h"
#include "app/screens/trash_screen.h"
#include "app/screens/unread_screen.h"
#include "app/sidebar.h"
#include "app/theme.h"

const QStringList App::FRAME_KEYS = {
    QStringLiteral("login"),     QStringLiteral("home"),   QStringLiteral("sender"),
    QStringLiteral("daterange"), QStringLiteral("unread"), QStringLiteral("manuel"),
    QStringLiteral("trash"),
};

AppEnvironment AppEnvironment::from_process(std::shared_ptr<CredentialStore> credentials) {
    // A folder that cannot be made is not reported: loading then finds nothing and saving fails.
    QDir().mkpath(settings_file::config_dir());
    if (!credentials) credentials = std::make_shared<KeychainStore>();
    return {program_files_dir(), settings_file::config_file(), std::move(credentials)};
}

App::App(AppEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("app"));
    _config = _load_config();
    const settings_file::JsonValue* lang = _config.find(u"lang");
    _lang = lang && lang->kind == settings_file::JsonValue::Kind::String ? lang->text
                                                                         : QStringLiteral("tr");

    setWindowTitle(_t(u"app_title"));
    setFixedSize(980, 680);
    const QString icon = QDir(environment_.base_dir).filePath(QStringLiteral("gmail_icon.ico"));
    if (QFile::exists(icon)) setWindowIcon(QIcon(icon));

    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    _apply_treeview_style();
    _build_sidebar();
    _build_main();

    // A named timer rather than a bare deferred call, so a test can see whether it is due.
    auto* auto_login = new QTimer(this);
    auto_login->setObjectName(QStringLiteral("auto_login_timer"));
    auto_login->setSingleShot(true);
    auto_login->setInterval(300);
    connect(auto_login, &QTimer::timeout, this, &App::_auto_login);
    const QString email = _config.string(u"email");
    if (_config.is_true(u"remember") && !email.isEmpty() &&
        !remembered_login::remembered_password(_config, *credentials(), email).isEmpty()) {
        auto_login->start();
    }
}

App::~App() = default;

QString App::_t(QStringView key, const translations::NamedValues& values) const {
    return translations::t(_lang, key, values);
}

settings_file::Settings App::_load_config() const {
    return settings_file::load(environment_.config_file);
}

void App::_save_config(const settings_file::Settings& config) {
    settings_file::save(environment_.config_file,
                        remembered_login::prepare_for_save(config, *credentials()));
}

void App::_show_frame(const QString& key) {
    if (key != u"login" && key != u"home" && !logged_in()) {
        QMessageBox::warning(this, _t(u"warning"), _t(u"login_warn"));
        return;
    }
    static_cast<QStackedLayout*>(main_area_->layout())->setCurrentWidget(frames.value(key));
    for (auto entry = nav_buttons.cbegin(); entry != nav_buttons.cend(); ++entry) {
        theme::set_current(entry.value(), entry.key() == key);
    }
    if (key == u"home" && logged_in()) _refresh_stats();
}

void App::_set_lang(const QString& lang) {
    _lang = lang;
    _config.set(QStringLiteral("lang"), settings_file::JsonValue::string(lang));
    _save_config(_config);
    _rebuild_ui();
}

void App::_rebuild_ui() {
    delete sidebar_;
    delete main_area_;
    sidebar_ = nullptr;
    main_area_ = nullptr;
    setWindowTitle(_t(u"app_title"));
    _apply_treeview_style();
    _build_sidebar();
    _build_main();
    if (logged_in()) {
        _show_frame(QStringLiteral("home"));
    } else if (_config.is_true(u"remember") && !_config.string(u"email").isEmpty()) {
        QTimer::singleShot(100, this, &App::_fill_saved_credentials);
    }
}

void App::_apply_treeview_style() {
    setStyleSheet(theme::window_style_sheet() + theme::treeview_style_sheet());
}

void App::_build_sidebar() {
    sidebar_ = make_sidebar(*this);
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, sidebar_);
    if (logged_in() && !email_addr.isEmpty()) {
        account_label->setText(email_addr);
        reconnect_btn->show();
        logout_btn->show();
    }
}

void App::_build_main() {
    main_area_ = new QFrame(this);
    main_area_->setObjectName(QStringLiteral("main_area"));
    theme::set_role(main_area_, "main");
    auto* stack = new QStackedLayout(main_area_);
    stack->setContentsMargins(0, 0, 0, 0);
    frames.clear();
    using Maker = QWidget* (App::*)(QWidget*);
    const Maker makers[] = {&App::_make_login_frame,  &App::_make_home_frame,
                            &App::_make_sender_frame, &App::_make_daterange_frame,
                            &App::_make_unread_frame, &App::_make_manuel_frame,
                            &App::_make_trash_frame};
    for (qsizetype i = 0; i < FRAME_KEYS.size(); ++i) {
        QWidget* frame = (this->*makers[i])(main_area_);
        frame->setObjectName(FRAME_KEYS[i]);
        frames.insert(FRAME_KEYS[i], frame);
        stack->addWidget(frame);
    }
    static_cast<QHBoxLayout*>(layout())->addWidget(main_area_, 1);
    stack->setCurrentWidget(frames.value(QStringLiteral("login")));
    for (QPushButton* entry : std::as_const(nav_buttons)) theme::set_current(entry, false);
}

QWidget* App::_make_login_frame(QWidget* parent) {
    login_ = new LoginScreen(*this, parent);
    _fill_saved_credentials();
    return login_;
}

QWidget* App::_make_home_frame(QWidget* parent) {
    return home_ = new HomeScreen(*this, parent);
}

QWidget* App::_make_sender_frame(QWidget* parent) {
    return sender_ = new SenderScreen(*this, parent);
}

QWidget* App::_make_daterange_frame(QWidget* parent) {
    return daterange_ = new DaterangeScreen(*this, parent);
}

QWidget* App::_make_unread_frame(QWidget* parent) {
    return unread_ = new UnreadScreen(*this, parent);
}

QWidget* App::_make_manuel_frame(QWidget* parent) {
    return manuel_ = new ManuelScreen(*this, parent);
}

QWidget* App::_make_trash_frame(QWidget* parent) {
    return trash_ = new TrashScreen(*this, parent);
}

void App::_stop_operation() {
    _state->_cancel.store(true);
}

void App::_set_running(QPushButton* stop_btn, bool running) {
    if (running) _state->_cancel.store(false);
    if (stop_btn) stop_btn->setVisible(running);
}

void App::_fill_saved_credentials() {
    account::fill_saved_credentials(*this);
}
void App::_auto_login() {
    account::auto_login(*this);
}
void App::_login() {
    account::login(*this);
}
void App::_on_login_success(const imap_service::AccountStats& stats) {
    account::on_login_success(*this, stats);
}
void App::_logout() {
    account::logout(*this);
}
void App::_reconnect() {
    account::reconnect(*this);
}
void App::_refresh_stats() {
    account::refresh_stats(*this);
}
void App::_update_stat_cards(const imap_service::AccountStats& stats) {
    account::update_stat_cards(*this, stats);
}
