#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>

#include "mail/imap_service.h"
#include "mail/imap_window.h"

namespace imap_service {

namespace {

constexpr qsizetype kHeaderChunk = 100;
constexpr qsizetype kDateLength = 20;

// BODY.PEEK leaves \Seen alone, so listing never marks a message read. UID is not named:
// every answer to a UID FETCH carries it anyway.
constexpr QByteArrayView kHeaderItems =
    "(RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE)])";

// "<number> FETCH ...": only these answers hold message data. EXISTS, EXPUNGE and the
// like can arrive with any command and are not ours to read.
bool is_fetch_response(const QByteArray& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > 0 && text.mid(i, 7).toUpper() == " FETCH ";
}

// The rest of line after "name:" when line starts with the field name in any letter case,
// the colon directly after it.
std::optional<QStringView> field_value(QStringView line, QLatin1StringView name) {
    if (line.size() < name.size()) return std::nullopt;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (line[i].toLower() != QLatin1Char(name[i])) return std::nullopt;
    }
    return line.sliced(name.size()).trimmed();
}

// The first n characters of text, never splitting a surrogate pair.
QString first_characters(QStringView text, qsizetype n) {
    qsizetype units = 0;
    for (qsizetype chars = 0; chars < n && units < text.size(); ++chars) {
        units += text[units].isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    }
    return text.first(units).toString();
}

// One message from the part of a FETCH answer that carries the header block as a literal:
// UID and size from the text before the literal, the fields from the literal. Gives
// nothing for a part without a UID or with text that is not UTF-8; a header value that the
// decoder rejects throws.
std::optional<MessageSummary> read_part(const ReplyPart& part) {
    static const QRegularExpression uid_item(QStringLiteral(R"(\bUID ([0-9]+))"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression size_item(QStringLiteral(R"(\bRFC822\.SIZE ([0-9]+))"),
                                              QRegularExpression::CaseInsensitiveOption);
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = strict.decode(part.text);
    if (strict.hasError()) return std::nullopt;
    const QRegularExpressionMatch uid = uid_item.match(text);
    if (!uid.hasMatch()) return std::nullopt;

    MessageSummary summary;
    summary.uid = uid.capturedView(1).toLatin1();
    if (const QRegularExpressionMatch size = size_item.match(text); size.hasMatch()) {
        bool ok = false;
        const qint64 value = size.capturedView(1).toLongLong(&ok);
        summary.size = ok ? value : 0;
    }
    const QString header = QString::fromUtf8(*part.literal);
    qsizetype start = 0;
    while (start < header.size()) {
        qsizetype end = start;
        while (end < header.size() && header[end] != u'\r' && header[end] != u'\n') ++end;
        const QStringView line = QStringView(header).sliced(start, end - start);
        // Only the first line of a field is read: continuation lines start with white space
        // and match no field name.
        if (const auto value = field_value(line, QLatin1StringView("subject:"))) {
            summary.subject = _decode_header_value(first_characters(*value, MAX_HEADER_VALUE));
        } else if (const auto value = field_value(line, QLatin1StringView("from:"))) {
            summary.from = _decode_header_value(first_characters(*value, MAX_HEADER_VALUE));
        } else if (const auto value = field_value(line, QLatin1StringView("date:"))) {
            summary.date = first_characters(*value, kDateLength);
        }
        if (end + 1 < header.size() && header[end] == u'\r' && header[end + 1] == u'\n') ++end;
        start = end + 1;
    }
    return summary;
}

// Appends every message that one untagged answer yields, in the order its parts arrived.
void read_answer(const UntaggedReply& answer, SummaryList& summaries) {
    if (!is_fetch_response(answer.first().text)) return;
    for (const ReplyPart& part : answer) {
        if (!part.literal) continue;
        try {
            if (std::optional<MessageSummary> summary = read_part(part)) {
                summaries.append(std::move(*summary));
            }
        } catch (const MailError&) {
            // A header the decoder rejects drops that message alone.
        }
    }
}

}  // namespace

// Up to four chunks are in flight at once; the server still receives the fetches in the order
// of the list, and the rows follow that order. A chunk the server refuses or rejects yields no
// rows but moves the bar on. A session that broke cannot deliver the rest of the page, and a
// short page must not look complete, so that failure goes to the caller.
SummaryList _fetch_headers_for_uids(Session& mail, const UidList& uids,
                                    const ProgressCallback& progress_callback,
                                    const CancelCheck& cancel_check) {
    SummaryList summaries;
    qsizetype done = 0;
    const qsizetype chunks = (uids.size() + kHeaderChunk - 1) / kHeaderChunk;
    ChunkAnswers answers(uids, kHeaderChunk);
    run_window(
        mail, chunks,
        [&](qsizetype k) {
            mail.send(ImapCommand("UID FETCH")
                          .uid_set(uids.mid(k * kHeaderChunk, kHeaderChunk))
                          .raw(kHeaderItems));
        },
        [&](qsizetype k) {
            const Reply reply = mail.receive();
            const QList<UntaggedReply> own = answers.take(k, reply);
            if (reply.ok()) {
                for (const UntaggedReply& answer : own) read_answer(answer, summaries);
            }
            done += std::min(kHeaderChunk, uids.size() - k * kHeaderChunk);
            if (progress_callback) progress_callback(done, uids.size());
        },
        cancel_check);
    return summaries;
}

SummaryList fetch_messages_by_size(Session& mail, qint64 min_size_bytes, const UidList& scan_uids,
                                   const ProgressCallback& progress_callback,
                                   const CancelCheck& cancel_check) {
    SummaryList large;
    for (MessageSummary& summary :
         _fetch_headers_for_uids(mail, scan_uids, progress_callback, cancel_check)) {
        if (summary.size >= min_size_bytes) large.append(std::move(summary));
    }
    std::stable_sort(
        large.begin(), large.end(),
        [](const MessageSummary& a, const MessageSummary& b) { return a.size > b.size; });
    return large;
}

MessagePage fetch_recent_messages(Session& mail, const QString& folder, qsizetype offset,
                                  qsizetype limit, const QByteArray& criteria,
                                  const ProgressCallback& progress_callback,
                                  const CancelCheck& cancel_check) {
    MessagePage page;
    page.uidvalidity = _select_uidvalidity(mail, folder, true);
    // A refused search fails: it is not an empty folder.
    const UidList found = search_uids(mail, criteria);
    page.total = found.size();
    // offset newest matches are skipped; the page is the limit before them, newest first.
    const qsizetype end = std::clamp<qsizetype>(page.total - offset, 0, page.total);
    const qsizetype start = std::max<qsizetype>(0, end - std::max<qsizetype>(limit, 0));
    if (start == end) return page;
    UidList wanted;
    wanted.reserve(end - start);
    for (qsizetype i = end - 1; i >= start; --i) wanted.append(found[i]);
    page.messages = _fetch_headers_for_uids(mail, wanted, progress_callback, cancel_check);
    return page;
}

}  // namespace imap_service
