/*
 * Chooses, creates and removes the folder one demo process works in. The folder name ends in the
 * process id, and that id is how a later run tells a leftover from the folder of a demo still
 * running. Creation and clean-up open the parent once and then work on names relative to that
 * descriptor, so swapping a path component in between cannot send them elsewhere.
 */
#include "devserver/demo_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStorageInfo>
#include <cerrno>

#include "devserver/held_dir.h"

namespace demo_folders {

namespace {

constexpr qint64 MB = 1 << 20;

int open_folder(const QString& path) {
    return ::open(QFile::encodeName(path).constData(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Asks for twice the mail size plus a fixed reserve: 100 MB of mail needs more than 456 MB
// available.
bool has_room(const QString& folder, qint64 bytes) {
    const QStorageInfo storage(folder);
    return storage.isValid() && !storage.isReadOnly() &&
           storage.bytesAvailable() > 2 * bytes + 256 * MB;
}

}  // namespace

QString parent_with_room(qint64 bytes) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Run as root, Dovecot's own users must reach the mailbox, and a runtime folder lets
    // nobody else in.
    if (!runtime.isEmpty() && ::geteuid() != 0) {
        struct stat info {};
        // Only a runtime folder that really is this user's own, as the standard promises.
        if (::lstat(QFile::encodeName(runtime).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == ::geteuid() && (info.st_mode & 077) == 0 && has_room(runtime, bytes)) {
            return runtime;
        }
    }
    const QString shm = QStringLiteral("/dev/shm");
    struct stat info {};
    if (::lstat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) &&
        ::access("/dev/shm", W_OK) == 0 && has_room(shm, bytes)) {
        return shm;
    }
    return {};
}

QString make_private(const QString& parent) {
    const QString path = parent + u'/' + PREFIX + QString::number(::getpid());
    const int parent_fd = open_folder(parent);
    if (parent_fd < 0) return {};
    const QByteArray name = QFile::encodeName(PREFIX + QString::number(::getpid()));
    // A leftover of an earlier process with our id goes first; mkdir never reuses a folder.
    remove_at(parent_fd, name);
    const mode_t mode = ::geteuid() == 0 ? 0711 : 0700;
    bool made = ::mkdirat(parent_fd, name.constData(), mode) == 0;
    // The mode given to mkdir passes through the umask; set it exactly.
    if (made) {
        // The mode is set through a descriptor opened without following links, so it lands on a
        // real folder and not on a link's target.
        const int fd =
            ::openat(parent_fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        made = fd >= 0 && ::fchmod(fd, mode) == 0;
        if (fd >= 0) ::close(fd);
        // A folder whose mode could not be set is taken away again, so an empty result leaves
        // nothing behind.
        if (!made) remove_at(parent_fd, name);
    }
    ::close(parent_fd);
    return made ? path : QString();
}

void remove_leftovers(const QString& parent) {
    const int parent_fd = open_folder(parent);
    if (parent_fd < 0) return;
    // closedir also closes the descriptor given to fdopendir, so the listing gets a duplicate and
    // parent_fd stays usable for the checks and removals.
    const int list_fd = ::dup(parent_fd);
    DIR* dir = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
    if (!dir) {
        if (list_fd >= 0) ::close(list_fd);
        ::close(parent_fd);
        return;
    }
    const QByteArray prefix = QFile::encodeName(PREFIX);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix)) continue;
        bool ok = false;
        const long pid = name.mid(prefix.size()).toLong(&ok);
        // Zero and negative numbers would make kill address process groups instead of one process.
        if (!ok || pid <= 0) continue;
        struct stat info {};
        if (::fstatat(parent_fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
            continue;
        }
        // Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH counts
        // as gone: EPERM means the process lives under another user, so its folder stays.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            remove_at(parent_fd, name);
        }
    }
    ::closedir(dir);
    ::close(parent_fd);
}

bool remove_tree(const QString& parent, const QString& name) {
    return remove_tree_at(parent, name);
}

}  // namespace demo_folders
