#include "mail/imap_service.h"

namespace imap_service {

namespace {

// The number of the first "OK [UIDVALIDITY n]" answer; 0 when there is none or it is not a
// 32-bit number other than 0, which is what IMAP allows.
quint32 uidvalidity_of(const Reply& reply) {
    static constexpr QByteArrayView code = "OK [UIDVALIDITY ";
    for (const UntaggedReply& untagged : reply.untagged) {
        const QByteArray& text = untagged.first().text;
        if (untagged.size() != 1 || !text.startsWith(code)) continue;
        const qsizetype close = text.indexOf(']', code.size());
        if (close < 0) continue;
        const QByteArrayView digits = QByteArrayView(text).sliced(code.size(), close - code.size());
        if (digits.isEmpty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        bool ok = false;
        const qulonglong value = digits.toULongLong(&ok);
        return ok && value <= 0xffffffffu ? static_cast<quint32>(value) : 0;
    }
    return 0;
}

}  // namespace

quint32 _select_uidvalidity(Session& mail, const QString& folder, bool readonly) {
    const Reply reply =
        mail.command(ImapCommand(readonly ? "EXAMINE" : "SELECT").raw(folder.toUtf8()));
    if (!reply.ok()) {
        const QString detail =
            folder + QStringLiteral(" (") + QString::fromUtf8(reply.text).trimmed() + u')';
        throw MailError(SELECT_FAILED + detail, QStringLiteral("select_failed"), detail);
    }
    return uidvalidity_of(reply);
}

quint32 _select_listed(Session& mail, const QString& folder, std::optional<quint32> listed) {
    // The check rides on the SELECT that the change itself needs: a separate EXAMINE before it
    // would leave a moment in which the folder could be made anew unseen.
    const quint32 now = _select_uidvalidity(mail, folder);
    if (!listed) return now;
    if (now == 0) {
        throw MailError(UIDVALIDITY_UNKNOWN + folder, QStringLiteral("uidvalidity_unknown"),
                        folder);
    }
    if (now != *listed) {
        throw MailError(UIDVALIDITY_CHANGED + folder, QStringLiteral("uidvalidity_changed"),
                        folder);
    }
    return now;
}

}  // namespace imap_service
