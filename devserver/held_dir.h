#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <ctime>
#include <optional>

// Who the files and folders made for Dovecot's mail processes belong to.
struct FileOwner {
    uid_t uid;
    gid_t gid;
};

// A folder held open by its descriptor. Whatever is made, given away or removed inside it is
// named relative to that descriptor, one name at a time, and no link is followed. Run as root,
// the mail store belongs to Dovecot's mail user, whose other processes can rename anything in
// it: were a folder named by its path, a link swapped in for it would turn a chown or a
// removal into one anywhere on the machine.
class HeldDir {
public:
    // Opens path, whose last part must be a folder and not a link; the folders above it must be
    // ours (the temporary folder of a DovecotServer and what leads there). Throws when it cannot.
    explicit HeldDir(const QString& path);
    ~HeldDir();
    HeldDir(HeldDir&& other) noexcept;
    HeldDir& operator=(HeldDir&& other) noexcept;
    HeldDir(const HeldDir&) = delete;
    HeldDir& operator=(const HeldDir&) = delete;

    int fd() const { return fd_; }
    // For messages only: the path this folder was reached by.
    const QString& path() const { return path_; }

    // The folder name inside this one; throws when it is missing, a link or not a folder.
    HeldDir open(QByteArrayView name) const;
    // The folder name inside this one, made first with mode when it is not there; a folder
    // made here is given to owner through its own descriptor. A link in its place throws.
    HeldDir make(QByteArrayView name, mode_t mode, std::optional<FileOwner> owner) const;
    // Writes a new file name (it must not be there yet, not even as a link) with exactly mode,
    // owner and, when given, that modification time.
    void write_new(QByteArrayView name, QByteArrayView data, mode_t mode,
                   std::optional<FileOwner> owner,
                   std::optional<std::time_t> modified = std::nullopt) const;
    // Moves the entry name of this folder to new_name in target.
    void move(QByteArrayView name, const HeldDir& target, QByteArrayView new_name) const;
    // Makes new_name in target a hard link to the entry name (a link itself, when name is one).
    void link(QByteArrayView name, const HeldDir& target, QByteArrayView new_name) const;
    // The bytes of the plain file name; a link throws.
    QByteArray read(QByteArrayView name) const;
    // The names in this folder, without "." and "..".
    QList<QByteArray> names() const;
    // What name is, the name itself when it is a link; nothing when it is not there.
    std::optional<struct stat> entry(QByteArrayView name) const;
    // Removes name and everything below it; a link is removed, never followed. True when it is
    // gone (or never was).
    bool remove(QByteArrayView name) const noexcept;

private:
    HeldDir(int fd, QString path) : fd_(fd), path_(std::move(path)) {}

    int fd_ = -1;
    QString path_;
};

// Removes name inside the folder open as dir_fd and everything below it; a link is removed,
// never followed. True when it is gone (or never was).
bool remove_at(int dir_fd, QByteArrayView name) noexcept;
// The same inside the folder parent, which must be a folder and not a link; false when it
// cannot be opened.
bool remove_tree_at(const QString& parent, const QString& name) noexcept;

// A folder with a unique name from a QTemporaryDir pattern, removed with all it holds when this
// goes. The removal walks held descriptors: what Dovecot's mail user planted inside meanwhile
// is removed, never followed.
class TempFolder {
public:
    explicit TempFolder(const QString& pattern);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool isValid() const { return dir_.isValid(); }
    QString errorString() const { return dir_.errorString(); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};
