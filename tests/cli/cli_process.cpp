/*
 * Runs the command-line program as a child process and collects its exit code, output and JSON.
 * CliHome supplies the environment and the login options, and run_cli() starts the program, feeds
 * it input and waits for its end. A callback may act on the running process, usually with
 * wait_for_err(); both add to the same error buffer, so nothing read midway is lost.
 */
#include "cli_process.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>

namespace cli_test {

// QProcess wants an application object; the test program has none of its own.
void ensure_application() {
    if (QCoreApplication::instance()) return;
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does;
    // hence the statics.
    static int argc = 1;
    static char name[] = "cli_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    (void)application;
}

QString program() {
    return QStringLiteral(POSTRAKE_CLI);
}

CliHome::CliHome() = default;

QString CliHome::password_file(const QString& password, int mode) const {
    // Shared by all CliHome objects and counted up on each call, so a second file in the same
    // folder gets a new name (password-1, password-2) and does not overwrite the first.
    static int made = 0;
    const QString path = dir_.filePath(QStringLiteral("password-%1").arg(++made));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(password.toUtf8() + '\n');
    file.close();
    ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
    return path;
}

QProcessEnvironment CliHome::environment() const {
    // Everything not replaced or removed below reaches the child, such as POSTRAKE_KEYRING.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir_.path());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "APPDATA"}) {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

QStringList CliHome::to(const ServerSettings& server, const QString& user, const QString& password,
                        QStringList args) const {
    // Appended after args, so the command stays the first word.
    args << QStringLiteral("--server")
         << QStringLiteral("%1:%2").arg(server.host).arg(server.port)
         << QStringLiteral("--ca-file") << server.ca_file << QStringLiteral("--user") << user
         << QStringLiteral("--password-file") << password_file(password);
    return args;
}

CliResult run_cli(const QStringList& args, const QProcessEnvironment& environment,
                  const QByteArray& input, const std::function<void(QProcess&, QByteArray& err)>& while_running) {
    ensure_application();
    CliResult result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program(), args);
    // A program that does not start within 10 seconds leaves the defaults: exit_code -1 and
    // finished false.
    if (!process.waitForStarted(10000)) return result;
    if (!input.isEmpty()) process.write(input);
    // Gives the child an end of input, so a read from standard input cannot wait forever.
    process.closeWriteChannel();
    if (while_running) while_running(process, result.err);
    // waitForFinished() returns false for a process that has already ended, as it may have inside
    // while_running, so the state is checked first.
    result.finished =
        process.state() == QProcess::NotRunning || process.waitForFinished(180000);
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    // Appended, because while_running may already have taken the first part out of the process.
    result.err += process.readAllStandardError();
    const QJsonDocument document = QJsonDocument::fromJson(result.out);
    if (document.isObject()) result.json = document.object();
    return result;
}

bool wait_for_err(QProcess& process, QByteArray& err, const QByteArray& needle,
                  std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    // waitForReadyRead() watches the current read channel, which is standard output by default.
    process.setReadChannel(QProcess::StandardError);
    // Searches all that was gathered, so a needle split over two reads is found, and one already
    // in err returns at once.
    while (!err.contains(needle)) {
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning) return false;
        process.waitForReadyRead(100);
        err += process.readAllStandardError();
    }
    return true;
}

}  // namespace cli_test
