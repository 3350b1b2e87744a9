#include <QSet>

#include "mail/imap_service.h"

namespace imap_service {

namespace {

bool ascii_digits(QStringView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

UidList search_result(const Reply& reply) {
    UidList uids;
    for (const UntaggedReply& untagged : reply.untagged) {
        if (!is_kind(untagged, "SEARCH")) continue;
        const QList<QByteArray> words = untagged.first().text.mid(6).simplified().split(' ');
        for (const QByteArray& word : words) {
            if (!word.isEmpty() && std::all_of(word.begin(), word.end(),
                                               [](char c) { return c >= '0' && c <= '9'; })) {
                uids.append(word);
            }
        }
    }
    return uids;
}

const QStringList MONTHS = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                            QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                            QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                            QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};

// A refused search fails with the server's text: an empty result would read as "nothing found"
// and, say, let emptying the trash report that it deleted nothing.
UidList search_uids(Session& mail, const QByteArray& criteria) {
    const Reply reply = mail.command(ImapCommand("UID SEARCH").raw(criteria));
    if (!reply.ok()) {
        const QString said = QString::fromUtf8(reply.text).trimmed();
        throw MailError(QStringLiteral("The server refused the search: %1").arg(said),
                        QStringLiteral("search_refused"), said);
    }
    return search_result(reply);
}

UidList fetch_uids(Session& mail, const QString& folder, const QByteArray& criteria,
                   const FoundCallback& progress_callback) {
    _select(mail, folder);
    UidList uids = search_uids(mail, criteria.isEmpty() ? QByteArray("ALL") : criteria);
    if (!uids.isEmpty() && progress_callback) progress_callback(uids.size());
    return uids;
}

UidList fetch_uids_by_date_range(Session& mail, const QString& folder, const QString& since_str,
                                 const QString& before_str,
                                 const FoundCallback& progress_callback) {
    _select(mail, folder);
    QStringList keys;
    if (!since_str.isEmpty()) keys << QStringLiteral("SINCE ") + _to_imap_date(since_str);
    if (!before_str.isEmpty()) keys << QStringLiteral("BEFORE ") + _to_imap_date(before_str);
    const QByteArray criteria = keys.isEmpty() ? QByteArray("ALL") : keys.join(u' ').toLatin1();
    UidList uids = search_uids(mail, criteria);
    if (!uids.isEmpty() && progress_callback) progress_callback(uids.size());
    return uids;
}

UidList keep_matching(Session& mail, const QString& folder, const UidList& uids,
                      const QByteArray& criteria) {
    if (uids.isEmpty()) return {};
    _select(mail, folder, true);
    const UidList matching = search_uids(mail, criteria);
    const QSet<QByteArray> wanted(matching.begin(), matching.end());
    UidList kept;
    for (const QByteArray& uid : uids) {
        if (wanted.contains(uid)) kept.append(uid);
    }
    return kept;
}

QString _to_imap_date(const QString& date_str) {
    const auto format_error = [&] {
        return MailError(
            QStringLiteral("Gecersiz tarih formati: %1 (DD.MM.YYYY olmali)").arg(date_str));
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
    const int month_value = month_digits.size() <= 2 ? month_digits.toInt() : 0;
    if (month_value < 1 || month_value > 12) {
        throw MailError(QStringLiteral("Gecersiz ay: %1").arg(month));
    }
    if (!ascii_digits(day) || !ascii_digits(year)) throw format_error();
    QString day_digits = day;
    while (day_digits.size() > 2 && day_digits.front() == u'0') day_digits.remove(0, 1);
    if (day_digits.size() == 1) day_digits.prepend(u'0');
    return day_digits + u'-' + MONTHS[month_value - 1] + u'-' + year;
}

QByteArray _quote_search_string(const QString& text) {
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\0' || c.unicode() > 0x7f) {
            throw MailError(
                QStringLiteral("Gecersiz arama metni: yalnizca ASCII karakterler kullanilabilir, "
                               "satir sonu olamaz."));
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
