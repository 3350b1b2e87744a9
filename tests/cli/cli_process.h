#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>

#include "mail/server_settings.h"

// postrake-cli run as a child process, the way a script or a timer runs it: HOME in a folder of
// the test's own (the user's settings and key store are never touched), no display, and the
// password in a file only the test's user can read.
namespace cli_test {

struct CliResult {
    int exit_code = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;
    // The JSON object of standard output, when it holds one.
    QJsonObject json;
};

class CliHome {
public:
    CliHome();
    QString home() const { return dir_.path(); }
    // A file holding password and a line end, with the given permissions.
    QString password_file(const QString& password, int mode = 0600) const;
    // HOME here; DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM removed.
    QProcessEnvironment environment() const;
    // --server, --ca-file, --user and --password-file for server, with args after them.
    QStringList to(const ServerSettings& server, const QString& user, const QString& password,
                   QStringList args) const;

private:
    QTemporaryDir dir_;
};

// Runs the program with args to its end; while_running gets the process once it started, and
// the buffer of its standard error to read into.
CliResult run_cli(const QStringList& args, const QProcessEnvironment& environment,
                  const QByteArray& input = {},
                  const std::function<void(QProcess&, QByteArray& err)>& while_running = {});

// Waits until the process has written needle to standard error, keeping what it read in err.
bool wait_for_err(QProcess& process, QByteArray& err, const QByteArray& needle,
                  std::chrono::milliseconds limit = std::chrono::seconds(60));

// Makes the test program's application object, which QProcess and the key store need.
void ensure_application();

// The program's path in the build.
QString program();

}  // namespace cli_test
