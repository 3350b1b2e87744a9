#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

// One piece of an untagged reply: the text up to a literal, and the literal if one followed.
struct ReplyPart {
    QByteArray text;
    std::optional<QByteArray> literal;
    bool operator==(const ReplyPart&) const = default;
};

// One untagged reply ("* ..."), its parts in arrival order. The leading "* " is removed.
using UntaggedReply = QList<ReplyPart>;

// Whether the reply is a response of the named kind ("SEARCH", "STATUS", "LIST"): the name,
// in any case, followed by a blank or the end of the text. Servers may send unsolicited
// EXISTS, EXPUNGE, RECENT or FETCH responses along with any command; a reader takes only its own.
inline bool is_kind(const UntaggedReply& reply, QByteArrayView name) {
    const QByteArray& text = reply.first().text;
    const auto n = static_cast<size_t>(name.size());
    if (text.size() < name.size() || qstrnicmp(text.constData(), name.data(), n) != 0) {
        return false;
    }
    return text.size() == name.size() || text[name.size()] == ' ';
}

// OK and NO complete a command; BAD says the server rejected it (the stream stays in step).
enum class ReplyStatus { Ok, No, Bad };

// The outcome of a command: its tagged status, the text after the status word, and every
// untagged reply that arrived while it was pending.
struct Reply {
    ReplyStatus status = ReplyStatus::Ok;
    QByteArray text;  // the tagged line after the status word
    QList<UntaggedReply> untagged;
    bool ok() const { return status == ReplyStatus::Ok; }
    bool operator==(const Reply&) const = default;
};
