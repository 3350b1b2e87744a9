#include <QHash>
#include <QSet>
#include <algorithm>

#include "mail/fetch_reader.h"
#include "mail/imap_window.h"

namespace imap_service {

namespace {

constexpr qsizetype kSampleChunk = 100;

// Sample counts by sender text, in the order the texts first appeared.
class Tally {
public:
    void add(const QString& sender, qint64 size) {
        const auto at = index_.constFind(sender);
        if (at != index_.cend()) {
            ++entries_[*at].count;
            entries_[*at].sample_bytes += size;
            return;
        }
        index_.insert(sender, entries_.size());
        entries_.append({sender, 1, size});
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

// The size rides along at no extra round trip: the ranking weighs each sender by it, and the
// sender delete tells how much it moved.
constexpr QByteArrayView kFromItems = "(RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM)])";

struct FromOf {
    QString address;
    qint64 size = 0;
};

// The From address and size of each of uids whose From came, by UID number.
QHash<quint64, FromOf> from_addresses(Session& mail, const UidList& uids,
                                      const CancelCheck& cancel_check) {
    QHash<quint64, FromOf> addresses;
    for (const MessageSummary& summary :
         fetch_headers(mail, uids, kFromItems, {}, cancel_check).summaries) {
        addresses.insert(summary.uid.toULongLong(),
                         {sender_address(summary.from).trimmed(), summary.size});
    }
    return addresses;
}

}  // namespace

QString sender_address(const QString& sender) {
    const qsizetype open = sender.indexOf(u'<');
    if (open < 0) return sender;
    const qsizetype close = sender.indexOf(u'>', open + 2);
    if (close < 0) return sender;
    return sender.mid(open + 1, close - open - 1);
}

UidList keep_from_address(Session& mail, const UidList& uids, const QString& address,
                          const CancelCheck& cancel_check, QHash<QByteArray, qint64>* sizes) {
    const QString wanted = sender_address(address).trimmed();
    const QHash<quint64, FromOf> addresses = from_addresses(mail, uids, cancel_check);
    UidList kept;
    for (const QByteArray& uid : uids) {
        const auto at = addresses.constFind(uid.toULongLong());
        if (at != addresses.cend() && at->address.compare(wanted, Qt::CaseInsensitive) == 0) {
            kept.append(uid);
            if (sizes) sizes->insert(uid, at->size);
        }
    }
    return kept;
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
                          .raw(kFromItems));
        },
        [&](qsizetype k) {
            // A rejected chunk is skipped; a broken session throws, as it would silently
            // shrink the sample. A refused one tallies what came with it.
            const Reply reply = mail.receive();
            const QList<UntaggedReply> own = answers.take(k, reply);
            if (reply.status == ReplyStatus::Bad) return;
            if (reply.ok() && std::none_of(own.begin(), own.end(), is_fetch)) return;
            SummaryList messages;
            for (const UntaggedReply& answer : own) read_fetch_answer(answer, messages);
            for (const MessageSummary& message : messages) {
                if (!message.from.isEmpty()) tally.add(message.from, message.size);
            }
            scanned += std::min(kSampleChunk, window.size() - k * kSampleChunk);
            if (progress_callback) progress_callback(scanned, window.size());
        },
        cancel_check);
    // A stopped ranking has no table: sampled and exact counts would mix unmarked.
    if (cancel_check && cancel_check()) return {};

    QList<SenderCount> ranking = tally.top(TOP_SENDERS_ROWS);
    // An address that cannot be quoted is never sent: its pair keeps the sample count.
    QList<std::pair<qsizetype, QByteArray>> searches;  // place in the ranking, quoted address
    for (qsizetype i = 0; i < ranking.size(); ++i) {
        try {
            searches.append({i, _quote_search_string(sender_address(ranking[i].sender))});
        } catch (const MailError&) {
        }
    }
    // Each search is preceded by its own read-only selection of the folder. The pair goes out
    // together: the server works through it in order, and the search's answer counts only
    // when the EXAMINE before it was OK. A refusal leaves the sample count; a broken session
    // throws, as the ranking would otherwise mix exact and sampled counts as if all were exact.
    QList<std::pair<qsizetype, UidList>> hits;  // place in the ranking, UIDs the search found
    run_window(
        mail, searches.size(),
        [&](qsizetype k) {
            mail.send(ImapCommand("EXAMINE").raw(box.toUtf8()));
            mail.send(ImapCommand("UID SEARCH").raw("FROM " + searches[k].second));
        },
        [&](qsizetype k) {
            const Reply examined = mail.receive();
            const Reply found = mail.receive();
            if (examined.ok() && found.ok()) hits.append({searches[k].first, search_result(found)});
        },
        cancel_check);
    if (cancel_check && cancel_check()) return {};

    // The FROM search matches substrings; the count is of the hits whose From address is the
    // sender's. Every hit's From is read once, whichever searches found it, after one more
    // EXAMINE: a refused one among the pairs may have left no folder selected. Without it the
    // searched pairs keep their sample counts.
    UidList all_hits;
    QSet<QByteArray> listed;
    for (const auto& [place, uids] : hits) {
        for (const QByteArray& uid : uids) {
            if (!listed.contains(uid)) {
                listed.insert(uid);
                all_hits.append(uid);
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
            const QString address = sender_address(ranking[place].sender).trimmed();
            ranking[place].count =
                std::count_if(uids.begin(), uids.end(), [&](const QByteArray& uid) {
                    const auto at = addresses.constFind(uid.toULongLong());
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
