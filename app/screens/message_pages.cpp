#include "app/screens/message_pages.h"

#include <QSet>
#include <utility>

#include "app/operations/storage_figure.h"
#include "app/screens/confirmed_selection.h"

namespace {

void set_status(const OperationWidgets& widgets, const QString& text) {
    if (widgets.status) widgets.status->setText(text);
}

// The page that fetch asks for in folder, now that the worker has the session.
imap_service::MessagePage fetch_page(imap_service::Session& mail, const QString& folder,
                                     const PageFetch& fetch,
                                     const imap_service::ProgressCallback& progress,
                                     const imap_service::CancelCheck& cancel) {
    if (!fetch.after) {
        return imap_service::fetch_recent_messages(mail, folder, 0, PAGE_SIZE, fetch.criteria,
                                                   progress, cancel);
    }
    const PageOrigin& shown = *fetch.after;
    if (shown.folder != folder || shown.criteria != fetch.criteria) {
        // Nothing of this list was shown: its page at the place of the one after the shown page.
        return imap_service::fetch_recent_messages(mail, folder, shown.offset + PAGE_SIZE,
                                                   PAGE_SIZE, fetch.criteria, progress, cancel);
    }
    if (shown.uidvalidity != 0 && shown.next_after != 0) {
        return imap_service::fetch_messages_after(mail, folder, shown.uidvalidity, shown.next_after,
                                                  PAGE_SIZE, fetch.criteria, progress, cancel);
    }
    // No UID to start below (a server without UIDVALIDITY, or nothing reached yet): by place.
    return imap_service::fetch_recent_messages(mail, folder, shown.offset + shown.taken, PAGE_SIZE,
                                               fetch.criteria, progress, cancel);
}

// Where the page after page starts below: the oldest UID it reached, else where it started.
quint32 next_after(const imap_service::MessagePage& page, const PageFetch& fetch,
                   const QString& folder) {
    if (page.last_uid != 0) return page.last_uid;
    const bool continued = fetch.after && fetch.after->folder == folder &&
                           fetch.after->criteria == fetch.criteria &&
                           fetch.after->uidvalidity == page.uidvalidity;
    return continued ? fetch.after->next_after : 0;
}

}  // namespace

void start_page_fetch(ScreenHost& host, ListRole role, RowMaker rows_of,
                      std::shared_ptr<MessageListState> list, PageFetch fetch) {
    OperationPlan plan = stoppable(role.op, role.stop_group, {});
    // Only the fetch of the last press changes the screen, so two fetches never both write the
    // rows, the kept list or the page text.
    plan.wanted = [list, generation = fetch.generation] {
        return list->generation.load() == generation;
    };
    run_operation(host, std::move(plan), [role, rows_of, list,
                                          fetch = std::move(fetch)](Operation& operation) {
        const QString folder = fetch.folder();
        imap_service::MessagePage page;
        operation.read([&](imap_service::Session& mail) {
            page = fetch_page(
                mail, folder, fetch,
                operation.progress_callback([](ScreenHost& a, qsizetype done, qsizetype total) {
                    return a._t(u"manuel_fetching", {{u"done", done}, {u"total", total}});
                }),
                operation.cancel_check());
        });
        const bool stopped = operation.stop_requested();
        const quint32 after = next_after(page, fetch, folder);
        operation.post([role, rows_of, list, page = std::move(page), folder, after,
                        account = fetch.account, criteria = fetch.criteria,
                        stopped](ScreenHost& a) {
            {
                std::lock_guard lock(list->m);
                list->msgs = page.messages;
                list->shown = PageOrigin{folder,   page.uidvalidity, account,    ++list->pages,
                                         criteria, page.offset,      page.taken, after};
            }
            if (ResultTable* table = role.table(a)) {
                QList<ResultTable::Row> rows;
                rows.reserve(page.messages.size());
                for (const imap_service::MessageSummary& m : page.messages) {
                    rows.append(rows_of(m));
                }
                table->clear();
                table->add_rows(rows);
            }
            // Messages whose headers the server would not send are counted, never hidden.
            const qsizetype to = page.offset + page.messages.size() + page.missing;
            const QString unread_left =
                page.missing > 0 ? u' ' + a._t(u"manuel_unread_left", {{u"n", page.missing}})
                                 : QString();
            set_status(role.op(a),
                       a._t(u"manuel_page",
                            {{u"fr", page.offset + 1}, {u"to", to}, {u"total", page.total}}) +
                           unread_left + stopped_suffix(a, stopped));
        });
    });
}

ConfirmedRows list_origin(MessageListState& list) {
    const PageOrigin shown = list.origin();
    ConfirmedRows origin;
    origin.folder = shown.folder;
    origin.uidvalidity = shown.uidvalidity;
    origin.account = shown.account;
    origin.page = shown.page;
    return origin;
}

void start_rows_change(ScreenHost& host, ListRole role, std::shared_ptr<MessageListState> list,
                       ConfirmedRows confirmed, RowsChange change, ChangeText text,
                       RowsChangePlan plan) {
    OperationPlan operation_plan;
    operation_plan.role = role.op;
    operation_plan.stop_group = plan.stop_group;
    operation_plan.confirmed = std::move(confirmed);
    run_operation(host, std::move(operation_plan), [role, list, change = std::move(change),
                                                    text = std::move(text),
                                                    plan](Operation& operation) {
        const ConfirmedRows& rows = *operation.ticket().confirmed;
        const bool measure = plan.storage == Change::Deleted;
        const std::optional<imap_service::Storage> before =
            measure ? storage_now(operation.mail()) : std::nullopt;
        const imap_service::ChangeReport report = change(operation, rows);
        const bool stopped = operation.ended_early();
        const std::optional<qint64> freed =
            measure ? storage_freed_since(operation.mail(), before, report) : std::nullopt;
        operation.post([role, list, rows, text, report, stopped, plan, freed,
                        cut = operation.cut_short()](ScreenHost& a) {
            ResultTable* table = role.table(a);
            std::optional<qint64> bytes = freed;
            if (plan.storage == Change::Moved) {
                // The listed rows carry each message's size: read before they leave the list.
                QHash<QByteArray, qint64> sizes;
                std::lock_guard lock(list->m);
                if (rows.page != 0 && list->shown.page == rows.page) {
                    for (const imap_service::MessageSummary& m : list->msgs)
                        sizes.insert(m.uid, m.size);
                }
                bytes = bytes_of(report.done, sizes);
            }
            if (plan.rows_leave) {
                // Only the rows of messages the server confirmed leave. The next page does not
                // move for them: it starts below the oldest message the page reached.
                if (table) table->remove_rows(rows_of_done(rows, report.done));
                const QSet<QByteArray> gone(report.done.begin(), report.done.end());
                std::lock_guard lock(list->m);
                if (rows.page != 0 && list->shown.page == rows.page) {
                    list->msgs.removeIf([&gone](const imap_service::MessageSummary& m) {
                        return gone.contains(m.uid);
                    });
                }
            }
            const qsizetype remaining = table ? table->row_count() : 0;
            const QString line = text(a, report, remaining, stopped, bytes);
            set_status(role.op(a), cut ? cut(a) + QStringLiteral("  ") + line : line);
            if (plan.refresh_stats) a._refresh_stats();
        });
    });
}
