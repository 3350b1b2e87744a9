#include "mail/fetch_reader.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include "mail/message_date.h"

namespace imap_service {

namespace {

// "<number> FETCH ...": only these answers hold message data.
bool is_fetch_response(const QByteArray& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > 0 && text.mid(i, 7).toUpper() == " FETCH ";
}

// Whether line starts with "name:", the field name in any letter case and the colon directly
// after it.
bool starts_field(QStringView line, QLatin1StringView name) {
    if (line.size() < name.size()) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (line[i].toLower() != QLatin1Char(name[i])) return false;
    }
    return true;
}

bool is_wsp(QChar c) {
    return c == u' ' || c == u'\t';
}

}  // namespace

HeaderFields read_header_fields(QStringView block) {
    HeaderFields fields;
    QString* current = nullptr;  // the field that a continuation line belongs to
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
            if (current) current->append(line);
        } else {
            finish();
            if (starts_field(line, QLatin1StringView("subject:"))) {
                current = &fields.subject;
            } else if (starts_field(line, QLatin1StringView("from:"))) {
                current = &fields.from;
            } else if (starts_field(line, QLatin1StringView("date:"))) {
                current = &fields.date;
            }
            if (current) *current = line.sliced(line.indexOf(u':') + 1).toString();
        }
        if (end + 1 < block.size() && block[end] == u'\r' && block[end + 1] == u'\n') ++end;
        start = end + 1;
    }
    finish();
    return fields;
}

std::optional<FetchedMessage> read_fetch_part(const ReplyPart& part) {
    static const QRegularExpression uid_item(QStringLiteral(R"(\bUID ([0-9]+))"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression size_item(QStringLiteral(R"(\bRFC822\.SIZE ([0-9]+))"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (!part.literal) return std::nullopt;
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
    HeaderFields fields = read_header_fields(QString::fromUtf8(*part.literal));
    summary.subject = _decode_header_value(fields.subject);
    summary.from = _decode_header_value(fields.from);
    summary.date = fields.date;
    summary.moment = parse_date(fields.date);
    return FetchedMessage{std::move(summary), std::move(fields)};
}

void read_fetch_answer(const UntaggedReply& reply, QList<FetchedMessage>& messages) {
    if (!is_fetch_response(reply.first().text)) return;
    for (const ReplyPart& part : reply) {
        if (std::optional<FetchedMessage> message = read_fetch_part(part)) {
            messages.append(std::move(*message));
        }
    }
}

SummaryList FetchedHeaders::summaries() const {
    SummaryList list;
    list.reserve(messages.size());
    for (const FetchedMessage& message : messages) list.append(message.summary);
    return list;
}

}  // namespace imap_service
