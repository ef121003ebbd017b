/*
 * Treats a tree view as a flat list of rows. The list is built by walking down from the first
 * child of the view's root index, and a row number is a position in it. Nothing is cached, so a
 * row number holds just until an item is expanded, collapsed, added or removed. Selecting and
 * redrawing go through the same list: items without a row are dropped first, then the selection
 * model or the cells' repaint is asked for.
 */
#include "QuilleryKit/UI/Categories/OutlineViewQuillery.h"

#include "QuilleryKit/Logging/Logger.h"

#include <QItemSelectionModel>
#include <QTreeView>

#include <algorithm>

namespace OutlineViewQuillery {

QList<QModelIndex> shownItems(const QTreeView* view) {
    QList<QModelIndex> items;
    if (!view->model())
        return items;
    // An empty model gives an invalid first index, so the loop ends at once with an empty list.
    // indexBelow steps into expanded items and past collapsed ones.
    for (QModelIndex index = view->model()->index(0, 0, view->rootIndex()); index.isValid();
         index = view->indexBelow(index))
        items.append(index);
    return items;
}

int rowForItem(const QTreeView* view, const QModelIndex& item) {
    if (!item.isValid())
        return -1;
    // The list holds first-column indexes, so an index from another column would not be found in
    // it.
    const QModelIndex first = item.siblingAtColumn(0);
    // A collapsed ancestor settles the answer before the list is built. The walk stops at the
    // view's root index, which has no row of its own to expand.
    for (QModelIndex parent = first.parent(); parent.isValid() && parent != view->rootIndex();
         parent = parent.parent())
        if (!view->isExpanded(parent))
            return -1;
    return int(shownItems(view).indexOf(first));
}

QModelIndex itemAtRow(const QTreeView* view, int row) {
    const QList<QModelIndex> items = shownItems(view);
    return row >= 0 && row < items.size() ? items[row] : QModelIndex();
}

QList<QModelIndex> itemsAtRowIndexes(const QTreeView* view, const QList<int>& rows) {
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    // unique drops equal neighbours only, hence the sort before it: {3, 1, 3} becomes {1, 3}.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const QList<QModelIndex> items = shownItems(view);
    QList<QModelIndex> result;
    for (int row : sorted)
        if (row >= 0 && row < items.size())
            result.append(items[row]);
    return result;
}

void selectItem(QTreeView* view, const QModelIndex& item, bool byExtendingSelection) {
    QItemSelectionModel* selection = view->selectionModel();
    if (!selection || rowForItem(view, item) < 0)
        return;
    const QModelIndex first = item.siblingAtColumn(0);
    selection->select(
        first, (byExtendingSelection ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                   QItemSelectionModel::Rows);
    // NoUpdate moves the current item without touching the selection made just above.
    selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
}

namespace {

// Remembers positions instead of indexes, so that reloadItem can apply them to whatever items
// stand there afterwards.
QList<int> selectedShownRows(const QTreeView* view) {
    QList<int> rows;
    if (!view->selectionModel())
        return rows;
    const QList<QModelIndex> items = shownItems(view);
    for (int row = 0; row < items.size(); ++row)
        if (view->selectionModel()->isSelected(items[row]))
            rows.append(row);
    return rows;
}

// The item and, when asked, its shown descendants, parents before children.
void collectRows(const QTreeView* view, const QModelIndex& item, bool children, QList<QModelIndex>& out) {
    // An item without a row is left out, but its children are still visited; each passes the same
    // test.
    if (rowForItem(view, item) >= 0)
        out.append(item);
    if (!children)
        return;
    const QAbstractItemModel* model = view->model();
    const int count = model->rowCount(item);
    for (int i = 0; i < count; ++i)
        collectRows(view, model->index(i, 0, item), true, out);
}

void updateCells(QTreeView* view, const QList<QModelIndex>& items, const QList<int>& columns) {
    // update() schedules a repaint of the cell, which reads the model again when it is painted.
    for (const QModelIndex& item : items)
        for (int column : columns)
            view->update(item.siblingAtColumn(column));
}

} // namespace

void reloadItem(QTreeView* view, const QModelIndex& item, bool reloadChildren,
                bool preservingSelectionIndexes) {
    if (!view->model())
        return;
    // Read before the layout below, which can change the rows that are shown.
    const QList<int> selected = preservingSelectionIndexes ? selectedShownRows(view) : QList<int>();
    const int columns = view->model()->columnCount(item.parent());
    QList<int> allColumns;
    for (int c = 0; c < columns; ++c)
        allColumns.append(c);
    if (!item.isValid()) {
        // The whole outline: row heights and contents are asked for again.
        view->doItemsLayout();
        view->viewport()->update();
    } else {
        QList<QModelIndex> items;
        collectRows(view, item.siblingAtColumn(0), reloadChildren && view->isExpanded(item), items);
        updateCells(view, items, allColumns);
    }
    if (!preservingSelectionIndexes || !view->selectionModel())
        return;
    // Selection goes back by row number, not by item: if row 4 was selected and another item
    // stands there now, that item becomes selected.
    QItemSelection selection;
    const QList<QModelIndex> items = shownItems(view);
    // Rows past the new end are dropped: with 2 and 9 selected and five rows left, row 2 alone is
    // selected again.
    for (int row : selected)
        if (row < items.size())
            selection.select(items[row], items[row]);
    view->selectionModel()->select(selection,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool reloadDataForColumnIndexes(QTreeView* view, QList<int> columns, const QModelIndex& item,
                                bool reloadChildren) {
    const QAbstractItemModel* model = view->model();
    std::sort(columns.begin(), columns.end());
    // After the sort, the first and last entries bound the whole set. The order of the tests
    // matters: first() needs a non-empty list and columnCount() a model. With two columns, {2, 0}
    // is refused because 2 is not below 2.
    if (columns.isEmpty() || columns.first() < 0 || !model ||
        columns.last() >= model->columnCount(item.parent())) {
        QY_LOG(warning, debug,
               QStringLiteral("Invalid column indexes passed into "
                              "reloadData(forColumnIndexes:item:reloadChildren:)!"));
        return false;
    }
    if (shownItems(view).isEmpty())
        return true;
    QList<QModelIndex> items;
    // No check for expansion here: the descent enters collapsed items too, and collectRows leaves
    // out what has no row.
    if (item.isValid())
        collectRows(view, item.siblingAtColumn(0), reloadChildren, items);
    else if (reloadChildren)
        items = shownItems(view);
    updateCells(view, items, columns);
    return true;
}

} // namespace OutlineViewQuillery
