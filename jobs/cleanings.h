#pragma once

#include <QHash>
#include <QString>
#include <optional>

#include "jobs/job_run.h"
#include "jobs/places.h"
#include "jobs/report_lines.h"

// The cleanings that search and then change: each finds first (nothing changes, which is all a
// dry run does) and then changes exactly what it found, so what the user was told is what is
// sent.
namespace jobs {

// What a search found, before anything changed.
struct Found {
    QString folder;
    // The UIDs, and the UIDVALIDITY they name messages at: a change that has to reconnect
    // before its own SELECT never goes on in a folder made anew.
    imap_service::FolderSearch search;
    // Each message's size where it was read on the way (RFC822.SIZE); empty otherwise.
    QHash<QByteArray, qint64> sizes;
    // A find in the trash: the change that follows deletes for good rather than moving the
    // trash's messages into itself.
    bool permanent = false;

    qsizetype count() const { return search.uids.size(); }
    // The size of all of them, when every one was read.
    std::optional<qint64> bytes() const;
};

// What a change did, as the server confirmed it.
struct Outcome {
    imap_service::ChangeReport report;
    Change change = Change::Moved;
    // What it did to the storage (see change_line), when known.
    std::optional<qint64> bytes;
};

// One sender's mail in All Mail, by its exact address: the FROM search matches substrings, so
// only messages whose From address is this one (ignoring ASCII case) are kept.
struct SenderCleaning {
    QString address;
};
Found find_sender(Run& run, const SenderCleaning& what);

enum class ReadState { Any, Unread, Read };

// A date range in one folder: since (inclusive) and before (exclusive), each DD.MM.YYYY
// (imap_service::is_typed_date) or empty.
struct DateRangeCleaning {
    Place place = Place::AllMail;
    QString since;
    QString before;
    ReadState read = ReadState::Any;
};
Found find_date_range(Run& run, const DateRangeCleaning& what,
                      const imap_service::FoundCallback& found = {});

// The unread messages of one folder (UNSEEN), for marking them read or cleaning them.
struct UnreadCleaning {
    Place place = Place::Inbox;
};
Found find_unread(Run& run, const UnreadCleaning& what,
                  const imap_service::FoundCallback& found = {});

// Moves what find_* found to the trash; a find in the trash is deleted for good, with the
// storage it freed read before and after.
Outcome clean_found(Run& run, const Found& found, const imap_service::ProgressCallback& progress);

// A change of rows a list showed, at the UIDVALIDITY they were listed at.
struct ListedChange {
    imap_service::ChangeKind kind = imap_service::ChangeKind::MoveToTrash;
    QString folder;
    imap_service::UidList uids;
    std::optional<quint32> listed;
    // The rows' sizes where the list knows them, for a move's line.
    QHash<QByteArray, qint64> sizes;
};
// A permanent delete reads the storage before and after, for what it freed.
Outcome change_listed(Run& run, const ListedChange& what,
                      const imap_service::ProgressCallback& progress);

// Every message of the trash, deleted for good.
Outcome empty_trash(Run& run, const imap_service::ProgressCallback& progress);

}  // namespace jobs
