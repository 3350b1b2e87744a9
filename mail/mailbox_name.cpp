#include "mail/mailbox_name.h"

#include <QRegularExpression>

namespace imap_service {

namespace {

// The name of a quoted string without its quotes, \" and \\ read as " and \.
QString unescaped(QStringView quoted) {
    QString name;
    name.reserve(quoted.size());
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == u'\\' && i + 1 < quoted.size() &&
            (quoted[i + 1] == u'"' || quoted[i + 1] == u'\\')) {
            ++i;
        }
        name += quoted[i];
    }
    return name;
}

// What an astring can carry without quotes: no blank, control character, 8-bit byte or
// atom-special other than "]" (which astrings allow).
bool atom_safe(const QByteArray& raw) {
    if (raw.isEmpty()) return false;
    for (char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f) return false;
        if (QByteArrayView("(){%*\"\\").contains(c)) return false;
    }
    return true;
}

}  // namespace

std::optional<MailboxName> MailboxName::from_list_text(QByteArrayView entry) {
    // Unicode-aware like the patterns were written for: \s also matches non-ASCII blanks.
    constexpr auto options = QRegularExpression::UseUnicodePropertiesOption;
    static const QRegularExpression quoted(
        QStringLiteral(R"re(\(.*?\)\s+(?:"[^"]*"|NIL)\s+"(.+)"\s*$)re"), options);
    static const QRegularExpression bare(
        QStringLiteral(R"re(\(.*?\)\s+(?:"[^"]*"|NIL)\s+(\S+)\s*$)re"), options);
    const QString text = QString::fromUtf8(entry).trimmed();
    if (const QRegularExpressionMatch m = quoted.match(text); m.hasMatch()) {
        return MailboxName(unescaped(m.capturedView(1)).toUtf8());
    }
    if (const QRegularExpressionMatch m = bare.match(text); m.hasMatch()) {
        // A bare name loses stray double quotes at its ends only.
        const QStringView name = m.capturedView(1);
        qsizetype start = 0;
        qsizetype end = name.size();
        while (start < end && name[start] == u'"') ++start;
        while (end > start && name[end - 1] == u'"') --end;
        return MailboxName(name.sliced(start, end - start).toUtf8());
    }
    return std::nullopt;
}

std::optional<MailboxName> MailboxName::from_list(const UntaggedReply& response) {
    if (!is_kind(response, "LIST")) return std::nullopt;
    const QByteArray entry = response.first().text.mid(5);
    if (response.size() == 1 && !response.first().literal) return from_list_text(entry);
    // "LIST (attributes) delimiter {n}", the name in the literal, and nothing after it.
    static const QRegularExpression literal_name(
        QStringLiteral(R"re(^\s*\(.*?\)\s+(?:"[^"]*"|NIL)\s+\{[0-9]+\}$)re"));
    if (response.size() != 2 || !response.first().literal ||
        !response[1].text.trimmed().isEmpty() ||
        !literal_name.match(QString::fromUtf8(entry)).hasMatch()) {
        return std::nullopt;
    }
    return MailboxName(*response.first().literal);
}

MailboxName MailboxName::from_reference(const QString& reference) {
    if (reference.size() >= 2 && reference.startsWith(u'"') && reference.endsWith(u'"')) {
        return MailboxName(
            unescaped(QStringView(reference).sliced(1, reference.size() - 2)).toUtf8());
    }
    return MailboxName(reference.toUtf8());
}

QString MailboxName::reference() const {
    const QString name = QString::fromUtf8(raw_);
    if (atom_safe(raw_)) return name;
    QString quoted = QStringLiteral("\"");
    for (QChar c : name) {
        if (c == u'"' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

}  // namespace imap_service
