/*
 * Reads a password as one line from a file, standard input or the terminal. The three share
 * read_line and without_line_end. For the terminal, ask_password saves the settings, turns echo
 * off and calls restore_terminal, which a stop may also call from another thread.
 */
#include "cli/password_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <cstdio>
#include <string>

namespace cli {

namespace {

// Reads one line from fd byte by byte, so nothing after it is taken from a shared input.
std::optional<QByteArray> read_line(int fd) {
    QByteArray line;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (c == '\n') return line;
        line.append(c);
    }
    // Reached at the end of input or on a read error. A last line without '\n' still counts, while
    // a blank line has already returned as empty, not as none.
    if (line.isEmpty()) return std::nullopt;
    return line;
}

QString without_line_end(QByteArray line) {
    if (line.endsWith('\r')) line.chop(1);
    return QString::fromUtf8(line);
}

// The terminal as it was before echo went off, for restore_terminal from another thread.
std::atomic<bool> echo_off{false};
// Both are written before echo_off becomes true and read only after it was found true.
termios saved{};
int saved_fd = -1;

}  // namespace

std::optional<PasswordFileProblem> password_file_problem(const QString& path) {
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &info) != 0) {
        return PasswordFileProblem{QStringLiteral("cli_pw_file_unreadable"), {{u"f", path}}};
    }
    if (!S_ISREG(info.st_mode)) {
        return PasswordFileProblem{QStringLiteral("cli_pw_file_not_file"), {{u"f", path}}};
    }
    // One group or other bit is enough: 0640 leaves 0040 and is refused, with "0640" in the
    // message, while 0600 passes.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        const QString mode = QString::number(info.st_mode & 0777, 8).rightJustified(4, u'0');
        return PasswordFileProblem{QStringLiteral("cli_pw_file_open"), {{u"f", path}, {u"m", mode}}};
    }
    return std::nullopt;
}

std::optional<QString> read_password_file(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<QByteArray> line = read_line(fd);
    ::close(fd);
    // A file that opens but holds no line gives an empty text, so the caller can tell it from one
    // that does not open.
    if (!line) return QString();
    return without_line_end(*line);
}

std::optional<QString> read_stdin_line() {
    std::optional<QByteArray> line = read_line(STDIN_FILENO);
    if (!line) return std::nullopt;
    return without_line_end(*line);
}

std::optional<QString> ask_password(const QString& prompt) {
    const int fd = ::isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
    if (fd < 0) return std::nullopt;
    termios now{};
    if (::tcgetattr(fd, &now) != 0) return std::nullopt;
    saved = now;
    saved_fd = fd;
    now.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The Enter key still shows as a new line, so later output does not run on behind the prompt.
    now.c_lflag |= ECHONL;
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    // Set before the terminal changes: a stop between the two steps then restores it, where the
    // other order could leave echo off.
    echo_off.store(true);
    ::tcsetattr(fd, TCSAFLUSH, &now);
    std::optional<QByteArray> line = read_line(fd);
    restore_terminal();
    if (!line) return std::nullopt;
    return without_line_end(*line);
}

void restore_terminal() {
    // The exchange lets only one caller restore, and makes a call with no question open do
    // nothing.
    if (echo_off.exchange(false)) ::tcsetattr(saved_fd, TCSAFLUSH, &saved);
}

}  // namespace cli
