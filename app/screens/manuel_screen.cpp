/*
 * Lists a mail folder page by page and deletes the rows the user selects. Both fetch buttons and a
 * folder request from another screen end in _do_manuel_fetch, which hands a PageFetch to
 * start_page_fetch; the delete goes through confirm_selection to start_rows_change. That work
 * carries list_ and ROLE instead of the screen, so its results find whatever screen exists when
 * they are applied. The generation in list_ decides which fetch may still write, and the origin in
 * list_ tells which folder and account the rows belong to.
 */
#include "app/screens/manuel_screen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/result_table.h"
#include "app/screen_host.h"
#include "app/screens/confirmed_selection.h"
#include "app/screens/manuel_request.h"
#include "app/theme.h"

namespace {

// The menu's values, untranslated in every language, and the keys by which another screen
// asks for them.
struct FolderChoice {
    // Both the menu text and the word _get_folder_ref compares exactly. A value changed here but
    // not there would list INBOX.
    QStringView value;
    QStringView key;
};
// The order is the menu's. A combo box selects the first item it gets, so INBOX is the folder a
// new screen starts with.
constexpr FolderChoice FOLDER_CHOICES[] = {
    {u"INBOX", u"inbox"},
    {u"All Mail", u"all_mail"},
    {u"Spam", u"spam"},
    {u"Trash", u"trash"},
};

// The folder reference of a menu value, made when the fetch has the session: a reconnect that
// ran ahead of it may have found the roles anew.
QString _get_folder_ref(const QString& value) {
    if (value == u"All Mail") return imap_service::_ALL_MAIL.get();
    if (value == u"Spam") return imap_service::_SPAM.get();
    if (value == u"Trash") return imap_service::_TRASH.get();
    // INBOX is the one mailbox name IMAP itself fixes, so it needs no role lookup. A value that
    // matches none of the names above lands here too.
    return QStringLiteral("INBOX");
}

// The cells follow the order of the table's headings. The UID goes along as a tag and not as a
// cell, so a row can be traced back to its message without being read from the visible text.
ResultTable::Row row_of(const imap_service::MessageSummary& m) {
    // Whole kilobytes, rounded down: 52300 bytes give 51, and anything from 1 to 1023 bytes gives
    // 0. A size of 0 shows as a dash.
    const QString size = m.size == 0 ? QStringLiteral("-") : QString::number(m.size / 1024);
    return {{cut(m.subject, 60), cut(m.from, 40), imap_service::date_text(m.moment, m.date), size},
            {QString::fromLatin1(m.uid)}};
}

// Plain function pointers that look the screen up at each call, so a worker can keep a copy of
// ROLE while the screen is rebuilt. KEY as the stop group ties the page fetches to the Stop button
// made with KEY.
constexpr ListRole ROLE{&ManuelScreen::widgets, &ManuelScreen::table, ManuelScreen::KEY};

}  // namespace

// The list state sits under its own key, "manuel_pages", beside the ManuelRequest that the same
// store keeps under KEY.
ManuelScreen::ManuelScreen(ScreenHost& host, QWidget* parent)
    : QWidget(parent),
      host_(host),
      list_(host.screen_states()->of<MessageListState>(QStringLiteral("manuel_pages"))) {
    // A rebuilt screen starts empty; what a fetch still running delivers lands in it.
    list_->forget_rows();

    QVBoxLayout* column =
        theme::make_screen_column(this, host._t(u"manuel_title"), QMargins(30, 25, 30, 10));

    auto* top = new QHBoxLayout;
    top->setContentsMargins(30, 6, 30, 6);
    top->setSpacing(10);
    QLabel* caption = theme::make_label(host._t(u"date_folder"), 13, false, this);
    manuel_folder_var_ = new QComboBox(this);
    manuel_folder_var_->setObjectName(QStringLiteral("manuel_folder_var"));
    manuel_folder_var_->setAccessibleName(host._t(u"date_folder"));
    manuel_folder_var_->setFixedWidth(160);
    for (const FolderChoice& choice : FOLDER_CHOICES) {
        manuel_folder_var_->addItem(choice.value.toString());
    }
    caption->setBuddy(manuel_folder_var_);
    top->addWidget(caption);
    top->addWidget(manuel_folder_var_);
    // The filter's column takes the spare width; the buttons keep to the right.
    top->addStretch(1);
    QPushButton* fetch_btn = theme::make_button(host._t(u"manuel_fetch_btn"),
                                                QStringLiteral("manuel_fetch_btn"), this, 130);
    connect(fetch_btn, &QPushButton::clicked, this, &ManuelScreen::_manuel_fetch);
    top->addWidget(fetch_btn);
    QPushButton* next_btn = theme::make_button(host._t(u"manuel_next_btn"),
                                               QStringLiteral("manuel_next_btn"), this, 130);
    connect(next_btn, &QPushButton::clicked, this, &ManuelScreen::_manuel_fetch_next);
    top->addWidget(next_btn);
    // The group must equal the stop_group of ROLE, or the button would not answer for the page
    // fetches.
    manuel_stop_btn_ = make_stop_button(host, 80, this, KEY.toString());
    manuel_stop_btn_->setObjectName(QStringLiteral("manuel_stop_btn"));
    manuel_stop_btn_->setAccessibleName(host._t(u"stop_loading"));
    top->addWidget(manuel_stop_btn_);
    column->addLayout(top);

    // The column numbers count from 0 and follow row_of: 2 is the date, 3 the size.
    manuel_tree_ = new ResultTable(
        QStringLiteral("manuel_tree"),
        {host._t(u"large_subject"), host._t(u"large_from"), host._t(u"large_date"),
         host._t(u"large_size")},
        {{2, result_table::ColumnType::Date}, {3, result_table::ColumnType::WholeNumber}}, this);
    manuel_tree_->set_visible_rows(14);
    manuel_tree_->set_alignment(3, Qt::AlignCenter);
    manuel_tree_->view()->setAccessibleName(host._t(u"manuel_title"));
    column->addLayout(theme::padded(manuel_tree_, QMargins(30, 6, 30, 6)), 1);

    const ResultButtons buttons =
        make_result_buttons(host, *manuel_tree_, QStringLiteral("manuel"), this);
    buttons.row->setSpacing(10);
    theme::set_button_width(buttons.select_all, 120);
    theme::set_button_width(buttons.deselect, 120);
    theme::set_button_width(buttons.delete_selected, 160);
    buttons.select_all->setAccessibleName(host._t(u"select_all"));
    buttons.deselect->setAccessibleName(host._t(u"deselect"));
    buttons.delete_selected->setAccessibleName(host._t(u"delete_selected"));
    connect(buttons.delete_selected, &QPushButton::clicked, this,
            &ManuelScreen::_manuel_delete_selected);
    // A stretch before and after the three buttons keeps them centred.
    buttons.row->insertStretch(0, 1);
    buttons.row->addStretch(1);
    buttons.row->setContentsMargins(0, 6, 0, 6);
    column->addLayout(buttons.row);

    manuel_page_label_ = theme::make_label(QString(), 11, false, this);
    manuel_page_label_->setObjectName(QStringLiteral("manuel_page_label"));
    theme::set_text_color(manuel_page_label_, theme::GRAY60);
    column->addLayout(theme::padded(manuel_page_label_, QMargins(0, 4, 0, 4), Qt::AlignHCenter));

    manuel_progress_ = new QProgressBar(this);
    manuel_progress_->setObjectName(QStringLiteral("manuel_progress"));
    manuel_progress_->setAccessibleName(host._t(u"manuel_title"));
    manuel_progress_->setFixedWidth(500);
    manuel_progress_->setTextVisible(false);
    set_progress(manuel_progress_, 0, 1);
    // The delete has a Stop of its own, beside the bar that shows its progress: the page
    // fetch's Stop never ends a delete, nor this one a fetch.
    auto* progress_row = new QHBoxLayout;
    progress_row->setContentsMargins(30, 4, 30, 12);
    progress_row->setSpacing(10);
    progress_row->addStretch(1);
    progress_row->addWidget(manuel_progress_);
    // The same group is given as stop_group in _manuel_delete_selected; the two have to stay
    // equal.
    manuel_delete_stop_btn_ = make_stop_button(host, 80, this, DELETE_GROUP.toString());
    manuel_delete_stop_btn_->setObjectName(QStringLiteral("manuel_delete_stop_btn"));
    manuel_delete_stop_btn_->setAccessibleName(host._t(u"stop_deleting"));
    progress_row->addWidget(manuel_delete_stop_btn_);
    progress_row->addStretch(1);
    column->addLayout(progress_row);
}

// With no screen there, both pointers come back null, and whoever applies an update has to test
// them, as set_status in message_pages.cpp does.
OperationWidgets ManuelScreen::widgets(ScreenHost& host) {
    ManuelScreen* screen = screen_of<ManuelScreen>(host);
    if (!screen) return {};
    return {screen->manuel_page_label_, screen->manuel_progress_};
}

ResultTable* ManuelScreen::table(ScreenHost& host) {
    ManuelScreen* screen = screen_of<ManuelScreen>(host);
    return screen ? screen->manuel_tree_ : nullptr;
}

// Rows of the account still signed in stay as they were when no folder was asked for.
void ManuelScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _forget_account();
    take_request();
}

void ManuelScreen::_forget_account() {
    // UIDs name messages only in the account they were fetched from: rows of an account
    // signed out since leave the screen when another one has signed in.
    const PageOrigin shown = list_->origin();
    // Page 0 means that nothing was delivered yet. Its origin has an empty account, which would
    // differ from the one signed in, so without this test showing the screen again during a first
    // fetch would wipe its "fetching" text.
    if (shown.page != 0 && shown.account != host_.account()) {
        list_->forget_rows();
        manuel_tree_->clear();
        manuel_page_label_->clear();
        set_progress(manuel_progress_, 0, 1);
    }
}

void ManuelScreen::take_request() {
    const std::optional<QString> wanted =
        host_.screen_states()->of<ManuelRequest>(KEY.toString())->take();
    if (!wanted) return;
    for (const FolderChoice& choice : FOLDER_CHOICES) {
        if (choice.value == *wanted) {
            // The menu is set before the fetch because _do_manuel_fetch reads the folder from it.
            manuel_folder_var_->setCurrentText(choice.value.toString());
            _manuel_fetch();
            return;
        }
    }
}

// The kept list and the table are emptied together. Until the page arrives the origin is page 0,
// so a next-page press in that time asks for a first page too.
void ManuelScreen::_manuel_fetch() {
    list_->forget_rows();
    manuel_tree_->clear();
    _do_manuel_fetch(std::nullopt);
}

void ManuelScreen::_manuel_fetch_next() {
    _do_manuel_fetch(list_->next_after());
}

// Runs on the UI thread and copies what the worker will need: the menu value, the account and the
// new generation.
void ManuelScreen::_do_manuel_fetch(std::optional<PageOrigin> after) {
    PageFetch fetch;
    // The value is captured now, while the lookup waits for the worker. A menu changed after the
    // press does not change this fetch, and the worker touches no widget.
    fetch.folder = [value = manuel_folder_var_->currentText()] { return _get_folder_ref(value); };
    fetch.after = std::move(after);
    // Raising the count is what retires an earlier fetch: with 3 going to 4, the one that holds 3
    // is no longer wanted.
    fetch.generation = ++list_->generation;
    fetch.account = host_.account();
    set_progress(manuel_progress_, 0, 1);
    manuel_page_label_->setText(host_._t(u"fetching"));
    start_page_fetch(host_, ROLE, &row_of, list_, std::move(fetch));
}

void ManuelScreen::_manuel_delete_selected() {
    // Moving the trash's messages to the trash would copy them into itself: there the delete is
    // for good, and the question says so.
    const bool permanent = list_->origin().folder == imap_service::_TRASH.get();
    std::optional<ConfirmedRows> confirmed = confirm_selection(
        host_, *manuel_tree_,
        permanent ? ResultTable::SelectedUse::DeletePermanently : ResultTable::SelectedUse::Delete,
        ROLE.op, [list = list_] { return list_origin(*list); });
    if (!confirmed) return;
    // permanent is captured by each step, so the change, its status line and its storage figure
    // all follow the answer the user gave, even if the list shows another folder by then.
    start_rows_change(
        host_, ROLE, list_, std::move(*confirmed),
        [permanent](Operation& operation, const ConfirmedRows& rows) {
            const imap_service::ProgressCallback progress =
                operation.progress_callback([](ScreenHost& a, qsizetype done, qsizetype total) {
                    return a._t(u"manuel_deleting", {{u"done", done}, {u"total", total}});
                });
            return jobs::change_listed(operation.run(),
                                       listed_change(rows, permanent
                                                               ? imap_service::ChangeKind::Delete
                                                               : imap_service::ChangeKind::MoveToTrash),
                                       progress);
        },
        [permanent](ScreenHost& a, const imap_service::ChangeReport& report, qsizetype remaining,
                    bool stopped, std::optional<qint64> bytes) {
            // The count is of messages the server confirmed, which can be fewer than were
            // selected. With 10 confirmed and 1990 rows left, the line gives 10 first and 1990 in
            // the brackets.
            return change_line(a, permanent ? Change::Deleted : Change::Moved, report,
                               a._t(u"finish_deleted", {{u"n", report.done.size()}}) +
                                   QStringLiteral("  (") + QString::number(remaining) + u' ' +
                                   a._t(u"manuel_remaining") + u')' + stopped_suffix(a, stopped),
                               bytes);
        },
        {.stop_group = DELETE_GROUP.toString(),
         .rows_leave = true,
         .refresh_stats = true,
         .storage = permanent ? Change::Deleted : Change::Moved});
}
