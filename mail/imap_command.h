#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// An IMAP command built from typed parts, so user text can never change what the command does.
// Any part holding CR, LF or NUL is refused with MailError before anything is sent.
class ImapCommand {
public:
    explicit ImapCommand(QByteArrayView verb);  // e.g. "UID COPY"; must be plain ASCII words

    ImapCommand& atom(QByteArrayView atom);    // sent as it stands (must hold no blank)
    ImapCommand& raw(QByteArrayView text);     // sent as it stands (search text, item lists)
    ImapCommand& quoted(QByteArrayView text);  // IMAP quoted string, escaping " and backslash
    ImapCommand& string(QByteArrayView text);  // quoted, or a literal when quoting cannot carry it
    ImapCommand& secret(QByteArrayView text);  // like string(), shown as *** in any trace
    ImapCommand& uid_set(const QList<QByteArray>& uids);  // UIDs joined with ","
    // The next part follows the one before it with no blank: inside a parenthesised list,
    // "(" and ")" stand right beside what they enclose.
    ImapCommand& glue();

    // The command line(s) after the tag, with literals; ready for the wire.
    struct Piece {
        QByteArray bytes;
        bool waits_for_continuation = false;  // a synchronising literal follows this piece
    };
    QList<Piece> wire_pieces(QByteArrayView tag) const;
    // The command with secrets hidden, for traces and error texts.
    QByteArray redacted() const;

private:
    struct Part {
        enum Kind { Plain, Literal } kind;
        QByteArray bytes;
        bool secret = false;
        bool glued = false;
    };
    void append(Part part);
    QList<Part> parts_;
    bool glue_next_ = false;
};
