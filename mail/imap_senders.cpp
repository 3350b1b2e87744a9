#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <exception>

#include "mail/imap_service.h"
#include "mail/imap_window.h"

namespace imap_service {

namespace {

constexpr qsizetype kSampleChunk = 100;

// Sample counts by sender text and address, in the order the pairs first appeared. Two
// senders whose texts read the same but whose addresses differ stay apart.
class Tally {
public:
    void add(const QString& sender, const QString& address) {
        const auto key = std::pair(sender, address);
        const auto at = index_.constFind(key);
        if (at != index_.cend()) {
            ++entries_[*at].count;
            return;
        }
        index_.insert(key, entries_.size());
        entries_.append({sender, 1, address});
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
    QHash<std::pair<QString, QString>, qsizetype> index_;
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
                const QString raw = line.mid(5, MAX_HEADER_VALUE).trimmed();
                try {
                    tally.add(_decode_header_value(raw), _from_address(raw));
                } catch (const std::exception&) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

QList<SenderCount> get_top_senders(Session& mail, const std::optional<QString>& folder,
                                   qsizetype max_scan, const ProgressCallback& progress_callback,
                                   const CancelCheck& cancel_check) {
    const QString box = folder.value_or(_ALL_MAIL.get());
    _select(mail, box, true);
    const Reply all = mail.command(ImapCommand("UID SEARCH").raw("ALL"));
    // A refused search found nothing out; an empty ranking would say the box is empty.
    if (!all.ok()) throw MailError(QString::fromUtf8(all.text).trimmed());
    const std::vector<quint32> uids = search_numbers(all);
    if (uids.empty()) return {};
    // Only the sampled newest become texts; the rest of a large box stays four bytes a UID.
    const auto first =
        uids.size() -
        std::min(uids.size(), static_cast<std::size_t>(std::max<qsizetype>(max_scan, 0)));
    UidList window;
    for (auto at = first; at < uids.size(); ++at) window.append(QByteArray::number(uids[at]));

    // The sample's fetches and the exact counts each keep up to four chunks (or EXAMINE and
    // SEARCH pairs) in flight; the server receives the same commands in the same order as one
    // by one.
    Tally tally;
    qsizetype scanned = 0;
    const qsizetype chunks = (window.size() + kSampleChunk - 1) / kSampleChunk;
    ChunkAnswers answers(window, kSampleChunk);
    run_window(
        mail, chunks,
        [&](qsizetype k) {
            mail.send(ImapCommand("UID FETCH")
                          .uid_set(window.mid(k * kSampleChunk, kSampleChunk))
                          .raw("(BODY.PEEK[HEADER.FIELDS (FROM)])"));
        },
        [&](qsizetype k) {
            // A rejected chunk is skipped; a broken session throws, as it would silently
            // shrink the sample.
            Reply reply = mail.receive();
            reply.untagged = answers.take(k, reply);
            if (reply.status == ReplyStatus::Bad) return;
            if (reply.ok() &&
                std::none_of(reply.untagged.begin(), reply.untagged.end(), is_fetch)) {
                return;
            }
            if (!tally_chunk(reply, tally)) return;
            scanned += std::min(kSampleChunk, window.size() - k * kSampleChunk);
            if (progress_callback) progress_callback(scanned, window.size());
        },
        cancel_check);

    QList<SenderCount> ranking = tally.top(TOP_SENDERS_ROWS);
    // A pair without an address, or with one that cannot be quoted, is never searched for: it
    // keeps the sample count.
    QList<std::pair<qsizetype, QByteArray>> searches;  // place in the ranking, quoted address
    for (qsizetype i = 0; i < ranking.size(); ++i) {
        if (ranking[i].address.isEmpty()) continue;
        try {
            searches.append({i, _quote_search_string(ranking[i].address)});
        } catch (const MailError&) {
        }
    }
    // Each search is preceded by its own read-only selection of the folder. The pair goes out
    // together: the server works through it in order, and the search's answer counts only
    // when the EXAMINE before it was OK. A refusal leaves the sample count; a broken session
    // throws, as the ranking would otherwise mix exact and sampled counts as if all were exact.
    run_window(
        mail, searches.size(),
        [&](qsizetype k) {
            mail.send(ImapCommand("EXAMINE").raw(box.toUtf8()));
            mail.send(ImapCommand("UID SEARCH").raw("FROM " + searches[k].second));
        },
        [&](qsizetype k) {
            const Reply examined = mail.receive();
            const Reply found = mail.receive();
            if (examined.ok() && found.ok()) {
                ranking[searches[k].first].count =
                    static_cast<qint64>(search_numbers(found).size());
            }
        });
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const SenderCount& a, const SenderCount& b) { return a.count > b.count; });
    return ranking;
}

}  // namespace imap_service
