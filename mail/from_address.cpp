#include "mail/imap_service.h"

namespace imap_service {

namespace {

// Printable ASCII that may stand in an address outside quotes; specials of RFC 5322 and
// white space may not.
bool address_char(QChar c) {
    const char16_t u = c.unicode();
    if (u <= 0x20 || u >= 0x7f) return false;
    return !QStringView(u"<>()[]\\\",;:@").contains(c);
}

// The text is one address of the form local@domain and nothing else.
bool plain_address(QStringView text) {
    const qsizetype at = text.indexOf(u'@');
    if (at <= 0 || at + 1 >= text.size()) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i != at && !address_char(text[i])) return false;
    }
    return true;
}

}  // namespace

QString _from_address(QStringView raw) {
    // One pass over the first mailbox of the field. Quoted strings and comments may hold any
    // of "<", ">", "@" and "," without meaning them, and encoded words are not decoded yet,
    // so whatever a display name decodes to, it cannot pose as the address.
    QString outside;  // the text outside quotes and comments
    QString angle;
    bool in_quotes = false;
    bool in_angle = false;
    bool angle_found = false;
    int comment_depth = 0;
    for (qsizetype i = 0; i < raw.size() && !angle_found; ++i) {
        const QChar c = raw[i];
        if (in_quotes) {
            if (c == u'\\') {
                ++i;
            } else if (c == u'"') {
                in_quotes = false;
            }
            continue;
        }
        if (comment_depth > 0) {
            if (c == u'\\') {
                ++i;
            } else if (c == u'(') {
                ++comment_depth;
            } else if (c == u')') {
                --comment_depth;
            }
            continue;
        }
        if (c == u'"') {
            in_quotes = true;
        } else if (c == u'(') {
            comment_depth = 1;
        } else if (in_angle) {
            if (c == u'>') {
                angle_found = true;
            } else {
                angle += c;
            }
        } else if (c == u'<') {
            in_angle = true;
        } else if (c == u',') {
            break;  // the first mailbox ends here
        } else {
            outside += c;
        }
    }
    const QString candidate = (angle_found ? angle : outside).trimmed();
    return plain_address(candidate) ? candidate : QString();
}

}  // namespace imap_service
