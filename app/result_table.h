#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "app/result_table_keys.h"

class QHBoxLayout;
class QPushButton;
class QTreeView;
class ScreenHost;
class ResultTableModel;

// One sortable result table in its card: the sender ranking, the size tab and the two message
// lists. A click on a heading sorts the rows by that column's type, the widths follow the
// table's size, and every row carries tags (on the message lists the UID first) by which the
// actions on selected rows find their messages. Cells are shown as plain text.
class ResultTable : public QFrame {
    Q_OBJECT

public:
    // Names a row for as long as it stands in the table. Identities are never reused, not even
    // by another table, so one taken before a refill (or a rebuild of the screen) names no row
    // afterwards.
    using RowId = quint64;

    struct Row {
        QStringList cells;
        QStringList tags;
    };

    // The rows that an action on the selection acts on, in the table's order from the top.
    struct Selected {
        std::vector<RowId> rows;
        QStringList uids;
    };

    enum class SelectedUse {
        Delete,             // asks large_confirm first
        DeletePermanently,  // asks manuel_permanent_confirm first
        MarkRead,           // asks nothing
    };

    // A table with these headings in this order; its object name is name (e.g. manuel_tree).
    ResultTable(const QString& name, const QStringList& headings,
                const result_table::ColumnTypes& types, QWidget* parent);
    ~ResultTable() override;

    QTreeView* view() const { return view_; }
    // At least the height of that many rows below the headings; the table takes spare height.
    void set_visible_rows(int rows);
    void set_alignment(int column, Qt::Alignment alignment);

    // Appends rows in the order given, below the present ones and unsorted; gives their
    // identities in the same order.
    std::vector<RowId> add_rows(const QList<Row>& rows);
    // Empties the table; the sort state and the headings stay.
    void clear();
    // Removes the rows that still exist; identities that name no row are skipped.
    void remove_rows(const std::vector<RowId>& rows);

    int row_count() const;
    int column_count() const;
    QStringList cells(int row) const;
    QStringList tags(int row) const;
    RowId row_id(int row) const;
    // The row of that identity now, or -1.
    int row_of(RowId id) const;
    QString heading(int column) const;

    void select_all();
    void deselect();
    // The selected rows from the top.
    std::vector<RowId> selected_rows() const;

    // The first steps of every action on selected rows: with nothing selected, the warning
    // large_select_warn and nothing; otherwise the selected rows with the UIDs of their first
    // tags, after a Yes to large_confirm when use is Delete (No gives nothing).
    // before_question runs once the rows are taken and before anything is asked: what a screen
    // must know of the rows' origin is read there, since the question lets posted updates run.
    std::optional<Selected> take_selected(ScreenHost& host, SelectedUse use,
                                          const std::function<void()>& before_question = {});

    // The action of a heading click: a stable sort of the rows by the column's keys, ascending
    // on the first click and then alternating; the heading shows the direction.
    void sort_by_column(int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Puts the sort action on every heading and the width rule on every resize, with an empty
    // sort state.
    void _setup_sortable_tree(const result_table::ColumnTypes& types);
    void apply_widths(int width);
    std::vector<int> selected_positions() const;

    QTreeView* view_ = nullptr;
    ResultTableModel* model_ = nullptr;
    std::vector<result_table::ColumnType> types_;
    // Per column: the next click sorts descending.
    std::vector<bool> descending_next_;
};

// The row of buttons under a result table: Select All and Deselect act on the table; Delete
// Selected (red) is the screen's to connect. An extra button (the unread screen's mark as read)
// stands between Deselect and Delete Selected. Object names are prefix_select_all_btn,
// prefix_deselect_btn and prefix_delete_btn; a screen may rename them.
struct ResultButtons {
    QHBoxLayout* row = nullptr;
    QPushButton* select_all = nullptr;
    QPushButton* deselect = nullptr;
    QPushButton* delete_selected = nullptr;
};

ResultButtons make_result_buttons(ScreenHost& host, ResultTable& table, const QString& prefix,
                                  QWidget* parent, QPushButton* extra = nullptr);
