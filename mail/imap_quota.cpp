#include <algorithm>

#include "mail/imap_service.h"

namespace imap_service {

namespace {

// The words of a response after its kind: atoms and quoted strings (unescaped), with "(" and ")"
// as words of their own. Nothing when a quoted string is left open; more than MAX_LIST_WORDS
// throws.
std::optional<QList<QByteArray>> words_of(QByteArrayView text) {
    QList<QByteArray> words;
    qsizetype i = 0;
    while (i < text.size()) {
        if (words.size() > MAX_LIST_WORDS) throw _too_many_words();
        const char c = text[i];
        if (c == ' ') {
            ++i;
        } else if (c == '(' || c == ')') {
            words.append(QByteArray(1, c));
            ++i;
        } else if (c == '"') {
            QByteArray word;
            ++i;
            for (;;) {
                if (i >= text.size()) return std::nullopt;
                if (text[i] == '\\' && i + 1 < text.size()) {
                    word += text[i + 1];
                    i += 2;
                } else if (text[i] == '"') {
                    ++i;
                    break;
                } else {
                    word += text[i++];
                }
            }
            words.append(word);
        } else {
            const qsizetype start = i;
            while (i < text.size() && text[i] != ' ' && text[i] != '(' && text[i] != ')') ++i;
            words.append(text.sliced(start, i - start).toByteArray());
        }
    }
    if (words.size() > MAX_LIST_WORDS) throw _too_many_words();
    return words;
}

// The words after the kind of a one-line untagged response of that kind.
std::optional<QList<QByteArray>> response_words(const UntaggedReply& response,
                                                QByteArrayView kind) {
    if (response.size() != 1 || !is_kind(response, kind)) return std::nullopt;
    return words_of(QByteArrayView(response.first().text).sliced(kind.size()));
}

// A usage or limit in units of 1024 octets, as bytes; absent when it is no number or too large
// to be a mailbox (beyond a petabyte).
std::optional<qint64> kib_value(const QByteArray& digits) {
    if (digits.isEmpty() || digits.size() > 13 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return digits.toLongLong() * 1024;
}

// The STORAGE resource of a QUOTA response's list: "(" then name, usage, limit triples, ")".
std::optional<Storage> storage_of(const QList<QByteArray>& list) {
    if (list.size() < 2 || list.first() != "(" || list.last() != ")") return std::nullopt;
    for (qsizetype i = 1; i + 3 < list.size(); i += 3) {
        if (list[i].compare("STORAGE", Qt::CaseInsensitive) != 0) continue;
        const std::optional<qint64> used = kib_value(list[i + 1]);
        const std::optional<qint64> limit = kib_value(list[i + 2]);
        if (!used || !limit || *limit <= 0) return std::nullopt;
        return Storage{*used, *limit};
    }
    return std::nullopt;
}

bool offers_quota(const QList<QByteArray>& capabilities) {
    return std::any_of(capabilities.begin(), capabilities.end(),
                       [](const QByteArray& word) { return word == "QUOTA"; });
}

}  // namespace

std::optional<QList<QByteArray>> _capabilities_of(const Reply& reply) {
    for (const UntaggedReply& response : reply.untagged) {
        if (std::optional<QList<QByteArray>> words = response_words(response, "CAPABILITY")) {
            for (QByteArray& word : *words) word = word.toUpper();
            return words;
        }
    }
    if (!reply.text.startsWith('[')) return std::nullopt;
    const qsizetype close = reply.text.indexOf(']');
    if (close < 0) return std::nullopt;
    const QByteArray code = reply.text.mid(1, close - 1);
    if (code.size() < 10 || code.left(10).compare("CAPABILITY", Qt::CaseInsensitive) != 0 ||
        (code.size() > 10 && code[10] != ' ')) {
        return std::nullopt;
    }
    QList<QByteArray> words = _list_words(QByteArrayView(code).sliced(10));
    for (QByteArray& word : words) word = word.toUpper();
    return words;
}

const QList<QByteArray>& _known_capabilities(Session& mail) {
    if (!mail.capabilities()) {
        const Reply reply = mail.command(ImapCommand("CAPABILITY"));
        mail.set_capabilities(_capabilities_of(reply).value_or(QList<QByteArray>()));
    }
    return *mail.capabilities();
}

std::optional<Storage> get_storage(Session& mail) {
    if (!offers_quota(_known_capabilities(mail))) return std::nullopt;
    // Sent on its own so that a server rejecting it (BAD) only leaves the storage unknown.
    mail.send(ImapCommand("GETQUOTAROOT").raw("INBOX"));
    const Reply reply = mail.receive();
    if (!reply.ok()) return std::nullopt;
    QList<QByteArray> roots;
    for (const UntaggedReply& response : reply.untagged) {
        const std::optional<QList<QByteArray>> words = response_words(response, "QUOTAROOT");
        if (!words || words->isEmpty() || !_same_mailbox(words->first(), "INBOX")) continue;
        roots = words->mid(1);
        break;
    }
    for (const QByteArray& root : roots) {
        for (const UntaggedReply& response : reply.untagged) {
            const std::optional<QList<QByteArray>> words = response_words(response, "QUOTA");
            if (!words || words->isEmpty() || words->first() != root) continue;
            if (const std::optional<Storage> storage = storage_of(words->mid(1))) return storage;
        }
    }
    return std::nullopt;
}

}  // namespace imap_service
