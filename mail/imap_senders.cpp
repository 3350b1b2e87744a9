#include <QHash>
#include <QSet>
#include <algorithm>

#include "mail/fetch_reader.h"
#include "mail/imap_window.h"
#include "mail/saturating.h"
#include "mail/sender_offer.h"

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

namespace {

// The header fields that items asks for (and sizes) of the newest max_scan messages of box, after
// a read-only selection of it and a search of it all; nothing once stopped. A refused search fails:
// an empty sample would say the box is empty.
std::optional<SummaryList> sample_of(Session& mail, const QString& box, QByteArrayView items,
                                     qsizetype max_scan, const ProgressCallback& progress_callback,
                                     const CancelCheck& cancel_check) {
    _select(mail, box, true);
    const Reply all = mail.command(ImapCommand("UID SEARCH").raw("ALL"));
    if (!all.ok()) throw MailError(QString::fromUtf8(all.text).trimmed());
    const std::vector<quint32> uids = search_numbers(mail, all);
    if (uids.empty()) return SummaryList();
    // Only the sampled newest become texts; the rest of a large box stays four bytes a UID.
    const auto first =
        uids.size() -
        std::min(uids.size(), static_cast<std::size_t>(std::max<qsizetype>(max_scan, 0)));
    UidList window;
    for (auto at = first; at < uids.size(); ++at) window.append(QByteArray::number(uids[at]));

    // The sample's fetches and the exact counts each keep up to WINDOW_STEPS chunks (or EXAMINE
    // and SEARCH pairs) in flight; the server receives the same commands in the same order as one
    // by one.
    SummaryList sample;
    qsizetype scanned = 0;
    const qsizetype chunks = (window.size() + kSampleChunk - 1) / kSampleChunk;
    ChunkAnswers answers(window, kSampleChunk);
    run_window(
        mail, chunks,
        [&](qsizetype k) {
            mail.send(ImapCommand("UID FETCH")
                          .uid_set(window.mid(k * kSampleChunk, kSampleChunk))
                          .raw(items));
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
            read_asked_answers(own, wanted, sample);
            scanned += std::min(kSampleChunk, window.size() - k * kSampleChunk);
            if (progress_callback) progress_callback(scanned, window.size());
        },
        cancel_check);
    // A stopped ranking has no table: sampled and exact counts would mix unmarked.
    if (cancel_check && cancel_check()) return std::nullopt;
    return sample;
}

// Each search is preceded by its own read-only selection of the folder. The pair goes out
// together: the server works through it in order, and the search's answer counts only when the
// EXAMINE before it was OK. A refusal leaves that place out; a broken session throws, as the
// ranking would otherwise mix exact and sampled counts as if all were exact. Gives the place
// in the ranking and the UIDs each search found, the UIDs all of them found (each once), and
// their From addresses and sizes, read after one more EXAMINE: a refused one among the pairs
// may have left no folder selected. Nothing once stopped.
// The FROM search of each row, by its place in the ranking: text gives what to search for. A row
// whose text is empty, or cannot be quoted, is never searched for and keeps its sample count.
template <typename Row, typename Text>
QList<std::pair<qsizetype, QByteArray>> quoted_searches(const QList<Row>& ranking, Text text) {
    QList<std::pair<qsizetype, QByteArray>> searches;
    for (qsizetype i = 0; i < ranking.size(); ++i) {
        const QString wanted = text(ranking[i]);
        if (wanted.isEmpty()) continue;
        try {
            searches.append({i, _quote_search_string(wanted)});
        } catch (const MailError&) {
        }
    }
    return searches;
}

struct FromHits {
    QList<std::pair<qsizetype, std::vector<quint32>>> hits;
    // Absent when the EXAMINE before the reading was refused.
    std::optional<QHash<quint64, FromOf>> addresses;
};
std::optional<FromHits> from_hits(Session& mail, const QString& box,
                                  const QList<std::pair<qsizetype, QByteArray>>& searches,
                                  const CancelCheck& cancel_check) {
    FromHits found;
    run_window(
        mail, searches.size(),
        [&](qsizetype k) {
            mail.send(ImapCommand("EXAMINE").raw(box.toUtf8()));
            mail.send(ImapCommand("UID SEARCH").raw("FROM " + searches[k].second));
        },
        [&](qsizetype k) {
            const Reply examined = mail.receive();
            const Reply hits = mail.receive();
            if (examined.ok() && hits.ok()) {
                found.hits.append({searches[k].first, search_numbers(mail, hits)});
            }
        },
        cancel_check);
    if (cancel_check && cancel_check()) return std::nullopt;
    UidList all_hits;
    QSet<quint32> listed;
    for (const auto& [place, uids] : found.hits) {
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
        found.addresses = all_hits.isEmpty() ? QHash<quint64, FromOf>()
                                             : from_addresses(mail, all_hits, cancel_check);
        if (cancel_check && cancel_check()) return std::nullopt;
    }
    return found;
}

}  // namespace

QList<SenderCount> get_top_senders(Session& mail, const std::optional<QString>& folder,
                                   qsizetype max_scan, const ProgressCallback& progress_callback,
                                   const CancelCheck& cancel_check, qsizetype rows) {
    const QString box = folder.value_or(_ALL_MAIL.get());
    const std::optional<SummaryList> sample =
        sample_of(mail, box, kSampleItems, max_scan, progress_callback, cancel_check);
    if (!sample) return {};
    if (sample->isEmpty()) return {};
    Tally tally;
    for (const MessageSummary& message : *sample) {
        if (!message.from.isEmpty()) tally.add(message);
    }

    QList<SenderCount> ranking = tally.top(rows);
    // A pair without an address, or with one that cannot be quoted, is never searched for: it
    // keeps the sample count.
    const QList<std::pair<qsizetype, QByteArray>> searches = quoted_searches(
        ranking, [](const SenderCount& row) { return row.address; });
    // The FROM search matches substrings; the count is of the hits whose From address is the
    // sender's. Without the addresses the searched pairs keep their sample counts.
    const std::optional<FromHits> found = from_hits(mail, box, searches, cancel_check);
    if (!found) return {};
    if (found->addresses) {
        const QHash<quint64, FromOf>& addresses = *found->addresses;
        for (const auto& [place, uids] : found->hits) {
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

std::optional<SenderCount> newest_of_sender(Session& mail, const QString& address,
                                            const std::optional<QString>& folder,
                                            const CancelCheck& cancel_check) {
    const QString wanted = _from_address(address);
    if (wanted.isEmpty()) return std::nullopt;
    const QByteArray criteria = "FROM " + _quote_search_string(wanted);
    _select(mail, folder.value_or(_ALL_MAIL.get()), true);
    const Reply found = mail.command(ImapCommand("UID SEARCH").raw(criteria));
    if (!found.ok()) throw MailError(QString::fromUtf8(found.text).trimmed());
    std::vector<quint32> uids = search_numbers(mail, found);
    std::sort(uids.begin(), uids.end());
    for (auto end = uids.size(); end > 0;) {
        if (cancel_check && cancel_check()) return std::nullopt;
        const auto begin = end - std::min(end, static_cast<std::size_t>(kSampleChunk));
        UidList chunk;
        for (auto at = begin; at < end; ++at) chunk.append(QByteArray::number(uids[at]));
        const SummaryList messages =
            fetch_headers(mail, chunk, kSampleItems, {}, cancel_check).summaries;
        // A stopped fetch may lack the newest of the chunk.
        if (cancel_check && cancel_check()) return std::nullopt;
        const MessageSummary* newest = nullptr;
        for (const MessageSummary& message : messages) {
            if (message.address.compare(wanted, Qt::CaseInsensitive) != 0) continue;
            if (!newest || message.uid.toULongLong() > newest->uid.toULongLong()) newest = &message;
        }
        if (newest) {
            // Tallied as the ranking tallies its sample, so both read a sender's offer alike.
            Tally tally;
            tally.add(*newest);
            return tally.top(1).value(0);
        }
        end = begin;
    }
    return std::nullopt;
}

QString _domain_of(QStringView address) {
    const qsizetype at = address.lastIndexOf(u'@');
    if (at < 0 || at + 1 >= address.size()) return {};
    QString domain;
    for (const QChar c : address.sliced(at + 1)) {
        // ASCII letters only: a server's case folding must not make two domains one.
        domain += c.unicode() < 0x80 ? c.toLower() : c;
    }
    return domain;
}

bool _in_domain(QStringView address, QStringView domain) {
    QString wanted = domain.toString();
    if (wanted.startsWith(u'@')) wanted.remove(0, 1);
    return !wanted.isEmpty() && _domain_of(address) == _domain_of(u'@' + wanted);
}

UidList keep_from_domain(Session& mail, const UidList& uids, const QString& domain,
                         const CancelCheck& cancel_check, QHash<QByteArray, qint64>* sizes,
                         QSet<QString>* addresses) {
    if (uids.isEmpty() || _domain_of(u'@' + domain).isEmpty()) return {};
    const QHash<quint64, FromOf> froms = from_addresses(mail, uids, cancel_check);
    UidList kept;
    for (const QByteArray& uid : uids) {
        const auto at = froms.constFind(uid.toULongLong());
        if (at == froms.cend() || !_in_domain(at->address, domain)) continue;
        kept.append(uid);
        if (sizes) sizes->insert(uid, at->size);
        if (addresses) addresses->insert(at->address.toLower());
    }
    return kept;
}

QList<DomainCount> get_top_domains(Session& mail, const std::optional<QString>& folder,
                                   qsizetype max_scan, const ProgressCallback& progress_callback,
                                   const CancelCheck& cancel_check, qsizetype rows) {
    const QString box = folder.value_or(_ALL_MAIL.get());
    // A domain row offers no way to leave: its addresses may be many lists, so the sample reads
    // the From fields alone.
    const std::optional<SummaryList> sample =
        sample_of(mail, box, kFromItems, max_scan, progress_callback, cancel_check);
    if (!sample || sample->isEmpty()) return {};
    // Sample counts by domain, in the order the domains first appeared.
    QList<DomainCount> ranking;
    QHash<QString, qsizetype> index;
    for (const MessageSummary& message : *sample) {
        const QString domain = _domain_of(message.address);
        if (domain.isEmpty()) continue;
        const auto at = index.constFind(domain);
        if (at == index.cend()) {
            index.insert(domain, ranking.size());
            ranking.append({domain, 1, message.size, 0});
        } else {
            ++ranking[*at].count;
            ranking[*at].bytes = saturating_add(ranking[*at].bytes, message.size);
        }
    }
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const DomainCount& a, const DomainCount& b) { return a.count > b.count; });
    ranking = ranking.mid(0, rows);
    const QList<std::pair<qsizetype, QByteArray>> searches = quoted_searches(
        ranking, [](const DomainCount& row) { return u'@' + row.domain; });
    // "@shop.example" is found in "a@myshop.example" no more than in "a@shop.example.org", but a
    // FROM search matches display names too: only an address of that very domain counts.
    const std::optional<FromHits> found = from_hits(mail, box, searches, cancel_check);
    if (!found) return {};
    if (found->addresses) {
        const QHash<quint64, FromOf>& addresses = *found->addresses;
        for (const auto& [place, uids] : found->hits) {
            DomainCount& row = ranking[place];
            QSet<QString> senders;
            row.count = 0;
            row.bytes = 0;
            for (const quint32 uid : uids) {
                const auto at = addresses.constFind(uid);
                if (at == addresses.cend() || !_in_domain(at->address, row.domain)) continue;
                ++row.count;
                row.bytes = saturating_add(row.bytes, at->size);
                senders.insert(at->address.toLower());
            }
            row.addresses = senders.size();
        }
    }
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const DomainCount& a, const DomainCount& b) { return a.count > b.count; });
    return ranking;
}

}  // namespace imap_service
