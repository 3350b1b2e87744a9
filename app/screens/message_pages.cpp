#include "app/screens/message_pages.h"

#include <QSet>
#include <utility>

#include "app/worker.h"
#include "mail/mail_error.h"

namespace {

using StatusText = std::function<QString(ScreenHost&)>;

// Runs body; gives the error line of its failure, or nothing when it succeeded.
StatusText failure_of(const std::function<void()>& body) {
    try {
        body();
        return {};
    } catch (const MailError& error) {
        return [text = error.text()](ScreenHost& a) { return error_line(a, text); };
    } catch (const NotLoggedIn&) {
        return [](ScreenHost& a) { return error_line(a, a._t(u"login_warn")); };
    } catch (const std::exception& error) {
        return [text = QString::fromLocal8Bit(error.what())](ScreenHost& a) {
            return error_line(a, text);
        };
    }
}

void set_status(const OperationWidgets& widgets, const QString& text) {
    if (widgets.status) widgets.status->setText(text);
}

}  // namespace

void start_page_fetch(ScreenHost& host, ListRole role, RowMaker rows_of,
                      std::shared_ptr<MessageListState> list, PageFetch fetch) {
    worker::start([host = HostRef(host), state = host.session_state(), role, rows_of,
                   list = std::move(list), fetch = std::move(fetch)] {
        std::lock_guard lock(state->_imap_lock);
        const quint64 generation = fetch.generation;
        const auto current = [&list, generation] { return list->generation.load() == generation; };
        // A newer press came while this fetch waited for the session: it sends nothing and
        // leaves no trace.
        if (!current()) return;
        Operation operation(host, state, role.op, state->mail());
        // Every update of this fetch is dropped if a newer press came before it runs, so two
        // fetches never both write the rows, the kept list or the page text.
        const auto post_current = [&operation, &list,
                                   generation](std::function<void(ScreenHost&)> fn) {
            operation.post([list, generation, fn = std::move(fn)](ScreenHost& a) {
                if (list->generation.load() == generation) fn(a);
            });
        };
        const StatusText failure = failure_of([&] {
            imap_service::Session& mail = operation.mail();
            const QString folder = fetch.folder();
            const imap_service::ProgressCallback progress = [&](qsizetype done, qsizetype total) {
                post_current([role, done, total](ScreenHost& a) {
                    const OperationWidgets widgets = role.op(a);
                    set_progress(widgets.progress, done, total);
                    set_status(widgets,
                               a._t(u"manuel_fetching", {{u"done", done}, {u"total", total}}));
                });
            };
            const imap_service::CancelCheck cancel = [&state, &current] {
                return state->_cancel.load() || !current();
            };
            imap_service::MessagePage page = imap_service::fetch_recent_messages(
                mail, folder, fetch.offset, PAGE_SIZE, fetch.criteria, progress, cancel);
            if (!current()) return;
            const bool stopped = operation.stop_requested();
            post_current([role, rows_of, list, page = std::move(page), folder,
                          offset = fetch.offset, account = fetch.account, stopped](ScreenHost& a) {
                {
                    std::lock_guard lock(list->m);
                    list->msgs = page.messages;
                    list->shown = PageOrigin{folder, page.uidvalidity, account, ++list->pages};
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
                const qsizetype to = offset + page.messages.size();
                set_status(role.op(a),
                           a._t(u"manuel_page",
                                {{u"fr", offset + 1}, {u"to", to}, {u"total", page.total}}) +
                               stopped_suffix(a, stopped));
            });
        });
        if (failure)
            post_current([role, failure](ScreenHost& a) { set_status(role.op(a), failure(a)); });
        post_current([role](ScreenHost& a) { a._set_running(role.op(a).stop_btn, false); });
    });
}

void start_rows_change(ScreenHost& host, ListRole role, std::shared_ptr<MessageListState> list,
                       const ResultTable::Selected& selected, RowsChange change, ChangeText text,
                       bool stop_btn_shown, bool refresh_stats) {
    // The rows' own origin, taken now: a fetch that started since may still be reading another
    // folder, and its rows are not the ones selected.
    const PageOrigin origin = list->origin();
    imap_service::UidList uids;
    uids.reserve(selected.uids.size());
    for (const QString& uid : selected.uids) uids.append(uid.toLatin1());
    if (stop_btn_shown) host._set_running(role.op(host).stop_btn, true);
    worker::start([host = HostRef(host), state = host.session_state(), role, list = std::move(list),
                   rows = selected.rows, uids = std::move(uids), origin, change = std::move(change),
                   text = std::move(text), stop_btn_shown, refresh_stats] {
        std::lock_guard lock(state->_imap_lock);
        Operation operation(host, state, role.op, state->mail());
        const StatusText failure = failure_of([&] {
            imap_service::Session& mail = operation.mail();
            // UIDs name other messages once the folder was made anew: then nothing is changed
            // and the error line asks for a new fetch.
            imap_service::check_uidvalidity(mail, origin.folder, origin.uidvalidity);
            const qsizetype count = change(operation, origin.folder, uids);
            const bool stopped = stop_btn_shown && operation.stop_requested();
            operation.post([role, list, rows, uids, origin, text, count, stopped,
                            refresh_stats](ScreenHost& a) {
                ResultTable* table = role.table(a);
                if (table) table->remove_rows(rows);
                {
                    std::lock_guard lock(list->m);
                    if (origin.page != 0 && list->shown.page == origin.page) {
                        const QSet<QByteArray> gone(uids.begin(), uids.end());
                        list->msgs.removeIf([&gone](const imap_service::MessageSummary& m) {
                            return gone.contains(m.uid);
                        });
                    }
                }
                const qsizetype remaining = table ? table->row_count() : 0;
                set_status(role.op(a), text(a, count, remaining, stopped));
                if (refresh_stats) a._refresh_stats();
            });
        });
        if (failure) operation.show_status(failure);
        if (stop_btn_shown) {
            operation.post([role](ScreenHost& a) { a._set_running(role.op(a).stop_btn, false); });
        }
    });
}
