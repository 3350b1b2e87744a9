/*
 * Turns untagged FETCH answers into message summaries. An answer first has to pass
 * is_fetch_response; read_fetch_part then takes UID and size from the text before a part's
 * literal, and passes the literal to read_header_fields for the raw field values, some of which it
 * decodes. read_fetch_answer keeps each message it can read, while read_asked_answers also checks
 * it against the caller's set of wanted UIDs and shrinks that set as messages arrive.
 */
#include "mail/fetch_reader.h"

#include <algorithm>

#include <QRegularExpression>
#include <QStringDecoder>

#include "mail/message_date.h"

namespace imap_service {

namespace {

// "<number> FETCH ...": only these answers hold message data.
bool is_fetch_response(const QByteArray& text) {
    // For "12 FETCH (UID 7" the digits end at 2 and the seven characters from there are " FETCH ".
    // "12 EXISTS" fails that comparison, and "OK ..." fails for want of digits.
    qsizetype i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > 0 && text.mid(i, 7).toUpper() == " FETCH ";
}

// Whether line starts with "name:", the field name in any letter case and the colon directly
// after it.
bool starts_field(QStringView line, QLatin1StringView name) {
    // Only line is lowered, so name has to be passed in lower case and with its colon.
    if (line.size() < name.size()) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (line[i].toLower() != QLatin1Char(name[i])) return false;
    }
    return true;
}

bool is_wsp(QChar c) {
    return c == u' ' || c == u'\t';
}

// Appends text to value up to MAX_HEADER_VALUE in all, never splitting a surrogate pair: a
// server may send header fields as long as its literals, and rows stay small.
void append_capped(QString& value, QStringView text) {
    // With one place left and an emoji next, the last character that fits is a high surrogate, so
    // room drops to 0 and the pair is left out whole.
    qsizetype room = std::max<qsizetype>(0, MAX_HEADER_VALUE - value.size());
    if (room < text.size() && room > 0 && text[room - 1].isHighSurrogate()) --room;
    value.append(text.first(std::min(room, text.size())));
}

}  // namespace

HeaderFields read_header_fields(QStringView block) {
    HeaderFields fields;
    QString* current = nullptr;  // the field that a continuation line belongs to
    // Trims a value only once it is complete. Trimming after each line would lose blanks at a
    // line's end that belong inside the unfolded value.
    const auto finish = [&] {
        if (current) *current = current->trimmed();
        current = nullptr;
    };
    qsizetype start = 0;
    while (start < block.size()) {
        qsizetype end = start;
        while (end < block.size() && block[end] != u'\r' && block[end] != u'\n') ++end;
        const QStringView line = block.sliced(start, end - start);
        if (line.isEmpty()) break;  // the empty line ends the header block
        if (is_wsp(line[0])) {
            // Unfolding drops the line break only; the white space after it stays.
            if (current) append_capped(*current, line);
        } else {
            // Also resets current, so the continuation lines of a field not listed below are
            // dropped instead of being added to the field before it.
            finish();
            // The colon in each name keeps "list-unsubscribe:" from matching a
            // List-Unsubscribe-Post line, whatever the order of these tests.
            if (starts_field(line, QLatin1StringView("subject:"))) {
                current = &fields.subject;
            } else if (starts_field(line, QLatin1StringView("from:"))) {
                current = &fields.from;
            } else if (starts_field(line, QLatin1StringView("date:"))) {
                current = &fields.date;
            } else if (starts_field(line, QLatin1StringView("message-id:"))) {
                current = &fields.message_id;
            } else if (starts_field(line, QLatin1StringView("list-unsubscribe:"))) {
                current = &fields.list_unsubscribe;
            } else if (starts_field(line, QLatin1StringView("list-unsubscribe-post:"))) {
                current = &fields.list_unsubscribe_post;
            } else if (starts_field(line, QLatin1StringView("list-id:"))) {
                current = &fields.list_id;
            }
            if (current) {
                // Blanks before the value count toward nothing it keeps.
                QStringView value = line.sliced(line.indexOf(u':') + 1);
                while (!value.isEmpty() && is_wsp(value.front())) value = value.sliced(1);
                // A repeated field starts again from empty, with the full MAX_HEADER_VALUE
                // available to it.
                current->clear();
                append_capped(*current, value);
            }
        }
        // Takes CR LF as one line break. Otherwise the LF would look like an empty line and end
        // the block after its first field. A CR or LF alone also ends a line.
        if (end + 1 < block.size() && block[end] == u'\r' && block[end + 1] == u'\n') ++end;
        start = end + 1;
    }
    finish();
    return fields;
}

std::optional<MessageSummary> read_fetch_part(const ReplyPart& part) {
    static const QRegularExpression uid_item(QStringLiteral(R"(\bUID ([0-9]+))"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression size_item(QStringLiteral(R"(\bRFC822\.SIZE ([0-9]+))"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (!part.literal) return std::nullopt;
    // Stateless makes the decoder treat this text as complete, so a character cut off at its end
    // counts as an error. The decoding runs when the result becomes a QString, hence hasError is
    // asked only after that.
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
        // A number too large for qint64 gives size 0; the message itself is kept.
        summary.size = ok ? value : 0;
    }
    // Unlike the text before it, the literal is decoded leniently: bytes that are not UTF-8 become
    // replacement characters, so one bad header does not cost the message.
    const HeaderFields fields = read_header_fields(QString::fromUtf8(*part.literal));
    summary.subject = _decode_header_value(fields.subject);
    summary.from = _decode_header_value(fields.from);
    // Works on the raw field, not on summary.from, because _from_address counts on encoded words
    // not being decoded yet.
    summary.address = _from_address(fields.from);
    summary.date = fields.date;
    summary.moment = parse_date(fields.date);
    summary.list_unsubscribe = fields.list_unsubscribe;
    summary.list_unsubscribe_post = fields.list_unsubscribe_post;
    summary.list_id = fields.list_id;
    return summary;
}

void read_fetch_answer(const UntaggedReply& reply, SummaryList& summaries) {
    if (!is_fetch_response(reply.first().text)) return;
    for (const ReplyPart& part : reply) {
        if (std::optional<MessageSummary> summary = read_fetch_part(part)) {
            summaries.append(std::move(*summary));
        }
    }
}

void read_asked_answers(const QList<UntaggedReply>& answers, QSet<quint64>& wanted,
                        SummaryList& summaries) {
    for (const UntaggedReply& answer : answers) {
        if (!is_fetch_response(answer.first().text)) continue;
        for (const ReplyPart& part : answer) {
            std::optional<MessageSummary> summary = read_fetch_part(part);
            // remove is true only the first time a UID comes. With 5 and 9 wanted and answers for
            // 5, 5 and 7, one row is added and 9 stays in wanted.
            if (summary && wanted.remove(summary->uid.toULongLong())) {
                summaries.append(std::move(*summary));
            }
        }
    }
}

}  // namespace imap_service
