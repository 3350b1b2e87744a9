#include <QSet>
#include <algorithm>
#include <optional>

#include "mail/fetch_reader.h"
#include "mail/gmail_query.h"
#include "mail/imap_window.h"

namespace imap_service {

namespace {

constexpr qsizetype kHeaderChunk = 100;
// A size alone is a few bytes of answer: five hundred to a fetch keep the commands few.
constexpr qsizetype kSizeChunk = 500;
constexpr QByteArrayView kRowItems = "(RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE)])";

bool ascii(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

MailError refused_query(const gmail_query::Refusal& refusal) {
    switch (refusal.reason) {
    case gmail_query::Refusal::Operator:
        return MailError(
            QStringLiteral("This server has no search for the operator %1").arg(refusal.what),
            QStringLiteral("query_operator"), refusal.what);
    case gmail_query::Refusal::Value:
        return MailError(QStringLiteral("The search cannot read %1").arg(refusal.what),
                         QStringLiteral("query_value"), refusal.what);
    case gmail_query::Refusal::Empty:
        return MailError(QStringLiteral("The search is empty."), QStringLiteral("query_empty"),
                         QString());
    case gmail_query::Refusal::Syntax:
        break;
    }
    return MailError(QStringLiteral("The search's quotes, parentheses or braces do not match."),
                     QStringLiteral("query_syntax"), QString());
}

// The number that follows item (" UID ", upper-case) in text; none when it is not there or
// is no number.
std::optional<quint64> number_after(QByteArrayView text, QByteArrayView item) {
    const qsizetype at = text.indexOf(item);
    if (at < 0) return std::nullopt;
    quint64 value = 0;
    qsizetype i = at + item.size();
    const qsizetype first = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first < 12; ++i) {
        value = value * 10 + static_cast<quint64>(text[i] - '0');
    }
    if (i == first) return std::nullopt;
    return value;
}

// The UIDs and sizes of the answers of a FETCH of RFC822.SIZE alone, for the UIDs of wanted;
// each is taken out of wanted as its size comes. Read without patterns: a preview reads
// thousands of these short lines.
void read_sizes(const Reply& reply, QSet<quint64>& wanted, QHash<QByteArray, qint64>& sizes) {
    for (const UntaggedReply& answer : reply.untagged) {
        if (answer.size() != 1 || answer.first().literal) continue;
        // Items are named in any case; these lines are short.
        const QByteArray text = answer.first().text.toUpper();
        const qsizetype blank = text.indexOf(' ');
        if (blank <= 0 || !QByteArrayView(text).sliced(blank).startsWith(" FETCH (")) continue;
        std::optional<quint64> uid = number_after(text, "(UID ");
        if (!uid) uid = number_after(text, " UID ");
        const std::optional<quint64> size = number_after(text, "RFC822.SIZE ");
        if (!uid || !size || !wanted.remove(*uid)) continue;
        sizes.insert(QByteArray::number(*uid), static_cast<qint64>(*size));
    }
}

}  // namespace

bool _offers_gmail_extensions(Session& mail) {
    const QList<QByteArray>& words = _known_capabilities(mail);
    return std::find(words.begin(), words.end(), QByteArrayView("X-GM-EXT-1")) != words.end();
}

ImapCommand _query_search(Session& mail, const QString& query, QDate today) {
    ImapCommand command("UID SEARCH");
    if (_offers_gmail_extensions(mail)) {
        const QByteArray words = query.trimmed().toUtf8();
        if (words.isEmpty()) throw refused_query({gmail_query::Refusal::Empty, {}});
        // Gmail reads the words itself; a non-ASCII one travels as a literal and its charset is
        // named.
        if (!ascii(words)) command.raw("CHARSET UTF-8");
        command.raw("X-GM-RAW").string(words);
        return command;
    }
    const gmail_query::Translation translation = gmail_query::translate(query, today);
    if (const auto* refusal = std::get_if<gmail_query::Refusal>(&translation)) {
        throw refused_query(*refusal);
    }
    const auto& criteria = std::get<gmail_query::Criteria>(translation);
    if (criteria.needs_utf8()) command.raw("CHARSET UTF-8");
    criteria.append_to(command);
    return command;
}

FolderSearch search_query(Session& mail, const QString& folder, const QString& query, QDate today,
                          bool readonly) {
    // Made before anything is sent: a search this server cannot take is refused unsent.
    const ImapCommand command = _query_search(mail, query, today);
    FolderSearch found;
    found.uidvalidity = _select_uidvalidity(mail, folder, readonly);
    const Reply reply = mail.command(command);
    if (!reply.ok()) {
        const QString said = QString::fromUtf8(reply.text).trimmed();
        throw MailError(QStringLiteral("The server refused the search: %1").arg(said),
                        QStringLiteral("search_refused"), said);
    }
    for (const quint32 uid : search_numbers(mail, reply)) found.uids.append(QByteArray::number(uid));
    return found;
}

// The rows' headers and the others' sizes go out in one window: on a slow link the preview
// costs the round trips of the EXAMINE, the search and about one flight of fetches.
QueryPreview preview_query(Session& mail, const QString& folder, const QString& query, QDate today,
                           qsizetype rows, const ProgressCallback& progress_callback,
                           const CancelCheck& cancel_check) {
    QueryPreview preview;
    preview.search = search_query(mail, folder, query, today, true);
    const UidList& uids = preview.search.uids;
    const qsizetype shown = std::min(std::max<qsizetype>(rows, 0), uids.size());
    UidList newest;
    newest.reserve(shown);
    for (qsizetype i = uids.size() - 1; i >= uids.size() - shown; --i) newest.append(uids[i]);
    const UidList older = uids.mid(0, uids.size() - shown);
    const qsizetype header_steps = (newest.size() + kHeaderChunk - 1) / kHeaderChunk;
    const qsizetype size_steps = (older.size() + kSizeChunk - 1) / kSizeChunk;
    const auto size_chunk = [&](qsizetype k) {
        return older.mid((k - header_steps) * kSizeChunk, kSizeChunk);
    };
    ChunkAnswers answers(newest, kHeaderChunk);
    QSet<quint64> unsized;
    for (const QByteArray& uid : older) unsized.insert(uid.toULongLong());
    qsizetype done = 0;
    run_window(
        mail, header_steps + size_steps,
        [&](qsizetype k) {
            if (k < header_steps) {
                mail.send(ImapCommand("UID FETCH")
                              .uid_set(newest.mid(k * kHeaderChunk, kHeaderChunk))
                              .raw(kRowItems));
            } else {
                mail.send(ImapCommand("UID FETCH").uid_set(size_chunk(k)).raw("(RFC822.SIZE)"));
            }
        },
        [&](qsizetype k) {
            const Reply reply = mail.receive();
            // A server working on the fetches at once may send a size with an earlier reply.
            if (reply.status != ReplyStatus::Bad) read_sizes(reply, unsized, preview.sizes);
            if (k < header_steps) {
                const QList<UntaggedReply> own = answers.take(k, reply);
                const UidList chunk = newest.mid(k * kHeaderChunk, kHeaderChunk);
                QSet<quint64> wanted;
                for (const QByteArray& uid : chunk) wanted.insert(uid.toULongLong());
                if (reply.status != ReplyStatus::Bad) {
                    const qsizetype before = preview.newest.size();
                    read_asked_answers(own, wanted, preview.newest);
                    for (qsizetype i = before; i < preview.newest.size(); ++i) {
                        preview.sizes.insert(preview.newest[i].uid, preview.newest[i].size);
                    }
                }
                done += chunk.size();
            } else {
                done += size_chunk(k).size();
            }
            if (progress_callback) progress_callback(done, uids.size());
        },
        cancel_check);
    return preview;
}

}  // namespace imap_service
