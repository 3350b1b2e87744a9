#include <optional>

#include "mail/imap_service.h"

namespace imap_service {

namespace {

// The text of one shifted run (the characters between "&" and "-"), or nothing when the run is
// not modified Base64 of well-formed UTF-16BE.
std::optional<QString> decode_run(QStringView run) {
    // Only ASCII can be Base64; toLatin1() would turn other characters into a valid-looking '?'.
    for (QChar c : run) {
        if (c.unicode() > 0x7f) return std::nullopt;
    }
    QByteArray base64 = run.toLatin1();
    base64.replace(',', '/');
    while (base64.size() % 4 != 0) base64 += '=';
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() % 2 != 0) return std::nullopt;
    const QByteArray& octets = decoded.decoded;
    QString text;
    text.reserve(octets.size() / 2);
    for (qsizetype i = 0; i < octets.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>((static_cast<unsigned char>(octets[i]) << 8) |
                                                    static_cast<unsigned char>(octets[i + 1]));
        text.append(QChar(unit));
    }
    // A surrogate must come as a high one directly followed by a low one.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            return std::nullopt;
        }
    }
    return text;
}

}  // namespace

QString _imap_utf7_decode(const QString& s) {
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i] != u'&') {
            out.append(s[i++]);
            continue;
        }
        const qsizetype end = s.indexOf(u'-', i + 1);
        if (end < 0) {
            out.append(QStringView(s).mid(i));
            break;
        }
        const QStringView run = QStringView(s).mid(i + 1, end - i - 1);
        if (run.isEmpty()) {
            out.append(u'&');
        } else if (const std::optional<QString> text = decode_run(run)) {
            out.append(*text);
        } else {
            out.append(QStringView(s).mid(i, end - i + 1));
        }
        i = end + 1;
    }
    return out;
}

}  // namespace imap_service
