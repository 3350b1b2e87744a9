#include "jobs/listings.h"

#include <algorithm>

#include "jobs/cleanings.h"
#include "mail/mail_error.h"

namespace jobs {

Overview read_overview(Run& run, const OverviewSteps& steps) {
    imap_service::Session& mail = run.mail();
    Overview overview;
    overview.stats = imap_service::get_stats(mail);
    if (steps.counted) steps.counted(overview.stats);
    overview.storage = imap_service::get_storage(mail);
    if (steps.storage) steps.storage(overview.storage);
    if (!steps.folders) return overview;
    QList<imap_service::FolderCount> folders;
    try {
        folders = imap_service::get_all_folders_with_counts(mail, {}, run.cancel_check());
    } catch (const MailError&) {
        // A refused LIST leaves the table out. A connection that broke during the sweep would
        // give a table that looks complete while missing folders: it is said apart.
        overview.folders_broken = mail.closed();
        return overview;
    }
    // A sweep cut short by a stop lists only some folders.
    if (!run.cancelled()) overview.folders = std::move(folders);
    return overview;
}

qsizetype count_messages(Run& run, Place place) {
    return imap_service::count_folder(run.mail(), folder_of(place));
}

QList<imap_service::SenderCount> top_senders(Run& run, const TopSenders& what,
                                             const imap_service::ProgressCallback& progress) {
    QList<imap_service::SenderCount> ranking;
    run.read([&](imap_service::Session& mail) {
        ranking = imap_service::get_top_senders(mail, {}, what.depth, progress, run.cancel_check(),
                                                what.rows);
    });
    return ranking;
}

QList<imap_service::DomainCount> top_domains(Run& run, const TopSenders& what,
                                             const imap_service::ProgressCallback& progress) {
    QList<imap_service::DomainCount> ranking;
    run.read([&](imap_service::Session& mail) {
        ranking = imap_service::get_top_domains(mail, {}, what.depth, progress, run.cancel_check(),
                                                what.rows);
    });
    return ranking;
}

SearchPlaces search_places(Run& run) {
    SearchPlaces places;
    run.read([&](imap_service::Session& mail) {
        places.labels = imap_service::list_labels(mail);
        places.archive = archive_offered(mail);
    });
    return places;
}

SizeBatch scan_sizes(Run& run, const SizeScan& what, const imap_service::ProgressCallback& progress,
                     const imap_service::CancelCheck& cancel) {
    SizeBatch batch;
    const imap_service::CancelCheck stop = [&run, cancel] {
        return run.cancelled() || (cancel && cancel());
    };
    // Read again from its start after a reconnect, so the kept UIDs are checked against the new
    // session's EXAMINE as well.
    run.read([&](imap_service::Session& mail) {
        batch = SizeBatch{};
        batch.folder = folder_of(what.place);
        batch.uidvalidity = imap_service::_select_uidvalidity(mail, batch.folder, true);
        // The scan's own EXAMINE tells whether the kept UIDs still name the same messages.
        if (!what.listed.isEmpty() && what.uidvalidity != batch.uidvalidity) {
            throw MailError(imap_service::UIDVALIDITY_CHANGED + batch.folder,
                            QStringLiteral("uidvalidity_changed"), batch.folder);
        }
        batch.listed = what.listed;
        if (batch.listed.isEmpty()) {
            batch.listed = imap_service::search_uids(mail, "ALL");
            std::reverse(batch.listed.begin(), batch.listed.end());
        }
        batch.batch = batch.listed.mid(what.start, what.count);
        if (batch.batch.isEmpty()) return;
        batch.found =
            imap_service::fetch_messages_by_size(mail, what.min_bytes, batch.batch, progress, stop);
    });
    return batch;
}

namespace {

imap_service::MessagePage fetch_page(imap_service::Session& mail, const PageRequest& what,
                                     const imap_service::ProgressCallback& progress,
                                     const imap_service::CancelCheck& cancel) {
    if (!what.after) {
        return imap_service::fetch_recent_messages(mail, what.folder, 0, what.size, what.criteria,
                                                   progress, cancel);
    }
    const PageAfter& shown = *what.after;
    if (shown.folder != what.folder || shown.criteria != what.criteria) {
        // Nothing of this list was shown: its page at the place of the one after the shown page.
        return imap_service::fetch_recent_messages(mail, what.folder, shown.offset + what.size,
                                                   what.size, what.criteria, progress, cancel);
    }
    if (shown.uidvalidity != 0 && shown.next_after != 0) {
        return imap_service::fetch_messages_after(mail, what.folder, shown.uidvalidity,
                                                  shown.next_after, what.size, what.criteria,
                                                  progress, cancel);
    }
    // No UID to start below (a server without UIDVALIDITY, or nothing reached yet): by place.
    return imap_service::fetch_recent_messages(mail, what.folder, shown.offset + shown.taken,
                                               what.size, what.criteria, progress, cancel);
}

quint32 next_after(const imap_service::MessagePage& page, const PageRequest& what) {
    if (page.last_uid != 0) return page.last_uid;
    const bool continued = what.after && what.after->folder == what.folder &&
                           what.after->criteria == what.criteria &&
                           what.after->uidvalidity == page.uidvalidity;
    return continued ? what.after->next_after : 0;
}

}  // namespace

Page read_page(Run& run, const PageRequest& what, const imap_service::ProgressCallback& progress) {
    Page page;
    run.read([&](imap_service::Session& mail) {
        page.page = fetch_page(mail, what, progress, run.cancel_check());
    });
    page.next_after = next_after(page.page, what);
    return page;
}

}  // namespace jobs
