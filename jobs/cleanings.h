#pragma once

#include <QDate>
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
    // The newest of them with their headers, for a preview; empty for a find that reads none.
    imap_service::SummaryList newest;
    // How many different From addresses they came from, for a find by domain; 0 otherwise.
    qsizetype addresses = 0;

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

// Every sender of one domain in All Mail: a FROM search of "@domain", of whose hits only the
// messages from an address of that very domain (ASCII case ignored) are kept, so shop.example
// takes nothing of myshop.example. The domain may be written with its "@".
struct DomainCleaning {
    QString domain;
};
Found find_domain(Run& run, const DomainCleaning& what);

// A search in Gmail's own words in one folder (see imap_service::_query_search): on Gmail as
// typed, elsewhere translated or refused before anything is sent. The find reads the count,
// every match's size and the newest rows with their headers.
struct SearchCleaning {
    QString query;
    Place place = Place::AllMail;
    // A label's folder (imap_service::Label::folder_ref), searched in place of place when set.
    QString label;
    qsizetype rows = 2000;
    // The day older_than: and newer_than: count back from; today when not valid.
    QDate today;
};
Found find_search(Run& run, const SearchCleaning& what,
                  const imap_service::ProgressCallback& progress = {});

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

// What a search's messages can be made to do besides the move to the trash.
enum class Action { Trash, Archive, Label, MarkRead };
struct ActionOn {
    Action action = Action::Trash;
    QString label;  // for Label: the label's folder reference (imap_service::Label::folder_ref)
};
// Whether the session's server can archive: Gmail (its \Inbox label goes), or a server with a
// folder of the \Archive use.
bool archive_offered(imap_service::Session& mail);
// The change that does action to uids of folder on the session's server: on Gmail, archive and
// label change labels (never a \Deleted and EXPUNGE, whose effect depends on the account's
// settings); elsewhere the archive is a move to the \Archive folder and a label a copy to its
// folder. Trash is a move to the trash, from the trash a delete for good. An archive the server
// cannot do throws (key search_no_archive).
imap_service::ChangeWork work_for(imap_service::Session& mail, const ActionOn& action,
                                  const QString& folder, const imap_service::UidList& uids,
                                  std::optional<quint32> listed);
// The action on everything a find found, or on rows a list showed.
Outcome act_on_found(Run& run, const Found& found, const ActionOn& action,
                     const imap_service::ProgressCallback& progress);
Outcome act_on_listed(Run& run, const ListedChange& rows, const ActionOn& action,
                      const imap_service::ProgressCallback& progress);

// Every message of the trash, deleted for good.
Outcome empty_trash(Run& run, const imap_service::ProgressCallback& progress);

}  // namespace jobs
