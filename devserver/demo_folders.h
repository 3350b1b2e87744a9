#pragma once

#include <QString>

// Where the demo keeps its mailbox while it runs, and the clean-up after demos that were killed.
// Shared folders such as /dev/shm are writable by every local user: nothing here follows a link
// another user may have planted there.
namespace demo_folders {

// Folders of demos are named this, then the process id.
inline const QString PREFIX = QStringLiteral("postrake-demo-");

// The folder that holds the demo's private folder: the user's runtime folder (XDG_RUNTIME_DIR)
// when it is there, ours and has room for bytes (not for root, whose Dovecot runs as other
// users who cannot enter it), else /dev/shm with room, else empty (the
// temporary folder). Tens of thousands of small files on a disk would keep a slow disk writing
// long after the demo ended.
QString parent_with_room(qint64 bytes);

// Makes parent/PREFIX<pid>, readable by this user only (and, when run as root, passable but not
// listable by Dovecot's own users, which must reach inside); its path, or empty on failure.
QString make_private(const QString& parent);

// Removes the folders of demos whose process is gone: only real folders of this user, checked
// without following links and removed relative to the opened parent, never through a path.
void remove_leftovers(const QString& parent);

// Removes name inside parent and all it holds; a link is removed, never followed.
bool remove_tree(const QString& parent, const QString& name);

}  // namespace demo_folders
