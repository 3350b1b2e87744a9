// TEMPORARY minimal RFC 2047 decoder (UTF-8 words, B and Q) so the sender ranking can be
// tested before the real header decoder lands; the integrator deletes this file.
#include "mail/header_decode_stub.h"

#include <QRegularExpression>

#include "mail/mail_error.h"

namespace imap_service {

QString _decode_header_value(const QString& value) {
    static const QRegularExpression word(QStringLiteral(R"(=\?([^?]+)\?([BbQq])\?([^?]*)\?=)"));
    QString out;
    qsizetype at = 0;
    bool after_word = false;
    for (const QRegularExpressionMatch& m : word.globalMatch(value)) {
        const QString between = value.mid(at, m.capturedStart() - at);
        if (!(after_word && between.trimmed().isEmpty())) out += between;
        const QByteArray text = m.captured(3).toLatin1();
        QByteArray bytes;
        if (m.captured(2).toUpper() == u"B") {
            const auto decoded =
                QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) throw MailError(QStringLiteral("broken encoded word"));
            bytes = decoded.decoded;
        } else {
            bytes = QByteArray::fromPercentEncoding(QByteArray(text).replace('_', ' '), '=');
        }
        out += QString::fromUtf8(bytes);
        at = m.capturedEnd();
        after_word = true;
    }
    return out + value.mid(at);
}

}  // namespace imap_service
