#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QEvent>
#include <cstdio>
#include <cstdlib>

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

#include "app/app.h"
#include "app/theme.h"
#include "mail/imap_service.h"

namespace {

// The app password passes through this process's memory; a core file would write it to disk
// where any later reader of the dump finds it. Also keeps other processes of the user from
// attaching to read it.
void forbid_core_dumps() {
#ifdef __linux__
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

struct Options {
    ServerSettings server;
    bool fast_moves = false;
};

// The command line: tests and demos point the program at their own server.
Options parse_options(QCoreApplication& application) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Cleans a Gmail mailbox in bulk over IMAP."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption host(QStringLiteral("imap-host"),
                                  QStringLiteral("IMAP server (default imap.gmail.com)."),
                                  QStringLiteral("host"));
    const QCommandLineOption port(QStringLiteral("imap-port"),
                                  QStringLiteral("IMAP port with implicit TLS (default 993)."),
                                  QStringLiteral("port"));
    const QCommandLineOption ca_file(
        QStringLiteral("ca-file"),
        QStringLiteral("Extra trusted CA certificate (PEM) besides the system roots."),
        QStringLiteral("file"));
    const QCommandLineOption fast_moves(
        QStringLiteral("fast-moves"),
        QStringLiteral("Move to the trash with UID MOVE, many chunks at once, when the server "
                       "offers MOVE (also a check box in the window)."));
    parser.addOptions({host, port, ca_file, fast_moves});
    parser.process(application);

    ServerSettings settings;
    if (parser.isSet(host)) settings.host = parser.value(host);
    if (parser.isSet(port)) {
        bool ok = false;
        const int number = parser.value(port).toInt(&ok);
        if (!ok || number < 1 || number > 65535) {
            std::fputs("postrake: --imap-port needs a number from 1 to 65535\n", stderr);
            std::exit(2);
        }
        settings.port = number;
    }
    if (parser.isSet(ca_file)) settings.ca_file = parser.value(ca_file);
    return {settings, parser.isSet(fast_moves)};
}

// With POSTRAKE_MARK_SHOWN set, the moment the window is first painted goes to standard output
// as nanoseconds since the epoch, for bench/startup.sh.
class ShownMarker : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            std::printf("shown %lld\n", static_cast<long long>(now) * 1000000);
            std::fflush(stdout);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

// --help and --version answer without a display, so they work on a plain terminal too.
bool asks_for_help_or_version(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "--help-all" ||
            arg == "--version" || arg == "-v") {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    forbid_core_dumps();
    QCoreApplication::setApplicationName(QStringLiteral("Postrake"));
    QCoreApplication::setApplicationVersion(QStringLiteral(POSTRAKE_VERSION));
    if (asks_for_help_or_version(argc, argv)) {
        QCoreApplication console(argc, argv);
        parse_options(console);  // prints and exits
    }
    QApplication application(argc, argv);
    const Options options = parse_options(application);
    imap_service::set_server_settings(options.server);

    theme::apply_dark_fusion(application);

    AppEnvironment environment = AppEnvironment::from_process();
    environment.fast_moves = options.fast_moves;
    App window(std::move(environment));
    ShownMarker marker;
    if (qEnvironmentVariableIsSet("POSTRAKE_MARK_SHOWN")) window.installEventFilter(&marker);
    window.show();
    const int code = QApplication::exec();
    // Settings and key-store changes queued just before closing still land (an unticked
    // "remember" must not leave the password in the store), but a stuck store does not keep
    // the program alive: two seconds at most.
    window.wait_for_writes(std::chrono::seconds(2));
    // Then everything ends at once: running workers, no LOGOUT, no destructors racing threads
    // that still use the session.
    std::fflush(nullptr);
    std::_Exit(code);
}
