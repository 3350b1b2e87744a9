#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <limits>

#include "mail/imap_service.h"
#include "mail/mailbox_name.h"

namespace imap_service {

namespace {

// The number at the first place where word (ending in a blank) is directly followed by ASCII
// digits; 0 when there is none.
qint64 count_after(QByteArrayView text, QByteArrayView word) {
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        qsizetype i = at + word.size();
        if (i >= text.size() || text[i] < '0' || text[i] > '9') continue;
        qint64 value = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            // IMAP counts are 32-bit; longer digit runs stay capped instead of overflowing.
            value =
                std::min<qint64>(value * 10 + (text[i] - '0'), std::numeric_limits<quint32>::max());
        }
        return value;
    }
    return 0;
}

bool valid_utf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);  // decoding happens on this conversion
    return !decoder.hasError();
}

enum class Outcome { Row, NoRow, Skip };

// Reads the STATUS answer for one folder. Only the STATUS line that names this folder counts:
// unsolicited EXISTS, RECENT or FETCH lines can arrive with any command and say nothing of it.
Outcome read_status(const Reply& reply, const QByteArray& raw_name, FolderCount& row) {
    for (const UntaggedReply& untagged : reply.untagged) {
        const auto parts = _status_line(untagged);
        if (!parts || !_same_mailbox(parts->first, raw_name)) continue;
        if (!valid_utf8(parts->second)) return Outcome::Skip;
        row.total = count_after(parts->second, "MESSAGES ");
        row.unread = count_after(parts->second, "UNSEEN ");
        return Outcome::Row;
    }
    // A refusal (the [Gmail] container cannot be opened) still lists the folder; its text holds
    // no counts. A completed STATUS that gave nothing for this folder gives no row.
    if (reply.ok()) return Outcome::NoRow;
    if (!valid_utf8(reply.text)) return Outcome::Skip;
    row.total = count_after(reply.text, "MESSAGES ");
    row.unread = count_after(reply.text, "UNSEEN ");
    return Outcome::Row;
}

}  // namespace

QList<FolderCount> get_all_folders_with_counts(Session& mail,
                                               const ProgressCallback& progress_callback,
                                               const CancelCheck& cancel_check) {
    const Reply listing = mail.command(ImapCommand("LIST").raw(R"("" *)"));
    if (!listing.ok()) throw MailError(QString::fromUtf8(listing.text).trimmed());
    QList<const UntaggedReply*> entries;
    for (const UntaggedReply& entry : listing.untagged) {
        if (is_kind(entry, "LIST")) entries.append(&entry);
    }

    QList<FolderCount> rows;
    QSet<QString> seen;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (cancel_check && cancel_check()) break;
        const std::optional<MailboxName> raw_name = MailboxName::from_list(*entries[i]);
        if (!raw_name) continue;
        FolderCount row;
        row.name = _imap_utf7_decode(QString::fromUtf8(raw_name->raw()));
        row.folder_ref = raw_name->reference();
        if (seen.contains(row.folder_ref)) continue;
        seen.insert(row.folder_ref);
        Outcome outcome;
        try {
            const Reply reply = mail.command(
                ImapCommand("STATUS").raw(row.folder_ref.toUtf8()).raw("(MESSAGES UNSEEN)"));
            outcome = read_status(reply, raw_name->raw(), row);
        } catch (const MailError&) {
            // A broken session would make every later folder fail too; the table would
            // look complete while missing them.
            if (mail.closed()) throw;
            outcome = Outcome::Skip;
        }
        if (outcome == Outcome::Skip) continue;
        if (outcome == Outcome::Row) rows.append(std::move(row));
        if (progress_callback) progress_callback(i + 1, entries.size());
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const FolderCount& a, const FolderCount& b) { return a.total > b.total; });
    return rows;
}

}  // namespace imap_service
