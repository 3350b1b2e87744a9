#include "mail/imap_service.h"

#include <QRegularExpression>

#include "mail/tls_transport.h"

namespace imap_service {

namespace {

std::mutex settings_mutex;
ServerSettings current_settings;

// The digits after the first occurrence of word and one blank in text; 0 when absent.
qint64 number_after(const QString& text, QLatin1StringView word) {
    const qsizetype at = text.indexOf(word);
    if (at < 0) return 0;
    qsizetype i = at + word.size();
    if (i >= text.size() || text[i] != u' ') return 0;
    ++i;
    qint64 value = 0;
    bool any = false;
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        any = true;
    }
    return any ? value : 0;
}

// The first data item of a reply, decoded as UTF-8: the first untagged line, or the
// status text when the server sent nothing else (as with a refusal).
QString first_data_item(const Reply& reply) {
    if (reply.untagged.isEmpty()) return QString::fromUtf8(reply.text);
    return QString::fromUtf8(reply.untagged.first().first().text);
}

QString detect_role(Session& mail, FolderRole& role, QLatin1StringView attribute) {
    const Reply reply = mail.command(ImapCommand("LIST").raw(R"("" *)"));
    for (const UntaggedReply& entry : reply.untagged) {
        // A name the server sent as a literal is not considered.
        if (entry.size() != 1 || entry.first().literal) continue;
        QByteArray text = entry.first().text;
        if (!text.startsWith("LIST ")) continue;
        text.remove(0, 5);
        if (!QString::fromUtf8(text).contains(attribute)) continue;
        if (const std::optional<QString> name = _parse_folder_entry(text)) {
            role.set(folder_reference(*name));
            break;
        }
    }
    return role.get();
}

}  // namespace

const std::map<QString, QString> FOLDERS = {
    {QStringLiteral("all"), QStringLiteral("\"[Gmail]/All Mail\"")},
    {QStringLiteral("spam"), QStringLiteral("[Gmail]/Spam")},
    {QStringLiteral("trash"), QStringLiteral("[Gmail]/Trash")},
    {QStringLiteral("sent"), QStringLiteral("\"[Gmail]/Sent Mail\"")},
    {QStringLiteral("inbox"), QStringLiteral("INBOX")},
};

FolderRole _ALL_MAIL{QStringLiteral("\"[Gmail]/All Mail\"")};
FolderRole _TRASH{QStringLiteral("[Gmail]/Trash")};

void set_server_settings(const ServerSettings& settings) {
    std::lock_guard lock(settings_mutex);
    current_settings = settings;
}

ServerSettings server_settings() {
    std::lock_guard lock(settings_mutex);
    return current_settings;
}

QString folder_reference(const QString& name) {
    return name.contains(u' ') ? u'"' + name + u'"' : name;
}

std::unique_ptr<Session> connect(const QString& email_addr, const QString& password) {
    auto mail = std::make_unique<Session>(open_tls_transport(server_settings()));
    mail->read_greeting();
    login(*mail, email_addr, password);
    return mail;
}

void login(Session& mail, const QString& email_addr, const QString& password) {
    QByteArray secret = password.toUtf8();
    ImapCommand command("LOGIN");
    command.string(email_addr.toUtf8()).secret(secret);
    secret.fill('\0');
    const Reply reply = mail.command(command);
    if (!reply.ok()) throw MailError(QString::fromUtf8(reply.text).trimmed());
}

std::optional<QString> _parse_folder_entry(const QByteArray& folder_bytes) {
    // Unicode-aware like the patterns were written for: \s also matches non-ASCII blanks.
    constexpr auto options = QRegularExpression::UseUnicodePropertiesOption;
    static const QRegularExpression quoted(
        QStringLiteral(R"re(\(.*?\)\s+(?:"[^"]*"|NIL)\s+"(.+)"\s*$)re"), options);
    static const QRegularExpression bare(
        QStringLiteral(R"re(\(.*?\)\s+(?:"[^"]*"|NIL)\s+(\S+)\s*$)re"), options);
    const QString entry = QString::fromUtf8(folder_bytes).trimmed();
    if (const QRegularExpressionMatch m = quoted.match(entry); m.hasMatch()) return m.captured(1);
    if (const QRegularExpressionMatch m = bare.match(entry); m.hasMatch()) {
        QString name = m.captured(1);
        qsizetype start = 0;
        qsizetype end = name.size();
        while (start < end && name[start] == u'"') ++start;
        while (end > start && name[end - 1] == u'"') --end;
        return name.mid(start, end - start);
    }
    return std::nullopt;
}

QString detect_all_mail_folder(Session& mail) {
    return detect_role(mail, _ALL_MAIL, QLatin1StringView("\\All"));
}

QString detect_trash_folder(Session& mail) {
    return detect_role(mail, _TRASH, QLatin1StringView("\\Trash"));
}

void _select(Session& mail, const QString& folder, bool readonly) {
    const Reply reply =
        mail.command(ImapCommand(readonly ? "EXAMINE" : "SELECT").raw(folder.toUtf8()));
    if (reply.ok()) return;
    throw MailError(SELECT_FAILED + folder + QStringLiteral(" (") +
                    QString::fromUtf8(reply.text).trimmed() + u')');
}

AccountStats get_stats(Session& mail) {
    AccountStats stats;
    const Reply all =
        mail.command(ImapCommand("STATUS").raw(_ALL_MAIL.get().toUtf8()).raw("(MESSAGES)"));
    stats.total = number_after(first_data_item(all), QLatin1StringView("MESSAGES"));
    const Reply inbox = mail.command(ImapCommand("STATUS").raw("INBOX").raw("(UNSEEN)"));
    stats.unread = number_after(first_data_item(inbox), QLatin1StringView("UNSEEN"));
    return stats;
}

void _noop_check(Session& mail) {
    if (!mail.command(ImapCommand("NOOP")).ok()) throw MailError(CONNECTION_LOST);
}

void logout(Session& mail) noexcept {
    try {
        if (!mail.closed()) mail.command(ImapCommand("LOGOUT"));
    } catch (const MailError&) {
        // The session is over either way.
    }
    mail.close();
}

}  // namespace imap_service
