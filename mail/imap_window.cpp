#include "mail/imap_window.h"

#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace imap_service {

void run_window(Session& mail, qsizetype count, const std::function<void(qsizetype)>& send,
                const std::function<void(qsizetype)>& take_in, const CancelCheck& cancel_check) {
    qsizetype sent = 0;
    bool stopped = false;
    const auto stop_now = [&] {
        if (!stopped && cancel_check && cancel_check()) stopped = true;
        return stopped;
    };
    const auto send_next = [&] {
        if (sent == count || stop_now()) return;
        send(sent++);
    };
    while (sent < std::min(count, WINDOW_STEPS) && !stopped) send_next();
    for (qsizetype k = 0; k < sent; ++k) {
        if (stop_now()) {
            drain(mail);
            return;
        }
        try {
            take_in(k);
        } catch (const MailError&) {
            // A step that fails (a search that found too much) ends the work; the replies in
            // flight are read, so the session stays in step for the next operation.
            drain(mail);
            throw;
        }
        send_next();
    }
}

void drain(Session& mail) {
    try {
        while (mail.pending() > 0) mail.receive();
    } catch (const MailError&) {
    }
}

namespace {

// The UID item of a FETCH answer ("12 FETCH (UID 345 ..."), from the text before any literal;
// nothing for other answers.
std::optional<quint64> fetch_uid(const UntaggedReply& answer) {
    static const QRegularExpression fetch(QStringLiteral(R"(^[0-9]+ FETCH .*\bUID ([0-9]+))"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = fetch.match(QString::fromLatin1(answer.first().text));
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const quint64 uid = match.capturedView(1).toULongLong(&ok);
    return ok ? std::optional<quint64>(uid) : std::nullopt;
}

}  // namespace

ChunkAnswers::ChunkAnswers(const UidList& uids, qsizetype chunk_size) {
    chunk_of_.reserve(uids.size());
    for (qsizetype i = 0; i < uids.size(); ++i) {
        bool ok = false;
        const quint64 uid = uids[i].toULongLong(&ok);
        if (ok) chunk_of_.insert(uid, i / chunk_size);
    }
}

QList<UntaggedReply> ChunkAnswers::take(qsizetype k, const Reply& reply) {
    QList<UntaggedReply> answers;
    if (auto early = early_.find(k); early != early_.end()) {
        answers = std::move(early->second);
        early_.erase(early);
    }
    for (const UntaggedReply& answer : reply.untagged) {
        const std::optional<quint64> uid = fetch_uid(answer);
        if (!uid) {
            answers.append(answer);
            continue;
        }
        const qsizetype chunk = chunk_of_.value(*uid, -1);
        if (chunk == k) {
            answers.append(answer);
        } else if (chunk > k && chunk < k + WINDOW_STEPS) {
            early_[chunk].append(answer);
        }
        // Anything else names a UID never asked for, or a chunk already taken in or not yet
        // sent: no command of ours asked for it now, and keeping it would let the server fill
        // memory at will.
    }
    return answers;
}

}  // namespace imap_service
