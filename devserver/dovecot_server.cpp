#include "devserver/dovecot_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "devserver/dovecot_config.h"
#include "devserver/held_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const QString DEFAULT_USER = QStringLiteral("user@example.com");
// A blank, a double quote and a backslash: LOGIN must quote or send a literal to carry it.
const QString DEFAULT_PASSWORD = QStringLiteral(R"(an "app" pass\word)");

// How often start() and stop() look again at a condition they wait for.
constexpr auto POLL_INTERVAL = 5ms;

[[noreturn]] void fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

QString find_program(const QString& name) {
    // Non-root PATHs often lack the sbin directories where Debian puts dovecot.
    QString found = QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
               QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/local/bin")});
    if (found.isEmpty()) {
        found = QStandardPaths::findExecutable(name);
    }
    if (found.isEmpty()) {
        fail(name + QStringLiteral(" not found; scripts/install-deps.sh installs it"));
    }
    return found;
}

struct SpawnArgs {
    explicit SpawnArgs(const QStringList& arguments) {
        for (const QString& argument : arguments) {
            storage.push_back(QFile::encodeName(argument));
        }
        for (QByteArray& argument : storage) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
    }
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
};

// Starts a program in a process group of its own, with stdin from /dev/null and stdout and
// stderr on output_fd, default signal handling and no blocked signals. If the test program
// dies without stopping it (a crash, a CTest time-out), the program is killed too; a Dovecot
// master's children follow their master. The calling thread counts as the parent here, so
// it must outlive the program (gtest's main thread and the demo's main thread do).
pid_t spawn(const QStringList& arguments, int output_fd) {
    SpawnArgs args(arguments);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail(QStringLiteral("cannot start ") + arguments.first());
    }
    if (pid == 0) {
        // Only async-signal-safe calls until exec: the test program has other threads.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        sigset_t no_signals;
        sigemptyset(&no_signals);
        ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(output_fd, 1) < 0 ||
            ::dup2(output_fd, 2) < 0) {
            ::_exit(127);
        }
        ::execve(args.argv[0], args.argv.data(), environ);
        ::_exit(127);
    }
    // Also here, so the group exists before the caller may signal it.
    ::setpgid(pid, pid);
    return pid;
}

struct CommandResult {
    int exit_code = -1;
    QByteArray output;
};

// Runs a short tool (doveadm) to the end, collecting its output, within a time limit.
CommandResult run_command(const QStringList& arguments, std::chrono::seconds limit) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        fail(QStringLiteral("pipe2() failed"));
    }
    pid_t pid = -1;
    try {
        pid = spawn(arguments, pipe_fds[1]);
    } catch (...) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        throw;
    }
    ::close(pipe_fds[1]);
    CommandResult result;
    const auto deadline = Clock::now() + limit;
    bool timed_out = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd{pipe_fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) == 0) {
            timed_out = true;
            break;
        }
        char chunk[4096];
        const ssize_t n = ::read(pipe_fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        result.output.append(chunk, n);
    }
    ::close(pipe_fds[0]);
    if (timed_out) {
        ::kill(-pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) {
        fail(arguments.join(u' ') + QStringLiteral(" timed out:\n") +
             QString::fromLocal8Bit(result.output));
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A port nobody listens on right now. Dovecot cannot take over a socket, so there is a
// short window in which another program could grab the port; start() then retries.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail(QStringLiteral("no free port on 127.0.0.1"));
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

bool port_accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return connected;
}

// Whether something listens on the unix socket at path: the master creates its auth sockets
// as it starts, and a doveadm run before the auth process answers fails its user lookup.
bool socket_accepts(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return connected;
}

bool master_exited(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the zombie in place: while it exists its pid, which is also the
    // process group id, cannot be reused, so killing the group cannot hit a stranger.
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// What a file gained since it had `offset` bytes: the part of a log written by this start.
QString read_from(const QString& path, qint64 offset) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

maildir::Owner owner_of(const QString& user_name) {
    const passwd* entry = ::getpwnam(user_name.toLocal8Bit().constData());
    if (!entry) {
        fail(QStringLiteral("no system user ") + user_name +
             QStringLiteral("; the dovecot-core package creates it"));
    }
    return {entry->pw_uid, entry->pw_gid};
}

void remove_from(const HeldDir& folder, QByteArrayView name) {
    if (!folder.remove(name)) {
        fail(QStringLiteral("cannot remove ") + folder.path() + u'/' +
             QString::fromLatin1(name.toByteArray()));
    }
}

}  // namespace

DovecotServer::DovecotServer() : DovecotServer(DEFAULT_USER, DEFAULT_PASSWORD) {}

DovecotServer::DovecotServer(const QString& password) : DovecotServer(DEFAULT_USER, password) {}

DovecotServer::DovecotServer(const QString& user, const QString& password,
                             const QString& parent_dir)
    : dir_((parent_dir.isEmpty() ? QDir::tempPath() : parent_dir) +
           QStringLiteral("/postrake-dovecot-XXXXXX")),
      user_(user),
      password_(password) {
    if (!dir_.isValid()) {
        fail(QStringLiteral("cannot create a temporary directory: ") + dir_.errorString());
    }
    // Dovecot's login, auth and mail processes run as other users and must reach inside.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
    certs_ = make_test_certs(dir_.path());
    // Dovecot's master does not always reap its children before it exits; as their
    // subreaper we get them and can reap them at once instead of waiting for init.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);

    maildir::Owner auth_owner{};
    if (::geteuid() == 0) {
        // Dovecot refuses to store mail as root.
        mail_owner_ = owner_of(QStringLiteral("nobody"));
        login_user_ = QStringLiteral("dovenull");
        internal_user_ = QStringLiteral("dovecot");
        internal_group_ = QStringLiteral("dovecot");
        auth_owner = owner_of(internal_user_);
    } else {
        // Without root Dovecot cannot switch users, so every process runs as us.
        const passwd* self = ::getpwuid(::geteuid());
        if (!self) {
            fail(QStringLiteral("the current user has no passwd entry"));
        }
        mail_owner_ = {self->pw_uid, self->pw_gid};
        login_user_ = internal_user_ = QString::fromLocal8Bit(self->pw_name);
        const group* own_group = ::getgrgid(self->pw_gid);
        if (!own_group) {
            fail(QStringLiteral("the current group has no group entry"));
        }
        internal_group_ = QString::fromLocal8Bit(own_group->gr_name);
        auth_owner = mail_owner_;
    }

    // The auth process (the internal user) reads the password file; nobody else may.
    const HeldDir base(dir_.path());
    base.write_new(
        "passwd",
        (user_ + QStringLiteral(":{PLAIN}") + password_ + QStringLiteral("::::::\n")).toUtf8(),
        0600, auth_owner);

    const QString home_path = path(QStringLiteral("home"));
    for (const QString& folder : {QStringLiteral("INBOX"), QStringLiteral("Trash"),
                                  QStringLiteral("Spam"), QStringLiteral("Sent")}) {
        maildir::make_folder(home_path, folder, mail_owner_);
    }
    // Each virtual box lists its backend folders and, after "!", where copies into it go.
    const struct {
        const char* name;
        const char* definition;
    } virtual_boxes[] = {
        // Every ordinary folder plus Sent: neither Trash nor Spam, as on Gmail.
        {"All Mail", "*\n-Hidden/*\nHidden/Sent\n  all\n"},
        {"Trash", "!Hidden/Trash\n  all\n"},
        {"Spam", "!Hidden/Spam\n  all\n"},
        {"Sent Mail", "!Hidden/Sent\n  all\n"},
    };
    const HeldDir virtual_dir = base.open("home").make("virtual", 0700, mail_owner_);
    for (const auto& box : virtual_boxes) {
        virtual_dir.make(box.name, 0700, mail_owner_)
            .write_new("dovecot-virtual", box.definition, 0600, mail_owner_);
    }
}

DovecotServer::~DovecotServer() {
    try {
        stop();
    } catch (...) {
        // A destructor must not throw; stop() only throws when the system is broken.
    }
}

QString DovecotServer::user() const {
    return user_;
}

QString DovecotServer::password() const {
    return password_;
}

ServerSettings DovecotServer::settings() const {
    ServerSettings settings;
    // The address Dovecot listens on: "localhost" may resolve to ::1 first, where another
    // local user could listen.
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port_;
    settings.ca_file = ca_file();
    return settings;
}

void DovecotServer::write_config() const {
    QString config = QString::fromUtf8(DOVECOT_CONFIG_TEMPLATE);
    config.replace(QStringLiteral("@BASE@"), dir_.path())
        .replace(QStringLiteral("@LOGIN_USER@"), login_user_)
        .replace(QStringLiteral("@INTERNAL_USER@"), internal_user_)
        .replace(QStringLiteral("@INTERNAL_GROUP@"), internal_group_)
        .replace(QStringLiteral("@MAIL_UID@"), QString::number(mail_owner_.uid))
        .replace(QStringLiteral("@MAIL_GID@"), QString::number(mail_owner_.gid))
        .replace(QStringLiteral("@CERT@"), certs_.localhost_cert)
        .replace(QStringLiteral("@KEY@"), certs_.localhost_key)
        .replace(QStringLiteral("@PORT@"), QString::number(port_));
    if (const auto left = QRegularExpression(QStringLiteral("@[A-Z_]+@")).match(config);
        left.hasMatch()) {
        fail(QStringLiteral("Dovecot configuration: nothing fills in ") + left.captured());
    }
    QFile file(path(QStringLiteral("dovecot.conf")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
        fail(QStringLiteral("cannot write ") + file.fileName());
    }
}

void DovecotServer::start() {
    if (running()) {
        return;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (try_start()) {
            return;
        }
    }
    fail(QStringLiteral("Dovecot found no free port:\n") + log());
}

bool DovecotServer::try_start() {
    port_ = free_port();
    write_config();
    const QString master_output = path(QStringLiteral("master.out"));
    const QString dovecot_log = path(QStringLiteral("dovecot.log"));
    const qint64 master_output_size = QFileInfo(master_output).size();
    const qint64 dovecot_log_size = QFileInfo(dovecot_log).size();
    const int output_fd = ::open(QFile::encodeName(master_output).constData(),
                                 O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (output_fd < 0) {
        fail(QStringLiteral("cannot open ") + master_output);
    }
    try {
        // -F keeps the master in the foreground, so it stays our child and its group ours.
        master_pid_ = spawn({find_program(QStringLiteral("dovecot")), QStringLiteral("-F"),
                             QStringLiteral("-c"), path(QStringLiteral("dovecot.conf"))},
                            output_fd);
    } catch (...) {
        ::close(output_fd);
        throw;
    }
    ::close(output_fd);

    const auto deadline = Clock::now() + 20s;
    for (;;) {
        if (port_accepts(port_) && socket_accepts(path(QStringLiteral("run/auth-userdb")))) {
            return true;
        }
        if (master_exited(master_pid_)) {
            end_processes(false);
            const QString text = read_from(master_output, master_output_size) +
                                 read_from(dovecot_log, dovecot_log_size);
            if (text.contains(QStringLiteral("Address already in use"))) {
                return false;
            }
            fail(QStringLiteral("Dovecot did not start:\n") + text);
        }
        if (Clock::now() > deadline) {
            end_processes(false);
            fail(QStringLiteral("Dovecot did not open its port in time:\n") + log());
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

void DovecotServer::end_processes(bool gracefully) {
    if (master_pid_ <= 0) {
        return;
    }
    const pid_t group = master_pid_;
    if (gracefully) {
        // The whole group at once: told by the master, the log process lingers a second
        // for late messages, which every test case would pay.
        ::kill(-group, SIGTERM);
        const auto deadline = Clock::now() + 10s;
        while (!master_exited(group) && Clock::now() < deadline) {
            std::this_thread::sleep_for(POLL_INTERVAL);
        }
    }
    ::kill(-group, SIGKILL);
    master_pid_ = -1;
    // Reap the master and, since we are their subreaper, the children it left behind, so
    // no process of this server outlives stop(). Bounded, in case one is stuck in the kernel.
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
        const pid_t reaped = ::waitpid(-group, nullptr, WNOHANG);
        if (reaped > 0 || (reaped < 0 && errno == EINTR)) {
            continue;
        }
        if (reaped < 0 && ::kill(-group, 0) != 0) {
            return;
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

void DovecotServer::stop() {
    end_processes(true);
}

void DovecotServer::kill() {
    end_processes(false);
}

void DovecotServer::run_doveadm(const QStringList& arguments) const {
    const CommandResult result =
        run_command(QStringList{find_program(QStringLiteral("doveadm")), QStringLiteral("-c"),
                                path(QStringLiteral("dovecot.conf"))} +
                        arguments,
                    300s);
    if (result.exit_code != 0) {
        fail(QStringLiteral("doveadm ") + arguments.join(u' ') + QStringLiteral(" failed:\n") +
             QString::fromLocal8Bit(result.output));
    }
}

void DovecotServer::seed(const QList<SeedMessage>& messages) {
    if (!running()) {
        fail(QStringLiteral("DovecotServer::seed() needs a running server"));
    }
    const QSet<QString> folders = maildir::write_messages(path(QStringLiteral("home")), messages,
                                                          next_sequence_, mail_owner_);
    // One doveadm run for all folders: each run costs tens of milliseconds.
    QStringList arguments{QStringLiteral("batch"), QStringLiteral("-u"), user_};
    for (const QString& folder : folders) {
        arguments << QStringLiteral(":") << QStringLiteral("force-resync")
                  << maildir::mailbox_name(folder);
    }
    if (!folders.isEmpty()) {
        run_doveadm(arguments);
    }
}

std::map<QString, qsizetype> DovecotServer::message_counts() const {
    return maildir::count_messages(path(QStringLiteral("home")));
}

void DovecotServer::snapshot() {
    // The snapshot stays ours: only the restored store is given to the mail user.
    const HeldDir base(dir_.path());
    remove_from(base, "snapshot");
    const HeldDir home = base.open("home");
    maildir::copy_store(home, base.make("snapshot", 0700, std::nullopt), std::nullopt);
    has_snapshot_ = true;
}

void DovecotServer::restore() {
    if (!has_snapshot_) {
        fail(QStringLiteral("DovecotServer::restore() without a snapshot"));
    }
    const HeldDir base(dir_.path());
    remove_from(base, "home");
    const HeldDir snapshot = base.open("snapshot");
    maildir::copy_store(snapshot, base.make("home", 0700, mail_owner_), mail_owner_);
}

QString DovecotServer::log() const {
    QString text;
    for (const QString& name : {QStringLiteral("master.out"), QStringLiteral("dovecot.log")}) {
        QFile file(path(name));
        if (file.open(QIODevice::ReadOnly)) {
            text += QStringLiteral("--- ") + name + u'\n' + QString::fromUtf8(file.readAll());
        }
    }
    return text;
}
