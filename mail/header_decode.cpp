#include <QRegularExpression>
#include <QStringDecoder>
#include <optional>

#include "mail/imap_service.h"

namespace imap_service {

namespace {

// A run of a header value: plain text as it stands, or the bytes of one or more adjacent
// encoded words that name the same charset, joined so a character split between two words
// survives.
struct Piece {
    QString plain;
    QString charset;  // empty for plain text
    QByteArray bytes;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The Q encoding: "_" is a blank, "=XX" a byte in hex; anything else stands for itself.
QByteArray decode_q(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<QByteArray> decode_b(const QByteArray& text) {
    QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return std::move(result.decoded);
}

// Bytes in the named charset to text; an unknown charset is read as UTF-8. Bytes that are
// not valid in the charset become U+FFFD.
QString to_text(const QByteArray& bytes, const QString& charset) {
    // RFC 2231 lets a language follow the charset: "utf-8*en".
    const QByteArray name = charset.section(u'*', 0, 0).toUtf8();
    QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Some ICU converters put SUB (U+001A) where a byte cannot be mapped.
    text.replace(QChar(0x1a), QChar(QChar::ReplacementCharacter));
    return text;
}

}  // namespace

QString _decode_header_value(const QString& value) {
    if (value.isEmpty()) return {};
    static const QRegularExpression encoded_word(
        QStringLiteral(R"re(=\?([^?]*)\?([bBqQ])\?(.*?)\?=)re"));
    QList<Piece> pieces;
    qsizetype at = 0;
    const auto add_plain = [&](const QString& text) {
        if (!pieces.isEmpty() && pieces.last().charset.isEmpty()) {
            pieces.last().plain += text;
        } else {
            pieces.append({text, {}, {}});
        }
    };
    for (QRegularExpressionMatchIterator it = encoded_word.globalMatch(value); it.hasNext();) {
        const QRegularExpressionMatch word = it.next();
        const QString between = value.mid(at, word.capturedStart() - at);
        at = word.capturedEnd();
        const QByteArray text = word.captured(3).toUtf8();
        const std::optional<QByteArray> bytes =
            word.captured(2).compare(u"b", Qt::CaseInsensitive) == 0 ? decode_b(text)
                                                                     : decode_q(text);
        if (!bytes) {
            // A word that cannot be decoded is shown as it stands, like any other text.
            add_plain(between + word.captured(0));
            continue;
        }
        // White space between two encoded words is not part of the text.
        const bool after_word = !pieces.isEmpty() && !pieces.last().charset.isEmpty();
        if (!between.isEmpty() && !(after_word && between.trimmed().isEmpty())) {
            add_plain(between);
        }
        const QString charset = word.captured(1);
        if (!pieces.isEmpty() && !pieces.last().charset.isEmpty() &&
            pieces.last().charset.compare(charset, Qt::CaseInsensitive) == 0) {
            pieces.last().bytes += *bytes;
        } else {
            // A word naming no charset is read as UTF-8 like an unknown one.
            pieces.append({{}, charset.isEmpty() ? QStringLiteral("utf-8") : charset, *bytes});
        }
    }
    if (pieces.isEmpty()) return value;
    QString text;
    for (const Piece& piece : pieces) {
        text += piece.charset.isEmpty() ? piece.plain : to_text(piece.bytes, piece.charset);
    }
    return text + value.mid(at);
}

}  // namespace imap_service
