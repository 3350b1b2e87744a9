// The shared result table on its own, offscreen: heading clicks, refills, widths, the buttons and
// the flow of an action on selected rows.
#include "app/result_table.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "app/operations/operation_registry.h"
#include "app/screen_host.h"
#include "gui_harness.h"
#include "screen_support.h"

using namespace Qt::StringLiterals;
using result_table::ColumnType;

namespace {

// The window's face as a screen sees it, in English, with the window's message boxes.
class TestHost final : public ScreenHost {
public:
    QString _t(QStringView key, const translations::NamedValues& values) const override {
        return translations::t(u"en", key, values);
    }
    QString lang() const override { return u"en"_s; }
    void show_warning(const QString& text) override {
        QMessageBox::warning(nullptr, _t(u"warning", {}), text);
    }
    bool ask_question(const QString& text) override {
        return QMessageBox::question(nullptr, _t(u"confirm", {}), text) == QMessageBox::Yes;
    }
    void _show_frame(const QString&) override {}
    void _refresh_stats() override {}
    OperationRegistry& operations() override { return operations_; }
    QWidget* frame(QStringView) const override { return nullptr; }
    std::shared_ptr<SessionState> session_state() const override { return state_; }
    std::shared_ptr<ScreenStates> screen_states() const override { return states_; }
    bool logged_in() const override { return false; }
    QString account() const override { return {}; }
    QString base_dir() const override { return {}; }
    QObject* host_object() override { return &object_; }

private:
    std::shared_ptr<SessionState> state_ = std::make_shared<SessionState>();
    std::shared_ptr<ScreenStates> states_ = std::make_shared<ScreenStates>();
    OperationRegistry operations_;
    QObject object_;
};

// The manual-delete list's columns: subject, sender, date, size.
std::unique_ptr<ResultTable> manual_list() {
    gui::application();
    auto table = std::make_unique<ResultTable>(
        u"manuel_tree"_s, QStringList{u"Subject"_s, u"Sender"_s, u"Date"_s, u"Size (KB)"_s},
        result_table::ColumnTypes{{2, ColumnType::Date}, {3, ColumnType::WholeNumber}}, nullptr);
    table->resize(700, 400);
    table->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    return table;
}

// Rows whose subject names them, with their UID as first tag.
QList<ResultTable::Row> rows_of(const QStringList& subjects, const QStringList& sizes) {
    QList<ResultTable::Row> rows;
    for (qsizetype i = 0; i < subjects.size(); ++i) {
        rows.append({{subjects[i], u"a@example.com"_s, u""_s, sizes[i]},
                     {u"uid-"_s + subjects[i], u"extra"_s}});
    }
    return rows;
}

using gui::column;

QStringList headings(const ResultTable& table) {
    QStringList texts;
    for (int col = 0; col < table.column_count(); ++col) texts.append(table.heading(col));
    return texts;
}

void click_heading(ResultTable& table, int col) {
    QHeaderView* header = table.view()->header();
    const QPoint middle(header->sectionViewportPosition(col) + header->sectionSize(col) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
}

void click_row(ResultTable& table, int row, Qt::KeyboardModifiers modifiers = {}) {
    QTreeView* view = table.view();
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
}

TEST(ResultTable, HeadingClicksSortStablyAndMoveTheArrow) {
    std::unique_ptr<ResultTable> table = manual_list();
    // "-" (size unknown) and "0" (under 1 KB) have the same key.
    table->add_rows(rows_of({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s},
                            {u"-"_s, u"12"_s, u"0"_s, u"3"_s, u"1.024"_s}));
    const struct {
        int column;
        QStringList subjects;
        QStringList headings;
    } clicks[] = {
        {3,
         {u"a"_s, u"c"_s, u"d"_s, u"b"_s, u"e"_s},
         {u"Subject"_s, u"Sender"_s, u"Date"_s, u"Size (KB) ▲"_s}},
        {0,
         {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s},
         {u"Subject ▲"_s, u"Sender"_s, u"Date"_s, u"Size (KB)"_s}},
        // The size column remembers that its next sort is descending.
        {3,
         {u"e"_s, u"b"_s, u"d"_s, u"a"_s, u"c"_s},
         {u"Subject"_s, u"Sender"_s, u"Date"_s, u"Size (KB) ▼"_s}},
        {3,
         {u"a"_s, u"c"_s, u"d"_s, u"b"_s, u"e"_s},
         {u"Subject"_s, u"Sender"_s, u"Date"_s, u"Size (KB) ▲"_s}},
        {0,
         {u"e"_s, u"d"_s, u"c"_s, u"b"_s, u"a"_s},
         {u"Subject ▼"_s, u"Sender"_s, u"Date"_s, u"Size (KB)"_s}},
    };
    for (const auto& click : clicks) {
        click_heading(*table, click.column);
        EXPECT_EQ(column(*table, 0), click.subjects);
        EXPECT_EQ(headings(*table), click.headings);
    }
    // The tags travel with their rows.
    for (int row = 0; row < table->row_count(); ++row) {
        EXPECT_EQ(table->tags(row).value(0), u"uid-"_s + table->cells(row).value(0));
    }
}

TEST(ResultTable, RefillKeepsTheArrowAndTheNextDirection) {
    std::unique_ptr<ResultTable> table = manual_list();
    // A click on an empty table changes nothing: the first real sort is still ascending.
    click_heading(*table, 3);
    EXPECT_EQ(table->heading(3), u"Size (KB)"_s);

    table->add_rows(rows_of({u"a"_s, u"b"_s}, {u"2"_s, u"1"_s}));
    click_heading(*table, 3);
    EXPECT_EQ(column(*table, 0), (QStringList{u"b"_s, u"a"_s}));

    table->clear();
    table->add_rows(rows_of({u"x"_s, u"y"_s, u"z"_s}, {u"1"_s, u"3"_s, u"2"_s}));
    EXPECT_EQ(column(*table, 0), (QStringList{u"x"_s, u"y"_s, u"z"_s})) << "new rows are unsorted";
    EXPECT_EQ(table->heading(3), u"Size (KB) ▲"_s);
    click_heading(*table, 3);
    EXPECT_EQ(column(*table, 0), (QStringList{u"y"_s, u"z"_s, u"x"_s}));
    EXPECT_EQ(table->heading(3), u"Size (KB) ▼"_s);
}

// The shares follow every resize, and no column is narrower than its heading (the size
// heading pins its column when its share is too small for it).
TEST(ResultTable, WidthsFollowEveryResize) {
    std::unique_ptr<ResultTable> table = manual_list();
    QTreeView* view = table->view();
    const QSize around = table->size() - view->viewport()->size();
    const std::vector<ColumnType> types{ColumnType::Text, ColumnType::Text, ColumnType::Date,
                                        ColumnType::WholeNumber};
    std::vector<int> headings;
    for (int col = 0; col < 4; ++col) headings.push_back(view->header()->sectionSizeHint(col));
    ASSERT_LE(headings[3], 72) << "the size heading no longer fits its share at 800";
    const struct {
        int viewport_width;
        std::vector<int> widths;  // empty: the shares with the headings' widths
    } cases[] = {
        {800, {290, 290, 145, 72}},
        {100, {}},
        {404, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.viewport_width);
        table->resize(c.viewport_width + around.width(), 400);
        ASSERT_TRUE(gui::wait_until([&] { return view->viewport()->width() == c.viewport_width; }));
        std::vector<int> widths;
        for (int col = 0; col < 4; ++col) widths.push_back(view->columnWidth(col));
        EXPECT_EQ(widths, c.widths.empty()
                              ? result_table::column_widths(c.viewport_width, types, headings)
                              : c.widths);
        for (int col = 0; col < 4; ++col) {
            EXPECT_GE(widths[std::size_t(col)], headings[std::size_t(col)]) << "column " << col;
        }
    }
}

TEST(ResultTable, SelectedRowsFlowWarnsAsksAndGivesUidsTopToBottom) {
    TestHost host;
    std::unique_ptr<ResultTable> table = manual_list();
    table->add_rows(rows_of({u"a"_s, u"b"_s, u"c"_s, u"d"_s}, {u"4"_s, u"3"_s, u"2"_s, u"1"_s}));

    for (const auto use : {ResultTable::SelectedUse::Delete, ResultTable::SelectedUse::MarkRead}) {
        gui::MessageBoxes boxes(QMessageBox::Yes);
        EXPECT_FALSE(table->take_selected(host, use).has_value());
        ASSERT_EQ(boxes.seen().size(), 1);
        EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.seen()[0].title, u"Warning"_s);
        EXPECT_EQ(boxes.seen()[0].text, u"Please select emails to delete."_s);
    }

    // Picked bottom first, after a sort: the UIDs come in the table's order from the top.
    click_heading(*table, 3);  // d, c, b, a
    click_row(*table, 3);
    click_row(*table, 0, Qt::ControlModifier);
    click_row(*table, 2, Qt::ControlModifier);
    const struct {
        ResultTable::SelectedUse use;
        QMessageBox::StandardButton answer;
        bool taken;
        QStringList questions;
    } cases[] = {
        {ResultTable::SelectedUse::Delete,
         QMessageBox::Yes,
         true,
         {u"3 emails will be deleted. Continue?"_s}},
        {ResultTable::SelectedUse::Delete,
         QMessageBox::No,
         false,
         {u"3 emails will be deleted. Continue?"_s}},
        {ResultTable::SelectedUse::MarkRead, QMessageBox::Yes, true, {}},
    };
    for (const auto& c : cases) {
        gui::MessageBoxes boxes(c.answer);
        const std::optional<ResultTable::Selected> selected = table->take_selected(host, c.use);
        QStringList questions;
        for (const auto& seen : boxes.seen()) {
            EXPECT_EQ(seen.title, u"Confirm"_s);
            questions.append(seen.text);
        }
        EXPECT_EQ(questions, c.questions);
        ASSERT_EQ(selected.has_value(), c.taken);
        if (selected) {
            EXPECT_EQ(selected->uids, (QStringList{u"uid-d"_s, u"uid-b"_s, u"uid-a"_s}));
            ASSERT_EQ(selected->rows.size(), 3u);
            EXPECT_EQ(selected->rows[0], table->row_id(0));
        }
    }

    // The rows go once the work is done; the unselected row stays.
    const std::optional<ResultTable::Selected> selected =
        table->take_selected(host, ResultTable::SelectedUse::MarkRead);
    ASSERT_TRUE(selected);
    table->remove_rows(selected->rows);
    EXPECT_EQ(column(*table, 0), QStringList{u"c"_s});
    table->remove_rows(selected->rows);
    EXPECT_EQ(column(*table, 0), QStringList{u"c"_s});
}

TEST(ResultTable, RowsTakenBeforeARefillOrFromAnotherTableNameNoRow) {
    std::unique_ptr<ResultTable> table = manual_list();
    const std::vector<ResultTable::RowId> old_rows =
        table->add_rows(rows_of({u"a"_s, u"b"_s}, {u"1"_s, u"2"_s}));
    table->clear();
    table->add_rows(rows_of({u"c"_s, u"d"_s}, {u"1"_s, u"2"_s}));
    // A screen rebuilt by a language switch has a table of its own.
    std::unique_ptr<ResultTable> rebuilt = manual_list();
    rebuilt->add_rows(rows_of({u"e"_s, u"f"_s}, {u"1"_s, u"2"_s}));

    table->remove_rows(old_rows);
    rebuilt->remove_rows(old_rows);
    EXPECT_EQ(column(*table, 0), (QStringList{u"c"_s, u"d"_s}));
    EXPECT_EQ(column(*rebuilt, 0), (QStringList{u"e"_s, u"f"_s}));
    for (ResultTable::RowId id : old_rows) EXPECT_EQ(table->row_of(id), -1);
}

TEST(ResultTable, ButtonsSelectAllAndDeselectWithTheExtraBeforeDelete) {
    TestHost host;
    std::unique_ptr<ResultTable> table = manual_list();
    table->add_rows(rows_of({u"a"_s, u"b"_s, u"c"_s}, {u"1"_s, u"2"_s, u"3"_s}));
    QWidget bar;
    auto* extra = new QPushButton(u"Mark as read"_s, &bar);
    const ResultButtons buttons = make_result_buttons(host, *table, u"unread"_s, &bar, extra);
    bar.setLayout(buttons.row);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));

    QStringList order;
    for (int i = 0; i < buttons.row->count(); ++i) {
        order.append(static_cast<QPushButton*>(buttons.row->itemAt(i)->widget())->text());
    }
    EXPECT_EQ(order, (QStringList{u"Select All"_s, u"Deselect"_s, u"Mark as read"_s,
                                  u"Delete Selected"_s}));
    EXPECT_EQ(buttons.delete_selected->property("role").toString(), u"danger"_s);
    EXPECT_EQ(buttons.select_all->objectName(), u"unread_select_all_btn"_s);

    QTest::mouseClick(buttons.select_all, Qt::LeftButton);
    EXPECT_EQ(table->selected_rows().size(), 3u);
    QTest::mouseClick(buttons.deselect, Qt::LeftButton);
    EXPECT_TRUE(table->selected_rows().empty());
}

}  // namespace

namespace {

// Presses a language button and waits for the window built in that language.
void switch_language(gui::Window& window, const QString& button) {
    // The new screens may well be built at the old ones' addresses.
    const QPointer<QWidget> old_sidebar = window.find<QWidget>(u"sidebar"_s);
    window.click(button);
    ASSERT_TRUE(gui::wait_until([&] {
        auto* sidebar = window.app().findChild<QWidget*>(u"sidebar"_s);
        return old_sidebar.isNull() && sidebar && sidebar->isVisible();
    }));
}

QStringList first_column(const ResultTable& table) {
    QStringList cells;
    for (int row = 0; row < table.row_count(); ++row) cells.append(table.cells(row).value(0));
    return cells;
}

}  // namespace

// The ranking sorts names in the alphabet of the window's language: Turkish puts ı before i,
// Polish ć after every c, English has neither letter of its own.
TEST(ResultTableInTheWindow, NamesSortInTheWindowsLanguage) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    const struct {
        const char* button;  // pressed first, or empty for the window's first language
        QStringList sorted;
    } cases[] = {
        {"", {u"ćma"_s, u"cyrk"_s, u"ılık"_s, u"iğne"_s}},
        {"lang_pl", {u"cyrk"_s, u"ćma"_s, u"iğne"_s, u"ılık"_s}},
        {"lang_en", {u"ćma"_s, u"cyrk"_s, u"iğne"_s, u"ılık"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        if (*c.button) switch_language(window, QString::fromUtf8(c.button));
        auto* table = window.find<ResultTable>(u"sender_tree"_s);
        ASSERT_NE(table, nullptr);
        QList<ResultTable::Row> rows;
        for (const QString& name : {u"iğne"_s, u"cyrk"_s, u"ılık"_s, u"ćma"_s}) {
            rows.append({{name, u"1"_s, u"0.1 MB"_s}, {}});
        }
        table->add_rows(rows);
        table->sort_by_column(0);
        EXPECT_EQ(first_column(*table), c.sorted);
    }
}

// The size tab's dates sort as dates, a Date the list could not read before them all, as on
// the message lists; and its entry is as tall as the sender tab's.
TEST(ResultTableInTheWindow, SizeTabSortsDatesAsDatesAndItsEntryMatchesTheSenderEntry) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    auto* table = window.find<ResultTable>(u"size_tree"_s);
    ASSERT_NE(table, nullptr);
    const QStringList dates{u"2024-02-12 10:11"_s, u"Sun, 13 Sep 2020 12:"_s, u"2009-01-01 00:00"_s,
                            u"2020-09-13 14:26"_s};
    QList<ResultTable::Row> rows;
    for (const QString& date : dates) {
        rows.append({{u"Subject "_s + date, u"a@x.org"_s, u"5.120"_s, date}, {u"1"_s}});
    }
    table->add_rows(rows);
    table->sort_by_column(3);
    QStringList sorted;
    for (int row = 0; row < table->row_count(); ++row) sorted.append(table->cells(row).value(3));
    EXPECT_EQ(sorted, (QStringList{u"Sun, 13 Sep 2020 12:"_s, u"2009-01-01 00:00"_s,
                                   u"2020-09-13 14:26"_s, u"2024-02-12 10:11"_s}));

    // Both are fixed to one height, which their layouts then give them.
    const auto* sender_entry = window.find<QLineEdit>(u"sender_entry"_s);
    const auto* size_entry = window.find<QLineEdit>(u"size_entry"_s);
    EXPECT_EQ(size_entry->minimumHeight(), sender_entry->minimumHeight());
    EXPECT_EQ(size_entry->maximumHeight(), sender_entry->maximumHeight());
}
