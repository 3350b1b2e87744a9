// postrake-demo: the real window, signed in by itself to a made-up Gmail-like mailbox on a
// private Dovecot on this machine. The user's settings file and credential store are never
// touched: the settings live in a temporary folder and the throwaway password only in memory.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QEvent>
#include <QMap>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "app/app.h"
#include "account/credential_store.h"
#include "app/program_files.h"
#include "account/remembered_login.h"
#include "account/settings_file.h"
#include "app/theme.h"
#include "demo/screenshots.h"
#include "devserver/demo_mailbox.h"
#include "mail/imap_service.h"

namespace {

// The demo's key store: the demo password, and whatever the window stores while it runs.
class MemoryStore final : public CredentialStore {
public:
    std::optional<QString> read(const QString& account) override {
        std::lock_guard lock(mutex_);
        if (!entries_.contains(account)) return std::nullopt;
        return entries_.value(account);
    }
    bool write(const QString& account, const QString& password) override {
        std::lock_guard lock(mutex_);
        entries_.insert(account, password);
        return true;
    }
    void remove(const QString& account) override {
        std::lock_guard lock(mutex_);
        entries_.remove(account);
    }

private:
    std::mutex mutex_;
    QMap<QString, QString> entries_;
};

// Keeps " (demo)" at the end of the window title, which every language switch sets anew.
class DemoTitle : public QObject {
public:
    static void add_to(QWidget* window) {
        if (!window->windowTitle().endsWith(SUFFIX)) {
            window->setWindowTitle(window->windowTitle() + SUFFIX.toString());
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowTitleChange) add_to(static_cast<QWidget*>(watched));
        return false;
    }

private:
    static constexpr QStringView SUFFIX = u" (demo)";
};

// Ctrl+C, a closed terminal or a kill end the event loop like a closed window, so Dovecot is
// stopped and the temporary folders go too. The handler only writes a byte; the loop reads it.
int signal_fds[2] = {-1, -1};

void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signal_fds[0], &byte, 1);
}

void quit_on_signals(QObject* parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_fds) != 0) return;
    auto* notifier = new QSocketNotifier(signal_fds[1], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] { QApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal_number, &action, nullptr);
    }
}

bool asks_for_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "--help-all") return true;
    }
    return false;
}

struct DemoOptions {
    quint64 seed = demo_mailbox::DEFAULT_SEED;
    QString screenshots;  // a folder for the pictures of every screen, or empty
    QStringList screenshot_languages = screenshots::all_languages();
};

DemoOptions parse_options(QCoreApplication& application) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Starts Postrake signed in to a made-up Gmail-like mailbox on a private "
                       "Dovecot on this machine."));
    parser.addHelpOption();
    const QCommandLineOption seed(
        QStringLiteral("seed"),
        QStringLiteral("Makes a different mailbox (default %1).").arg(demo_mailbox::DEFAULT_SEED),
        QStringLiteral("number"));
    parser.addOption(seed);
    const QCommandLineOption screenshots(
        QStringLiteral("screenshots"),
        QStringLiteral("Saves a picture of every screen into <folder> once signed in, then quits."),
        QStringLiteral("folder"));
    parser.addOption(screenshots);
    const QCommandLineOption languages(
        QStringLiteral("screenshot-languages"),
        QStringLiteral("The languages of the pictures, comma-separated (default: every one)."),
        QStringLiteral("codes"));
    parser.addOption(languages);
    parser.process(application);
    DemoOptions options;
    options.screenshots = parser.value(screenshots);
    if (parser.isSet(languages)) {
        options.screenshot_languages = parser.value(languages).split(u',', Qt::SkipEmptyParts);
    }
    if (!parser.isSet(seed)) return options;
    bool ok = false;
    options.seed = parser.value(seed).toULongLong(&ok);
    if (!ok) {
        std::fputs("postrake-demo: --seed needs a whole number\n", stderr);
        std::exit(2);
    }
    return options;
}

// The demo's settings: remembered, so the window signs in by itself as on a later start, and in
// English like the README.
bool write_settings(const QString& file, const QString& server) {
    settings_file::Settings settings;
    settings.set(QStringLiteral("lang"), settings_file::JsonValue::string(QStringLiteral("en")));
    settings.set(QStringLiteral("remember"), settings_file::JsonValue::boolean(true));
    settings.set(QStringLiteral("email"), settings_file::JsonValue::string(demo_mailbox::ADDRESS));
    settings.set(QStringLiteral("server"), settings_file::JsonValue::string(server));
    return settings_file::save(file, settings);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("Postrake"));
    QCoreApplication::setApplicationVersion(QStringLiteral(POSTRAKE_VERSION));
    if (asks_for_help(argc, argv)) {
        QCoreApplication console(argc, argv);
        parse_options(console);  // prints and exits
    }
    // Run by root, Dovecot must keep the mailbox as another user, and the only ones there are
    // shared with other services (nobody): their processes could reach into it. Making one of
    // our own would change the system. The demo needs no privilege, so it needs no root.
    if (::geteuid() == 0) {
        std::fputs("postrake-demo: the demo does not run as root; start it as your own user\n",
                   stderr);
        return 1;
    }
    QApplication application(argc, argv);
    const DemoOptions options = parse_options(application);
    quit_on_signals(&application);

    std::optional<demo_mailbox::DemoServer> demo;
    try {
        std::fputs("postrake-demo: making the demo mailbox...\n", stderr);
        demo.emplace(options.seed, QDateTime::currentDateTimeUtc());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "postrake-demo: the demo server did not start:\n%s\n", error.what());
        return 1;
    }
    const demo_mailbox::Summary& summary = demo->summary();
    std::fprintf(
        stderr, "postrake-demo: %lld messages in All Mail, %lld unread in INBOX, %lld MB\n",
        static_cast<long long>(summary.all_mail), static_cast<long long>(summary.inbox_unread),
        static_cast<long long>(summary.bytes >> 20));
    imap_service::set_server_settings(demo->settings());
    const QString server = remembered_login::server_of(demo->settings());

    QTemporaryDir settings_dir;
    const QString config_file = settings_dir.filePath(QStringLiteral("config.json"));
    if (!settings_dir.isValid() || !write_settings(config_file, server)) {
        std::fputs("postrake-demo: cannot write the demo settings into a temporary folder\n",
                   stderr);
        return 1;
    }

    theme::apply_dark_fusion(application);
    auto store = std::make_shared<MemoryStore>();
    store->write(remembered_login::store_key(demo->user(), server), demo->password());
    App window(AppEnvironment{program_files_dir(), config_file, store});
    DemoTitle title;
    window.installEventFilter(&title);
    DemoTitle::add_to(&window);
    window.show();
    if (!options.screenshots.isEmpty())
        screenshots::take_when_signed_in(window, options.screenshots, options.screenshot_languages);
    const int code = QApplication::exec();

    // Workers may still run; like the program itself the demo ends without destroying the
    // window. Dovecot and the temporary folders go first.
    demo.reset();
    settings_dir.remove();
    std::fflush(nullptr);
    std::_Exit(code);
}
