/*
 * Ranks a mailbox's senders or domains in a table and clears out the mail of the one named in the
 * entry field. The jobs run inside operations, and what they post looks the tab up again through
 * the host, so a rebuilt screen gets the result and an absent one is skipped. Rankings share a
 * generation counter held in the host's screen states; a new start or another account raises it
 * and so retires earlier runs. A single address is confirmed before its mail is searched for,
 * while a domain is searched first, confirmed with its counts, and then changed in a second
 * operation.
 */
#include "app/screens/sender_tab.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/result_table.h"
#include "app/screen_host.h"
#include "app/screens/sender_screen.h"
#include "app/screens/sender_states.h"
#include "app/screens/sender_unsubscribe.h"
#include "app/theme.h"
#include "app/operations/runner.h"
#include "jobs/cleanings.h"
#include "jobs/listings.h"

namespace {

// Returns the tab that exists now, or null when the host has no sender screen. Posted callbacks go
// through this instead of capturing this, which would dangle once a language switch has replaced
// the tab.
SenderTab* tab_of(ScreenHost& host) {
    SenderScreen* screen = screen_of<SenderScreen>(host);
    return screen ? screen->sender_tab() : nullptr;
}

// The ranking's progress line, by address or by domain.
imap_service::ProgressCallback scanning_progress(const Operation& operation) {
    // The wording is taken from the host inside the callback, so a run that outlives a language
    // switch reports in the new language.
    return operation.progress_callback([](ScreenHost& a, qsizetype done, qsizetype total) {
        return a._t(u"sender_scanning", {{u"done", done}, {u"total", total}});
    });
}

// A stopped ranking or domain find is partial: its line says it stopped, and nothing follows.
bool said_stopped(const Operation& operation) {
    // Callers test this right after the job returns and before they post, so a partial list
    // reaches neither the table nor the question about a domain.
    if (!operation.stop_requested()) return false;
    operation.show_status([](ScreenHost& a) { return a._t(u"sender_ranking_stopped"); });
    return true;
}

}  // namespace

// The ranking state is looked up under a fixed key, so a rebuilt tab counts on from the same
// generation instead of starting again at 0, where an old run's number could match a new one.
SenderTab::SenderTab(ScreenHost& host, QWidget* parent)
    : QWidget(parent),
      host_(host),
      ranking_(host.screen_states()->of<RankingState>(QStringLiteral("sender/ranking"))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto* input_row = new QHBoxLayout;
    input_row->setSpacing(6);
    sender_entry_ = new QLineEdit(this);
    sender_entry_->setObjectName(QStringLiteral("sender_entry"));
    sender_entry_->setFixedHeight(38);
    sender_entry_->setPlaceholderText(host._t(u"sender_placeholder"));
    sender_entry_->setAccessibleName(host._t(u"sender_col"));
    input_row->addWidget(sender_entry_, 1);
    QPushButton* delete_btn = theme::make_button(host._t(u"sender_delete_btn"),
                                                 QStringLiteral("sender_delete_btn"), this);
    theme::set_role(delete_btn, "danger");
    theme::set_button_width(delete_btn, 90);
    connect(delete_btn, &QPushButton::clicked, this, &SenderTab::_delete_by_sender);
    input_row->addWidget(delete_btn);
    // The button is tied to the same stop group as the plans started below, so it serves rankings,
    // searches and moves alike.
    sender_stop_btn_ = make_stop_button(host, 90, this, STOP_GROUP.toString());
    sender_stop_btn_->setObjectName(QStringLiteral("sender_stop_btn"));
    sender_stop_btn_->setAccessibleName(host._t(u"stop"));
    input_row->addWidget(sender_stop_btn_);
    column->addLayout(input_row);

    QPushButton* list_btn =
        theme::make_button(host._t(u"sender_list_btn"), QStringLiteral("sender_list_btn"), this);
    theme::set_button_width(list_btn, 240);
    connect(list_btn, &QPushButton::clicked, this, &SenderTab::_load_top_senders);
    auto* list_row = new QHBoxLayout;
    list_row->setSpacing(12);
    list_row->addWidget(list_btn);
    // The ranking by address, or by the domain of the address.
    sender_by_domain_ = new QCheckBox(theme::button_text(host._t(u"sender_by_domain")), this);
    sender_by_domain_->setObjectName(QStringLiteral("sender_by_domain"));
    list_row->addWidget(sender_by_domain_);
    list_row->addStretch(1);
    column->addLayout(list_row);

    // Column types are keyed by position from 0, so 1 is the count and 2 the size. Both row
    // builders in _load_top_senders must supply four cells in this order; the domain one leaves
    // the last cell empty.
    sender_tree_ = new ResultTable(
        QStringLiteral("sender_tree"),
        {host._t(u"sender_col"), host._t(u"sender_count_col"), host._t(u"sender_size_col"),
         host._t(u"sender_unsub_col")},
        {{1, result_table::ColumnType::WholeNumber}, {2, result_table::ColumnType::Megabytes}},
        this);
    sender_tree_->set_visible_rows(10);
    sender_tree_->set_alignment(1, Qt::AlignHCenter);
    sender_tree_->set_alignment(2, Qt::AlignHCenter);
    sender_tree_->view()->setAccessibleName(host._t(u"sender_list_btn"));
    connect(sender_tree_->view(), &QTreeView::doubleClicked, this,
            &SenderTab::_sender_double_click);
    column->addWidget(sender_tree_, 1);
    _add_unsubscribe_buttons(column);

    sender_status_ = theme::make_label(QString(), 11, false, this);
    sender_status_->setObjectName(QStringLiteral("sender_status"));
    theme::set_text_color(sender_status_, theme::GRAY60);
    column->addWidget(sender_status_);

    sender_progress_ = new QProgressBar(this);
    sender_progress_->setObjectName(QStringLiteral("sender_progress"));
    sender_progress_->setFixedWidth(460);
    sender_progress_->setTextVisible(false);
    sender_progress_->setAccessibleName(host._t(u"sender_title"));
    // 0 of 1 gives an empty bar; a QProgressBar whose minimum and maximum are both 0 shows a busy
    // animation instead.
    set_progress(sender_progress_, 0, 1);
    column->addWidget(sender_progress_, 0, Qt::AlignLeft);
}

OperationWidgets SenderTab::widgets(ScreenHost& host) {
    SenderTab* tab = tab_of(host);
    if (!tab) return {};
    return {tab->sender_status_, tab->sender_progress_};
}

void SenderTab::_clear_at_logout() {
    sender_status_->clear();
}

// The generation goes up before the table is emptied, so a run for the previous account is already
// unwanted and can't refill it. The offers go with the rows they were made from.
void SenderTab::_forget_account() {
    ++ranking_->generation;
    sender_tree_->clear();
    _keep_offers({});
    sender_status_->clear();
    set_progress(sender_progress_, 0, 1);
}

void SenderTab::_load_top_senders() {
    // Taking a new number retires earlier runs: if run 4 is still working, this start makes the
    // counter 5, and run 4's wanted test compares 5 with 4 and turns false.
    const std::uint64_t generation = ++ranking_->generation;
    sender_status_->setText(host_._t(u"sender_analyzing"));
    set_progress(sender_progress_, 0, 1);
    sender_tree_->clear();
    // Offers from the previous ranking must not outlast its rows. The address ranking fills them
    // again when it is shown; the domain ranking leaves them empty.
    _keep_offers({});
    OperationPlan plan = stoppable(&SenderTab::widgets, STOP_GROUP, {});
    // A later start has the table now: this run sends no more and shows nothing.
    plan.wanted = [ranking = ranking_, generation] { return ranking->generation == generation; };
    // The box is read once at the start, so ticking it during a run affects the next ranking.
    if (sender_by_domain_->isChecked()) {
        // A domain may hold many lists: its row offers no way to leave one.
        unsub_btn_->setEnabled(false);
        run_operation(host_, std::move(plan), [](Operation& operation) {
            const QList<imap_service::DomainCount> ranking = jobs::top_domains(
                operation.run(), {},
                scanning_progress(operation));
            if (said_stopped(operation)) return;
            // The list is captured by value because the worker function may have returned by the
            // time this runs; a QList copy shares its data, so this is cheap.
            operation.post([ranking](ScreenHost& a) {
                SenderTab* tab = tab_of(a);
                if (!tab) return;
                QList<ResultTable::Row> rows;
                for (const imap_service::DomainCount& domain : ranking) {
                    // "@domain" travels as the row's tag: what a double-click puts in the field.
                    const QString at = u'@' + domain.domain;
                    // For example.com with 3 addresses and 40 messages, the first cell reads
                    // "@example.com  (", the translated label, ": 3)", the second reads "40", and
                    // the tag is "@example.com". The leading @ later sends the entry down the
                    // domain path in _delete_by_sender.
                    rows.append(ResultTable::Row{
                        {at + QStringLiteral("  (") + a._t(u"sender_addresses_col") +
                             QStringLiteral(": ") + QString::number(domain.addresses) + u')',
                         QString::number(domain.count),
                         translations::megabytes_text(a.lang(), domain.bytes), QString()},
                        {at}});
                }
                tab->sender_tree_->add_rows(rows);
                tab->sender_status_->setText(a._t(u"sender_domain_hint"));
            });
        });
        return;
    }
    unsub_btn_->setEnabled(true);
    // The record file and the account are taken before the worker starts, so the marks belong to
    // the account that was current when the ranking was asked for.
    const UnsubscribeMarks marks_of{unsubscribe_record_file(host_), host_.account()};
    run_operation(host_, std::move(plan), [marks_of](Operation& operation) {
        const QList<imap_service::SenderCount> ranking = jobs::top_senders(
            operation.run(), {},
            scanning_progress(operation));
        if (said_stopped(operation)) return;
        // Marks are matched to senders by index, so the ranking must keep its order from here
        // until the rows are built.
        const UnsubscribeMarks::List marks = marks_of(ranking);
        operation.post([ranking, marks](ScreenHost& a) {
            SenderTab* tab = tab_of(a);
            if (!tab) return;
            tab->_keep_offers(ranking);
            // Written when shown: the decimal point is the language's of that moment.
            QList<ResultTable::Row> rows;
            for (qsizetype i = 0; i < ranking.size(); ++i) {
                const imap_service::SenderCount& pair = ranking[i];
                // The address travels as the row's tag; a row without one has none.
                QStringList tags;
                // For a sender without an address the tag list stays empty, and a double-click on
                // that row leaves the entry field as it was.
                if (!pair.address.isEmpty()) tags.append(pair.address);
                rows.append(
                    ResultTable::Row{{pair.sender, QString::number(pair.count),
                                      translations::megabytes_text(a.lang(), pair.sample_bytes),
                                      unsubscribe_cell(a, pair, marks.value(i))},
                                     tags});
            }
            tab->sender_tree_->add_rows(rows);
            tab->sender_status_->setText(a._t(u"sender_hint"));
        });
    });
}

// With several rows selected, the first one counts. Its id is turned into a current row position,
// and a negative position means the row is gone.
void SenderTab::_sender_double_click() {
    const std::vector<ResultTable::RowId> selected = sender_tree_->selected_rows();
    if (selected.empty()) return;
    const int row = sender_tree_->row_of(selected.front());
    if (row < 0) return;
    // Only an address read from the raw header fills the field, never the displayed text.
    const QString address = sender_tree_->tags(row).value(0);
    if (!address.isEmpty()) sender_entry_->setText(address);
}

void SenderTab::_delete_by_sender() {
    // Trimming comes first, so an entry of spaces counts as empty and " @example.com" is still
    // recognised as a domain.
    const QString sender = sender_entry_->text().trimmed();
    if (sender.isEmpty()) {
        host_.show_warning(host_._t(u"sender_warn"));
        return;
    }
    if (sender.startsWith(u'@')) {
        _delete_by_domain(sender);
        return;
    }
    // This question comes before the search, so it names the address but no count; a refusal
    // starts no operation.
    if (!host_.ask_question(host_._t(u"sender_confirm", {{u"s", sender}}))) return;
    run_operation(host_, stoppable(&SenderTab::widgets, STOP_GROUP), [sender](Operation& operation) {
        const jobs::Found found = jobs::find_sender(operation.run(), {sender});
        if (found.count() > 0) operation.found_callback()(found.count());
        // Zero matches from a stopped search don't prove that the sender has no mail, so "not
        // found" is kept for a search that ran to its end. A stopped one goes on to the report
        // below.
        if (found.count() == 0 && !operation.stop_requested()) {
            operation.show_status([](ScreenHost& a) { return a._t(u"sender_not_found"); });
            return;
        }
        const jobs::Outcome outcome =
            jobs::clean_found(operation.run(), found, operation.deleted_callback());
        operation.finish_change(outcome.report, outcome.change, outcome.bytes);
        operation.post([](ScreenHost& a) { a._refresh_stats(); });
        // An empty table means there is no ranking to renew. Otherwise the reload waits, because
        // _load_top_senders overwrites the status line at once and the outcome would vanish before
        // it could be read.
        operation.post([](ScreenHost& a) {
            SenderTab* tab = tab_of(a);
            if (!tab || tab->sender_tree_->row_count() == 0) return;
            // The tab is looked up again when the time is up: a language switch may have
            // replaced it meanwhile.
            QTimer::singleShot(RELOAD_DELAY_MS, a.host_object(), [&a] {
                // Qt drops this call if the context object is destroyed before the delay ends. The
                // reload follows the checkbox of the tab present then.
                if (SenderTab* later = tab_of(a)) later->_load_top_senders();
            });
        });
    });
}

// The find and the move are separate operations because the question between them needs the counts
// and has to be asked from a posted callback. The domain keeps its leading @ throughout.
void SenderTab::_delete_by_domain(const QString& domain) {
    run_operation(host_, stoppable(&SenderTab::widgets, STOP_GROUP), [domain](Operation& operation) {
        const jobs::Found found = jobs::find_domain(operation.run(), {domain});
        // Unlike the single-address path, a stop here ends everything, since the question would
        // otherwise name an incomplete count.
        if (said_stopped(operation)) return;
        if (found.count() == 0) {
            operation.show_status([](ScreenHost& a) { return a._t(u"sender_not_found"); });
            return;
        }
        operation.found_callback()(found.count());
        // The question names what the find found; the move changes exactly that, at the
        // UIDVALIDITY it was found under.
        operation.post([found, domain](ScreenHost& a) {
            if (!tab_of(a)) return;
            if (!a.ask_question(a._t(u"sender_domain_confirm", {{u"n", found.count()},
                                                                 {u"a", found.addresses},
                                                                 {u"s", domain}}))) {
                return;
            }
            // This lambda uses its own operation, change, and a copy of the found messages; the
            // operation that did the find may be over by the time the question is answered.
            run_operation(a, stoppable(&SenderTab::widgets, STOP_GROUP), [found](Operation& change) {
                const jobs::Outcome outcome =
                    jobs::clean_found(change.run(), found, change.deleted_callback());
                change.finish_change(outcome.report, outcome.change, outcome.bytes);
                // The statistics are refreshed, but unlike after a single address the ranking
                // isn't reloaded, so the table keeps its rows.
                change.post([](ScreenHost& host) { host._refresh_stats(); });
            });
        });
    });
}
