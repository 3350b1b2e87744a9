/*
 * Finds messages by sender, domain, query, date range or unread state, and then changes the
 * messages found or rows the caller lists. The finds run inside Run::read, which may start their
 * work again on a new session, so each attempt must replace what the last one left. The result
 * carries the folder, the UIDs and the validity they were listed at, and the changes build a
 * ChangeWork from these without searching again. Changes go through Run::change or
 * Run::empty_trash, and the outcome adds the bytes moved or freed where they can be told.
 */
#include "jobs/cleanings.h"

#include <QSet>

#include "jobs/storage_figure.h"
#include "mail/mail_error.h"

namespace jobs {

std::optional<qint64> Found::bytes() const {
    return bytes_of(search.uids, sizes);
}

namespace {

// Nothing found yet in place; a find in the trash is deleted for good.
Found found_in(Place place) {
    Found found;
    found.folder = folder_of(place);
    found.permanent = place == Place::Trash;
    return found;
}

}  // namespace

Found find_sender(Run& run, const SenderCleaning& what) {
    // Quoted before anything is sent: a text the quoting refuses never reaches the server.
    const QByteArray criteria = "FROM " + imap_service::_quote_search_string(what.address);
    Found found;
    found.folder = imap_service::_ALL_MAIL.get();
    run.read([&](imap_service::Session& mail) {
        // Cleared on each attempt: after a reconnect this block runs again, and sizes from the
        // broken attempt would otherwise stay among the new ones.
        found.sizes.clear();
        found.search = imap_service::search_folder(mail, found.folder, criteria);
        // Only the UIDs are narrowed; the rest of the search result, with the validity the UIDs
        // belong to, stays as search_folder returned it.
        found.search.uids = imap_service::keep_from_address(mail, found.search.uids, what.address,
                                                            run.cancel_check(), &found.sizes);
    });
    return found;
}

Found find_domain(Run& run, const DomainCleaning& what) {
    QString domain = what.domain.trimmed();
    if (domain.startsWith(u'@')) domain.remove(0, 1);
    const QByteArray criteria = "FROM " + imap_service::_quote_search_string(u'@' + domain);
    Found found;
    found.folder = imap_service::_ALL_MAIL.get();
    run.read([&](imap_service::Session& mail) {
        found.sizes.clear();
        // Declared inside the block so that a repeated attempt counts its addresses from zero.
        QSet<QString> addresses;
        found.search = imap_service::search_folder(mail, found.folder, criteria);
        found.search.uids = imap_service::keep_from_domain(mail, found.search.uids, domain,
                                                           run.cancel_check(), &found.sizes,
                                                           &addresses);
        found.addresses = addresses.size();
    });
    return found;
}

Found find_search(Run& run, const SearchCleaning& what,
                  const imap_service::ProgressCallback& progress) {
    Found found;
    // Settled once, before the read, so an attempt repeated after midnight still counts from the
    // same day.
    const QDate today = what.today.isValid() ? what.today : QDate::currentDate();
    run.read([&](imap_service::Session& mail) {
        // A label takes precedence over the place. Its finds are not permanent, even if place is
        // left at Trash.
        found.folder = what.label.isEmpty() ? folder_of(what.place) : what.label;
        found.permanent = what.label.isEmpty() && what.place == Place::Trash;
        imap_service::QueryPreview preview = imap_service::preview_query(
            mail, found.folder, what.query, today, what.rows, progress, run.cancel_check());
        found.search = std::move(preview.search);
        found.newest = std::move(preview.newest);
        found.sizes = std::move(preview.sizes);
    });
    return found;
}

Found find_date_range(Run& run, const DateRangeCleaning& what,
                      const imap_service::FoundCallback& found_callback) {
    Found found = found_in(what.place);
    run.read([&](imap_service::Session& mail) {
        found.search = imap_service::search_date_range(mail, found.folder, what.since, what.before,
                                                       found_callback);
        // A second search narrows the date hits by read state. found_callback is passed to the
        // first search only, so it does not hear of the narrowed result.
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
    Found found = found_in(what.place);
    run.read([&](imap_service::Session& mail) {
        // Assigned whole, so a repeated attempt leaves nothing of the earlier one.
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
        // Has to be read before the change, since the space freed is worked out against it.
        // run.mail() is called anew afterwards because the change may have reconnected and
        // replaced the session; a reference kept from here could be stale.
        const std::optional<imap_service::Storage> before = storage_now(run.mail());
        outcome.report = run.change(work, progress);
        outcome.bytes = storage_freed_since(run.mail(), before, outcome.report);
        return outcome;
    }
    // Anything that is neither a delete nor a mark as read is reported as moved, which is why act
    // handles archiving and labelling itself.
    outcome.change =
        work.kind == imap_service::ChangeKind::MarkRead ? Change::Marked : Change::Moved;
    outcome.report = run.change(work, progress);
    // Only the UIDs in the report's done list are measured, so a change that ended early does not
    // claim the whole selection. Without sizes the figure stays unset rather than zero.
    if (!sizes.isEmpty()) outcome.bytes = bytes_of(outcome.report.done, sizes);
    return outcome;
}

}  // namespace

Outcome clean_found(Run& run, const Found& found, const imap_service::ProgressCallback& progress) {
    // The kind follows the flag set by the find, not a fresh look at the folder. The listed
    // validity goes along so the UIDs are not applied to a recreated folder.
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

// Must agree with the Archive case of work_for: where this returns true, that case has either the
// Gmail label or a folder to use and does not throw.
bool archive_offered(imap_service::Session& mail) {
    return imap_service::_offers_gmail_extensions(mail) || !imap_service::_ARCHIVE.get().isEmpty();
}

imap_service::ChangeWork work_for(imap_service::Session& mail, const ActionOn& action,
                                  const QString& folder, const imap_service::UidList& uids,
                                  std::optional<quint32> listed) {
    using imap_service::ChangeKind;
    // Starts as a move to the trash, so the Trash case changes the kind only when the messages are
    // already there.
    imap_service::ChangeWork work{ChangeKind::MoveToTrash, folder, uids, listed};
    const bool gmail = imap_service::_offers_gmail_extensions(mail);
    switch (action.action) {
    case Action::Trash:
        if (folder == imap_service::_TRASH.get()) work.kind = ChangeKind::Delete;
        break;
    case Action::MarkRead:
        work.kind = ChangeKind::MarkRead;
        break;
    case Action::Archive:
        if (gmail) {
            work.kind = ChangeKind::RemoveLabel;
            work.target = QStringLiteral("\\Inbox");
        } else {
            work.kind = ChangeKind::MoveToFolder;
            work.target = imap_service::_ARCHIVE.get();
            // Thrown while the work is still being built, before act reaches run.change, so no
            // message has been touched.
            if (work.target.isEmpty()) {
                throw MailError(QStringLiteral("This server has no archive folder."),
                                QStringLiteral("search_no_archive"), QString());
            }
        }
        break;
    case Action::Label:
        // The target is the same reference either way; only the kind decides whether it is applied
        // as a label or used as the folder to copy into.
        work.kind = gmail ? ChangeKind::AddLabel : ChangeKind::CopyToFolder;
        work.target = action.label;
        break;
    }
    return work;
}

namespace {

Outcome act(Run& run, const ActionOn& action, const QString& folder,
            const imap_service::UidList& uids, std::optional<quint32> listed,
            const QHash<QByteArray, qint64>& sizes,
            const imap_service::ProgressCallback& progress) {
    // Built from the session in use at this moment, because the server's extensions decide the
    // kind of change.
    const imap_service::ChangeWork work = work_for(run.mail(), action, folder, uids, listed);
    if (action.action == Action::Trash || action.action == Action::MarkRead) {
        return change_measured(run, work, sizes, progress);
    }
    // Archiving and labelling leave bytes unset, since neither is counted as space moved or freed.
    Outcome outcome;
    outcome.change = action.action == Action::Archive ? Change::Archived : Change::Labelled;
    outcome.report = run.change(work, progress);
    return outcome;
}

}  // namespace

// found.permanent is not consulted here: whether Trash deletes for good is decided in work_for
// from the folder.
Outcome act_on_found(Run& run, const Found& found, const ActionOn& action,
                     const imap_service::ProgressCallback& progress) {
    return act(run, action, found.folder, found.search.uids, found.search.listed(), found.sizes,
               progress);
}

Outcome act_on_listed(Run& run, const ListedChange& rows, const ActionOn& action,
                      const imap_service::ProgressCallback& progress) {
    return act(run, action, rows.folder, rows.uids, rows.listed, rows.sizes, progress);
}

Outcome empty_trash(Run& run, const imap_service::ProgressCallback& progress) {
    Outcome outcome;
    outcome.change = Change::Deleted;
    // Same order as a permanent delete in change_measured: storage first, then the change, then
    // the session fetched again for the second reading.
    const std::optional<imap_service::Storage> before = storage_now(run.mail());
    outcome.report = run.empty_trash(progress);
    outcome.bytes = storage_freed_since(run.mail(), before, outcome.report);
    return outcome;
}

}  // namespace jobs
