#pragma once

#include <QList>
#include <QModelIndex>

class QTreeView;

// The shared helpers of the program's outlines on Qt's tree views. An item is the model index of
// its first column; the invalid index is the root. Rows are the rows the outline shows now: an
// item under a collapsed parent has no row (-1).
//
// Main thread.
namespace OutlineViewQuillery {

// The shown rows, top to bottom.
QList<QModelIndex> shownItems(const QTreeView* view);
int rowForItem(const QTreeView* view, const QModelIndex& item);
// The item of the row; invalid when the row is not shown.
QModelIndex itemAtRow(const QTreeView* view, int row);
// The items of the rows in ascending row order; rows without an item are skipped.
QList<QModelIndex> itemsAtRowIndexes(const QTreeView* view, const QList<int>& rows);
// Selects the item's row, added to the selection when extending; an item without a row changes
// nothing.
void selectItem(QTreeView* view, const QModelIndex& item, bool byExtendingSelection);
// Draws the item (the whole outline for the root) again from its model, with its children when
// asked and the item is expanded. When preserving, the selected row indexes are selected again
// afterwards, replacing the selection.
void reloadItem(QTreeView* view, const QModelIndex& item, bool reloadChildren,
                bool preservingSelectionIndexes);
// Draws the cells of the columns again, in the item's row and, when asked, in the rows of all its
// shown descendants (parents first); without an item, every row when children are asked for, and
// nothing otherwise. An empty column set, or one reaching past the columns, logs a warning (in the
// Debug domain, which the log files leave out) and reloads nothing: the answer is then false.
bool reloadDataForColumnIndexes(QTreeView* view, QList<int> columns, const QModelIndex& item,
                                bool reloadChildren);

} // namespace OutlineViewQuillery
