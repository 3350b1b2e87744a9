/*
 * Builds the home frame and keeps its figures current. The constructor lays out the stat cards and
 * the folder table with placeholder content; a refresh then reads the account on a worker and
 * posts each result to the UI thread, where the update methods write it into the widgets. Posted
 * updates find the screen through the host they are handed instead of capturing it. A generation
 * counter in the host's screen states makes an older refresh give way to a newer press. The table
 * and folders_ are always replaced together, because the details box finds a folder by the row
 * that was double-clicked.
 */
#include "app/screens/home_screen.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <atomic>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>

#include "app/operations/runner.h"
#include "jobs/listings.h"
#include "app/screen_host.h"
#include "app/screens/manuel_request.h"
#include "app/theme.h"
#include "app/wrap_label.h"

namespace {

using imap_service::AccountStats;
using imap_service::FolderCount;

// The role names a card in code: it is the key in stat_cards_, the end of the value label's object
// name, and what picks the font size and the storage bar. The caption key is only looked up for
// display.
struct StatCard {
    const char16_t* role;
    const char16_t* caption_key;
};

// Array order is column order, left to right. The update methods look labels up by these exact
// role strings, and QMap::value gives a null pointer for a key it lacks, so a role renamed here
// must be renamed there too.
constexpr StatCard STAT_CARDS[] = {
    {u"total", u"stat_total"},
    {u"unread", u"stat_unread"},
    {u"email", u"stat_account"},
    {u"storage", u"stat_storage"},
};
// Four entries make four columns. The title and the folder panel span this number, so they follow
// when a card is added.
constexpr int CARD_COLUMNS = static_cast<int>(std::size(STAT_CARDS));

// A heading's translation key and the column's starting width in pixels.
struct FolderColumn {
    const char16_t* heading_key;
    int width;
};

constexpr FolderColumn FOLDER_COLUMNS[] = {
    {u"folder_col", 340},
    {u"total_col", 130},
    {u"unread_col", 130},
};

constexpr int ROW_HEIGHT = 26;  // the table style's item height
constexpr int MIN_ROWS = 8;

// Zero becomes a dash in the table. The details box does not go through here, so there a zero is
// formatted like other counts.
QString unread_text(qint64 unread) {
    return unread == 0 ? QStringLiteral("-") : translations::count_text(unread);
}

// Builds the empty table; the rows come later from _update_home_folder_tree. Both scroll bars are
// hidden, but the wheel and the keys still scroll a list longer than the view.
QTreeWidget* make_folder_tree(ScreenHost& host, QWidget* parent) {
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(QStringLiteral("home_folder_tree"));
    tree->setAccessibleName(host._t(u"folder_status_bar"));
    tree->setColumnCount(static_cast<int>(std::size(FOLDER_COLUMNS)));
    QStringList headings;
    for (const FolderColumn& column : FOLDER_COLUMNS) headings.append(host._t(column.heading_key));
    tree->setHeaderLabels(headings);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows keep the server's largest-first order: headings sort nothing. The counts keep
    // their widths; the folder column takes the rest, so the heading row spans the table.
    tree->setSortingEnabled(false);
    QHeaderView* header = tree->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    // A tree's header stretches its last section by default, which would hand the spare width to
    // the unread column.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    for (int i = 0; i < tree->columnCount(); ++i) {
        header->resizeSection(i, FOLDER_COLUMNS[i].width);
        if (i > 0) tree->headerItem()->setTextAlignment(i, Qt::AlignCenter);
    }
    // Has to follow the call that fixes all sections, since that one would overwrite it. From here
    // on the folder column's width of 340 gives way to whatever the two count columns, 130 each,
    // leave over.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Eight rows and the heading row at 26 pixels each: 9 * 26 = 234 pixels at least.
    tree->setMinimumHeight((MIN_ROWS + 1) * ROW_HEIGHT);
    return tree;
}

// All eight values go into one arg() call, which fills the places in a single pass. With chained
// calls, a folder whose name contains "%3" would have that part replaced by a later value.
QString details_text(ScreenHost& host, const FolderCount& folder) {
    return QStringLiteral("%1: %2\n%3: %4\n%5: %6\n%7: %8")
        .arg(host._t(u"folder_col"), folder.name, host._t(u"home_details_ref"), folder.folder_ref,
             host._t(u"total_col"), translations::count_text(folder.total), host._t(u"unread_col"),
             translations::count_text(folder.unread));
}

}  // namespace

// Lays out three grid rows: the title, the cards and the folder panel. Every label and bar that
// the update methods use without a null check is created here.
HomeScreen::HomeScreen(ScreenHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(0);

    auto* title_row = new QVBoxLayout;
    title_row->setContentsMargins(30, 30, 30, 20);
    title_row->addWidget(theme::make_label(host._t(u"home_title"), 22, true, this));
    grid_->addLayout(title_row, 0, 0, 1, CARD_COLUMNS);

    int column = 0;
    for (const StatCard& card_kind : STAT_CARDS) {
        auto* card = new QFrame(this);
        theme::set_role(card, "stat_card");
        auto* content = new QVBoxLayout(card);
        content->setContentsMargins(15, 20 + 15, 15, 20 + 15);
        content->setSpacing(0);
        QLabel* caption = theme::make_label(host._t(card_kind.caption_key), 12, false, card);
        theme::set_text_color(caption, theme::GRAY60);
        caption->setAlignment(Qt::AlignHCenter);
        // With the Ignored policy the text's own width does not count, so a long caption cannot
        // push its column wider than the others. The value label below gets the same policy for
        // the same reason.
        caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        content->addWidget(caption);
        content->addSpacing(5);
        // An address longer than the card wraps rather than widening its column.
        auto* value = new WrapAnywhereLabel(QStringLiteral("-"), card);
        const QString role = QString::fromUtf16(card_kind.role);
        // Addresses and storage figures are long: a smaller face keeps most on one line.
        value->setFont(theme::pixel_font(role == u"email"     ? 15
                                         : role == u"storage" ? 13
                                                              : 20,
                                         true));
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        value->setObjectName(QStringLiteral("stat_card_") + role);
        value->setAlignment(Qt::AlignHCenter);
        content->addWidget(value);
        if (role == u"storage") {
            content->addSpacing(8);
            storage_bar_ = new QProgressBar(card);
            storage_bar_->setObjectName(QStringLiteral("stat_storage_bar"));
            storage_bar_->setAccessibleName(host._t(u"stat_storage"));
            storage_bar_->setTextVisible(false);
            storage_bar_->setRange(0, PROGRESS_SCALE);
            storage_bar_->setValue(0);
            // Hidden until a quota is known; _update_storage_card shows the bar, and hides it
            // again when no quota is reported.
            storage_bar_->hide();
            theme::retain_size_when_hidden(storage_bar_);
            content->addWidget(storage_bar_);
        }
        content->addStretch(1);  // a taller neighbour card leaves the spare height below
        stat_cards_.insert(role, value);

        auto* cell = new QVBoxLayout;
        cell->setContentsMargins(15, 10, 15, 10);
        cell->addWidget(card);
        grid_->addLayout(cell, 1, column, 1, 1);
        // Equal stretch on each column, together with labels whose width is ignored, keeps the
        // cards equally wide.
        grid_->setColumnStretch(column, 1);
        ++column;
    }

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("home_folder_panel"));
    theme::set_role(panel, "card");
    auto* panel_column = new QVBoxLayout(panel);
    panel_column->setContentsMargins(15, 12, 15, 12);
    panel_column->setSpacing(8);

    auto* header_row = new QHBoxLayout;
    header_row->setContentsMargins(0, 0, 0, 0);
    header_row->addWidget(theme::make_label(host._t(u"folder_status_bar"), 13, true, panel));
    header_row->addStretch(1);
    auto* refresh = new QPushButton(theme::button_text(host._t(u"refresh")), panel);
    refresh->setObjectName(QStringLiteral("home_refresh_btn"));
    refresh->setAccessibleName(host._t(u"refresh"));
    refresh->setFixedSize(80, 26);
    refresh->setFont(theme::pixel_font(11));
    refresh->setProperty("small", true);
    connect(refresh, &QPushButton::clicked, this, &HomeScreen::_refresh_home);
    header_row->addWidget(refresh);
    panel_column->addLayout(header_row);

    home_folder_tree_ = make_folder_tree(host, panel);
    connect(home_folder_tree_, &QTreeWidget::itemDoubleClicked, this,
            &HomeScreen::show_folder_details);
    panel_column->addWidget(home_folder_tree_, 1);

    home_folder_status_ = theme::make_label(host._t(u"home_hint"), 11, false, panel);
    home_folder_status_->setObjectName(QStringLiteral("home_folder_status"));
    theme::set_text_color(home_folder_status_, theme::GRAY60);
    panel_column->addWidget(home_folder_status_);

    auto* cell = new QVBoxLayout;
    cell->setContentsMargins(15, 10, 15, 20);
    cell->addWidget(panel);
    grid_->addLayout(cell, 2, 0, 1, CARD_COLUMNS);
    grid_->setRowStretch(2, 1);
}

// An empty optional means no quota was reported. That branch must return before the code below,
// which dereferences storage.
void HomeScreen::_update_storage_card(const std::optional<imap_service::Storage>& storage) {
    QLabel* value = stat_cards_.value(QStringLiteral("storage"));
    if (!storage) {
        value->setText(host_._t(u"storage_not_reported"));
        storage_bar_->hide();
        return;
    }
    const QString lang = host_.lang();
    value->setText(
        host_._t(u"storage_of", {{u"used", translations::size_text(lang, storage->used)},
                                 {u"limit", translations::size_text(lang, storage->limit)}}));
    // The value is set before the bar is shown, so the bar never appears with the share of an
    // earlier reading.
    set_progress(storage_bar_, storage->used, storage->limit);
    storage_bar_->show();
}

// The counts come from the worker's reading, but the address is asked of the host at the moment
// the update is applied.
void HomeScreen::_update_stat_cards(const AccountStats& stats) {
    stat_cards_.value(QStringLiteral("total"))->setText(translations::count_text(stats.total));
    stat_cards_.value(QStringLiteral("unread"))->setText(translations::count_text(stats.unread));
    stat_cards_.value(QStringLiteral("email"))->setText(host_.account());
}

namespace {

// The home refresh of the last press: an earlier one still running sends no more.
struct HomeRefreshState {
    // Raised by each press and compared by plan.wanted. Atomic, so that a refresh on a worker can
    // ask while the UI thread raises it.
    std::atomic<quint64> generation{0};
};

}  // namespace

// The shared counter is captured by plan.wanted as a shared_ptr, so it stays alive for as long as
// a refresh may still ask.
void HomeScreen::_refresh_home() {
    if (!host_.logged_in()) return;
    const std::shared_ptr<HomeRefreshState> refreshes =
        host_.screen_states()->of<HomeRefreshState>(KEY.toString());
    OperationPlan plan;
    // The increment runs once, when the lambda is created, not each time it is asked. The first
    // press keeps 1; a second press raises the counter to 2 and keeps 2, so the first refresh now
    // compares 2 with 1 and is no longer wanted.
    plan.wanted = [refreshes, generation = ++refreshes->generation] {
        return refreshes->generation.load() == generation;
    };
    // The refresh fails quietly: the cards and the table stay.
    plan.show_line = [](ScreenHost&, const QString&) {};
    run_operation(host_, std::move(plan), [](Operation& operation) {
        jobs::OverviewSteps steps;
        // The cards are fed from callbacks and not from the returned overview, so figures already
        // posted stay even if the folder part turns out broken. Each posted lambda holds its own
        // copy of the figures, as the reference is only good during the callback.
        steps.counted = [operation](const AccountStats& stats) {
            operation.post([stats](ScreenHost& a) {
                screen_of<HomeScreen>(a)->_update_stat_cards(stats);
            });
        };
        steps.storage = [operation](const std::optional<imap_service::Storage>& storage) {
            operation.post([storage](ScreenHost& a) {
                screen_of<HomeScreen>(a)->_update_storage_card(storage);
            });
        };
        const jobs::Overview overview = jobs::read_overview(operation.run(), steps);
        if (overview.folders_broken) {
            // The previous rows stay, and the line says they may be out of date.
            operation.post([](ScreenHost& a) {
                screen_of<HomeScreen>(a)->home_folder_status_->setText(
                    a._t(u"home_refresh_failed"));
            });
            return;
        }
        // A refused LIST stays quiet; a sweep cut short by a newer press or a logout lists only
        // some folders and is not shown.
        if (!overview.folders || operation.cancel_check()()) return;
        // The list is copied into the lambda because overview ends with the worker's body.
        operation.post([folders = *overview.folders](ScreenHost& a) {
            screen_of<HomeScreen>(a)->_update_home_folder_tree(folders);
        });
    });
}

// Row n of the table must stay folders_[n], so both are filled from the same list in the same
// order. An empty list leaves just the headings, which clear() does not remove.
void HomeScreen::_update_home_folder_tree(const QList<FolderCount>& folders) {
    home_folder_tree_->clear();
    folders_ = folders;
    QList<QTreeWidgetItem*> items;
    items.reserve(folders.size());
    for (const FolderCount& folder : folders) {
        auto* item = new QTreeWidgetItem(
            {folder.name, translations::count_text(folder.total), unread_text(folder.unread)});
        item->setTextAlignment(1, Qt::AlignCenter);
        item->setTextAlignment(2, Qt::AlignCenter);
        items.append(item);
    }
    // Items are created without a parent and added in one batch; from here the tree owns them and
    // deletes them at the next clear().
    home_folder_tree_->addTopLevelItems(items);
    home_folder_status_->setText(host_._t(u"home_updated", {{u"n", folders.size()}}));
}

void HomeScreen::_clear_at_logout() {
    home_folder_status_->clear();
}

// Passing an empty list also writes the "updated" line with n = 0, so the hint has to be set after
// it to replace that text.
void HomeScreen::_forget_account() {
    _update_home_folder_tree({});
    home_folder_status_->setText(host_._t(u"home_hint"));
    // as_const keeps the loop from detaching the implicitly shared map.
    for (QLabel* card : std::as_const(stat_cards_)) card->setText(QStringLiteral("-"));
    storage_bar_->hide();
}

// INBOX is matched in any case, as IMAP treats that name as case-insensitive, so "inbox" gives
// "INBOX"; the other references must match exactly. The returned words are fixed keys, not
// translated text. With nullopt the details box gets no open button.
std::optional<QString> HomeScreen::manuel_folder_key(const QString& folder_ref) {
    // The roles are read now: a reconnect may have found them anew since the table was filled.
    if (folder_ref.compare(u"INBOX", Qt::CaseInsensitive) == 0) return QStringLiteral("INBOX");
    if (folder_ref == imap_service::_ALL_MAIL.get()) return QStringLiteral("All Mail");
    if (folder_ref == imap_service::_SPAM.get()) return QStringLiteral("Spam");
    if (folder_ref == imap_service::_TRASH.get()) return QStringLiteral("Trash");
    return std::nullopt;
}

// The lookup gives -1 for an item that is not a top-level row; the range check also protects the
// index into folders_.
void HomeScreen::show_folder_details(QTreeWidgetItem* item) {
    const int row = home_folder_tree_->indexOfTopLevelItem(item);
    if (row < 0 || row >= folders_.size()) return;
    const FolderCount& folder = folders_[row];

    auto* box = new QMessageBox(QMessageBox::Information, host_._t(u"home_details_title"),
                                details_text(host_, folder), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("home_details_box"));
    // The box outlives this function because open() returns at once, so it lives on the heap and
    // deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Folder names are the account's own text: without this, Qt would guess the format and could
    // render a name that looks like markup.
    box->setTextFormat(Qt::PlainText);
    QPushButton* open_btn = nullptr;
    if (const std::optional<QString> key = manuel_folder_key(folder.folder_ref)) {
        open_btn = box->addButton(theme::button_text(host_._t(u"home_details_open")),
                                  QMessageBox::AcceptRole);
        open_btn->setObjectName(QStringLiteral("home_details_open_btn"));
        open_btn->setAccessibleName(host_._t(u"home_details_open"));
        // The key is copied into the lambda, since the local optional is gone by the time the
        // button is clicked.
        connect(open_btn, &QPushButton::clicked, this, [this, key = *key] {
            // Logged out, the frame is not shown (a warning says why) and nothing waits for it.
            if (host_.logged_in()) {
                host_.screen_states()->of<ManuelRequest>(QStringLiteral("manuel"))->put(key);
            }
            // Comes after the request is put, so the folder is already waiting when the frame is
            // shown.
            host_._show_frame(QStringLiteral("manuel"));
        });
    }
    QPushButton* close_btn = box->addButton(QMessageBox::Close);
    close_btn->setText(theme::button_text(host_._t(u"close")));
    close_btn->setAccessibleName(host_._t(u"close"));
    close_btn->setObjectName(QStringLiteral("home_details_close_btn"));
    // Both Enter and Escape lead to Close, even when the open button is there.
    box->setDefaultButton(close_btn);
    box->setEscapeButton(close_btn);
    // Window-modal without a nested event loop: the table's handler returns at once.
    box->open();
}
