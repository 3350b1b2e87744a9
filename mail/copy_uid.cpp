/*
 * Turns the COPYUID code of a COPY or MOVE reply into pairs of source and destination UIDs, and
 * tells which UIDs of a request those pairs cover. copy_uid_of picks the texts to look at,
 * from_text takes one text apart, and uid_set and uid_number check the numbers in it. A failure at
 * any depth comes back as an empty optional, so a caller gets a complete list of pairs or nothing.
 */
#include "mail/copy_uid.h"

#include <QSet>

namespace imap_service {

namespace {

// Accepts 1 to 4294967295 in plain digits. The limit of ten characters keeps the 64-bit sum from
// overflowing, so the range check after the loop sees the true value: "4294967296" gets that far
// and is refused there.
std::optional<quint32> uid_number(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 10) return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<quint64>(c - '0');
    }
    if (value == 0 || value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<quint32>(value);
}

// A UID set ("4,7:9") in the order written, each range ascending whichever way it is written.
// More than at_most UIDs, or any malformed part, gives nothing: ranges are only expanded while
// they fit, so a hostile "1:4294967295" costs no memory.
std::optional<std::vector<quint32>> uid_set(QByteArrayView text, qsizetype at_most) {
    std::vector<quint32> uids;
    for (const QByteArrayView part : text.toByteArray().split(',')) {
        const qsizetype colon = part.indexOf(':');
        const std::optional<quint32> first = uid_number(colon < 0 ? part : part.first(colon));
        const std::optional<quint32> last =
            colon < 0 ? first : uid_number(part.sliced(colon + 1));
        if (!first || !last) return std::nullopt;
        const quint32 low = std::min(*first, *last);
        const quint32 high = std::max(*first, *last);
        // Counts the range before expanding it. With at_most 5 and "4,7:9", the range needs 3
        // places and 4 are left.
        if (static_cast<quint64>(high - low) + 1 >
            static_cast<quint64>(at_most) - static_cast<quint64>(uids.size())) {
            return std::nullopt;
        }
        // The counter has 64 bits because high may be 4294967295: a 32-bit one would wrap to 0
        // there and the loop would not end.
        for (quint64 uid = low; uid <= high; ++uid) uids.push_back(static_cast<quint32>(uid));
    }
    return uids;
}

std::optional<CopyUid> from_text(QByteArrayView text, qsizetype at_most) {
    text = text.trimmed();
    static constexpr QByteArrayView kOpen = "[COPYUID ";
    if (!text.startsWith('[') || text.size() < kOpen.size() ||
        text.first(kOpen.size()).compare(kOpen, Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    const qsizetype close = text.indexOf(']');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> words = text.sliced(kOpen.size(), close - kOpen.size()).toByteArray()
                                        .split(' ');
    // Two blanks in a row make an empty word and so a fourth one, which is refused too.
    if (words.size() != 3) return std::nullopt;
    const std::optional<quint32> validity = uid_number(words[0]);
    const std::optional<std::vector<quint32>> sources = uid_set(words[1], at_most);
    const std::optional<std::vector<quint32>> copies = uid_set(words[2], at_most);
    if (!validity || !sources || !copies || sources->size() != copies->size()) {
        return std::nullopt;
    }
    CopyUid result;
    result.uidvalidity = *validity;
    // Pairs go by position: sources "4,7:9" and copies "21:24" give 4-21, 7-22, 8-23 and 9-24.
    for (size_t i = 0; i < sources->size(); ++i) {
        result.copies.emplace_back((*sources)[i], (*copies)[i]);
    }
    return result;
}

}  // namespace

std::optional<CopyUid> copy_uid_of(const Reply& reply, qsizetype at_most) {
    if (reply.ok()) {
        // A tagged text without a usable code does not end the search; the untagged replies are
        // tried next.
        if (std::optional<CopyUid> tagged = from_text(reply.text, at_most)) return tagged;
    }
    for (const UntaggedReply& untagged : reply.untagged) {
        const QByteArray& text = untagged.first().text;
        if (text.size() > 3 && text.first(3).compare("OK ", Qt::CaseInsensitive) == 0) {
            if (std::optional<CopyUid> said = from_text(QByteArrayView(text).sliced(3), at_most)) {
                return said;
            }
        }
    }
    return std::nullopt;
}

UidList copied_of(const UidList& chunk, const CopyUid& copy) {
    QSet<quint32> named;
    for (const auto& [source, destination] : copy.copies) named.insert(source);
    UidList copied;
    for (const QByteArray& uid : chunk) {
        // Compares numbers, not spelling, but keeps the UID as chunk wrote it. An entry that is no
        // valid UID is left out.
        if (const std::optional<quint32> number = uid_number(uid); number && named.contains(*number)) {
            copied.append(uid);
        }
    }
    return copied;
}

}  // namespace imap_service
