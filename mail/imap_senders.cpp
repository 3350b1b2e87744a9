#include <QHash>
#include <QSet>
#include <algorithm>

#include "mail/fetch_reader.h"
#include "mail/imap_window.h"
#include "mail/saturating.h"

namespace imap_service {

namespace {

constexpr qsizetype kSampleChunk = 100;

// Sample counts by sender text and address, in the order the pairs first appeared. Two
// senders whose texts read the same but whose addresses differ stay apart.
class Tally {
public:
    void add(const MessageSummary& message) {
        const auto key = std::pair(message.from, message.address);
        const quint64 uid = message.uid.toULongLong();
        const auto at = index_.constFind(key);
        if (at != index_.cend()) {
            SenderCount& entry = entries_[*at];
            ++entry.count;
            entry.sample_bytes = saturating_add(entry.sample_bytes, message.size);
            if (uid > newest_uid_[*at]) {
                newest_uid_[*at] = uid;
                take_newest(entry, message);
            }
            return;
        }
        index_.insert(key, entries_.size());
        entries_.append({message.from, 1, message.address, message.size, {}, {}, {}});
        newest_uid_.append(uid);
        take_newest(entries_.last(), message);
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
    // What a sender offers now is what its latest mail says: a list may have moved its
    // unsubscribe address since.
    static void take_newest(SenderCount& entry, const MessageSummary& message) {
        entry.offer =
            unsubscribe::read_offer(message.list_unsubscribe, message.list_unsubscribe_post);
        entry.list_id = message.list_id;
        entry.newest = message.moment;
    }

    QHash<std::pair<QString, QString>, qsizetype> index_;
    QList<SenderCount> entries_;
    QList<quint64> newest_uid_;  // by entry
};

bool is_fetch(const UntaggedReply& reply) {
    // "N FETCH (...": a message number, then the reply's kind.
    const QByteArray& text = reply.first().text;
    const qsizetype blank = text.indexOf(' ');
    return blank > 0 && text.mid(blank + 1).startsWith("FETCH ");
}

// The size rides along at no extra round trip: the ranking weighs each sender by it, and the
// sender delete tells how much it moved.
constexpr QByteArrayView kFromItems = "(RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM)])";
// The sample also reads how each sender can be left, and when its newest message was sent, in
// the same fetch: no round trip more.
constexpr QByteArrayView kSampleItems =
    "(RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM DATE LIST-UNSUBSCRIBE LIST-UNSUBSCRIBE-POST "
    "LIST-ID)])";

struct FromOf {
    QString address;  // read from the raw field
    qint64 size = 0;
};

// The From address and size of each of uids whose From came, by UID number.
QHash<quint64, FromOf> from_addresses(Session& mail, const UidList& uids,
                                      const CancelCheck& cancel_check) {
    QHash<quint64, FromOf> addresses;
    for (const MessageSummary& summary :
         fetch_headers(mail, uids, kFromItems, {}, cancel_check).summaries) {
        addresses.insert(summary.uid.toULongLong(), {summary.address, summary.size});
    }
    return addresses;
}

}  // namespace

UidList keep_from_address(Session& mail, const UidList& uids, const QString& address,
                          const CancelCheck& cancel_check, QHash<QByteArray, qint64>* sizes) {
    // What was asked is read the way a From field is: "Name <a@b>" asks for a@b.
    const QString wanted = _from_address(address);
    if (wanted.isEmpty() || uids.isEmpty()) return {};
    const QHash<quint64, FromOf> addresses = from_addresses(mail, uids, cancel_check);
    UidList kept;
    for (const QByteArray& uid : uids) {
        const auto at = addresses.constFind(uid.toULongLong());
        if (at != addresses.cend() && !at->address.isEmpty() &&
            at->address.compare(wanted, Qt::CaseInsensitive) == 0) {
            kept.append(uid);
            if (sizes) sizes->insert(uid, at->size);
        }
    }
    return kept;
}

QList<SenderCount> get_top_senders(Session& mail, const std::optional<QString>& folder,
                                   qsizetype max_scan, const ProgressCallback& progress_callback,
                                   const CancelCheck& cancel_check, qsizetype rows) {
    const QString box = folder.value_or(_ALL_MAIL.get());
    _select(mail, box, true);
    const Reply all = mail.command(ImapCommand("UID SEARCH").raw("ALL"));
    // A refused search found nothing out; an empty ranking would say the box is empty.
    if (!all.ok()) throw MailError(QString::fromUtf8(all.text).trimmed());
    const std::vector<quint32> uids = search_numbers(mail, all);
    if (uids.empty()) return {};
    // Only the sampled newest become texts; the rest of a large box stays four bytes a UID.
    const auto first =
        uids.size() -
        std::min(uids.size(), static_cast<std::size_t>(std::max<qsizetype>(max_scan, 0)));
    UidList window;
    for (auto at = first; at < uids.size(); ++at) window.append(QByteArray::number(uids[at]));

    // The sample's fetches and the exact counts each keep up to WINDOW_STEPS chunks (or EXAMINE
    // and SEARCH pairs) in flight; the server receives the same commands in the same order as one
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
                          .raw(kSampleItems));
        },
        [&](qsizetype k) {
            // A rejected chunk is skipped; a broken session throws, as it would silently
            // shrink the sample. A refused one tallies what came with it.
            const Reply reply = mail.receive();
            const QList<UntaggedReply> own = answers.take(k, reply);
            if (reply.status == ReplyStatus::Bad) return;
            if (reply.ok() && std::none_of(own.begin(), own.end(), is_fetch)) return;
            // Each sampled message counts once, however often the server sends it.
            QSet<quint64> wanted;
            for (const QByteArray& uid : window.mid(k * kSampleChunk, kSampleChunk)) {
                wanted.insert(uid.toULongLong());
            }
            SummaryList messages;
            read_asked_answers(own, wanted, messages);
            for (const MessageSummary& message : messages) {
                if (!message.from.isEmpty()) tally.add(message);
            }
            scanned += std::min(kSampleChunk, window.size() - k * kSampleChunk);
            if (progress_callback) progress_callback(scanned, window.size());
        },
        cancel_check);
    // A stopped ranking has no table: sampled and exact counts would mix unmarked.
    if (cancel_check && cancel_check()) return {};

    QList<SenderCount> ranking = tally.top(rows);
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
    // Place in the ranking, UIDs the search found.
    QList<std::pair<qsizetype, std::vector<quint32>>> hits;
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
                hits.append({searches[k].first, search_numbers(mail, found)});
            }
        },
        cancel_check);
    if (cancel_check && cancel_check()) return {};

    // The FROM search matches substrings; the count is of the hits whose From address is the
    // sender's. Every hit's From is read once, whichever searches found it, after one more
    // EXAMINE: a refused one among the pairs may have left no folder selected. Without it the
    // searched pairs keep their sample counts.
    UidList all_hits;
    QSet<quint32> listed;
    for (const auto& [place, uids] : hits) {
        for (const quint32 uid : uids) {
            if (!listed.contains(uid)) {
                listed.insert(uid);
                all_hits.append(QByteArray::number(uid));
            }
        }
    }
    const bool reopened =
        all_hits.isEmpty() || mail.command(ImapCommand("EXAMINE").raw(box.toUtf8())).ok();
    if (reopened) {
        const QHash<quint64, FromOf> addresses = all_hits.isEmpty()
                                                     ? QHash<quint64, FromOf>()
                                                     : from_addresses(mail, all_hits, cancel_check);
        if (cancel_check && cancel_check()) return {};
        for (const auto& [place, uids] : hits) {
            const QString& address = ranking[place].address;
            ranking[place].count = std::count_if(uids.begin(), uids.end(), [&](quint32 uid) {
                const auto at = addresses.constFind(uid);
                return at != addresses.cend() &&
                       at->address.compare(address, Qt::CaseInsensitive) == 0;
            });
        }
    }
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const SenderCount& a, const SenderCount& b) { return a.count > b.count; });
    return ranking;
}

}  // namespace imap_service
