/*
 * Builds an IMAP command from parts and turns them into the bytes to send. The methods that add an
 * argument check it and pass it to append(), which settles whether a blank goes before it.
 * wire_pieces() then puts the tag in front and cuts the command after each literal's announcement,
 * where ImapClient must wait for the server. redacted() walks the same parts to give a form
 * without the secrets.
 */
#include "mail/imap_command.h"

#include <algorithm>
#include <utility>

#include "mail/mail_error.h"

namespace {

// CRLF ends a command, so a line break inside an argument would make the server read the rest as
// another command.
void refuse_line_breaks(QByteArrayView bytes) {
    for (char c : bytes) {
        if (c == '\r' || c == '\n' || c == '\0') {
            throw MailError(QStringLiteral(
                "Command refused: a line break or NUL character cannot be sent to the server."));
        }
    }
}

bool quotable(QByteArrayView bytes) {
    for (char c : bytes) {
        // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
        // pass as ASCII.
        if (static_cast<unsigned char>(c) > 0x7e) return false;
    }
    return true;
}

QByteArray quote(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (char c : bytes) {
        // Both characters have a meaning inside a quoted string; a"b becomes "a\"b" on the wire.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

ImapCommand::ImapCommand(QByteArrayView verb) {
    refuse_line_breaks(verb);
    parts_.append({Part::Plain, verb.toByteArray()});
}

void ImapCommand::append(Part part) {
    refuse_line_breaks(part.bytes);
    // Reads and resets the flag in one step, so glue() affects just the next part.
    part.glued = std::exchange(glue_next_, false);
    parts_.append(std::move(part));
}

ImapCommand& ImapCommand::glue() {
    glue_next_ = true;
    return *this;
}

ImapCommand& ImapCommand::atom(QByteArrayView atom) {
    // A blank would split the atom into two arguments, and an empty one would leave two blanks in
    // a row.
    if (atom.isEmpty() || atom.contains(' ')) {
        throw MailError(QStringLiteral("Command refused: an empty or blank-holding atom."));
    }
    append({Part::Plain, atom.toByteArray()});
    return *this;
}

ImapCommand& ImapCommand::raw(QByteArrayView text) {
    // Syntax is the caller's duty here: blanks, quotes and parentheses go out as given.
    append({Part::Plain, text.toByteArray()});
    return *this;
}

ImapCommand& ImapCommand::quoted(QByteArrayView text) {
    refuse_line_breaks(text);
    if (!quotable(text)) {
        throw MailError(QStringLiteral(
            "Command refused: only 7-bit ASCII text can be sent as a quoted string."));
    }
    append({Part::Plain, quote(text)});
    return *this;
}

ImapCommand& ImapCommand::string(QByteArrayView text) {
    refuse_line_breaks(text);
    // An empty text is quotable and goes out as "", so the argument keeps its place.
    if (quotable(text)) {
        append({Part::Plain, quote(text)});
    } else {
        append({Part::Literal, text.toByteArray()});
    }
    return *this;
}

ImapCommand& ImapCommand::secret(QByteArrayView text) {
    string(text);
    // Relies on string() adding exactly one part, whichever form it chose.
    parts_.last().secret = true;
    return *this;
}

ImapCommand& ImapCommand::uid_set(const QList<QByteArray>& uids) {
    if (uids.isEmpty()) throw MailError(QStringLiteral("Command refused: an empty UID set."));
    QByteArray joined;
    joined.reserve(uids.size() * 8);
    for (const QByteArray& uid : uids) {
        // Digits only, so ranges such as "1:5" and "*" are refused; 7, 8 and 12 become "7,8,12".
        if (uid.isEmpty() ||
            !std::all_of(uid.begin(), uid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            throw MailError(QStringLiteral("Command refused: a UID that is not a number."));
        }
        if (!joined.isEmpty()) joined += ',';
        joined += uid;
    }
    append({Part::Plain, std::move(joined)});
    return *this;
}

QList<ImapCommand::Piece> ImapCommand::wire_pieces(QByteArrayView tag) const {
    QList<Piece> pieces;
    QByteArray current = tag.toByteArray();
    for (const Part& part : parts_) {
        if (!part.glued) current += ' ';
        if (part.kind == Part::Plain) {
            current += part.bytes;
        } else {
            // The size counts bytes, not characters. With tag A1, verb LOGIN and the two-byte text
            // "é", the first piece is "A1 LOGIN {2}" and CRLF, and the next begins with those two
            // bytes, followed by any later arguments.
            current += '{' + QByteArray::number(part.bytes.size()) + "}\r\n";
            pieces.append({std::move(current), true});
            current = part.bytes;
        }
    }
    current += "\r\n";
    pieces.append({std::move(current), false});
    return pieces;
}

QByteArray ImapCommand::redacted() const {
    QByteArray out;
    for (const Part& part : parts_) {
        if (!out.isEmpty() && !part.glued) out += ' ';
        // Tested before the kind, so a secret sent as a literal does not show its length either.
        if (part.secret) {
            out += "***";
        } else if (part.kind == Part::Literal) {
            out += '{' + QByteArray::number(part.bytes.size()) + '}';
        } else {
            out += part.bytes;
        }
    }
    return out;
}
