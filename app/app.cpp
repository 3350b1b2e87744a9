#include "app/app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>

#include "app/about_window.h"
#include "app/account.h"
#include "app/program_files.h"
#include "account/remembered_login.h"
#include "app/screen_table.h"
#include "app/screens/login_screen.h"
#include "app/sidebar.h"
#include "app/theme.h"
#include "app/operations/worker.h"
#include "mail/imap_service.h"

QStringList App::FRAME_KEYS() {
    QStringList keys;
    for (const ScreenEntry& screen : SCREENS()) keys.append(screen.key);
    return keys;
}

AppEnvironment AppEnvironment::from_process(std::shared_ptr<CredentialStore> credentials) {
    // A folder that cannot be made is not reported: loading then finds nothing and saving fails.
    QDir().mkpath(settings_file::config_dir());
    settings_file::make_private(settings_file::config_file());
    if (!credentials) credentials = std::make_shared<KeychainStore>();
    return {program_files_dir(), settings_file::config_file(), std::move(credentials)};
}

App::App(AppEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("app"));
    bool set_aside = false;
    _config = _load_config(set_aside);
    const settings_file::JsonValue* lang = _config.find(u"lang");
    _lang = lang && lang->kind == settings_file::JsonValue::Kind::String ? lang->text
                                                                         : QStringLiteral("tr");
    imap_service::set_fast_moves(environment_.fast_moves || _config.is_true(u"fast_moves"));

    setWindowTitle(_t(u"app_title"));
    // The screens are laid out for this size and may be made larger; their tables take the
    // spare room.
    resize(980, 680);
    setMinimumSize(980, 680);
    const QString icon = QDir(environment_.base_dir).filePath(QStringLiteral("gmail_icon.ico"));
    if (QFile::exists(icon)) setWindowIcon(QIcon(icon));

    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    // Widgets take the window's locale: the tables sort names in its alphabet.
    setLocale(translations::locale_of(_lang));
    _apply_treeview_style();
    _build_sidebar();
    _build_main();

    // A named timer rather than a bare deferred call, so a test can see whether it is due.
    auto* auto_login = new QTimer(this);
    auto_login->setObjectName(QStringLiteral("auto_login_timer"));
    auto_login->setSingleShot(true);
    auto_login->setInterval(300);
    connect(auto_login, &QTimer::timeout, this, &App::_auto_login);
    _read_remembered_password(auto_login);

    if (set_aside) {
        show_notice(_t(u"config_set_aside",
                       {{u"path", environment_.config_file + QStringLiteral(".bad")}}));
    }
    // A password of an earlier version leaves the file as soon as the store holds it.
    if (remembered_login::holds_legacy_password(_config)) _save_config(_config);
}

void App::show_notice(const QString& text) {
    // Not modal: the window stays usable, and an automatic login goes on behind it.
    auto* box = new QMessageBox(QMessageBox::Warning, _t(u"warning"), text, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void App::_read_remembered_password(QTimer* auto_login) {
    const QString email = _config.string(u"email");
    if (!_config.is_true(u"remember") || email.isEmpty()) return;
    // A password remembered for another server is never read, let alone sent: the form shows
    // the address only, and nothing starts by itself.
    const QString server = remembered_login::server_of(imap_service::server_settings());
    if (server != remembered_login::remembered_server(_config)) return;
    // The store may take seconds to answer (a locked keyring asks the user): the window is up
    // meanwhile, with the address filled in, and the password follows when the store answers.
    worker::start([app = QPointer<App>(this), config = _config, store = credentials(), email,
                   server, auto_login = QPointer<QTimer>(auto_login)] {
        const QString password =
            remembered_login::remembered_password(config, *store, email, server);
        worker::post(app, [email, password, auto_login](App& a) {
            // A login by hand that finished first has said what is remembered now.
            if (a.remembered_.set_by_login) return;
            a.remembered_ = {email, password, false};
            a._fill_saved_credentials();
            if (!password.isEmpty() && auto_login) auto_login->start();
        });
    });
}

QString App::remembered_password(const QString& account) const {
    return account == remembered_.account ? remembered_.password : QString();
}

void App::set_remembered_password(const QString& account, const QString& password) {
    remembered_ = {account, password, true};
}

App::~App() = default;

QString App::_t(QStringView key, const translations::NamedValues& values) const {
    return translations::t(_lang, key, values);
}

settings_file::Settings App::_load_config(bool& set_aside) const {
    return settings_file::load_or_set_aside(environment_.config_file, set_aside);
}

void App::_save_config(const settings_file::Settings& config, std::function<void()> first) {
    pending_writes_->begin();
    saves_.run([app = QPointer<App>(this), file = environment_.config_file, config,
                store = credentials(), first = std::move(first), pending = pending_writes_] {
        if (first) first();
        const remembered_login::Prepared prepared =
            remembered_login::prepare_for_save(config, *store);
        settings_file::save(file, prepared.config);
        if (prepared.legacy_kept) {
            worker::post(app, [](App& a) {
                if (a.legacy_kept_said_) return;
                a.legacy_kept_said_ = true;
                a.show_notice(a._t(u"legacy_password_kept"));
            });
        }
        pending->end();
    });
}

bool App::wait_for_writes(std::chrono::milliseconds limit) {
    return pending_writes_->wait(limit);
}

void App::show_warning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, _t(u"warning"), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool App::ask_question(const QString& text) {
    QMessageBox box(QMessageBox::Question, _t(u"confirm"), text, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

void App::_show_frame(const QString& key) {
    if (key != u"login" && key != u"home" && !logged_in()) {
        show_warning(_t(u"login_warn"));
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

void App::_set_fast_moves(bool on) {
    imap_service::set_fast_moves(on);
    // A new member goes after the ones the file already has, so older versions read it as before.
    _config.set(QStringLiteral("fast_moves"), settings_file::JsonValue::boolean(on));
    _save_config(_config);
}

QString App::settings_dir() const {
    return QFileInfo(environment_.config_file).absolutePath();
}

// Kept beside the IMAP server it belongs to, so a login elsewhere never sends mail through it.
QString App::remembered_smtp() const {
    const QString server = remembered_login::server_of(imap_service::server_settings());
    return _config.string(u"smtp_for") == server ? _config.string(u"smtp_server") : QString();
}

void App::remember_smtp(const QString& smtp) {
    _config.set(QStringLiteral("smtp_for"),
                settings_file::JsonValue::string(
                    remembered_login::server_of(imap_service::server_settings())));
    _config.set(QStringLiteral("smtp_server"), settings_file::JsonValue::string(smtp));
    _save_config(_config);
}

void App::_rebuild_ui() {
    delete sidebar_;
    delete main_area_;
    sidebar_ = nullptr;
    main_area_ = nullptr;
    setWindowTitle(_t(u"app_title"));
    // Widgets take the window's locale: the tables sort names in its alphabet.
    setLocale(translations::locale_of(_lang));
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

void App::_show_about() {
    (new AboutWindow(_lang, this))->show();
}

void App::_build_sidebar() {
    sidebar_ = make_sidebar(*this);
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, sidebar_);
    if (logged_in() && !email_addr.isEmpty()) {
        account_label->setText(email_addr);
        reconnect_btn->show();
        logout_btn->show();
    }
    account::show_reconnect_state(*this);
}

void App::_build_main() {
    main_area_ = new QFrame(this);
    main_area_->setObjectName(QStringLiteral("main_area"));
    theme::set_role(main_area_, "main");
    auto* stack = new QStackedLayout(main_area_);
    stack->setContentsMargins(0, 0, 0, 0);
    frames.clear();
    for (const ScreenEntry& screen : SCREENS()) {
        QWidget* frame = screen.make(*this, main_area_);
        frame->setObjectName(screen.key);
        frames.insert(screen.key, frame);
        stack->addWidget(frame);
    }
    _wire_login_frame();
    static_cast<QHBoxLayout*>(layout())->addWidget(main_area_, 1);
    stack->setCurrentWidget(frames.value(QStringLiteral("login")));
    for (QPushButton* entry : std::as_const(nav_buttons)) theme::set_current(entry, false);
}

void App::_wire_login_frame() {
    LoginScreen* login = screen_of<LoginScreen>(*this);
    connect(login, &LoginScreen::login_requested, this, &App::_login);
    login->set_remember(_config.is_true(u"remember"));
    _fill_saved_credentials();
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
