#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <optional>

#include "devserver/held_dir.h"

// One message to put into a DovecotServer's mailbox.
struct SeedMessage {
    // "INBOX", "Trash", "Spam", "Sent" (the real folders behind [Gmail]/Trash, [Gmail]/Spam
    // and [Gmail]/Sent Mail) or a user label such as "Work/2024". Labels may hold any
    // character except "." (the Maildir++ separator on disk).
    QString folder = QStringLiteral("INBOX");
    // Written as given: quote the name or pass an RFC 2047 encoded word. Empty for none.
    QByteArray from_name;
    QByteArray from_address = "sender@example.org";
    QByteArray to_address = "user@example.com";
    // Written as given, so an RFC 2047 encoded (even folded) subject reaches the client intact.
    QByteArray subject = "Test message";
    QByteArray date_header = "Mon, 01 Jan 2024 10:00:00 +0000";
    QDateTime internal_date = QDateTime(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC);
    // RFC822.SIZE the server reports; the body is padded to reach it exactly. Zero, or a
    // size smaller than the headers need, gives the natural size.
    qint64 size = 0;
    bool seen = false;
    // Header lines written as given after the Message-ID, each ending in CRLF (a folded one
    // too): a mailing list's List-Unsubscribe, for instance.
    QByteArray extra_headers;
};

// count copies of base; vary(i, message) adjusts copy i, e.g. a sender chosen by i % k.
QList<SeedMessage> make_messages(
    qsizetype count, const SeedMessage& base,
    const std::function<void(qsizetype index, SeedMessage& message)>& vary = {});

// The Maildir store under a DovecotServer's home directory. Files are written directly,
// which is two orders of magnitude faster than IMAP APPEND. Run as root the store belongs to
// Dovecot's mail user: every folder below home is made, entered and given away through held
// descriptors (devserver/held_dir.h), so a link planted in it is refused, never followed.
namespace maildir {

using Owner = FileOwner;

// The on-disk message text: CRLF line ends, so RFC822.SIZE equals the file size.
QByteArray render(const SeedMessage& message, qint64 sequence);

// The name Dovecot knows a folder by: Trash, Spam and Sent live in its hidden namespace.
QString mailbox_name(const QString& folder);

// Creates home and the directories of a folder (those made here owned by owner) and returns
// the folder's path. Throws when any of them is a link.
QString make_folder(const QString& home, const QString& folder, Owner owner);

// Writes each message as a file (name carries size and flags, mtime is the internal date).
// Sequence numbers start at next_sequence, which is advanced; files of one folder then get
// UIDs in the order given. Returns the folders written to.
QSet<QString> write_messages(const QString& home, const QList<SeedMessage>& messages,
                             qint64& next_sequence, Owner owner);

// Copies the store (or any folder of it) from into to. Message files in cur/ and new/ are never
// changed in place by Dovecot (a flag change renames, an expunge unlinks), so they are
// hard-linked, which makes snapshots of thousands of messages cheap; index files are changed in
// place and are copied. Folders and plain files only: a link is left out, never followed. What
// is made is given to owner when there is one, else stays ours.
void copy_store(const HeldDir& from, const HeldDir& to, std::optional<Owner> owner);

// Messages per folder, keyed like SeedMessage::folder; empty folders are listed with 0.
std::map<QString, qsizetype> count_messages(const QString& home);

}  // namespace maildir
