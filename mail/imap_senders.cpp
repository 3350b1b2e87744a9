#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <exception>

#include "mail/imap_service.h"

namespace imap_service {

namespace {

constexpr qsizetype kSampleChunk = 100;

// Sample counts by sender text, in the order the texts first appeared.
class Tally {
public:
    void add(const QString& sender) {
        const auto at = index_.constFind(sender);
        if (at != index_.cend()) {
            ++entries_[*at].count;
            return;
        }
        index_.insert(sender, entries_.size());
        entries_.append({sender, 1});
    }

    // The n highest sample counts, highest first; equal counts keep the order of appearance.
    QList<SenderCount> top(qsizetype n) const {
        QList<SenderCount> ranked = entries_;
        std::stable_sort(
            ranked.begin(), ranked.end(),
            [](const SenderCount& a, const SenderCount& b) { return a.count > b.count; });
        return ranked.mid(0, n);
    }

private:
    QHash<QString, qsizetype> index_;
    QList<SenderCount> entries_;
};

bool is_fetch(const UntaggedReply& reply) {
    // "N FETCH (...": a message number, then the reply's kind.
    const QByteArray& text = reply.first().text;
    const qsizetype blank = text.indexOf(' ');
    return blank > 0 && text.mid(blank + 1).startsWith("FETCH ");
}

// Tallies the From lines of one FETCH answer. False when a From value could not be decoded:
// the lines before it stay tallied and the rest of the chunk is not read.
bool tally_chunk(const Reply& reply, Tally& tally) {
    static const QRegularExpression line_break(QStringLiteral("\r\n|\n|\r"));
    for (const UntaggedReply& untagged : reply.untagged) {
        if (!is_fetch(untagged)) continue;
        for (const ReplyPart& part : untagged) {
            if (!part.literal) continue;
            const QStringList lines = QString::fromUtf8(*part.literal).split(line_break);
            for (const QString& line : lines) {
                // A folded field's continuation starts with white space and is never a From line.
                if (!line.startsWith(u"from:", Qt::CaseInsensitive)) continue;
                try {
                    tally.add(_decode_header_value(line.mid(5).trimmed()));
                } catch (const std::exception&) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

QString sender_address(const QString& sender) {
    const qsizetype open = sender.indexOf(u'<');
    if (open < 0) return sender;
    const qsizetype close = sender.indexOf(u'>', open + 2);
    if (close < 0) return sender;
    return sender.mid(open + 1, close - open - 1);
}

QList<SenderCount> get_top_senders(Session& mail, const std::optional<QString>& folder,
                                   qsizetype max_scan, const ProgressCallback& progress_callback,
                                   const CancelCheck& cancel_check) {
    const QString box = folder.value_or(_ALL_MAIL.get());
    _select(mail, box, true);
    const Reply all = mail.command(ImapCommand("UID SEARCH").raw("ALL"));
    // A refused search found nothing out; an empty ranking would say the box is empty.
    if (!all.ok()) throw MailError(QString::fromUtf8(all.text).trimmed());
    const UidList uids = search_result(all);
    if (uids.isEmpty()) return {};
    const UidList window = uids.mid(std::max<qsizetype>(0, uids.size() - max_scan));

    Tally tally;
    qsizetype scanned = 0;
    for (qsizetype start = 0; start < window.size(); start += kSampleChunk) {
        if (cancel_check && cancel_check()) break;
        const UidList chunk = window.mid(start, kSampleChunk);
        Reply reply;
        try {
            reply = mail.command(
                ImapCommand("UID FETCH").uid_set(chunk).raw("(BODY.PEEK[HEADER.FIELDS (FROM)])"));
        } catch (const MailError&) {
            // A rejected chunk is skipped; a broken session would silently shrink the sample.
            if (mail.closed()) throw;
            continue;
        }
        if (reply.ok() && std::none_of(reply.untagged.begin(), reply.untagged.end(), is_fetch)) {
            continue;
        }
        if (!tally_chunk(reply, tally)) continue;
        scanned += chunk.size();
        if (progress_callback) progress_callback(scanned, window.size());
    }

    QList<SenderCount> ranking = tally.top(TOP_SENDERS_ROWS);
    for (SenderCount& pair : ranking) {
        QByteArray quoted;
        try {
            quoted = _quote_search_string(sender_address(pair.sender));
        } catch (const MailError&) {
            continue;  // never sent: the pair keeps its sample count
        }
        try {
            _select(mail, box, true);
            const Reply found = mail.command(ImapCommand("UID SEARCH").raw("FROM " + quoted));
            if (found.ok()) pair.count = search_result(found).size();
        } catch (const MailError&) {
            // A refusal leaves the sample count; a broken session ends the ranking, which would
            // otherwise mix exact and sampled counts as if all were exact.
            if (mail.closed()) throw;
        }
    }
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const SenderCount& a, const SenderCount& b) { return a.count > b.count; });
    return ranking;
}

}  // namespace imap_service
