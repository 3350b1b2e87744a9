// postrake-cli: the window's cleanings from a terminal, a script or a timer. It runs without a
// display: Qt Core only, no platform plugin.
#include <unistd.h>

#include <QCoreApplication>
#include <QLocale>
#include <chrono>
#include <cstdio>

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

#include "account/settings_file.h"
#include "cli/command_line.h"
#include "cli/context.h"
#include "cli/failure.h"
#include "cli/help_text.h"
#include "cli/json_report.h"
#include "cli/mailbox.h"
#include "cli/progress_output.h"
#include "cli/stop_signals.h"
#include "jobs/report_lines.h"
#include "mail/mail_error.h"
#include "text/translations.h"

namespace {

using namespace cli;

// The app password passes through this process's memory: no core file may write it to disk,
// and no other process of the user may attach to read it.
void forbid_core_dumps() {
#ifdef __linux__
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

// --lang, else the window's remembered language, else the system's when the catalogue has
// it, else Turkish as in the window.
QString language(const std::optional<QString>& asked, const settings_file::Settings& config) {
    if (asked) return *asked;
    const QString remembered = config.string(u"lang");
    if (translations::TRANSLATIONS().contains(remembered)) return remembered;
    const QString system = QLocale::system().name().section(u'_', 0, 0);
    if (translations::TRANSLATIONS().contains(system)) return system;
    return QStringLiteral("tr");
}

void print(std::FILE* out, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), out);
    std::fflush(out);
}

Command command_of(const QString& name) {
    if (name == u"login") return login;
    if (name == u"logout") return logout;
    if (name == u"overview") return overview;
    if (name == u"top-senders") return top_senders;
    if (name == u"delete") return delete_messages;
    if (name == u"large") return large;
    if (name == u"unread") return unread;
    if (name == u"search") return search;
    if (name == u"unsubscribe") return leave_list;
    return empty_trash;
}

int usage_error(const QString& lang, const UsageError& error) {
    QString text = QStringLiteral("postrake-cli: ") + translations::t(lang, error.key, error.values) +
                   u'\n';
    text += error.command.isEmpty()
                ? translations::t(lang, u"cli_usage_hint")
                : translations::t(lang, u"cli_usage_hint_command", {{u"c", error.command}});
    print(stderr, text + u'\n');
    return code::USAGE;
}

// Runs the command and fills its report; the exit code.
int run(Context& context) {
    try {
        return command_of(context.request.command)(context);
    } catch (const Failure& failure) {
        context.progress.finish();
        context.report.insert(QStringLiteral("error"), failure.text);
        print(stderr, QStringLiteral("postrake-cli: ") + failure.text + u'\n');
        return failure.code;
    } catch (const std::exception&) {
        context.progress.finish();
        const std::exception_ptr failure = std::current_exception();
        const QString text = jobs::failure_text(context.lang, failure);
        context.report.insert(QStringLiteral("error"), text);
        print(stderr, jobs::error_line(context.lang, text) + u'\n');
        try {
            std::rethrow_exception(failure);
        } catch (const MailError& error) {
            if (error.key() == u"op_stopped_reconnecting") return code::STOPPED;
        } catch (...) {
        }
        return stopped(context) ? code::STOPPED : code::FAILED;
    }
}

}  // namespace

int main(int argc, char** argv) {
    forbid_core_dumps();
    // Before any thread starts, so every thread inherits the blocked signals.
    StopSignals::block();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("postrake-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(POSTRAKE_VERSION));
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const settings_file::Settings config = settings_file::load(settings_file::config_file());
    QString lang = language(lang_among(arguments), config);

    const Parsed parsed = parse(arguments);
    if (const auto* error = std::get_if<UsageError>(&parsed)) return usage_error(lang, *error);
    if (std::holds_alternative<VersionRequest>(parsed)) {
        print(stdout, QStringLiteral("postrake-cli " POSTRAKE_VERSION "\n"));
        return code::DONE;
    }
    if (const auto* help = std::get_if<HelpRequest>(&parsed)) {
        const CommandSpec* command = command_named(help->command);
        print(stdout, command ? command_help(lang, *command) : program_help(lang));
        return code::DONE;
    }
    const Request& request = std::get<Request>(parsed);

    const bool interactive = ::isatty(STDIN_FILENO) == 1;
    const Progress::Style style = request.quiet ? Progress::Style::Quiet
                                  : ::isatty(STDERR_FILENO) == 1 ? Progress::Style::Bar
                                                                  : Progress::Style::Lines;
    Progress progress(lang, style);
    StopSignals stops;
    Context context{request, lang, config, progress, stops, {}, interactive};
    signals_quit(context);
    context.report.insert(QStringLiteral("command"), request.command);
    context.report.insert(QStringLiteral("dry_run"), request.dry_run);
    const auto started = std::chrono::steady_clock::now();

    const int code = run(context);

    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (request.json) {
        context.report.insert(QStringLiteral("seconds"), took.count());
        context.report.insert(QStringLiteral("stopped"), stops.stopped());
        context.report.insert(QStringLiteral("exit_code"), code);
        const QByteArray json = json_text(context.report);
        std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    }
    std::fflush(nullptr);
    // The key store's thread and any session still open end with the process; no destructor
    // races them.
    std::_Exit(code);
}
