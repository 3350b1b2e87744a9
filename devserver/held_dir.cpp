/*
 * Makes, reads, moves, links and removes files and folders relative to open folder descriptors, so
 * work goes on in the folder that was opened even if its path is renamed or replaced meanwhile.
 * HeldDir owns one descriptor, and open() and make() go down one level at a time, each returning a
 * new HeldDir. Names pass a single-name check before they reach a system call. Most failures throw
 * with the system's error text, while the removal functions are noexcept and answer true or false.
 * TempFolder ends its life through that same removal.
 */
#include "devserver/held_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// The error number is passed in rather than read from errno here, so callers that must close or
// unlink first can save it before those calls overwrite it.
[[noreturn]] void fail(const QString& what, int error) {
    throw std::runtime_error(what.toStdString() + ": " + std::strerror(error));
}

// Whether name stays inside its folder: no "a/b", no "..".
bool is_single_name(QByteArrayView name) {
    // A NUL must be refused too: the system calls stop at it, so "a\0b" would quietly act on "a".
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\0');
}

// The name NUL-terminated for the *at calls; one that is no single name is refused.
QByteArray single_name(QByteArrayView name) {
    if (!is_single_name(name)) {
        throw std::invalid_argument("not a name inside a folder: " +
                                    name.toByteArray().toStdString());
    }
    return name.toByteArray();
}

// O_NOFOLLOW guards only the last part of a path, which is enough for openat with a single name.
// O_CLOEXEC keeps the descriptor out of programs this process starts.
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Removes depth first, holding one open descriptor per level of nesting. An entry that is already
// gone counts as success.
bool remove_entry(int dir_fd, const char* name) noexcept {
    // Looked at without following: a link is removed like a file.
    struct stat info {};
    if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(info.st_mode)) return ::unlinkat(dir_fd, name, 0) == 0;
    // O_NOFOLLOW: a folder swapped for a link since the check is refused, not entered.
    const int fd = ::openat(dir_fd, name, FOLDER_FLAGS);
    if (fd < 0) return false;
    // From here the stream owns fd and closedir closes it; only when fdopendir fails must fd be
    // closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool removed = true;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView entry_name(entry->d_name);
        if (entry_name == "." || entry_name == "..") continue;
        // The recursive call stands left of &&, so the remaining entries are still removed after
        // one has failed.
        removed = remove_entry(::dirfd(dir), entry->d_name) && removed;
    }
    ::closedir(dir);
    // Fails when the folder is not empty, be it from an entry that could not be removed or one
    // added during the walk.
    return ::unlinkat(dir_fd, name, AT_REMOVEDIR) == 0 && removed;
}

}  // namespace

HeldDir::HeldDir(const QString& path)
    : fd_(::open(QFile::encodeName(path).constData(), FOLDER_FLAGS)), path_(path) {
    if (fd_ < 0) fail(QStringLiteral("cannot open the folder ") + path, errno);
}

HeldDir::~HeldDir() {
    // A moved-from object holds -1 and has nothing to close.
    if (fd_ >= 0) ::close(fd_);
}

HeldDir::HeldDir(HeldDir&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldDir& HeldDir::operator=(HeldDir&& other) noexcept {
    // Without this check, assigning an object to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

HeldDir HeldDir::open(QByteArrayView name) const {
    const QByteArray native = single_name(name);
    const QString path = path_ + u'/' + QFile::decodeName(native);
    const int fd = ::openat(fd_, native.constData(), FOLDER_FLAGS);
    if (fd < 0) fail(QStringLiteral("cannot open the folder ") + path, errno);
    return HeldDir(fd, path);
}

// An existing name is accepted at first; open() then throws if it is a link or a plain file.
HeldDir HeldDir::make(QByteArrayView name, mode_t mode, std::optional<FileOwner> owner) const {
    const QByteArray native = single_name(name);
    const QString path = path_ + u'/' + QFile::decodeName(native);
    // The umask may take bits away from mode here, which is why a new folder gets an fchmod below.
    const bool made = ::mkdirat(fd_, native.constData(), mode) == 0;
    if (!made && errno != EEXIST) fail(QStringLiteral("cannot make the folder ") + path, errno);
    HeldDir folder = open(name);
    // Through the descriptor, never the name: the name may point elsewhere by now. A folder
    // that was there already keeps its owner and mode.
    if (made && (::fchmod(folder.fd_, mode) != 0 ||
                 (owner && ::fchown(folder.fd_, owner->uid, owner->gid) != 0))) {
        fail(QStringLiteral("cannot give away the folder ") + path, errno);
    }
    return folder;
}

// The file starts with at most the owner's read and write bits and gets its full mode only after
// the data and owner are in place. If a later step fails, the unfinished file is removed before
// the exception leaves.
void HeldDir::write_new(QByteArrayView name, QByteArrayView data, mode_t mode,
                        std::optional<FileOwner> owner, std::optional<std::time_t> modified) const {
    const QByteArray native = single_name(name);
    const QString path = path_ + u'/' + QFile::decodeName(native);
    // O_EXCL also refuses a link in the file's place, dangling or not.
    const int fd = ::openat(fd_, native.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0600);
    if (fd < 0) fail(QStringLiteral("cannot create ") + path, errno);
    const auto give_up = [&](const char* what) {
        // Saved first, as close and unlinkat may change errno.
        const int error = errno;
        ::close(fd);
        ::unlinkat(fd_, native.constData(), 0);
        fail(QString::fromLatin1(what) + path, error);
    };
    qsizetype done = 0;
    // write may take only part of the data: if 4096 of 10000 bytes go out, the next turn asks for
    // the other 5904. Empty data skips the loop and leaves an empty file.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) give_up("cannot write ");
        done += n;
    }
    if (owner && ::fchown(fd, owner->uid, owner->gid) != 0) give_up("cannot give away ");
    // After the chown, which clears set-id bits, and past the umask.
    if (::fchmod(fd, mode) != 0) give_up("cannot set the mode of ");
    // Set after the data, because each write moves the modification time to the present.
    if (modified) {
        const timespec when{*modified, 0};
        const timespec times[2] = {when, when};
        if (::futimens(fd, times) != 0) give_up("cannot set the time of ");
    }
    ::close(fd);
}

void HeldDir::move(QByteArrayView name, const HeldDir& target, QByteArrayView new_name) const {
    const QByteArray from = single_name(name);
    const QByteArray to = single_name(new_name);
    // A plain file already called new_name in target is replaced without an error. Both folders
    // must be on the same file system, or the rename fails.
    if (::renameat(fd_, from.constData(), target.fd_, to.constData()) != 0) {
        fail(QStringLiteral("cannot move ") + path_ + u'/' + QFile::decodeName(from) +
                 QStringLiteral(" to ") + target.path_ + u'/' + QFile::decodeName(to),
             errno);
    }
}

// Unlike move(), this throws when new_name is already taken. Both names then share one inode, so
// owner, mode and times are common to both.
void HeldDir::link(QByteArrayView name, const HeldDir& target, QByteArrayView new_name) const {
    const QByteArray from = single_name(name);
    const QByteArray to = single_name(new_name);
    // Flags 0: without AT_SYMLINK_FOLLOW a link is linked as itself, never its target.
    if (::linkat(fd_, from.constData(), target.fd_, to.constData(), 0) != 0) {
        fail(QStringLiteral("cannot link ") + path_ + u'/' + QFile::decodeName(from) +
                 QStringLiteral(" as ") + target.path_ + u'/' + QFile::decodeName(to),
             errno);
    }
}

QByteArray HeldDir::read(QByteArrayView name) const {
    const QByteArray native = single_name(name);
    const QString path = path_ + u'/' + QFile::decodeName(native);
    const int fd = ::openat(fd_, native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    QFile file;
    // Once open succeeds, AutoCloseHandle makes file close fd when it goes out of scope; on
    // failure fd is closed below.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        fail(QStringLiteral("cannot read ") + path, error);
    }
    return file.readAll();
}

QList<QByteArray> HeldDir::names() const {
    // closedir closes the descriptor its stream was given, so a duplicate is used and fd_ stays
    // open.
    const int list_fd = ::dup(fd_);
    DIR* dir = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
    if (!dir) {
        const int error = errno;
        if (list_fd >= 0) ::close(list_fd);
        fail(QStringLiteral("cannot list ") + path_, error);
    }
    // The copy shares its position with the held descriptor: an earlier listing left it at
    // the end.
    ::rewinddir(dir);
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names.append(name);
    }
    ::closedir(dir);
    return names;
}

std::optional<struct stat> HeldDir::entry(QByteArrayView name) const {
    const QByteArray native = single_name(name);
    struct stat info {};
    if (::fstatat(fd_, native.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only a missing entry gives an empty result; any other error throws, so callers do not
        // mistake it for absence.
        if (errno == ENOENT) return std::nullopt;
        fail(QStringLiteral("cannot look at ") + path_ + u'/' + QFile::decodeName(native), errno);
    }
    return info;
}

bool HeldDir::remove(QByteArrayView name) const noexcept {
    return remove_at(fd_, name);
}

// A name such as "", ".." or "a/b" gives false here, where the other operations throw.
bool remove_at(int dir_fd, QByteArrayView name) noexcept {
    return is_single_name(name) && remove_entry(dir_fd, name.toByteArray().constData());
}

bool remove_tree_at(const QString& parent, const QString& name) noexcept {
    const int parent_fd = ::open(QFile::encodeName(parent).constData(), FOLDER_FLAGS);
    if (parent_fd < 0) return false;
    const bool removed = remove_at(parent_fd, QFile::encodeName(name));
    ::close(parent_fd);
    return removed;
}

TempFolder::TempFolder(const QString& pattern) : dir_(pattern) {
    // QTemporaryDir would otherwise do its own removal by path; the destructor below takes over
    // that duty.
    dir_.setAutoRemove(false);
}

TempFolder::~TempFolder() {
    if (!dir_.isValid()) return;
    // Splits the path for removal from the parent: "/tmp/abc" becomes parent "/tmp" and name
    // "abc". A failed removal is not reported.
    const QFileInfo info(dir_.path());
    remove_tree_at(info.path(), info.fileName());
}
