/*
 * Shows rows of text in a tree view that sorts on a heading click and allows several rows to be
 * selected. ResultTable owns the view and passes changes to ResultTableModel, which keeps the rows
 * in display order and announces each change to Qt, so the view and its selection keep up. A sort
 * or a resize of the viewport also computes the column widths anew. A position is good only until
 * the next sort or removal, so code that holds on to a row should keep its RowId and ask row_of
 * for the position.
 */
#include "app/result_table.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "app/screen_host.h"
#include "app/theme.h"

namespace {

// Pixels per row in the minimum height: 10 visible rows reserve 260, plus the headings and the
// frame.
constexpr int ROW_HEIGHT = 26;

// Shared by every table of the process, so an identity from a table that a language switch
// replaced cannot name a row of its successor.
ResultTable::RowId next_row_id(std::size_t count) {
    static std::atomic<ResultTable::RowId> next{1};
    // Reserves count neighbouring ids in one step and returns the first: with next at 1, a call
    // for 3 returns 1 and leaves 4.
    return next.fetch_add(count);
}

}  // namespace

// The rows in display order. Sorting and removal move rows in place, so a selection follows its
// rows.
class ResultTableModel : public QAbstractTableModel {
public:
    // cells may be shorter than the headings, and the columns without a cell then show empty. The
    // first tag is what take_selected collects as the uid.
    struct StoredRow {
        ResultTable::RowId id;
        QStringList cells;
        QStringList tags;
    };

    // There is one alignment per heading, and data and set_alignment index that list unchecked, so
    // a column must be below the heading count.
    ResultTableModel(const QStringList& headings, QObject* parent)
        : QAbstractTableModel(parent),
          headings_(headings),
          alignments_(headings.size(), Qt::AlignLeft) {}

    int rowCount(const QModelIndex& parent) const override {
        // A valid parent is a row, and rows have no children here; Qt expects 0 for it from a flat
        // model.
        return parent.isValid() ? 0 : int(rows_.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(headings_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole) return rows_[index.row()].cells.value(index.column());
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(alignments_[index.column()] | Qt::AlignVCenter);
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            return headings_.value(section);
        }
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                               : Qt::NoItemFlags;
    }

    const std::vector<StoredRow>& rows() const { return rows_; }
    const QStringList& headings() const { return headings_; }

    // The new list must be as long as the old one. columnCount follows it, but the alignments and
    // the table's types keep their size, and the signal sent tells views about changed texts, not
    // about added or removed columns.
    void set_headings(QStringList headings) {
        headings_ = std::move(headings);
        emit headerDataChanged(Qt::Horizontal, 0, int(headings_.size()) - 1);
    }

    void set_alignment(int column, Qt::Alignment alignment) {
        alignments_[column] = alignment;
        // Without rows there is no last row to name: the index would be built from row -1.
        if (!rows_.empty()) {
            emit dataChanged(index(0, column), index(int(rows_.size()) - 1, column),
                             {Qt::TextAlignmentRole});
        }
    }

    std::vector<ResultTable::RowId> append(const QList<ResultTable::Row>& rows) {
        std::vector<ResultTable::RowId> ids;
        // Qt needs a last row that is not before the first, which an empty list could not give.
        if (rows.isEmpty()) return ids;
        ResultTable::RowId id = next_row_id(std::size_t(rows.size()));
        const int first = int(rows_.size());
        // Both ends are inclusive: 3 rows added to 5 are announced as 5 to 7.
        beginInsertRows(QModelIndex(), first, first + int(rows.size()) - 1);
        rows_.reserve(rows_.size() + std::size_t(rows.size()));
        ids.reserve(std::size_t(rows.size()));
        for (const ResultTable::Row& row : rows) {
            rows_.push_back({id, row.cells, row.tags});
            ids.push_back(id++);
        }
        endInsertRows();
        return ids;
    }

    void clear() {
        if (rows_.empty()) return;
        beginResetModel();
        rows_.clear();
        endResetModel();
    }

    void remove(const std::vector<ResultTable::RowId>& ids) {
        // A set keeps the test of each row quick for large selections. Ids that name no row of
        // this table have no effect.
        const std::unordered_set<ResultTable::RowId> doomed(ids.begin(), ids.end());
        // From the bottom, one run of neighbouring rows at a time, so the rows above keep their
        // positions while the runs below them go.
        int row = int(rows_.size()) - 1;
        while (row >= 0) {
            if (!doomed.contains(rows_[row].id)) {
                --row;
                continue;
            }
            // With rows 0 to 5 and 1, 2 and 4 doomed, the first run is 4 to 4 and the second 1 to
            // 2. Each run is announced and erased before the next is looked for, so the announced
            // positions match the rows the view knows.
            const int last = row;
            while (row > 0 && doomed.contains(rows_[row - 1].id)) --row;
            beginRemoveRows(QModelIndex(), row, last);
            rows_.erase(rows_.begin() + row, rows_.begin() + last + 1);
            endRemoveRows();
            --row;
        }
    }

    // order[i] is the present position of the row that goes to position i.
    void reorder(const std::vector<int>& order) {
        // Has to come before persistentIndexList is read: the selection model may save its
        // selection as persistent indexes in answer to this signal, and those need the new
        // positions too.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> new_position(order.size());
        std::vector<StoredRow> sorted;
        sorted.reserve(rows_.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            // The inverse of order: {2, 0, 1} gives {1, 2, 0}, so the row at 0 goes to 1 and the
            // row at 2 to the top. order must name each row exactly once, since a row it left out
            // would be lost.
            new_position[std::size_t(order[i])] = int(i);
            sorted.push_back(std::move(rows_[std::size_t(order[i])]));
        }
        rows_ = std::move(sorted);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before) {
            // The loop variable hides the model's index method, hence this->.
            after.append(this->index(new_position[std::size_t(index.row())], index.column()));
        }
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

private:
    QStringList headings_;
    std::vector<Qt::Alignment> alignments_;
    std::vector<StoredRow> rows_;
};

ResultTable::ResultTable(const QString& name, const QStringList& headings,
                         const result_table::ColumnTypes& types, QWidget* parent)
    : QFrame(parent) {
    setObjectName(name);
    theme::set_role(this, "table_card");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 4);
    box->setSpacing(0);

    view_ = new QTreeView(this);
    view_->setObjectName(name + QStringLiteral("_view"));
    model_ = new ResultTableModel(headings, this);
    view_->setModel(model_);
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setUniformRowHeights(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setAllColumnsShowFocus(true);
    // Qt's own sorting would call the model's sort, which is not implemented here; heading clicks
    // go to sort_by_column instead.
    view_->setSortingEnabled(false);
    // A bar that is always there keeps the viewport's width, and so the columns, steady as rows
    // come and go.
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->header()->setStretchLastSection(false);
    view_->header()->setSectionsMovable(false);
    view_->header()->setSectionsClickable(true);
    // The sort arrow is part of the heading's text, so Qt's indicator would be a second one.
    view_->header()->setSortIndicatorShown(false);
    box->addWidget(view_);
    // Uses the view, its header and the model, so all of them must exist by now.
    _setup_sortable_tree(types);
}

ResultTable::~ResultTable() = default;

void ResultTable::_setup_sortable_tree(const result_table::ColumnTypes& types) {
    types_.clear();
    for (int column = 0; column < model_->columnCount({}); ++column) {
        // Yields one type per heading whatever types holds, so types_ can be indexed by any valid
        // column.
        types_.push_back(result_table::type_at(types, column));
    }
    // False means that the first click on a column sorts it ascending.
    descending_next_.assign(types_.size(), false);
    connect(view_->header(), &QHeaderView::sectionClicked, this, &ResultTable::sort_by_column);
    // The viewport is the area the columns share; the vertical scroll bar stands beside it.
    view_->viewport()->installEventFilter(this);
}

bool ResultTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::Resize) {
        apply_widths(static_cast<QResizeEvent*>(event)->size().width());
    }
    // The resize is only observed. Returning true for it would keep the event from the viewport.
    return QFrame::eventFilter(watched, event);
}

void ResultTable::apply_widths(int width) {
    if (types_.empty()) return;
    // A heading is never cut: its column is at least as wide as the heading's text in the
    // heading font with the section's padding, arrow included.
    std::vector<int> fits;
    for (int column = 0; column < column_count(); ++column) {
        fits.push_back(view_->header()->sectionSizeHint(column));
    }
    const std::vector<int> widths = result_table::column_widths(width, types_, fits);
    for (std::size_t column = 0; column < widths.size(); ++column) {
        view_->setColumnWidth(int(column), widths[column]);
    }
}

void ResultTable::set_visible_rows(int rows) {
    const int headings = view_->header()->sizeHint().height();
    // At least that many rows; the card and the table below take any spare height too.
    view_->setMinimumHeight(headings + rows * ROW_HEIGHT + 2 * view_->frameWidth());
}

void ResultTable::set_alignment(int column, Qt::Alignment alignment) {
    model_->set_alignment(column, alignment);
}

std::vector<ResultTable::RowId> ResultTable::add_rows(const QList<Row>& rows) {
    return model_->append(rows);
}

void ResultTable::clear() {
    model_->clear();
}

void ResultTable::remove_rows(const std::vector<RowId>& rows) {
    model_->remove(rows);
}

int ResultTable::row_count() const {
    return int(model_->rows().size());
}

int ResultTable::column_count() const {
    return int(types_.size());
}

QStringList ResultTable::cells(int row) const {
    // at() throws std::out_of_range for a position outside the table; a negative one becomes a
    // huge index and throws as well.
    return model_->rows().at(std::size_t(row)).cells;
}

QStringList ResultTable::tags(int row) const {
    return model_->rows().at(std::size_t(row)).tags;
}

ResultTable::RowId ResultTable::row_id(int row) const {
    return model_->rows().at(std::size_t(row)).id;
}

// Searches from the top, since sorting leaves the ids in no useful order. Gives -1 for a row that
// was removed or belongs to another table.
int ResultTable::row_of(RowId id) const {
    const auto& rows = model_->rows();
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [id](const ResultTableModel::StoredRow& r) { return r.id == id; });
    return it == rows.end() ? -1 : int(it - rows.begin());
}

QString ResultTable::heading(int column) const {
    return model_->headings().value(column);
}

void ResultTable::select_all() {
    view_->selectAll();
}

void ResultTable::deselect() {
    view_->clearSelection();
}

std::vector<int> ResultTable::selected_positions() const {
    std::vector<int> positions;
    // Qt does not promise the rows from top to bottom, so they are sorted below; selected_rows and
    // take_selected rely on that order.
    for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
        positions.push_back(index.row());
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

std::vector<ResultTable::RowId> ResultTable::selected_rows() const {
    std::vector<RowId> ids;
    for (int row : selected_positions()) ids.push_back(row_id(row));
    return ids;
}

// Gives the selected rows, or nothing when none is selected (after a warning) or the user
// declines. MarkRead asks no question. Ids and uids are copied before before_question and the
// question run, so the result is what the question was about even if the table changes in the
// meantime.
std::optional<ResultTable::Selected> ResultTable::take_selected(
    ScreenHost& host, SelectedUse use, const std::function<void()>& before_question) {
    const std::vector<int> positions = selected_positions();
    if (positions.empty()) {
        host.show_warning(host._t(u"large_select_warn"));
        return std::nullopt;
    }
    Selected selected;
    for (int row : positions) {
        const ResultTableModel::StoredRow& stored = model_->rows()[std::size_t(row)];
        selected.rows.push_back(stored.id);
        // A row without tags adds no uid, so uids can be shorter than rows and the two must not be
        // paired by position. The question counts uids: 3 rows with one untagged ask about 2.
        if (!stored.tags.isEmpty()) selected.uids.append(stored.tags.first());
    }
    if (before_question) before_question();
    if (use != SelectedUse::MarkRead) {
        const QStringView question =
            use == SelectedUse::Delete ? u"large_confirm" : u"manuel_permanent_confirm";
        if (!host.ask_question(host._t(question, {{u"n", selected.uids.size()}}))) {
            return std::nullopt;
        }
    }
    return selected;
}

void ResultTable::sort_by_column(int column) {
    // A click on an empty table does not use up a direction, so the first sort with rows is still
    // ascending.
    if (column < 0 || column >= column_count() || row_count() == 0) return;
    const bool descending = descending_next_[std::size_t(column)];
    const result_table::ColumnType type = types_[std::size_t(column)];
    std::vector<result_table::SortKey> keys;
    keys.reserve(model_->rows().size());
    for (const ResultTableModel::StoredRow& row : model_->rows()) {
        keys.push_back(result_table::sort_key(type, row.cells.value(column)));
    }
    // The window's language is the locale of its widgets.
    model_->reorder(
        result_table::stable_order(keys, descending, result_table::text_order(locale())));
    // The direction is kept per column: after an ascending sort of column 0 and then a sort of
    // column 1, the next click on column 0 sorts descending.
    descending_next_[std::size_t(column)] = !descending;

    QStringList headings = model_->headings();
    for (int i = 0; i < headings.size(); ++i) {
        // The arrow points the way just sorted, so descending is the value read before the flip.
        // The other headings are made plain, which takes the arrow off the column sorted earlier.
        headings[i] = i == column ? result_table::arrowed_heading(headings[i], descending)
                                  : result_table::plain_heading(headings[i]);
    }
    // Must precede apply_widths, which measures the headings the model holds at that moment.
    model_->set_headings(std::move(headings));
    // The arrow widens the heading that carries it.
    apply_widths(view_->viewport()->width());
}

// Connects only the two selection buttons; the caller connects delete_selected. The returned row
// has no parent yet, so the caller must add it to a layout. extra, when given, stands just before
// the delete button.
ResultButtons make_result_buttons(ScreenHost& host, ResultTable& table, const QString& prefix,
                                  QWidget* parent, QPushButton* extra) {
    const auto make = [&](QStringView key, const QString& suffix) {
        auto* button = new QPushButton(theme::button_text(host._t(key)), parent);
        button->setObjectName(prefix + suffix);
        return button;
    };
    ResultButtons buttons;
    buttons.select_all = make(u"select_all", QStringLiteral("_select_all_btn"));
    buttons.deselect = make(u"deselect", QStringLiteral("_deselect_btn"));
    buttons.delete_selected = make(u"delete_selected", QStringLiteral("_delete_btn"));
    theme::set_role(buttons.delete_selected, "danger");
    QObject::connect(buttons.select_all, &QPushButton::clicked, &table, &ResultTable::select_all);
    QObject::connect(buttons.deselect, &QPushButton::clicked, &table, &ResultTable::deselect);

    buttons.row = new QHBoxLayout;
    buttons.row->setContentsMargins(0, 0, 0, 0);
    buttons.row->addWidget(buttons.select_all);
    buttons.row->addWidget(buttons.deselect);
    if (extra) buttons.row->addWidget(extra);
    buttons.row->addWidget(buttons.delete_selected);
    return buttons;
}
