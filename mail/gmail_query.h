#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringView>
#include <variant>

#include "mail/imap_command.h"

// Gmail's search words, as people type them into Gmail's search box, read into the standard
// SEARCH keys of any IMAP server. Gmail itself takes the words as they stand (X-GM-RAW); every
// other server gets this translation, and an operator that has no equivalent there is refused
// before anything is sent, so a search never quietly means something else than it says.
namespace gmail_query {

// One token of the criteria: search keys as they stand, a text the user typed (sent quoted, or
// as a literal when quoting cannot carry it), or a parenthesis of a group.
struct Token {
    enum Kind { Keys, Text, Open, Close } kind = Keys;
    QByteArray bytes;  // UTF-8 for Text
    bool operator==(const Token&) const = default;
};

struct Criteria {
    QList<Token> tokens;
    // A text outside 7-bit ASCII: the search must name its charset (CHARSET UTF-8).
    bool needs_utf8() const;
    // Appends the keys to a UID SEARCH command (after any CHARSET).
    void append_to(ImapCommand& command) const;
    // The criteria as the wire carries them, a literal written as {n} CRLF and its bytes.
    QByteArray text() const;
    bool operator==(const Criteria&) const = default;
};

// Why a search cannot be translated. what: the operator (Operator, "category:"), the term
// (Value, "larger:5X"), nothing for Syntax and Empty.
struct Refusal {
    enum Reason { Operator, Value, Syntax, Empty } reason = Syntax;
    QString what;
    bool operator==(const Refusal&) const = default;
};

using Translation = std::variant<Criteria, Refusal>;

// Groups nest no deeper than this; a deeper search is refused as unreadable.
inline constexpr int MAX_DEPTH = 32;

// Reads query as Gmail does: terms side by side must all hold, OR between two terms and
// {a b} for either, - before a term for its opposite, ( ) to group, "..." for a phrase. Dates
// of older_than: and newer_than: count back from today.
Translation translate(QStringView query, QDate today);

}  // namespace gmail_query
