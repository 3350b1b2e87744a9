#pragma once

#include <QList>
#include <functional>
#include <optional>

#include "jobs/job_run.h"
#include "jobs/places.h"

// The readings that change nothing: the account's overview, the sender ranking, the size scan
// and the pages of a folder.
namespace jobs {

// The home screen's figures, read in the order they are shown.
struct Overview {
    imap_service::AccountStats stats;
    std::optional<imap_service::Storage> storage;
    // Every folder with its counts; none when they were not asked for, the server refused the
    // LIST, or the reading was stopped.
    std::optional<QList<imap_service::FolderCount>> folders;
    // The connection broke while the folders were counted: a partial table is never given.
    bool folders_broken = false;
};
struct OverviewSteps {
    bool folders = true;
    std::function<void(const imap_service::AccountStats&)> counted;
    std::function<void(const std::optional<imap_service::Storage>&)> storage;
};
Overview read_overview(Run& run, const OverviewSteps& steps = {});

// The number of messages in a folder.
qsizetype count_messages(Run& run, Place place);

// The most frequent senders of the newest depth messages of All Mail, with exact counts and
// the sample's sizes; at most rows of them. Empty when stopped.
struct TopSenders {
    qsizetype depth = imap_service::TOP_SENDERS_SCAN;
    qsizetype rows = imap_service::TOP_SENDERS_ROWS;
};
QList<imap_service::SenderCount> top_senders(Run& run, const TopSenders& what,
                                             const imap_service::ProgressCallback& progress);

// The same ranking by the domain of the sender's address, each domain counted exactly.
QList<imap_service::DomainCount> top_domains(Run& run, const TopSenders& what,
                                             const imap_service::ProgressCallback& progress);

// What the search screen offers on this server: the labels to search in or to add, and
// whether messages can be archived there.
struct SearchPlaces {
    QList<imap_service::Label> labels;
    bool archive = false;
};
SearchPlaces search_places(Run& run);

// One batch of a size scan: the messages of at least min_bytes among count of a folder's
// messages, newest first from start. The folder's UIDs are listed at the first batch and
// handed back, so later batches go on through the same list.
struct SizeScan {
    Place place = Place::AllMail;
    qint64 min_bytes = 0;
    // From an earlier batch; empty for the first. Its UIDVALIDITY must still be the folder's.
    imap_service::UidList listed;
    quint32 uidvalidity = 0;
    qsizetype start = 0;
    qsizetype count = 2000;
};
struct SizeBatch {
    QString folder;
    imap_service::UidList listed;  // the folder's UIDs, newest first
    quint32 uidvalidity = 0;
    imap_service::UidList batch;      // the UIDs this batch looked at
    imap_service::SummaryList found;  // of them, those of min_bytes or more, largest first
};
// cancel, when given, is asked besides the run's own.
SizeBatch scan_sizes(Run& run, const SizeScan& what, const imap_service::ProgressCallback& progress,
                     const imap_service::CancelCheck& cancel = {});

// A page of a folder's messages matching criteria, newest first. After a shown page the next
// one starts right after the last message that page reached, so a page that was stopped, or
// rows that left it meanwhile, never make it skip a message not yet listed.
struct PageAfter {
    QString folder;
    QByteArray criteria;
    quint32 uidvalidity = 0;
    qsizetype offset = 0;
    qsizetype taken = 0;
    quint32 next_after = 0;
};
struct PageRequest {
    QString folder;
    QByteArray criteria = "ALL";
    // The page shown when the one after it is asked for; none for the first page. For another
    // folder or filter than the shown page's it is that list's page at the place after it.
    std::optional<PageAfter> after;
    qsizetype size = 2000;
};
struct Page {
    imap_service::MessagePage page;
    // Where the page after this one starts below: the oldest UID it reached, else where it
    // started; 0 when there is none.
    quint32 next_after = 0;
};
Page read_page(Run& run, const PageRequest& what, const imap_service::ProgressCallback& progress);

}  // namespace jobs
