#include "jobs/cleanings.h"

#include "jobs/storage_figure.h"

namespace jobs {

std::optional<qint64> Found::bytes() const {
    if (sizes.isEmpty() && !search.uids.isEmpty()) return std::nullopt;
    return bytes_of(search.uids, sizes);
}

Found find_sender(Run& run, const SenderCleaning& what) {
    // Quoted before anything is sent: a text the quoting refuses never reaches the server.
    const QByteArray criteria = "FROM " + imap_service::_quote_search_string(what.address);
    Found found;
    found.folder = imap_service::_ALL_MAIL.get();
    run.read([&](imap_service::Session& mail) {
        found.sizes.clear();
        found.search = imap_service::search_folder(mail, found.folder, criteria);
        found.search.uids = imap_service::keep_from_address(mail, found.search.uids, what.address,
                                                            run.cancel_check(), &found.sizes);
    });
    return found;
}

Found find_date_range(Run& run, const DateRangeCleaning& what,
                      const imap_service::FoundCallback& found_callback) {
    Found found;
    found.folder = folder_of(what.place);
    found.permanent = what.place == Place::Trash;
    run.read([&](imap_service::Session& mail) {
        found.search = imap_service::search_date_range(mail, found.folder, what.since, what.before,
                                                       found_callback);
        if (what.read != ReadState::Any) {
            found.search = imap_service::keep_matching(
                mail, found.folder, found.search,
                what.read == ReadState::Unread ? QByteArray("UNSEEN") : QByteArray("SEEN"));
        }
    });
    return found;
}

Found find_unread(Run& run, const UnreadCleaning& what,
                  const imap_service::FoundCallback& found_callback) {
    Found found;
    found.folder = folder_of(what.place);
    found.permanent = what.place == Place::Trash;
    run.read([&](imap_service::Session& mail) {
        found.search = imap_service::search_folder(mail, found.folder, "UNSEEN", found_callback);
    });
    return found;
}

namespace {

// A permanent delete is measured by the storage before and after; a move by the sizes known.
Outcome change_measured(Run& run, const imap_service::ChangeWork& work,
                        const QHash<QByteArray, qint64>& sizes,
                        const imap_service::ProgressCallback& progress) {
    Outcome outcome;
    if (work.kind == imap_service::ChangeKind::Delete) {
        outcome.change = Change::Deleted;
        const std::optional<imap_service::Storage> before = storage_now(run.mail());
        outcome.report = run.change(work, progress);
        outcome.bytes = storage_freed_since(run.mail(), before, outcome.report);
        return outcome;
    }
    outcome.change =
        work.kind == imap_service::ChangeKind::MarkRead ? Change::Marked : Change::Moved;
    outcome.report = run.change(work, progress);
    if (!sizes.isEmpty()) outcome.bytes = bytes_of(outcome.report.done, sizes);
    return outcome;
}

}  // namespace

Outcome clean_found(Run& run, const Found& found, const imap_service::ProgressCallback& progress) {
    const imap_service::ChangeWork work{found.permanent ? imap_service::ChangeKind::Delete
                                                        : imap_service::ChangeKind::MoveToTrash,
                                        found.folder, found.search.uids, found.search.listed()};
    return change_measured(run, work, found.sizes, progress);
}

Outcome change_listed(Run& run, const ListedChange& what,
                      const imap_service::ProgressCallback& progress) {
    return change_measured(run, {what.kind, what.folder, what.uids, what.listed}, what.sizes,
                           progress);
}

Outcome empty_trash(Run& run, const imap_service::ProgressCallback& progress) {
    Outcome outcome;
    outcome.change = Change::Deleted;
    const std::optional<imap_service::Storage> before = storage_now(run.mail());
    outcome.report = run.empty_trash(progress);
    outcome.bytes = storage_freed_since(run.mail(), before, outcome.report);
    return outcome;
}

}  // namespace jobs
