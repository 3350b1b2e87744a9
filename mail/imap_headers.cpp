#include <QSet>
#include <algorithm>

#include "mail/fetch_reader.h"
#include "mail/imap_window.h"

namespace imap_service {

namespace {

constexpr qsizetype kHeaderChunk = 100;

// BODY.PEEK leaves \Seen alone, so listing never marks a message read. UID is not named: every
// answer to a UID FETCH carries it anyway.
constexpr QByteArrayView kHeaderItems =
    "(RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE)])";

quint64 uid_number(const QByteArray& uid) {
    return uid.toULongLong();
}

}  // namespace

// Up to WINDOW_STEPS chunks are in flight at once; the server still receives the fetches in the order
// of the list, and the rows follow that order. A session that broke cannot deliver the rest,
// and a short list must not look complete, so that failure goes to the caller.
FetchedHeaders fetch_headers(Session& mail, const UidList& uids, QByteArrayView items,
                             const ProgressCallback& progress_callback,
                             const CancelCheck& cancel_check) {
    FetchedHeaders fetched;
    qsizetype done = 0;
    const qsizetype chunks = (uids.size() + kHeaderChunk - 1) / kHeaderChunk;
    ChunkAnswers answers(uids, kHeaderChunk);
    run_window(
        mail, chunks,
        [&](qsizetype k) {
            mail.send(ImapCommand("UID FETCH")
                          .uid_set(uids.mid(k * kHeaderChunk, kHeaderChunk))
                          .raw(items));
        },
        [&](qsizetype k) {
            const Reply reply = mail.receive();
            const QList<UntaggedReply> own = answers.take(k, reply);
            const UidList chunk = uids.mid(k * kHeaderChunk, kHeaderChunk);
            QSet<quint64> wanted;
            for (const QByteArray& uid : chunk) wanted.insert(uid_number(uid));
            // Gmail answers NO when some messages of a chunk could not be read, after sending
            // the others: those stay listed.
            if (reply.status != ReplyStatus::Bad) {
                read_asked_answers(own, wanted, fetched.summaries);
            }
            fetched.missing += wanted.size();
            done += chunk.size();
            if (progress_callback) progress_callback(done, uids.size());
        },
        cancel_check);
    return fetched;
}

SummaryList _fetch_headers_for_uids(Session& mail, const UidList& uids,
                                    const ProgressCallback& progress_callback,
                                    const CancelCheck& cancel_check) {
    return fetch_headers(mail, uids, kHeaderItems, progress_callback, cancel_check).summaries;
}

SummaryList fetch_messages_by_size(Session& mail, qint64 min_size_bytes, const UidList& scan_uids,
                                   const ProgressCallback& progress_callback,
                                   const CancelCheck& cancel_check) {
    SummaryList large;
    for (MessageSummary& summary :
         _fetch_headers_for_uids(mail, scan_uids, progress_callback, cancel_check)) {
        if (summary.size >= min_size_bytes) large.append(std::move(summary));
    }
    std::stable_sort(
        large.begin(), large.end(),
        [](const MessageSummary& a, const MessageSummary& b) { return a.size > b.size; });
    return large;
}

namespace {

// The page of found (ascending, as a search answers) that ends just before end: the limit UIDs
// before it, newest first, with their headers.
MessagePage page_before(Session& mail, MessagePage page, const UidList& found, qsizetype end,
                        qsizetype limit, const ProgressCallback& progress_callback,
                        const CancelCheck& cancel_check) {
    page.total = found.size();
    page.offset = page.total - end;
    const qsizetype start = std::max<qsizetype>(0, end - std::max<qsizetype>(limit, 0));
    if (start == end) return page;
    UidList wanted;
    wanted.reserve(end - start);
    for (qsizetype i = end - 1; i >= start; --i) wanted.append(found[i]);
    // The chunks are taken in order and a stop keeps those taken in before it: how far the
    // page reached is how far the progress went.
    const ProgressCallback progress = [&](qsizetype done, qsizetype total) {
        page.taken = done;
        if (progress_callback) progress_callback(done, total);
    };
    FetchedHeaders fetched = fetch_headers(mail, wanted, kHeaderItems, progress, cancel_check);
    page.messages = std::move(fetched.summaries);
    page.missing = fetched.missing;
    if (page.taken > 0) page.last_uid = wanted[page.taken - 1].toUInt();
    return page;
}

}  // namespace

MessagePage fetch_recent_messages(Session& mail, const QString& folder, qsizetype offset,
                                  qsizetype limit, const QByteArray& criteria,
                                  const ProgressCallback& progress_callback,
                                  const CancelCheck& cancel_check) {
    MessagePage page;
    page.uidvalidity = _select_uidvalidity(mail, folder, true);
    // A refused search fails: it is not an empty folder.
    const UidList found = search_uids(mail, criteria);
    // offset newest matches are skipped; the page is the limit before them, newest first.
    const qsizetype end = std::clamp<qsizetype>(found.size() - offset, 0, found.size());
    page = page_before(mail, std::move(page), found, end, limit, progress_callback, cancel_check);
    // Past the end, the page still stands where it was asked for.
    page.offset = std::max<qsizetype>(offset, 0);
    return page;
}

MessagePage fetch_messages_after(Session& mail, const QString& folder, quint32 uidvalidity,
                                 quint32 last, qsizetype limit, const QByteArray& criteria,
                                 const ProgressCallback& progress_callback,
                                 const CancelCheck& cancel_check) {
    MessagePage page;
    page.uidvalidity = _select_uidvalidity(mail, folder, true);
    if (page.uidvalidity == 0) {
        throw MailError(UIDVALIDITY_UNKNOWN + folder, QStringLiteral("uidvalidity_unknown"),
                        folder);
    }
    if (page.uidvalidity != uidvalidity) {
        throw MailError(UIDVALIDITY_CHANGED + folder, QStringLiteral("uidvalidity_changed"),
                        folder);
    }
    const UidList found = search_uids(mail, criteria);
    const qsizetype end = std::count_if(
        found.begin(), found.end(), [last](const QByteArray& uid) { return uid.toUInt() < last; });
    return page_before(mail, std::move(page), found, end, limit, progress_callback, cancel_check);
}

}  // namespace imap_service
