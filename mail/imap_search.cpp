/*
 * Builds and runs UID searches in one mail folder and turns the server's answers into lists of
 * UIDs. A search first selects the folder, then sends the criteria, reads the numbers under a cap
 * and returns them as decimal texts, in folder searches together with the folder's uidvalidity.
 * Narrowing an earlier result runs a new search over the folder and intersects the two locally.
 * The date and text helpers produce the criteria and throw MailError on input that can't be
 * expressed, before it reaches the server.
 */
#include <QDate>
#include <algorithm>
#include <optional>

#include "mail/imap_service.h"

namespace imap_service {

namespace {

// Compares with '0' to '9' because QChar::isDigit also accepts the digits of other scripts. Empty
// text fails.
bool ascii_digits(QStringView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// A refused search fails with the server's text: an empty result would read as "nothing found"
// and, say, let emptying the trash report that it deleted nothing.
Reply searched(Session& mail, const QByteArray& criteria) {
    // The criteria are passed on as they stand, so text typed by a user must have gone through
    // _quote_search_string first.
    Reply reply = mail.command(ImapCommand("UID SEARCH").raw(criteria));
    // Covers NO and BAD alike.
    if (!reply.ok()) {
        const QString said = QString::fromUtf8(reply.text).trimmed();
        throw MailError(QStringLiteral("The server refused the search: %1").arg(said),
                        QStringLiteral("search_refused"), said);
    }
    return reply;
}

UidList uid_texts(const std::vector<quint32>& numbers) {
    UidList uids;
    uids.reserve(static_cast<qsizetype>(numbers.size()));
    for (quint32 uid : numbers) uids.append(QByteArray::number(uid));
    return uids;
}

// The UIDs of the reply's SEARCH responses; nothing once there would be more than cap.
std::optional<std::vector<quint32>> read_search(const Reply& reply, qsizetype cap) {
    // One list across all SEARCH responses of the reply, so cap limits their sum. Server order and
    // repeated numbers are kept.
    std::vector<quint32> uids;
    for (const UntaggedReply& untagged : reply.untagged) {
        if (!is_kind(untagged, "SEARCH")) continue;
        // Read in place, word by word: splitting a 16 MiB answer into byte arrays would cost
        // many times its size.
        const QByteArray& text = untagged.first().text;
        // Skips the six letters of "SEARCH", which is_kind has just matched. A bare "SEARCH",
        // meaning no hits, ends the loop at once.
        qsizetype at = 6;
        while (at < text.size()) {
            while (at < text.size() && text[at] == ' ') ++at;
            const qsizetype start = at;
            // Wider than a UID so that it can't wrap: once value passes 32 bits the next digit
            // clears digits, and the sum stops growing. 4294967295 is kept and 4294967296 dropped.
            // In "(MODSEQ 917)" both words fail, on the letters and brackets.
            quint64 value = 0;
            bool digits = true;
            for (; at < text.size() && text[at] != ' '; ++at) {
                const char c = text[at];
                digits = digits && c >= '0' && c <= '9' && value <= 0xffffffffULL;
                if (digits) value = value * 10 + static_cast<quint64>(c - '0');
            }
            // Not a UID: another word of the answer (a MODSEQ item) or a number beyond 32 bits.
            if (at == start || !digits || value > 0xffffffffULL) continue;
            // Checked before the append: exactly cap numbers pass, one more gives nothing. With a
            // cap of 0 an answer without hits still succeeds.
            if (static_cast<qsizetype>(uids.size()) >= cap) return std::nullopt;
            uids.push_back(static_cast<quint32>(value));
        }
    }
    return uids;
}

MailError too_many_found() {
    return MailError(QStringLiteral("The server found more than %1 messages; search a smaller part "
                                    "of the mailbox.")
                         .arg(MAX_SEARCH_UIDS));
}

}  // namespace

// Bounded by MAX_SEARCH_UIDS alone; nothing is charged to a session.
std::vector<quint32> search_numbers(const Reply& reply) {
    std::optional<std::vector<quint32>> uids = read_search(reply, MAX_SEARCH_UIDS);
    if (!uids) throw too_many_found();
    return std::move(*uids);
}

// Also draws on the session's allowance of UIDs, shared by the searches of one operation.
std::vector<quint32> search_numbers(Session& mail, const Reply& reply) {
    const qsizetype cap = std::min(MAX_SEARCH_UIDS, mail.uids_left());
    std::optional<std::vector<quint32>> uids = read_search(reply, cap);
    if (!uids) {
        // The cap that was hit picks the message: the fixed limit asks for a smaller search, a
        // lower remaining allowance blames the operation's total.
        if (cap == MAX_SEARCH_UIDS) throw too_many_found();
        throw MailError(
            QStringLiteral("The searches of this operation found more than %1 messages in all.")
                .arg(mail.limits().max_uids));
    }
    // Charged only once the whole answer was read. Every hit counts, including those a caller
    // filters out afterwards.
    mail.take_uids(static_cast<qsizetype>(uids->size()));
    return std::move(*uids);
}

// IMAP dates take these English names whatever the user's locale. Indexed by month number minus
// one.
const QStringList MONTHS = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                            QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                            QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                            QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};

UidList search_uids(Session& mail, const QByteArray& criteria) {
    // The answer's text goes before the list is made, so the two are never held together.
    const std::vector<quint32> numbers = search_numbers(mail, searched(mail, criteria));
    return uid_texts(numbers);
}

namespace {

// The caller must have selected the folder already and passes the uidvalidity it got from that
// selection.
FolderSearch search_selected(Session& mail, quint32 uidvalidity, const QByteArray& criteria,
                             const FoundCallback& progress_callback) {
    // UID SEARCH needs at least one key, so empty criteria become ALL.
    FolderSearch found{search_uids(mail, criteria.isEmpty() ? QByteArray("ALL") : criteria),
                       uidvalidity};
    if (!found.uids.isEmpty() && progress_callback) progress_callback(found.uids.size());
    return found;
}

}  // namespace

FolderSearch search_folder(Session& mail, const QString& folder, const QByteArray& criteria,
                           const FoundCallback& progress_callback) {
    const quint32 uidvalidity = _select_uidvalidity(mail, folder);
    return search_selected(mail, uidvalidity, criteria, progress_callback);
}

// The folder is selected before the dates are converted, so a malformed date throws with the
// selection already changed. An empty bound is left out; with both empty the whole folder is
// searched. BEFORE excludes its own day: "01.03.2024" and "05.03.2024" give "SINCE 01-Mar-2024
// BEFORE 05-Mar-2024", which ends with 4 March.
FolderSearch search_date_range(Session& mail, const QString& folder, const QString& since_str,
                               const QString& before_str, const FoundCallback& progress_callback) {
    const quint32 uidvalidity = _select_uidvalidity(mail, folder);
    QStringList keys;
    if (!since_str.isEmpty()) keys << QStringLiteral("SINCE ") + _to_imap_date(since_str);
    if (!before_str.isEmpty()) keys << QStringLiteral("BEFORE ") + _to_imap_date(before_str);
    return search_selected(mail, uidvalidity, keys.join(u' ').toLatin1(), progress_callback);
}

UidList fetch_uids(Session& mail, const QString& folder, const QByteArray& criteria,
                   const FoundCallback& progress_callback) {
    return search_folder(mail, folder, criteria, progress_callback).uids;
}

UidList fetch_uids_by_date_range(Session& mail, const QString& folder, const QString& since_str,
                                 const QString& before_str,
                                 const FoundCallback& progress_callback) {
    return search_date_range(mail, folder, since_str, before_str, progress_callback).uids;
}

namespace {

// Takes wanted by value because it is sorted for the binary search. The result follows the order
// of uids, and a text that is no 32-bit number is dropped.
UidList kept_of(const UidList& uids, std::vector<quint32> wanted) {
    std::sort(wanted.begin(), wanted.end());
    UidList kept;
    for (const QByteArray& uid : uids) {
        bool ok = false;
        const quint32 number = uid.toUInt(&ok);
        if (ok && std::binary_search(wanted.begin(), wanted.end(), number)) kept.append(uid);
    }
    return kept;
}

}  // namespace

// Searches the whole folder and intersects here, so the command doesn't grow with uids. An empty
// list returns without touching the selection.
UidList keep_matching(Session& mail, const QString& folder, const UidList& uids,
                      const QByteArray& criteria) {
    if (uids.isEmpty()) return {};
    _select(mail, folder, true);
    return kept_of(uids, search_numbers(mail, searched(mail, criteria)));
}

FolderSearch keep_matching(Session& mail, const QString& folder, const FolderSearch& found,
                           const QByteArray& criteria) {
    if (found.uids.isEmpty()) return found;
    // UIDs mean the same messages only while uidvalidity is unchanged, so it is compared before
    // the search. If found holds 7, an answer of 0 throws "unknown" and 9 throws "changed"; if
    // found holds 0, neither check applies.
    const quint32 now = _select_uidvalidity(mail, folder, true);
    if (found.uidvalidity != 0 && now == 0) {
        throw MailError(UIDVALIDITY_UNKNOWN + folder, QStringLiteral("uidvalidity_unknown"),
                        folder);
    }
    if (found.uidvalidity != 0 && now != found.uidvalidity) {
        throw MailError(UIDVALIDITY_CHANGED + folder, QStringLiteral("uidvalidity_changed"),
                        folder);
    }
    return {kept_of(found.uids, search_numbers(mail, searched(mail, criteria))), found.uidvalidity};
}

// Turns "05.03.2024" into "05-Mar-2024", ignoring blanks around it. The month's range is checked
// before the day and year, so "xx.13.2024" is reported as a bad month.
QString _to_imap_date(const QString& date_str) {
    const auto format_error = [&] {
        return MailError(
            QStringLiteral("Geçersiz tarih biçimi: %1 (GG.AA.YYYY olmalı)").arg(date_str));
    };
    const QStringList pieces = date_str.trimmed().split(u'.');
    if (pieces.size() != 3) throw format_error();
    const QString& day = pieces[0];
    const QString& month = pieces[1];
    const QString& year = pieces[2];
    if (!ascii_digits(month)) throw format_error();
    // Leading zeros aside, a valid month has at most two digits; anything longer is out of range.
    QString month_digits = month;
    while (month_digits.size() > 1 && month_digits.front() == u'0') month_digits.remove(0, 1);
    // More than two digits left become 0, which the range check rejects. "003" passes here as 3
    // but fails the length check further down.
    const int month_value = month_digits.size() <= 2 ? month_digits.toInt() : 0;
    if (month_value < 1 || month_value > 12) {
        throw MailError(QStringLiteral("Geçersiz ay: %1").arg(month));
    }
    if (!ascii_digits(day) || !ascii_digits(year)) throw format_error();
    // Exactly DD.MM.YYYY: a short year would reach the server as one of the first century, and
    // a server may roll a day past the month's end over into the next month.
    if (day.size() != 2 || month.size() != 2 || year.size() != 4 || year.toInt() == 0) {
        throw format_error();
    }
    // Knows month lengths and leap years: 29.02.2024 passes, 29.02.2023 throws.
    if (!QDate::isValid(year.toInt(), month_value, day.toInt())) {
        throw MailError(QStringLiteral("Geçersiz gün: %1").arg(day));
    }
    return day + u'-' + MONTHS[month_value - 1] + u'-' + year;
}

// Runs the full conversion and drops its result, so both accept exactly the same dates.
bool is_typed_date(const QString& date_str) {
    try {
        _to_imap_date(date_str);
        return true;
    } catch (const MailError&) {
        return false;
    }
}

// Makes an IMAP quoted string: a"b becomes "a\"b". A line break would end the command early, so it
// throws instead of being removed. The sender rankings catch that error and leave the row
// unsearched.
QByteArray _quote_search_string(const QString& text) {
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\0' || c.unicode() > 0x7f) {
            throw MailError(
                QStringLiteral("Geçersiz arama metni: yalnızca ASCII karakterler kullanılabilir, "
                               "satır sonu olamaz."),
                QStringLiteral("search_text_invalid"), {});
        }
    }
    QByteArray quoted = "\"";
    for (QChar c : text) {
        if (c == u'\\' || c == u'"') quoted += '\\';
        quoted += static_cast<char>(c.unicode());
    }
    quoted += '"';
    return quoted;
}

}  // namespace imap_service
