/*
 * Lists a page of the inbox and changes the messages selected in it. A press on fetch or next
 * raises the generation in the shared list state and arms a short timer; if the generation is
 * unchanged when it fires, the screen present at that moment fills a PageFetch and hands it to
 * start_page_fetch. Marking and deleting ask through confirm_selection first, then go through
 * start_rows_change with a job and a function that words the result. The list state is held by
 * shared pointer, so a pending fetch can outlast a rebuilt widget.
 */
#include "app/screens/unread_screen.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <iterator>

#include "app/operations/operation_registry.h"
#include "app/result_table.h"
#include "app/screen_host.h"
#include "app/screens/confirmed_selection.h"
#include "app/theme.h"

namespace {

// One choice of the filter row. criteria is never shown: it goes into the fetch as it stands, and
// marking later compares the criteria of the listed page with such a value.
struct ReadFilter {
    QStringView text_key;
    QStringView name;
    const char* criteria;
};

// The position here is also the radio's id in the button group, so _do_unread_fetch turns
// checkedId() straight into an entry. The first entry is the one checked at the start. UNSEEN is
// compared again in _unread_mark_selected_read, so the two spellings have to stay equal.
constexpr ReadFilter READ_FILTERS[] = {
    {u"filter_unread", u"unread_filter_unread", "UNSEEN"},
    {u"filter_read", u"unread_filter_read", "SEEN"},
    {u"filter_all", u"unread_filter_all", "ALL"},
};

const QString INBOX = QStringLiteral("INBOX");

// The three cells follow the order of the headers given to the table. The UID is no column; it
// travels beside the cells to identify the message. IMAP UIDs are plain digits, so Latin-1 loses
// nothing.
ResultTable::Row row_of(const imap_service::MessageSummary& m) {
    return {{cut(m.subject, 60), cut(m.from, 40), imap_service::date_text(m.moment, m.date)},
            {QString::fromLatin1(m.uid)}};
}

// Holds functions rather than widgets: the table and the status widgets are looked up for a given
// host at the time of use, so a result can reach a screen that was rebuilt after the work began.
constexpr ListRole ROLE{&UnreadScreen::widgets, &UnreadScreen::table, UnreadScreen::KEY};

}  // namespace

// Qt's default Tab order is the order in which widgets are created, so moving a block here changes
// keyboard navigation as well as the layout.
UnreadScreen::UnreadScreen(ScreenHost& host, QWidget* parent)
    : QWidget(parent),
      host_(host),
      list_(host.screen_states()->of<MessageListState>(QStringLiteral("unread_pages"))) {
    // A rebuilt screen starts empty; what a fetch still running delivers lands in it.
    list_->forget_rows();

    QVBoxLayout* column =
        theme::make_screen_column(this, host._t(u"unread_title"), QMargins(30, 25, 30, 10));

    auto* top = new QHBoxLayout;
    top->setContentsMargins(30, 6, 30, 6);
    top->setSpacing(10);
    QLabel* caption = theme::make_label(host._t(u"unread_filter_label"), 13, false, this);
    top->addWidget(caption);
    // The group is no widget: it only keeps the radios exclusive and gives them ids. Each radio is
    // therefore also parented to the screen and added to the row.
    unread_filter_var_ = new QButtonGroup(this);
    unread_filter_var_->setObjectName(QStringLiteral("unread_filter_var"));
    for (int i = 0; i < std::ssize(READ_FILTERS); ++i) {
        auto* radio = new QRadioButton(theme::button_text(host._t(READ_FILTERS[i].text_key)), this);
        radio->setObjectName(READ_FILTERS[i].name.toString());
        radio->setAccessibleName(host._t(READ_FILTERS[i].text_key));
        unread_filter_var_->addButton(radio, i);
        top->addWidget(radio);
    }
    // An exclusive group with one radio checked cannot be unchecked by the user, so checkedId()
    // does not return -1 when the fetch uses it as an index.
    unread_filter_var_->button(0)->setChecked(true);
    top->addStretch(1);
    column->addLayout(top);

    // The buttons have a row of their own under the filter: beside it they left the radios too
    // little room in the longer languages.
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(30, 0, 30, 6);
    actions->setSpacing(10);
    QPushButton* fetch_btn = theme::make_button(host._t(u"manuel_fetch_btn"),
                                                QStringLiteral("unread_fetch_btn"), this, 140);
    connect(fetch_btn, &QPushButton::clicked, this, &UnreadScreen::_unread_fetch);
    actions->addWidget(fetch_btn);
    QPushButton* next_btn = theme::make_button(host._t(u"manuel_next_btn"),
                                               QStringLiteral("unread_next_btn"), this, 130);
    connect(next_btn, &QPushButton::clicked, this, &UnreadScreen::_unread_fetch_next);
    actions->addWidget(next_btn);
    unread_stop_btn_ = make_stop_button(host, 100, this, KEY.toString());
    unread_stop_btn_->setObjectName(QStringLiteral("unread_stop_btn"));
    // The accessible name tells this Stop from the two beside the progress bar for a screen
    // reader.
    unread_stop_btn_->setAccessibleName(host._t(u"stop_loading"));
    actions->addWidget(unread_stop_btn_);
    actions->addStretch(1);
    column->addLayout(actions);

    // Column 2, counted from zero, is the date: the third header here and the third cell made by
    // row_of. All three places change together.
    unread_tree_ =
        new ResultTable(QStringLiteral("unread_tree"),
                        {host._t(u"large_subject"), host._t(u"large_from"), host._t(u"large_date")},
                        {{2, result_table::ColumnType::Date}}, this);
    unread_tree_->set_visible_rows(14);
    unread_tree_->view()->setAccessibleName(host._t(u"unread_title"));
    // The stretch of 1 gives the table the spare height; the rows added above and below it here
    // have none.
    column->addLayout(theme::padded(unread_tree_, QMargins(30, 6, 30, 6)), 1);

    QPushButton* mark_btn = theme::make_button(host._t(u"unread_mark_read"),
                                               QStringLiteral("unread_mark_btn"), this, 180);
    connect(mark_btn, &QPushButton::clicked, this, &UnreadScreen::_unread_mark_selected_read);
    const ResultButtons buttons =
        make_result_buttons(host, *unread_tree_, QStringLiteral("unread"), this, mark_btn);
    buttons.row->setSpacing(8);
    theme::set_button_width(buttons.select_all, 110);
    theme::set_button_width(buttons.deselect, 110);
    theme::set_button_width(buttons.delete_selected, 150);
    buttons.select_all->setAccessibleName(host._t(u"select_all"));
    buttons.deselect->setAccessibleName(host._t(u"deselect"));
    buttons.delete_selected->setAccessibleName(host._t(u"delete_selected"));
    connect(buttons.delete_selected, &QPushButton::clicked, this,
            &UnreadScreen::_unread_delete_selected);
    // The mark button was made before the row's other buttons; Tab follows the row as shown.
    setTabOrder(buttons.deselect, mark_btn);
    setTabOrder(mark_btn, buttons.delete_selected);
    // One stretch before the buttons and one after them centre the row; index 0 is needed because
    // the buttons are already in it.
    buttons.row->insertStretch(0, 1);
    buttons.row->addStretch(1);
    buttons.row->setContentsMargins(0, 6, 0, 6);
    column->addLayout(buttons.row);

    // Doubles as the status line: widgets() hands it out, so the fetching text and the reports of
    // running work appear in the same place.
    unread_page_label_ = theme::make_label(QString(), 11, false, this);
    unread_page_label_->setObjectName(QStringLiteral("unread_page_label"));
    theme::set_text_color(unread_page_label_, theme::GRAY60);
    column->addLayout(theme::padded(unread_page_label_, QMargins(0, 4, 0, 4), Qt::AlignHCenter));

    unread_progress_ = new QProgressBar(this);
    unread_progress_->setObjectName(QStringLiteral("unread_progress"));
    unread_progress_->setAccessibleName(host._t(u"unread_title"));
    unread_progress_->setFixedWidth(420);
    unread_progress_->setTextVisible(false);
    set_progress(unread_progress_, 0, 1);
    // Marking and deleting each have a Stop of their own beside the bar that shows their
    // progress, in the order of their buttons: no Stop ends another piece of work.
    auto* progress_row = new QHBoxLayout;
    progress_row->setContentsMargins(30, 4, 30, 12);
    progress_row->setSpacing(10);
    progress_row->addStretch(1);
    progress_row->addWidget(unread_progress_);
    unread_mark_stop_btn_ = make_stop_button(host, 80, this, MARK_GROUP.toString());
    unread_mark_stop_btn_->setObjectName(QStringLiteral("unread_mark_stop_btn"));
    unread_mark_stop_btn_->setAccessibleName(host._t(u"stop_marking"));
    progress_row->addWidget(unread_mark_stop_btn_);
    unread_delete_stop_btn_ = make_stop_button(host, 80, this, DELETE_GROUP.toString());
    unread_delete_stop_btn_->setObjectName(QStringLiteral("unread_delete_stop_btn"));
    unread_delete_stop_btn_->setAccessibleName(host._t(u"stop_deleting"));
    progress_row->addWidget(unread_delete_stop_btn_);
    progress_row->addStretch(1);
    column->addLayout(progress_row);
}

// Looks the screen up anew on each call. Without one both pointers are null, so a caller has to
// test them before writing.
OperationWidgets UnreadScreen::widgets(ScreenHost& host) {
    UnreadScreen* screen = screen_of<UnreadScreen>(host);
    if (!screen) return {};
    return {screen->unread_page_label_, screen->unread_progress_};
}

ResultTable* UnreadScreen::table(ScreenHost& host) {
    UnreadScreen* screen = screen_of<UnreadScreen>(host);
    return screen ? screen->unread_tree_ : nullptr;
}

// An account may change while the screen is hidden, so the check is made again each time it comes
// into view.
void UnreadScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _forget_account();
}

void UnreadScreen::_forget_account() {
    // UIDs name messages only in the account they were fetched from: rows of an account
    // signed out since leave the screen when another one has signed in.
    const PageOrigin shown = list_->origin();
    // Page 0 is treated as nothing listed, which leaves the label and the bar of an empty screen
    // as they are.
    if (shown.page != 0 && shown.account != host_.account()) {
        // The kept state goes together with the visible rows, because _unread_fetch_next takes its
        // starting point from list_ and not from the table.
        list_->forget_rows();
        unread_tree_->clear();
        unread_page_label_->clear();
        set_progress(unread_progress_, 0, 1);
    }
}

// The rows go at the press, not when the new page arrives. State and table are emptied as a pair,
// since confirm_selection gets the table and the origin kept in list_ together.
void UnreadScreen::_unread_fetch() {
    list_->forget_rows();
    unread_tree_->clear();
    set_progress(unread_progress_, 0, 1);
    unread_page_label_->clear();
    _schedule_fetch(std::nullopt);
}

void UnreadScreen::_unread_fetch_next() {
    // The starting point is read at the press and passed by value, so later changes to list_
    // during the delay do not move it.
    _schedule_fetch(list_->next_after());
}

void UnreadScreen::_schedule_fetch(std::optional<PageOrigin> after) {
    // Raised before the delay, so a timer still waiting from an earlier press already finds a
    // different number when it fires.
    const quint64 generation = ++list_->generation;
    // The fetch this press replaces no longer answers to the Stop button.
    host_.operations().show_buttons(KEY.toString());
    // The timer belongs to the window, so a language switch within the delay still starts the
    // fetch, on the rebuilt screen. Only the last of several quick presses starts one: the
    // earlier fetches would be superseded before their first chunk anyway.
    QTimer::singleShot(FETCH_DELAY_MS, host_.host_object(),
                       [&host = host_, list = list_, generation, after = std::move(after)] {
                           // With two quick presses raising the generation to 5 and then 6, the
                           // first timer holds 5, reads 6 and returns; the second finds its own 6
                           // and goes on.
                           if (list->generation.load() != generation) return;
                           // The screen is looked up now instead of captured, since a rebuild
                           // during the delay would leave this dangling. If there is no such
                           // screen, the press has no effect.
                           if (UnreadScreen* screen = screen_of<UnreadScreen>(host)) {
                               screen->_do_unread_fetch(after);
                           }
                       });
}

void UnreadScreen::_do_unread_fetch(std::optional<PageOrigin> after) {
    // What the fetch needs from the widgets and the host is copied into it here, before it is
    // started, so the filter counts as it stands at the end of the delay.
    PageFetch fetch;
    fetch.folder = [] { return INBOX; };
    fetch.after = std::move(after);
    fetch.criteria = READ_FILTERS[unread_filter_var_->checkedId()].criteria;
    fetch.generation = list_->generation.load();
    fetch.account = host_.account();
    set_progress(unread_progress_, 0, 1);
    // Written before the start, so it cannot overwrite anything that start_page_fetch puts in the
    // same label.
    unread_page_label_->setText(host_._t(u"fetching"));
    start_page_fetch(host_, ROLE, &row_of, list_, std::move(fetch));
}

void UnreadScreen::_unread_mark_selected_read() {
    // The last argument is a way to read the origin, not a copy of it, so it gives the page as it
    // is when called. An empty result means nothing was confirmed, and no work starts.
    std::optional<ConfirmedRows> confirmed =
        confirm_selection(host_, *unread_tree_, ResultTable::SelectedUse::MarkRead, ROLE.op,
                          [list = list_] { return list_origin(*list); });
    if (!confirmed) return;
    // A message marked read leaves only a list of unread ones.
    const bool rows_leave = list_->origin().criteria == "UNSEEN";
    // rows_leave comes from the criteria the listed page was fetched with, not from the radio,
    // which may have been switched since. Rows listed under UNSEEN leave once marked; under SEEN
    // or ALL they stay.
    start_rows_change(
        host_, ROLE, list_, std::move(*confirmed),
        [](Operation& operation, const ConfirmedRows& rows) {
            // The job captures nothing and works only on its arguments, so it holds no pointer to
            // a screen that may be rebuilt while it runs.
            return jobs::change_listed(operation.run(),
                                       listed_change(rows, imap_service::ChangeKind::MarkRead), {});
        },
        [](ScreenHost& a, const imap_service::ChangeReport& report, qsizetype, bool stopped,
           std::optional<qint64>) {
            // The number is taken from the report, not from the selection: with 3 entries in done
            // after a stop, the line says 3 and carries the stopped suffix.
            return change_line(
                a, Change::Marked, report,
                a._t(u"unread_marked", {{u"n", report.done.size()}}) + stopped_suffix(a, stopped));
        },
        {.stop_group = MARK_GROUP.toString(), .rows_leave = rows_leave, .refresh_stats = false});
}

void UnreadScreen::_unread_delete_selected() {
    std::optional<ConfirmedRows> confirmed =
        confirm_selection(host_, *unread_tree_, ResultTable::SelectedUse::Delete, ROLE.op,
                          [list = list_] { return list_origin(*list); });
    if (!confirmed) return;
    // Unlike marking, this takes rows out under each of the filters, because a message in the
    // trash is no longer in the inbox. It also asks for a statistics refresh.
    start_rows_change(
        host_, ROLE, list_, std::move(*confirmed),
        [](Operation& operation, const ConfirmedRows& rows) {
            // Deleting here is a move to the trash, not a permanent removal.
            return jobs::change_listed(
                operation.run(), listed_change(rows, imap_service::ChangeKind::MoveToTrash), {});
        },
        [](ScreenHost& a, const imap_service::ChangeReport& report, qsizetype, bool stopped,
           std::optional<qint64> bytes) {
            // bytes is optional and is passed on as it came, so the size need not be known for the
            // line to be made.
            return change_line(
                a, Change::Moved, report,
                a._t(u"finish_deleted", {{u"n", report.done.size()}}) + stopped_suffix(a, stopped),
                bytes);
        },
        {.stop_group = DELETE_GROUP.toString(),
         .rows_leave = true,
         .refresh_stats = true,
         .storage = Change::Moved});
}
