/*
 * Finds large messages in All Mail batch by batch, collects them in a table and moves the selected
 * ones to the trash. The listing, the scan position and the found messages live in a shared
 * SizeState, which the workers hold too, so it outlives the tab. Its mutex guards them, and its
 * generation number tells whether a result still belongs to the current scan. A worker copies what
 * it needs under the lock, scans without it, and checks the generation again before it stores or
 * shows anything. The delete carries the generation along for the same reason.
 */
#include "app/screens/size_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "app/result_table.h"
#include "app/screen_host.h"
#include "app/operations/runner.h"
#include "jobs/cleanings.h"
#include "jobs/listings.h"
#include "app/screens/confirmed_selection.h"
#include "app/screens/sender_screen.h"
#include "app/screens/sender_states.h"
#include "app/theme.h"

namespace {

using imap_service::SummaryList;
using imap_service::UidList;

// Null when there is no sender screen; workers reach the tab through this at the moment an update
// is applied, so they also find one built after they started.
SizeTab* tab_of(ScreenHost& host) {
    SenderScreen* screen = screen_of<SenderScreen>(host);
    return screen ? screen->size_tab() : nullptr;
}

QList<ResultTable::Row> rows_of(const SummaryList& messages) {
    QList<ResultTable::Row> rows;
    rows.reserve(messages.size());
    for (const imap_service::MessageSummary& m : messages) {
        // The cells follow the column order set in the constructor. The size is in whole KB, cut
        // down: 5,242,880 bytes show as 5120 and 1535 bytes as 1. The UID travels as the row's
        // tag, so a selected row can be traced back to its message.
        rows.append(ResultTable::Row{
            {m.subject.left(55), m.from.left(40), translations::count_text(m.size / 1024),
             imap_service::date_text(m.moment, m.date)},
            {QString::fromLatin1(m.uid)}});
    }
    return rows;
}

// The kept UIDs were listed under another UIDVALIDITY of the folder than it has now.

}  // namespace

// The state comes from the host under a fixed key, so a rebuilt tab gets the one its predecessor
// used, possibly with a scan still running on it.
SizeTab::SizeTab(ScreenHost& host, QWidget* parent)
    : QWidget(parent),
      host_(host),
      state_(host.screen_states()->of<SizeState>(QStringLiteral("sender/size"))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto* input_row = new QHBoxLayout;
    input_row->setSpacing(6);
    QLabel* caption = theme::make_label(host._t(u"large_min_size"), 13, false, this);
    input_row->addWidget(caption);
    size_entry_ = new QLineEdit(this);
    size_entry_->setObjectName(QStringLiteral("size_entry"));
    size_entry_->setFixedWidth(70);
    size_entry_->setFixedHeight(38);
    size_entry_->setPlaceholderText(QStringLiteral("5"));
    size_entry_->setAccessibleName(host._t(u"large_min_size"));
    caption->setBuddy(size_entry_);
    input_row->addWidget(size_entry_);
    // The filter's column takes the spare width; the buttons keep to the right.
    input_row->addStretch(1);
    size_scan_btn_ =
        theme::make_button(host._t(u"size_scan_btn"), QStringLiteral("size_scan_btn"), this, 110);
    // False starts over from the newest message, while the second button passes true to go on
    // after the last batch.
    connect(size_scan_btn_, &QPushButton::clicked, this, [this] { _size_scan_next(false); });
    input_row->addWidget(size_scan_btn_);
    size_scan_more_ =
        theme::make_button(host._t(u"size_scan_more"), QStringLiteral("size_scan_more"), this, 120);
    connect(size_scan_more_, &QPushButton::clicked, this, [this] { _size_scan_next(true); });
    input_row->addWidget(size_scan_more_);
    size_stop_btn_ = make_stop_button(host, 80, this, STOP_GROUP.toString());
    size_stop_btn_->setObjectName(QStringLiteral("size_stop_btn"));
    size_stop_btn_->setAccessibleName(host._t(u"stop_scanning"));
    input_row->addWidget(size_stop_btn_);
    column->addLayout(input_row);

    // The column types go by index from zero, so 2 is the size and 3 the date; a change of column
    // order has to be made here, in the alignment below and in rows_of.
    size_tree_ = new ResultTable(
        QStringLiteral("size_tree"),
        {host._t(u"large_subject"), host._t(u"large_from"), host._t(u"large_size"),
         host._t(u"large_date")},
        {{2, result_table::ColumnType::WholeNumber}, {3, result_table::ColumnType::Date}}, this);
    size_tree_->set_visible_rows(10);
    size_tree_->set_alignment(2, Qt::AlignHCenter);
    size_tree_->view()->setAccessibleName(host._t(u"tab_by_size"));
    column->addWidget(size_tree_, 1);

    ResultButtons buttons = make_result_buttons(host, *size_tree_, QStringLiteral("size"), this);
    theme::set_button_width(buttons.select_all, 110);
    theme::set_button_width(buttons.deselect, 110);
    theme::set_button_width(buttons.delete_selected, 150);
    for (QPushButton* button : {buttons.select_all, buttons.deselect, buttons.delete_selected}) {
        button->setAccessibleName(button->text());
    }
    buttons.row->addStretch(1);
    connect(buttons.delete_selected, &QPushButton::clicked, this, &SizeTab::_size_delete_selected);
    column->addLayout(buttons.row);

    size_status_ = theme::make_label(QString(), 11, false, this);
    size_status_->setObjectName(QStringLiteral("size_status"));
    theme::set_text_color(size_status_, theme::GRAY60);
    column->addWidget(size_status_);

    size_progress_ = new QProgressBar(this);
    size_progress_->setObjectName(QStringLiteral("size_progress"));
    size_progress_->setFixedWidth(460);
    size_progress_->setTextVisible(false);
    size_progress_->setAccessibleName(host._t(u"tab_by_size"));
    // Zero of one draws an empty bar; a range of zero to zero would make QProgressBar show its
    // busy animation.
    set_progress(size_progress_, 0, 1);
    // The delete has a Stop of its own beside the bar: the scan's Stop never ends it.
    auto* progress_row = new QHBoxLayout;
    progress_row->setSpacing(10);
    progress_row->addWidget(size_progress_);
    size_delete_stop_btn_ = make_stop_button(host, 80, this, DELETE_GROUP.toString());
    size_delete_stop_btn_->setObjectName(QStringLiteral("size_delete_stop_btn"));
    size_delete_stop_btn_->setAccessibleName(host._t(u"stop_deleting"));
    progress_row->addWidget(size_delete_stop_btn_);
    progress_row->addStretch(1);
    column->addLayout(progress_row);

    // A new screen starts with an empty table, so the kept scan goes with the old one. A scan
    // still running keeps the buttons waiting; its results no longer belong anywhere.
    std::lock_guard lock(state_->mutex);
    // The reset also makes a running scan's generation stale, so its late rows cannot land in this
    // empty table.
    state_->reset(host.account());
    // The scanning flag outlasts the reset. The running scan's end looks the tab up anew, so it
    // frees the buttons of this one.
    set_scan_buttons_enabled(!state_->scanning);
}

OperationWidgets SizeTab::widgets(ScreenHost& host) {
    SizeTab* tab = tab_of(host);
    if (!tab) return {};
    return {tab->size_status_, tab->size_progress_};
}

// Only the line goes here. The rows stay until forget_other_account sees that somebody else has
// signed in.
void SizeTab::_clear_at_logout() {
    size_status_->clear();
}

void SizeTab::showEvent(QShowEvent* event) {
    // Comes before the base class handles the event, so the old rows are gone before the tab is
    // seen.
    forget_other_account();
    QWidget::showEvent(event);
}

void SizeTab::forget_other_account() {
    const QString account = host_.account();
    std::lock_guard lock(state_->mutex);
    // Signed out is not another account: if A signs out and comes back, the rows of A are kept; if
    // B signs in, they go.
    if (account.isEmpty() || state_->account == account) return;
    // State and table are emptied together, as the rows on show must match the messages kept.
    state_->reset(account);
    size_tree_->clear();
}

void SizeTab::set_scan_buttons_enabled(bool enabled) {
    size_scan_btn_->setEnabled(enabled);
    size_scan_more_->setEnabled(enabled);
}

std::optional<qint64> SizeTab::min_size_bytes(const QString& text) {
    bool ok = false;
    const double megabytes = (text.isEmpty() ? QStringLiteral("5") : text).toDouble(&ok);
    // "inf" and "nan" parse as numbers, so a successful parse alone is not enough.
    if (!ok || !std::isfinite(megabytes)) return std::nullopt;
    // Cut toward zero; a size beyond what a message can have stays the largest there is.
    const double bytes = std::trunc(megabytes * 1024.0 * 1024.0);
    // Lies just below the largest qint64, about 9.22e18, because casting a double outside that
    // range is undefined. A text such as "1e308" overflows to infinity in the product and is
    // clamped to this limit.
    constexpr double LIMIT = 9.0e18;
    return static_cast<qint64>(std::clamp(bytes, -LIMIT, LIMIT));
}

void SizeTab::_size_scan_next(bool more) {
    // Checked before anything else, so a bad text leaves the kept scan and its rows as they were.
    // The minimum is read at every press: after a batch at 5 MB, going on with 10 in the field
    // filters only the new batch by 10.
    const std::optional<qint64> min_bytes = min_size_bytes(size_entry_->text());
    if (!min_bytes) {
        host_.show_warning(host_._t(u"large_size_warn"));
        return;
    }
    // Has to come before the lock below, since it takes the same mutex itself.
    forget_other_account();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state_->mutex);
        // The buttons wait while a scan runs; this also holds for a call from elsewhere.
        if (state_->scanning) return;
        // Going on keeps the generation, the listing and the rows; only starting over clears them.
        if (!more) {
            state_->reset(host_.account());
            size_tree_->clear();
        }
        state_->scanning = true;
        // Read after the reset, so that the number is the one this scan's results will be compared
        // with.
        generation = state_->generation;
    }
    // The flag is set already; disabling the buttons only shows it to the user.
    set_scan_buttons_enabled(false);
    OperationPlan plan = stoppable(&SizeTab::widgets, STOP_GROUP, u"large_searching");
    // Ends the scan however it ended, also unstarted: the next press may start one.
    plan.finally = [state = state_](ScreenHost& a) {
        {
            std::lock_guard lock(state->mutex);
            state->scanning = false;
        }
        // The tab may be a different one than at the start, or none; the flag is cleared either
        // way.
        if (SizeTab* tab = tab_of(a)) tab->set_scan_buttons_enabled(true);
    };
    run_operation(
        host_, std::move(plan),
        [state = state_, generation, min_bytes = *min_bytes](Operation& operation) {
            // Takes the mutex itself, so it must not be called where the lock is already held.
            const auto current = [state, generation] {
                std::lock_guard lock(state->mutex);
                return state->generation == generation;
            };
            // The scan works on its own copy of the listing and position, so the lock is not held
            // during the slow server work.
            jobs::SizeScan scan;
            scan.min_bytes = min_bytes;
            scan.count = SizeTab::BATCH;
            {
                std::lock_guard lock(state->mutex);
                if (state->generation != generation) return;
                // Another account never gets here: the kept scan belongs to one.
                scan.listed = state->_size_all_uids;
                scan.uidvalidity = state->uidvalidity;
                scan.start = state->_size_scan_offset;
            }
            // The last argument lets the scan give up once a newer one has replaced it, apart from
            // the user's Stop.
            const jobs::SizeBatch batch = jobs::scan_sizes(
                operation.run(), scan,
                operation.progress_callback([](ScreenHost& a, qsizetype done, qsizetype total) {
                    return a._t(u"size_scanning", {{u"done", done}, {u"total", total}});
                }),
                [current] { return !current(); });
            const UidList& all = batch.listed;
            const qsizetype start = scan.start;
            const SummaryList& found = batch.found;
            {
                std::lock_guard lock(state->mutex);
                // A newer scan took this one's place.
                if (state->generation != generation) return;
                // Only the first batch stores the listing. Later ones count their position in that
                // same list, so mail arriving in between does not shift the batches.
                if (state->_size_all_uids.isEmpty()) {
                    state->_size_all_uids = all;
                    state->uidvalidity = batch.uidvalidity;
                }
            }
            // No messages were left at this position, or there were none at all. The rows and the
            // position stay as they are.
            if (batch.batch.isEmpty()) {
                operation.show_status([](ScreenHost& a) { return a._t(u"size_no_more"); });
                return;
            }
            qsizetype found_total = 0;
            qsizetype scanned = 0;
            {
                std::lock_guard lock(state->mutex);
                // Checked again because the lock was released in between, and a new scan may have
                // started then.
                if (state->generation != generation) return;
                // Past the whole batch, also when Stop ended it early.
                state->_size_scan_offset = start + SizeTab::BATCH;
                state->_size_msg_data += found;
                found_total = state->_size_msg_data.size();
                // The position can pass the end: with 4500 messages the third batch moves it to
                // 6000, and the line must say 4500.
                scanned = std::min(state->_size_scan_offset, all.size());
            }
            const bool stopped = operation.stop_requested();
            // The rows are built on the worker, and the numbers are passed by value, so the line
            // tells the state after this batch.
            operation.post([current, rows = rows_of(found), found_total, scanned,
                            total = all.size(), stopped](ScreenHost& a) {
                SizeTab* tab = tab_of(a);
                // A last check on the UI thread: a new scan may have emptied the table while this
                // update was waiting.
                if (!tab || !current()) return;
                tab->size_tree_->add_rows(rows);
                tab->size_status_->setText(
                    a._t(u"size_done",
                         {{u"found", found_total}, {u"scanned", scanned}, {u"total", total}}) +
                    stopped_suffix(a, stopped));
            });
        });
}

void SizeTab::_size_delete_selected() {
    // Drops rows of another account first, so that they cannot be confirmed under the one signed
    // in now.
    forget_other_account();
    const std::optional<ConfirmedRows> confirmed = confirm_selection(
        host_, *size_tree_, ResultTable::SelectedUse::Delete, &SizeTab::widgets,
        [state = state_] {
            // A new scan (or another account) starts a new generation: it stands for the page.
            std::lock_guard lock(state->mutex);
            // The origin ties the confirmed rows to their folder, UIDVALIDITY, account and scan. A
            // UID alone names a message only within one folder and one UIDVALIDITY.
            ConfirmedRows origin;
            origin.folder = imap_service::_ALL_MAIL.get();
            origin.uidvalidity = state->uidvalidity;
            origin.account = state->account;
            origin.page = state->generation;
            return origin;
        });
    if (!confirmed) return;
    OperationPlan plan;
    plan.role = &SizeTab::widgets;
    plan.stop_group = DELETE_GROUP.toString();
    plan.confirmed = *confirmed;
    run_operation(host_, std::move(plan), [state = state_](Operation& operation) {
        // The worker takes the rows as they were confirmed, so a selection changed since then has
        // no effect on the move.
        const ConfirmedRows& rows = *operation.ticket().confirmed;
        // The rows name messages of All Mail at the UIDVALIDITY they were found in; the move's
        // own SELECT must report it, or nothing moves.
        const imap_service::ChangeReport report =
            jobs::change_listed(operation.run(),
                                {imap_service::ChangeKind::MoveToTrash, rows.folder, rows.uids,
                                 rows.uidvalidity, {}},
                                {})
                .report;
        const bool stopped = operation.ended_early();
        operation.post([state, rows, report, stopped, cut = operation.cut_short()](ScreenHost& a) {
            const QSet<QByteArray> deleted(report.done.begin(), report.done.end());
            // The scan's rows carry each message's size: the move's own is known without asking.
            QHash<QByteArray, qint64> sizes;
            {
                // The sizes are collected before the block further down removes these messages
                // from the kept list; in the other order there would be none left to find. After a
                // newer scan the list is no longer theirs, and sizes stays empty.
                std::lock_guard lock(state->mutex);
                if (state->generation == rows.page) {
                    for (const imap_service::MessageSummary& m : state->_size_msg_data) {
                        if (deleted.contains(m.uid)) sizes.insert(m.uid, m.size);
                    }
                }
            }
            // Only the rows of messages the server confirmed leave.
            if (SizeTab* tab = tab_of(a)) {
                tab->size_tree_->remove_rows(rows_of_done(rows, report.done));
                const QString line =
                    change_line(a, Change::Moved, report,
                                a._t(u"finish_deleted", {{u"n", report.done.size()}}) +
                                    stopped_suffix(a, stopped),
                                bytes_of(report.done, sizes));
                // When the work was cut short, the reason goes in front of the line with what was
                // moved until then.
                tab->size_status_->setText(cut ? cut(a) + QStringLiteral("  ") + line : line);
            }
            {
                std::lock_guard lock(state->mutex);
                if (state->generation == rows.page) {
                    // Keeps the found total of the next batch right. The full listing keeps the
                    // moved UIDs, because the scan position counts places in it and would skip
                    // messages if it shrank.
                    state->_size_msg_data.removeIf([&](const imap_service::MessageSummary& m) {
                        return deleted.contains(m.uid);
                    });
                }
            }
            a._refresh_stats();
        });
    });
}
