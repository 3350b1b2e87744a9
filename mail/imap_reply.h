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

enum class ReplyStatus { Ok, No };

// The outcome of a command that completed: OK or NO. BAD and broken streams throw instead.
struct Reply {
    ReplyStatus status = ReplyStatus::Ok;
    QByteArray text;  // the tagged line after the status word
    QList<UntaggedReply> untagged;
    bool ok() const { return status == ReplyStatus::Ok; }
    bool operator==(const Reply&) const = default;
};
