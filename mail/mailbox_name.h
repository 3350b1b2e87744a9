#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "mail/imap_reply.h"

namespace imap_service {

// A mailbox name as the server knows it: its bytes (modified UTF-7), however LIST wrote them.
// Read from LIST's atom, quoted (with \" and \\) or literal form; written back as the folder
// reference that STATUS, SELECT, EXAMINE and COPY send.
class MailboxName {
public:
    explicit MailboxName(QByteArray raw) : raw_(std::move(raw)) {}

    // The name at the end of a LIST entry (the text after "LIST ": attributes, delimiter,
    // name), when it is an atom or a quoted string; the attributes are passed over unread.
    static std::optional<MailboxName> from_list_text(QByteArrayView entry);
    // The name of an untagged LIST response, also when the server sent it as a literal.
    static std::optional<MailboxName> from_list(const UntaggedReply& response);
    // The name that a folder reference stands for.
    static MailboxName from_reference(const QString& reference);

    const QByteArray& raw() const { return raw_; }
    // Bare when an IMAP atom can carry it, otherwise a quoted string with " and \ escaped.
    // Never a literal: the commands that name a folder are pipelined, and a literal would
    // have to wait for the server's go-ahead. A name with 8-bit bytes goes quoted as it is.
    QString reference() const;

    bool operator==(const MailboxName&) const = default;

private:
    QByteArray raw_;
};

}  // namespace imap_service
