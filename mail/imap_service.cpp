/*
 * Opens and ends sessions with the mail server, finds out which folders serve as all mail, trash,
 * spam and archive, and reads message counts. A connection takes the stored settings, opens the
 * transport, reads the greeting and only then logs in. Roles come from LIST answers:
 * read_folder_roles hands them back without storing them, while the detect functions write them to
 * the shared role objects that get_stats falls back on. Counts come from STATUS answers, which are
 * split into mailbox name and items before the wanted item is looked up.
 */
#include "mail/imap_service.h"

#include <QRegularExpression>
#include <algorithm>
#include <initializer_list>

#include "mail/change_ledger.h"
#include "mail/mailbox_name.h"
#include "mail/tls_transport.h"

namespace imap_service {

namespace {

// Guards current_settings, which is reached only through set_server_settings and server_settings.
std::mutex settings_mutex;
ServerSettings current_settings;

// The mailbox name that a folder reference sends.
QByteArray unquoted_reference(const QString& folder) {
    return MailboxName::from_reference(folder).raw();
}

// A count of at most 18 digits, so it always fits; anything longer is refused, not wrapped.
std::optional<qint64> count_value(const QByteArray& digits) {
    // Text that is not a plain number gives no value instead of an error, so _status_count can go
    // on looking.
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Leading zeros are skipped so that they do not count toward the digit limit, but the last
    // digit stays: "0042" is read as 42 and "000" as 0.
    qsizetype first = 0;
    while (first + 1 < digits.size() && digits[first] == '0') ++first;
    if (digits.size() - first > 18) {
        throw MailError(QStringLiteral("The server sent a count too large to read: %1")
                            .arg(QString::fromLatin1(digits.left(40))));
    }
    return digits.mid(first).toLongLong();
}

// The white space that simplified() would fold: words are separated by any of it.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Whether the attribute list that opens a LIST entry ("(\\HasNoChildren \\Trash) ...") holds
// the attribute, compared as a whole token in any letter case. Only the list counts: a
// mailbox named "Old \\Trash" is no trash.
bool has_attribute(const QByteArray& entry, QByteArrayView attribute) {
    if (!entry.startsWith('(')) return false;
    const qsizetype close = entry.indexOf(')');
    if (close < 0) return false;
    // The slice leaves out both parentheses: in "(\All) ..." the closing one is at 5, so 4 bytes
    // from position 1 give "\All". An empty list "()" gives a slice of length 0 and therefore no
    // words.
    for (const QByteArray& token : _list_words(QByteArrayView(entry).sliced(1, close - 1))) {
        if (token.compare(attribute, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// The folder of the first entry of a LIST answer whose attributes hold attribute, as a folder
// reference; absent when none does.
std::optional<QString> role_in(const Reply& listing, QByteArrayView attribute) {
    for (const UntaggedReply& entry : listing.untagged) {
        // A name the server sent as a literal is not considered.
        if (entry.size() != 1 || entry.first().literal) continue;
        QByteArray text = entry.first().text;
        if (!text.startsWith("LIST ")) continue;
        // Drops the 5 bytes of "LIST " so that the text begins with the attribute list, as
        // has_attribute and _parse_folder_entry expect it.
        text.remove(0, 5);
        if (!has_attribute(text, attribute)) continue;
        // An entry that has the attribute but whose name cannot be parsed is passed over, and a
        // later entry may still supply the role.
        if (const std::optional<QString> name = _parse_folder_entry(text)) {
            return folder_reference(*name);
        }
    }
    return std::nullopt;
}

// Ties an attribute to the FolderRoles field it fills, through a pointer to member, so one loop in
// detect_roles serves whichever roles a caller asks for.
struct RoleOf {
    QByteArrayView attribute;
    QString FolderRoles::*member;
};

// Sends one LIST and reads the given roles from it into roles (see read_folder_roles).
void detect_roles(Session& mail, FolderRoles& roles, std::initializer_list<RoleOf> wanted) {
    const Reply listing = mail.command(ImapCommand("LIST").raw(R"("" *)"));
    // A refused LIST leaves roles exactly as the caller filled it, which is how the values in use
    // survive a refusal.
    if (!listing.ok()) return;
    const FolderRoles defaults = default_roles();
    for (const RoleOf& role : wanted) {
        // Once the LIST was accepted, a role without a matching entry goes back to its default,
        // not to the value it had before. For the archive that default is the empty string.
        roles.*role.member = role_in(listing, role.attribute).value_or(defaults.*role.member);
    }
}

const RoleOf ALL_MAIL_ROLE{"\\All", &FolderRoles::all_mail};
const RoleOf TRASH_ROLE{"\\Trash", &FolderRoles::trash};
const RoleOf SPAM_ROLE{"\\Junk", &FolderRoles::spam};
const RoleOf ARCHIVE_ROLE{"\\Archive", &FolderRoles::archive};

}  // namespace

// The values go into commands as they stand, so names with a space already carry their quotes.
const std::map<QString, QString> FOLDERS = {
    {QStringLiteral("all"), QStringLiteral("\"[Gmail]/All Mail\"")},
    {QStringLiteral("spam"), QStringLiteral("[Gmail]/Spam")},
    {QStringLiteral("trash"), QStringLiteral("[Gmail]/Trash")},
    {QStringLiteral("sent"), QStringLiteral("\"[Gmail]/Sent Mail\"")},
    {QStringLiteral("inbox"), QStringLiteral("INBOX")},
};

// These four must stay below FOLDERS: objects at namespace scope in one source file are
// initialized in order of definition, and three of them read the map while being built.
FolderRole _ALL_MAIL{FOLDERS.at(QStringLiteral("all"))};
FolderRole _TRASH{FOLDERS.at(QStringLiteral("trash"))};
FolderRole _SPAM{FOLDERS.at(QStringLiteral("spam"))};
FolderRole _ARCHIVE{QString()};

// The archive is not listed here and so keeps its empty initializer.
FolderRoles default_roles() {
    return {FOLDERS.at(QStringLiteral("all")), FOLDERS.at(QStringLiteral("trash")),
            FOLDERS.at(QStringLiteral("spam"))};
}

FolderRoles folder_roles() {
    return {_ALL_MAIL.get(), _TRASH.get(), _SPAM.get(), _ARCHIVE.get()};
}

void set_folder_roles(const FolderRoles& roles) {
    _ALL_MAIL.set(roles.all_mail);
    _TRASH.set(roles.trash);
    _SPAM.set(roles.spam);
    _ARCHIVE.set(roles.archive);
}

// Takes effect for connections opened afterwards; a session that is already open keeps its
// transport.
void set_server_settings(const ServerSettings& settings) {
    std::lock_guard lock(settings_mutex);
    current_settings = settings;
}

ServerSettings server_settings() {
    std::lock_guard lock(settings_mutex);
    return current_settings;
}

QList<QByteArray> _list_words(QByteArrayView text) {
    QList<QByteArray> words;
    qsizetype at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_blank(text[at])) ++at;
        const qsizetype start = at;
        while (at < text.size() && !is_blank(text[at])) ++at;
        // Reached without a word only when the text ends in blanks; the outer loop then stops.
        if (at == start) continue;
        // Tested before the append, so exactly MAX_LIST_WORDS words pass and the next one throws.
        if (words.size() == MAX_LIST_WORDS) throw _too_many_words();
        // Each word is copied out of the view, so the list stays valid after the text is gone.
        words.append(text.sliced(start, at - start).toByteArray());
    }
    return words;
}

MailError _too_many_words() {
    return MailError(
        QStringLiteral("The server sent a list of more than %1 words.").arg(MAX_LIST_WORDS));
}

QString folder_reference(const QString& name) {
    return MailboxName(name.toUtf8()).reference();
}

std::unique_ptr<Session> connect(const QString& email_addr, const QString& password) {
    auto mail = std::make_unique<Session>(open_tls_transport(server_settings()));
    mail->read_greeting();
    login(*mail, email_addr, password);
    return mail;
}

std::shared_ptr<Session> connect(const QString& email_addr, const QString& password,
                                 Opening& opening) {
    auto mail = std::make_shared<Session>(open_tls_transport(server_settings(), &opening));
    // Comes before the first read, so that an abort can reach the session while the greeting or
    // the login is still awaited.
    opening.hold(mail);
    mail->read_greeting();
    login(*mail, email_addr, password);
    return mail;
}

void login(Session& mail, const QString& email_addr, const QString& password) {
    QByteArray secret = password.toUtf8();
    ImapCommand command("LOGIN");
    command.string(email_addr.toUtf8()).secret(secret);
    // The command has to be given the password before this step, since the variable holds only
    // zeros afterwards. The caller's QString is not touched.
    secret.fill('\0');
    const Reply reply = mail.command(command);
    if (!reply.ok()) {
        // A server that is only unavailable for now may take the same login a little later.
        const QString said = QString::fromUtf8(reply.text).trimmed();
        if (has_code(reply, "UNAVAILABLE")) throw MailError(said);
        throw FinalFailure(said);
    }
    // What the server offers before the login need not hold after it; only this answer counts.
    if (std::optional<QList<QByteArray>> words = _capabilities_of(reply)) {
        mail.set_capabilities(std::move(*words));
    }
}

std::optional<QString> _parse_folder_entry(const QByteArray& folder_bytes) {
    const std::optional<MailboxName> name = MailboxName::from_list_text(folder_bytes);
    if (!name) return std::nullopt;
    return QString::fromUtf8(name->raw());
}

FolderRoles read_folder_roles(Session& mail, const FolderRoles& known) {
    FolderRoles roles = known;
    detect_roles(mail, roles, {ALL_MAIL_ROLE});
    // Independent of the first LIST: if the server refuses one of them, the roles read from the
    // other still stand.
    detect_roles(mail, roles, {TRASH_ROLE, SPAM_ROLE, ARCHIVE_ROLE});
    return roles;
}

QString detect_all_mail_folder(Session& mail) {
    // Starts from the roles in use, so after a refused LIST the same value is written back and
    // returned.
    FolderRoles roles = folder_roles();
    detect_roles(mail, roles, {ALL_MAIL_ROLE});
    _ALL_MAIL.set(roles.all_mail);
    return roles.all_mail;
}

QString detect_trash_folder(Session& mail) {
    FolderRoles roles = folder_roles();
    detect_roles(mail, roles, {TRASH_ROLE, SPAM_ROLE, ARCHIVE_ROLE});
    // Only the three roles this LIST asked for are stored; roles.all_mail is just a copy of the
    // value in use and is left alone.
    _TRASH.set(roles.trash);
    _SPAM.set(roles.spam);
    _ARCHIVE.set(roles.archive);
    return roles.trash;
}

void _select(Session& mail, const QString& folder, bool readonly) {
    _select_uidvalidity(mail, folder, readonly);
}

// Handles three forms of the name: literal, bare and quoted. The second part keeps its leading
// blank and parentheses, which _status_count removes: STATUS "A B" (MESSAGES 3) gives the name A B
// and the rest " (MESSAGES 3)".
std::optional<std::pair<QByteArray, QByteArray>> _status_line(const UntaggedReply& response) {
    if (!is_kind(response, "STATUS")) return std::nullopt;
    if (response.first().literal) {
        // A name that the server sent as a literal.
        if (response.size() != 2) return std::nullopt;
        // A literal splits the response in two pieces: the first carries the name, the second the
        // text that follows it.
        return std::pair(*response.first().literal, response[1].text);
    }
    if (response.size() != 1) return std::nullopt;
    // Skips the 7 bytes of "STATUS ", leaving the name at the front.
    const QByteArray text = response.first().text.mid(7);
    if (!text.startsWith('"')) {
        const qsizetype blank = text.indexOf(' ');
        // A blank at position 0 or no text at all means there is no name to report.
        if (blank == 0 || text.isEmpty()) return std::nullopt;
        // For INBOX (UNSEEN 4) the blank is at 5, which gives INBOX and " (UNSEEN 4)". Without a
        // blank the whole text is the name and the rest is empty.
        return std::pair(blank < 0 ? text : text.left(blank),
                         blank < 0 ? QByteArray() : text.mid(blank));
    }
    QByteArray name;
    for (qsizetype i = 1; i < text.size(); ++i) {
        // A backslash makes the next byte part of the name, so an escaped quote does not end it:
        // a\"b is read as a"b. The bounds test keeps the read inside the text when a backslash
        // comes last.
        if (text[i] == '\\' && i + 1 < text.size()) {
            name += text[++i];
        } else if (text[i] == '"') {
            return std::pair(name, text.mid(i + 1));
        } else {
            name += text[i];
        }
    }
    // The closing quote never came, so the response is not used.
    return std::nullopt;
}

bool _same_mailbox(const QByteArray& a, const QByteArray& b) {
    // INBOX is the one name that IMAP compares without regard to case.
    return a == b || (a.compare("INBOX", Qt::CaseInsensitive) == 0 &&
                      b.compare("INBOX", Qt::CaseInsensitive) == 0);
}

std::optional<qint64> _status_count(const Reply& reply, const QString& folder,
                                    QByteArrayView item) {
    // Unquoted because _status_line gives names without quotes; comparing against the quoted
    // reference would never match.
    const QByteArray wanted = unquoted_reference(folder);
    for (const UntaggedReply& response : reply.untagged) {
        auto line = _status_line(response);
        if (!line || !_same_mailbox(line->first, wanted)) continue;
        QByteArray& rest = line->second;
        // With parentheses turned into blanks, " (MESSAGES 231 UNSEEN 4)" splits into MESSAGES,
        // 231, UNSEEN and 4, and the value is the word after its item.
        rest.replace('(', ' ').replace(')', ' ');
        const QList<QByteArray> words = _list_words(rest);
        // Stops before the last word, so there is a following word to read as the value.
        for (qsizetype i = 0; i + 1 < words.size(); ++i) {
            if (words[i].compare(item, Qt::CaseInsensitive) != 0) continue;
            if (const std::optional<qint64> value = count_value(words[i + 1])) return value;
        }
    }
    return std::nullopt;
}

AccountStats get_stats(Session& mail) {
    return get_stats(mail, _ALL_MAIL.get());
}

AccountStats get_stats(Session& mail, const QString& all_mail) {
    AccountStats stats;
    // all_mail must already be a folder reference, quoted where needed, because it is sent raw.
    const Reply all = mail.command(ImapCommand("STATUS").raw(all_mail.toUtf8()).raw("(MESSAGES)"));
    // An answer without the figure gives 0 instead of failing, so 0 does not prove that the folder
    // is empty. A count too large to read still throws.
    stats.total = _status_count(all, all_mail, "MESSAGES").value_or(0);
    // Unread mail is counted in INBOX alone, while the total covers the all-mail folder, so the
    // two figures describe different folders.
    const Reply inbox = mail.command(ImapCommand("STATUS").raw("INBOX").raw("(UNSEEN)"));
    stats.unread = _status_count(inbox, QStringLiteral("INBOX"), "UNSEEN").value_or(0);
    return stats;
}

void _noop_check(Session& mail) {
    // A server that answers but refuses NOOP is reported in the same way as a lost connection.
    if (!mail.command(ImapCommand("NOOP")).ok()) {
        throw MailError(CONNECTION_LOST, QStringLiteral("connection_lost"), {});
    }
}

void logout(Session& mail) noexcept {
    try {
        if (!mail.closed()) mail.command(ImapCommand("LOGOUT"), LOGOUT_WAIT);
    } catch (const MailError&) {
        // The session is over either way.
    }
    // Placed after the try block so that the stream is closed whether LOGOUT was answered, failed
    // with a MailError or was not sent.
    mail.close();
}

}  // namespace imap_service
