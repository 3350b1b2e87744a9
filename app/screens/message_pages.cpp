/*
 * Runs the two kinds of work of a paged message list: fetching a page and changing the messages of
 * confirmed rows. Each start function builds an OperationPlan and gives run_operation a worker
 * function, which does the mail work and then posts a closure that updates the kept list, the
 * table and the status line. Everything a closure needs is captured by value, and the widgets are
 * looked up through the ListRole only when it runs. The page number in PageOrigin links the two: a
 * change edits the kept list only if the page it was confirmed on is still shown.
 */
#include "app/screens/message_pages.h"

#include <QSet>
#include <utility>

#include "jobs/listings.h"
#include "app/screens/confirmed_selection.h"

namespace {

// The status pointer is null when the screen is not there; the text is then dropped.
void set_status(const OperationWidgets& widgets, const QString& text) {
    if (widgets.status) widgets.status->setText(text);
}

}  // namespace

// Folder, UIDs and UIDVALIDITY travel together, since the UIDs mean nothing without the other two.
jobs::ListedChange listed_change(const ConfirmedRows& rows, imap_service::ChangeKind kind) {
    return {kind, rows.folder, rows.uids, rows.uidvalidity, {}};
}

void start_page_fetch(ScreenHost& host, ListRole role, RowMaker rows_of,
                      std::shared_ptr<MessageListState> list, PageFetch fetch) {
    OperationPlan plan = stoppable(role.op, role.stop_group, {});
    // Only the fetch of the last press changes the screen, so two fetches never both write the
    // rows, the kept list or the page text.
    plan.wanted = [list, generation = fetch.generation] {
        // The generation is atomic, so this test needs no lock.
        return list->generation.load() == generation;
    };
    run_operation(host, std::move(plan), [role, rows_of, list,
                                          fetch = std::move(fetch)](Operation& operation) {
        // The folder is resolved here, inside the worker, and the result is also what goes into
        // the origin, so a later change acts on the folder that was really read.
        const QString folder = fetch.folder();
        jobs::PageRequest request{folder, fetch.criteria, std::nullopt, PAGE_SIZE};
        // The place comes from the page shown, together with the folder and search it was listed
        // by, so that read_page can compare them with the folder and search now asked for.
        if (fetch.after) {
            const PageOrigin& shown = *fetch.after;
            request.after = jobs::PageAfter{shown.folder, shown.criteria, shown.uidvalidity,
                                            shown.offset, shown.taken, shown.next_after};
        }
        jobs::Page read = jobs::read_page(
            operation.run(), request,
            operation.progress_callback([](ScreenHost& a, qsizetype done, qsizetype total) {
                return a._t(u"manuel_fetching", {{u"done", done}, {u"total", total}});
            }));
        imap_service::MessagePage page = std::move(read.page);
        // Taken before the closure is posted, so the page text tells how the reading itself ended.
        const bool stopped = operation.stop_requested();
        const quint32 after = read.next_after;
        operation.post([role, rows_of, list, page = std::move(page), folder, after,
                        account = fetch.account, criteria = fetch.criteria,
                        stopped](ScreenHost& a) {
            {
                std::lock_guard lock(list->m);
                // Messages and origin change under one lock, so no reader pairs the UIDs of one
                // page with the folder of another. The raised page number also makes changes
                // confirmed on the previous page leave this list alone.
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

// Only the origin is filled in; the rows themselves are not part of it.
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
        // The plan above always sets confirmed, so it can be dereferenced without a test.
        const ConfirmedRows& rows = *operation.ticket().confirmed;
        const jobs::Outcome outcome = change(operation, rows);
        const imap_service::ChangeReport& report = outcome.report;
        const bool stopped = operation.ended_early();
        const std::optional<qint64> freed =
            plan.storage == Change::Deleted ? outcome.bytes : std::nullopt;
        operation.post([role, list, rows, text, report, stopped, plan, freed,
                        cut = operation.cut_short()](ScreenHost& a) {
            // Null when the screen is gone; the kept list is still brought up to date.
            ResultTable* table = role.table(a);
            std::optional<qint64> bytes = freed;
            if (plan.storage == Change::Moved) {
                // The listed rows carry each message's size: read before they leave the list.
                QHash<QByteArray, qint64> sizes;
                std::lock_guard lock(list->m);
                // If another page has replaced the confirmed one, its messages say nothing about
                // these UIDs, so the sizes stay empty.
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
                // A set, because each kept message is looked up in it.
                const QSet<QByteArray> gone(report.done.begin(), report.done.end());
                std::lock_guard lock(list->m);
                if (rows.page != 0 && list->shown.page == rows.page) {
                    list->msgs.removeIf([&gone](const imap_service::MessageSummary& m) {
                        return gone.contains(m.uid);
                    });
                }
            }
            // Counted after the removal, so it is the number of rows left.
            const qsizetype remaining = table ? table->row_count() : 0;
            const QString line = text(a, report, remaining, stopped, bytes);
            // Inside this closure cut is the captured value and not the header's function of that
            // name. When it is set, its text goes in front of the normal line, so what was done
            // before the break is still told.
            set_status(role.op(a), cut ? cut(a) + QStringLiteral("  ") + line : line);
            if (plan.refresh_stats) a._refresh_stats();
        });
    });
}
