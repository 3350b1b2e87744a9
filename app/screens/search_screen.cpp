/*
 * Searches the mail with a typed query, previews the newest matches and then trashes, archives,
 * labels or marks as read either all matches or the selected rows. _search_preview stores what it
 * found in the shared SearchState, and _search_act works from a copy of that, so a preview has to
 * come before an action. The state outlives the screen: a rebuilt screen shows its preview again,
 * and workers write to it under its mutex before they look for a screen. The generation decides
 * which preview may still deliver, and shown tells which one the table holds. The folder and label
 * menus are filled separately, by load_places, once for each account.
 */
#include "app/screens/search_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/operations/runner.h"
#include "app/result_table.h"
#include "app/screen_host.h"
#include "app/screens/confirmed_selection.h"
#include "app/theme.h"
#include "mail/message_date.h"
#include "text/translations.h"

namespace {

// The folder menu's fixed entries, shown as written in every language; the server's labels
// follow them with the data "label:" and their folder reference.
struct FolderChoice {
    QStringView text;
    // The item's data in the menu, which _search_preview turns into a place with place_named.
    QStringView place;
};
constexpr FolderChoice FIXED_FOLDERS[] = {
    {u"All Mail", u"all-mail"}, {u"INBOX", u"inbox"}, {u"Spam", u"spam"}, {u"Trash", u"trash"}};
// Marks the data of a label's entry. None of the fixed places begins with it, so one menu can hold
// both kinds.
constexpr QStringView LABEL_PREFIX = u"label:";

// The cells follow this table's headings, date first. The UID is the first tag, which is where
// _search_act looks for it when rows have to leave.
ResultTable::Row row_of(const imap_service::MessageSummary& m) {
    // Rounded down to whole kilobytes, so 2047 bytes show as 1; a size of 0 shows as a dash.
    const QString size = m.size == 0 ? QStringLiteral("-") : QString::number(m.size / 1024);
    return {{imap_service::date_text(m.moment, m.date), m.from.left(40), m.subject.left(60), size},
            {QString::fromLatin1(m.uid)}};
}

// Only the trash has two questions, since there the same button can mean a delete for good.
QStringView question_key(jobs::Action action, bool permanent) {
    switch (action) {
    case jobs::Action::Trash:
        return permanent ? u"search_confirm_delete" : u"search_confirm_trash";
    case jobs::Action::Archive:
        return u"search_confirm_archive";
    case jobs::Action::Label:
        return u"search_confirm_label";
    case jobs::Action::MarkRead:
        // MarkRead leaves the switch for the return below it. With no default case, a compiler
        // that warns about unhandled enumerators can point here when an action is added.
        break;
    }
    return u"search_confirm_read";
}

// Picks the kind of change that change_line reports. It must get the same permanent value as the
// question, so the result is described as what the user agreed to.
Change change_of(jobs::Action action, bool permanent) {
    switch (action) {
    case jobs::Action::Trash:
        return permanent ? Change::Deleted : Change::Moved;
    case jobs::Action::Archive:
        return Change::Archived;
    case jobs::Action::Label:
        return Change::Labelled;
    case jobs::Action::MarkRead:
        break;
    }
    return Change::Marked;
}

// n is the number of messages the server confirmed. The trash text takes the stopped flag itself;
// the others get it as a suffix.
QString finish_of(ScreenHost& a, jobs::Action action, qsizetype n, bool stopped) {
    switch (action) {
    case jobs::Action::Trash:
        return completion_line(a, stopped, n);
    case jobs::Action::Archive:
        return a._t(u"search_done_archived", {{u"n", n}}) + stopped_suffix(a, stopped);
    case jobs::Action::Label:
        return a._t(u"search_done_labelled", {{u"n", n}}) + stopped_suffix(a, stopped);
    case jobs::Action::MarkRead:
        break;
    }
    return a._t(u"search_done_read", {{u"n", n}}) + stopped_suffix(a, stopped);
}

QString summary_of(ScreenHost& a, const jobs::Found& found) {
    if (found.count() == 0) return a._t(u"search_none");
    // The total size is optional. Without it the text gives the count alone instead of a size that
    // is not known.
    const std::optional<qint64> bytes = found.bytes();
    QString text = bytes ? a._t(u"search_found", {{u"n", found.count()},
                                                  {u"size", translations::size_text(a.lang(), *bytes)}})
                         : a._t(u"search_found_count", {{u"n", found.count()}});
    // The table holds only the newest matches. With 5000 found and 300 of them listed, the text
    // adds the 300, so nobody takes the rows for the whole result.
    if (found.newest.size() < found.count()) {
        text += u' ' + a._t(u"search_found_rows", {{u"r", found.newest.size()}});
    }
    return text;
}

}  // namespace

// Builds the widgets from top to bottom, then fills them from the state. Nothing is fetched here;
// that waits until the screen is shown.
SearchScreen::SearchScreen(ScreenHost& host, QWidget* parent)
    : QWidget(parent),
      host_(host),
      state_(host.screen_states()->of<SearchState>(KEY.toString())) {
    QVBoxLayout* column =
        theme::make_screen_column(this, host._t(u"search_title"), QMargins(30, 25, 30, 10));

    auto* top = new QHBoxLayout;
    top->setContentsMargins(30, 6, 30, 2);
    top->setSpacing(8);
    search_query_ = new QLineEdit(this);
    search_query_->setObjectName(QStringLiteral("search_query"));
    search_query_->setPlaceholderText(host._t(u"search_query_ph"));
    search_query_->setFixedHeight(36);
    connect(search_query_, &QLineEdit::returnPressed, this, &SearchScreen::_search_preview);
    top->addWidget(
        theme::caption_for(theme::make_label(host._t(u"search_query"), 13, false, this), search_query_));
    top->addWidget(search_query_, 1);
    search_folder_var_ = new QComboBox(this);
    search_folder_var_->setObjectName(QStringLiteral("search_folder_var"));
    search_folder_var_->setMinimumWidth(150);
    top->addWidget(theme::caption_for(theme::make_label(host._t(u"search_folder"), 13, false, this),
                                      search_folder_var_));
    top->addWidget(search_folder_var_);
    QPushButton* preview_btn = theme::make_button(host._t(u"search_preview_btn"),
                                                  QStringLiteral("search_preview_btn"), this, 110);
    connect(preview_btn, &QPushButton::clicked, this, &SearchScreen::_search_preview);
    top->addWidget(preview_btn);
    // The group is KEY, which the preview, the actions and load_places all use, so this one button
    // answers for the three of them.
    QPushButton* stop_btn = make_stop_button(host, 80, this, KEY.toString());
    stop_btn->setObjectName(QStringLiteral("search_stop_btn"));
    stop_btn->setAccessibleName(host._t(u"stop"));
    top->addWidget(stop_btn);
    column->addLayout(top);

    QLabel* hint = theme::make_label(host._t(u"search_hint"), 11, false, this);
    hint->setWordWrap(true);
    theme::set_text_color(hint, theme::GRAY60);
    column->addLayout(theme::padded(hint, QMargins(30, 0, 30, 4), Qt::AlignLeft));

    search_summary_ = theme::make_label(QString(), 12, false, this);
    search_summary_->setObjectName(QStringLiteral("search_summary"));
    column->addLayout(theme::padded(search_summary_, QMargins(30, 0, 30, 4), Qt::AlignLeft));

    // Column numbers count from 0 and follow row_of: 0 is the date, 3 the size.
    search_tree_ = new ResultTable(
        QStringLiteral("search_tree"),
        {host._t(u"large_date"), host._t(u"large_from"), host._t(u"large_subject"),
         host._t(u"large_size")},
        {{0, result_table::ColumnType::Date}, {3, result_table::ColumnType::WholeNumber}}, this);
    search_tree_->set_visible_rows(12);
    search_tree_->set_alignment(3, Qt::AlignCenter);
    search_tree_->view()->setAccessibleName(host._t(u"search_title"));
    column->addLayout(theme::padded(search_tree_, QMargins(30, 4, 30, 4)), 1);

    search_selected_only_ = new QCheckBox(theme::button_text(host._t(u"search_selected_only")), this);
    search_selected_only_->setObjectName(QStringLiteral("search_selected_only"));
    column->addLayout(theme::padded(search_selected_only_, QMargins(30, 2, 30, 2), Qt::AlignLeft));
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(30, 2, 30, 4);
    actions->setSpacing(8);
    actions->addStretch(1);
    QPushButton* trash_btn = theme::make_button(host._t(u"search_trash_btn"),
                                                QStringLiteral("search_trash_btn"), this);
    theme::set_role(trash_btn, "danger");
    connect(trash_btn, &QPushButton::clicked, this, [this] { _search_act(jobs::Action::Trash); });
    actions->addWidget(trash_btn);
    search_archive_btn_ = theme::make_button(host._t(u"search_archive_btn"),
                                             QStringLiteral("search_archive_btn"), this);
    // Stays disabled until show_places learns that the account has a place to archive to.
    search_archive_btn_->setEnabled(false);
    connect(search_archive_btn_, &QPushButton::clicked, this,
            [this] { _search_act(jobs::Action::Archive); });
    actions->addWidget(search_archive_btn_);
    search_label_var_ = new QComboBox(this);
    search_label_var_->setObjectName(QStringLiteral("search_label_var"));
    search_label_var_->setMinimumWidth(120);
    search_label_var_->setAccessibleName(host._t(u"search_label_var"));
    actions->addWidget(search_label_var_);
    search_label_btn_ = theme::make_button(host._t(u"search_label_btn"),
                                           QStringLiteral("search_label_btn"), this);
    // Stays disabled until show_places has at least one label to offer.
    search_label_btn_->setEnabled(false);
    connect(search_label_btn_, &QPushButton::clicked, this,
            [this] { _search_act(jobs::Action::Label); });
    actions->addWidget(search_label_btn_);
    QPushButton* read_btn = theme::make_button(host._t(u"search_read_btn"),
                                               QStringLiteral("search_read_btn"), this);
    connect(read_btn, &QPushButton::clicked, this, [this] { _search_act(jobs::Action::MarkRead); });
    actions->addWidget(read_btn);
    actions->addStretch(1);
    column->addLayout(actions);

    search_status_ = theme::make_label(QString(), 12, false, this);
    search_status_->setObjectName(QStringLiteral("search_status"));
    search_status_->setWordWrap(true);
    theme::set_text_color(search_status_, theme::GRAY60);
    column->addLayout(theme::padded(search_status_, QMargins(30, 4, 30, 4), Qt::AlignHCenter));

    search_progress_ = new QProgressBar(this);
    search_progress_->setObjectName(QStringLiteral("search_progress"));
    search_progress_->setFixedWidth(500);
    search_progress_->setTextVisible(false);
    search_progress_->setAccessibleName(host._t(u"search_title"));
    set_progress(search_progress_, 0, 1);
    column->addLayout(theme::padded(search_progress_, QMargins(30, 4, 30, 12), Qt::AlignHCenter));

    // Called before the lock below, because it takes the same mutex itself.
    show_places();
    // A rebuilt screen (a language switch) shows the preview it had.
    std::lock_guard lock(state_->mutex);
    // A preview of another account is not brought back: its UIDs mean nothing in the one signed in
    // now.
    if (state_->found && state_->account == host.account()) {
        QList<ResultTable::Row> rows;
        for (const imap_service::MessageSummary& m : state_->found->newest) rows.append(row_of(m));
        search_tree_->add_rows(rows);
        search_query_->setText(state_->query);
        search_summary_->setText(summary_of(host, *state_->found));
    }
}

// Looks the screen up at each call, so an operation can report to a screen built after it started.
// Without one the pointers are null.
OperationWidgets SearchScreen::widgets(ScreenHost& host) {
    SearchScreen* screen = screen_of<SearchScreen>(host);
    if (!screen) return {};
    return {screen->search_status_, screen->search_progress_};
}

// _forget_account runs first and drops the places of another account, so the test after it sees
// only places that still count.
void SearchScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _forget_account();
    // The result is carried out of the block so that the lock is released before load_places
    // starts an operation.
    bool known = false;
    {
        std::lock_guard lock(state_->mutex);
        known = state_->places_account == host_.account();
    }
    // places_account is set only when an answer arrives, so a load that failed is tried again the
    // next time the screen is shown.
    if (!known && host_.logged_in()) load_places();
}

// Only the status line goes at once. The preview is left to _forget_account, which compares
// accounts and so keeps it when the same one signs in again.
void SearchScreen::_clear_at_logout() {
    search_status_->clear();
}

// The preview and the places each carry their own account, because they arrive from separate
// operations. One can be out of date while the other is not, so each is tested and dropped by
// itself.
void SearchScreen::_forget_account() {
    std::lock_guard lock(state_->mutex);
    if (state_->account == host_.account() && state_->places_account == host_.account()) return;
    if (state_->account != host_.account()) {
        state_->found.reset();
        state_->shown = 0;
        search_tree_->clear();
        search_summary_->clear();
        search_status_->clear();
        set_progress(search_progress_, 0, 1);
    }
    if (state_->places_account != host_.account()) {
        state_->places_account.clear();
        state_->places = {};
    }
}

// Rebuilds both menus from the places in the state and sets which buttons can be used. The state
// is copied under the lock and the widgets are filled after it.
void SearchScreen::show_places() {
    jobs::SearchPlaces places;
    {
        std::lock_guard lock(state_->mutex);
        places = state_->places;
    }
    // Read before the menu is cleared, since clearing loses the selection.
    const QString chosen = search_folder_var_->currentData().toString();
    search_folder_var_->clear();
    for (const FolderChoice& choice : FIXED_FOLDERS) {
        search_folder_var_->addItem(choice.text.toString(), choice.place.toString());
    }
    search_label_var_->clear();
    for (const imap_service::Label& label : places.labels) {
        // The same label goes into both menus with different data: the prefixed form here, the
        // bare folder reference in the label menu, where every entry is a label.
        search_folder_var_->addItem(label.name, LABEL_PREFIX.toString() + label.folder_ref);
        search_label_var_->addItem(label.name, label.folder_ref);
    }
    // findData gives -1 when the chosen entry no longer exists or nothing was chosen. The max
    // turns that into 0, the All Mail entry.
    search_folder_var_->setCurrentIndex(std::max(0, search_folder_var_->findData(chosen)));
    search_archive_btn_->setEnabled(places.archive);
    search_label_btn_->setEnabled(!places.labels.isEmpty());
}

// Asks the server for the labels and the archive place. The places go into the state first and
// into the menus only if a screen exists, so an answer that finds no screen is still used by the
// next one.
void SearchScreen::load_places() {
    OperationPlan plan;
    plan.role = &SearchScreen::widgets;
    plan.stop_group = KEY.toString();
    run_operation(host_, std::move(plan), [state = state_, account = host_.account()](Operation& operation) {
        const jobs::SearchPlaces places = jobs::search_places(operation.run());
        operation.post([state, account, places](ScreenHost& a) {
            // The answer belongs to the account that was signed in at the start. After a switch it
            // is dropped, or the menus would offer the labels of somebody else's mailbox.
            if (a.account() != account) return;
            {
                std::lock_guard lock(state->mutex);
                state->places = places;
                state->places_account = account;
            }
            if (SearchScreen* screen = screen_of<SearchScreen>(a)) screen->show_places();
        });
    });
}

// Empties the state and the table together. With shown at 0, an action whose question is still
// open finds that its preview is gone.
void SearchScreen::forget_preview() {
    std::lock_guard lock(state_->mutex);
    state_->found.reset();
    state_->shown = 0;
    search_tree_->clear();
    search_summary_->clear();
}

// Reads the query and the folder from the widgets, clears the old preview and starts the search.
// The worker gets copies, so typing on while it runs changes nothing in it.
void SearchScreen::_search_preview() {
    const QString query = search_query_->text().trimmed();
    // Blanks alone count as empty after the trim. The test comes before forget_preview, so such a
    // press leaves the last result on screen.
    if (query.isEmpty()) {
        host_.show_warning(host_._t(u"query_empty"));
        return;
    }
    jobs::SearchCleaning what;
    what.query = query;
    what.rows = PREVIEW_ROWS;
    const QString choice = search_folder_var_->currentData().toString();
    // What follows the prefix is the folder reference: "label:Work" gives "Work".
    if (choice.startsWith(LABEL_PREFIX)) {
        what.label = choice.mid(LABEL_PREFIX.size());
    } else {
        // Text that names no place falls back to All Mail.
        what.place = jobs::place_named(choice).value_or(jobs::Place::AllMail);
    }
    // Kept as the menu showed it, because the later confirmation question names the folder in
    // these words.
    const QString folder_name = search_folder_var_->currentText();
    forget_preview();
    // Raised on every accepted press. It decides whether this search may still deliver and, once
    // it has, is the number by which the shown preview is known.
    const quint64 generation = ++state_->generation;
    OperationPlan plan = stoppable(&SearchScreen::widgets, KEY);
    // A later preview has the table now: this one sends no more and shows nothing.
    plan.wanted = [state = state_, generation] { return state->generation == generation; };
    run_operation(host_, std::move(plan), [state = state_, what, folder_name, generation,
                                           account = host_.account()](Operation& operation) {
        // what.rows limits the summaries kept for the table and not the matches counted, which is
        // why an action can cover more messages than there are rows.
        jobs::Found found = jobs::find_search(
            operation.run(), what,
            operation.progress_callback([](ScreenHost& a, qsizetype done, qsizetype total) {
                return a._t(u"search_reading", {{u"done", done}, {u"total", total}});
            }));
        const bool stopped = operation.stop_requested();
        operation.post([state, found = std::move(found), what, folder_name, generation, account,
                        stopped](ScreenHost& a) {
            {
                // The state is written even when no screen is there, so the next one can show this
                // preview. All fields change under one lock, so an action never pairs this result
                // with another query or account.
                std::lock_guard lock(state->mutex);
                state->found = found;
                state->query = what.query;
                state->folder_name = folder_name;
                state->account = account;
                // Links the rows on screen to this search; _search_act compares it before and
                // after its question.
                state->shown = generation;
            }
            SearchScreen* screen = screen_of<SearchScreen>(a);
            if (!screen) return;
            QList<ResultTable::Row> rows;
            for (const imap_service::MessageSummary& m : found.newest) rows.append(row_of(m));
            // The old rows go before the new ones are added, so the table holds the rows of one
            // search only.
            screen->search_tree_->clear();
            screen->search_tree_->add_rows(rows);
            const QString summary = summary_of(a, found);
            screen->search_summary_->setText(summary);
            screen->search_status_->setText(summary + stopped_suffix(a, stopped));
            set_progress(screen->search_progress_, 1, 1);
        });
    });
}

// Carries out one of the four actions on the preview. It copies the result, asks the user, and
// starts a worker either for the confirmed rows or for everything found. The worker then posts a
// closure that removes the messages that left and writes the result line.
void SearchScreen::_search_act(jobs::Action action) {
    std::optional<jobs::Found> found;
    QString query;
    QString folder_name;
    quint64 shown = 0;
    {
        // The lock covers only the copying. A preview can arrive while a question is open, and its
        // delivery takes this mutex on the same thread, so asking with the lock held would block
        // it.
        std::lock_guard lock(state_->mutex);
        if (state_->found && state_->account == host_.account()) {
            found = state_->found;
            query = state_->query;
            folder_name = state_->folder_name;
            shown = state_->shown;
        }
    }
    if (!found) {
        host_.show_warning(host_._t(u"search_preview_first"));
        return;
    }
    jobs::ActionOn on{action, {}};
    QString label_name;
    if (action == jobs::Action::Label) {
        on.label = search_label_var_->currentData().toString();
        label_name = search_label_var_->currentText();
        // The label menu is empty until the places are known, and its data is then an empty
        // string. The check stops a label action that would have no target.
        if (on.label.isEmpty()) {
            host_.show_warning(host_._t(u"search_no_label"));
            return;
        }
    }
    // Found results that can only be deleted for good matter to the trash action alone; archiving,
    // labelling and marking them stay what they are.
    const bool permanent = found->permanent && action == jobs::Action::Trash;
    // Both ways of choosing messages ask through this, with their own count. It captures locals by
    // reference, so it must not outlive this call; the worker does not get it.
    const auto ask = [&](qsizetype n) {
        return host_.ask_question(host_._t(question_key(action, permanent),
                                           {{u"n", n}, {u"q", query}, {u"f", folder_name},
                                            {u"l", label_name}}));
    };
    OperationPlan plan = stoppable(&SearchScreen::widgets, KEY);
    if (search_selected_only_->isChecked()) {
        // Captures the state and not the screen. If the preview was dropped, the folder stays
        // empty and the page is 0, which no longer matches the rows the user chose from.
        const ListOrigin origin = [state = state_] {
            std::lock_guard lock(state->mutex);
            ConfirmedRows rows;
            if (state->found) {
                rows.folder = state->found->folder;
                rows.uidvalidity = state->found->search.uidvalidity;
            }
            rows.account = state->account;
            rows.page = state->shown;
            return rows;
        };
        std::optional<ConfirmedRows> confirmed =
            confirm_selection(host_, *search_tree_, ResultTable::SelectedUse::MarkRead,
                              &SearchScreen::widgets, origin, ask);
        // No value means that there is nothing confirmed to act on, so nothing starts.
        if (!confirmed) return;
        plan.confirmed = std::move(*confirmed);
    } else {
        // Here the count is that of the whole result, including matches that have no row in the
        // table.
        if (!ask(found->count())) return;
        std::lock_guard lock(state_->mutex);
        // The question let a newer preview arrive: what was asked about is no longer shown.
        if (state_->shown != shown) {
            search_status_->setText(host_._t(u"op_select_again"));
            return;
        }
    }
    // Messages that left the folder leave the list; an archive of All Mail stays in it.
    const bool rows_leave = action == jobs::Action::Trash ||
                            (action == jobs::Action::Archive &&
                             found->folder != imap_service::_ALL_MAIL.get());
    // The worker gets its own copy of the result, so a new preview can replace the one in the
    // state without changing what this action works on.
    run_operation(host_, std::move(plan), [state = state_, found = *found, on, permanent,
                                           rows_leave, shown](Operation& operation) {
        // The trash reports with the deletion text; the other actions show bare numbers, such as
        // 40/120.
        const imap_service::ProgressCallback progress =
            on.action == jobs::Action::Trash
                ? operation.deleted_callback()
                : operation.progress_callback([](ScreenHost&, qsizetype done, qsizetype total) {
                      return QString::number(done) + u'/' + QString::number(total);
                  });
        jobs::Outcome outcome;
        // The presence of confirmed rows is what tells the two ways apart: set for a selection,
        // empty for the whole result.
        if (const std::optional<ConfirmedRows>& rows = operation.ticket().confirmed) {
            jobs::ListedChange listed;
            listed.folder = rows->folder;
            listed.uids = rows->uids;
            // 0 stands for a UIDVALIDITY that is not known, so the field is left unset instead of
            // being given as a real value.
            if (rows->uidvalidity != 0) listed.listed = rows->uidvalidity;
            // The rows carry only UIDs, so the sizes come from the result they were listed in.
            listed.sizes = found.sizes;
            outcome = jobs::act_on_listed(operation.run(), listed, on, progress);
        } else {
            outcome = jobs::act_on_found(operation.run(), found, on, progress);
        }
        const bool stopped = operation.ended_early();
        operation.post([state, outcome, on, permanent, rows_leave, shown, stopped,
                        cut = operation.cut_short()](ScreenHost& a) {
            const imap_service::ChangeReport& report = outcome.report;
            if (rows_leave) {
                // Only messages the server confirmed leave, so those it refused, or that a stop
                // left undone, can be acted on again.
                const QSet<QByteArray> gone(report.done.begin(), report.done.end());
                std::lock_guard lock(state->mutex);
                // The kept result is edited only while it is the one this action was started on.
                if (state->found && state->shown == shown) {
                    // The UIDs and the summaries shrink together: a later action on the whole
                    // result no longer names these messages, and a rebuilt screen does not list
                    // them.
                    state->found->search.uids.removeIf(
                        [&gone](const QByteArray& uid) { return gone.contains(uid); });
                    state->found->newest.removeIf([&gone](const imap_service::MessageSummary& m) {
                        return gone.contains(m.uid);
                    });
                }
            }
            SearchScreen* screen = screen_of<SearchScreen>(a);
            if (!screen) return;
            if (rows_leave) {
                // The table keeps UIDs as text and the report as bytes, so they are converted once
                // here, the same way row_of did it.
                const QSet<QString> gone_text = [&] {
                    QSet<QString> uids;
                    for (const QByteArray& uid : report.done) uids.insert(QString::fromLatin1(uid));
                    return uids;
                }();
                // The ids are gathered first and removed in one go after the loop. Removing inside
                // it would shift the rows below and make the loop pass over some.
                std::vector<ResultTable::RowId> rows;
                ResultTable* table = screen->search_tree_;
                for (int row = 0; row < table->row_count(); ++row) {
                    // value(0) gives an empty string for a row without tags, where plain indexing
                    // would be out of range.
                    if (gone_text.contains(table->tags(row).value(0))) rows.push_back(table->row_id(row));
                }
                table->remove_rows(rows);
            }
            const QString line =
                change_line(a, change_of(on.action, permanent), report,
                            finish_of(a, on.action, report.done.size(), stopped), outcome.bytes);
            // When the operation was cut short, the reason stands before the line that tells what
            // had been done by then.
            screen->search_status_->setText(cut ? cut(a) + QStringLiteral("  ") + line : line);
            // The stat cards are counted again for the trash action alone.
            if (on.action == jobs::Action::Trash) a._refresh_stats();
        });
    });
}
