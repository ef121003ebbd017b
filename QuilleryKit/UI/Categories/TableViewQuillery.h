#pragma once

#include <QList>
#include <QPainterPath>
#include <QRectF>

#include <functional>

class QAbstractItemView;
class QColor;
class QPainter;
class QScrollBar;
class QWidget;

// The shared helpers of the program's lists (table views, outlines) on Qt's item views: selecting
// rows, paging with the keyboard while moving the selection, choosing a neighbouring row, the
// rounded selection shape of list rows, and the difference between two lists of rows that turns
// a refresh into row removals and insertions. Rows are the top-level rows of the view's model.
//
// Main thread.
namespace TableViewQuillery {

// The selected rows, ascending.
QList<int> selectedRows(const QAbstractItemView* view);
// Selects exactly that row (replacing the selection) when it lies within the rows; any other row
// clears the selection. Never extends.
void selectRowAt(QAbstractItemView* view, int row);
// selectRowAt, then scrolls the row into view.
void selectRowAndScrollToVisibleAt(QAbstractItemView* view, int row);
// Selects exactly the given rows (those within the rows), replacing the selection; the current
// row becomes the last of them.
void selectRows(QAbstractItemView* view, const QList<int>& rows);

// The row paging moves to, or -1 when nothing happens: `page` whole rows of the visible height
// from the selected row (0 when none). Up stops at row 0 unless the selection is there already;
// down stops at the last row.
int pageTargetRow(int selectedRow, int page, int rowCount, bool up);
// Moves the selection one page up or down and scrolls by as many rows; nothing without rows or
// with a row height of 0.
void performScrollPageUpAndSelect(QAbstractItemView* view);
void performScrollPageDownAndSelect(QAbstractItemView* view);
// Scrolls the view to its top (the scroll view's performScrollToTop).
void scrollToTop(QAbstractItemView* view);
// For every row in order, calls the block with the row's cell widget in column 0 when one exists
// (none is made: rows drawn by their delegate have none).
void enumerateCellViewsWith(const QAbstractItemView* view, const std::function<void(QWidget*, int)>& block);

// The row to select next to `row`: the first later row that is not a group row, else the nearest
// earlier one; -1 with fewer than two rows, a row outside them, or no candidate.
int adjacentSelectableRow(int row, int rowCount, const std::function<bool(int)>& isGroupRow = {});

// The changes that turn the old list into the new one, by identity of the elements: rows removed
// from the old list and rows inserted in the new list, both ascending. Elements in both lists
// whose relative order changed are removed and inserted again (the longest run in order stays).
struct RowDifference {
    QList<int> removals;
    QList<int> insertions;
    bool isEmpty() const { return removals.isEmpty() && insertions.isEmpty(); }
};
RowDifference rowDifference(const QList<const void*>& oldList, const QList<const void*>& newList);

// The selection shape of a row: the rectangle inset horizontally by `inset` on each side, its
// top corners rounded with `radius` only when the previous row is not selected and its bottom
// corners only when the next row is not, so that a run of selected rows forms one rounded block.
inline constexpr qreal standardSelectionInset = 10;
inline constexpr qreal standardSelectionRadius = 5;
QPainterPath selectionPath(const QRectF& rect, qreal inset, qreal radius, bool previousRowSelected,
                           bool nextRowSelected);

// Fills the standard selection shape of a row (rounded where the neighbouring rows are not
// selected) with `color`.
void drawStandardSelection(QPainter* painter, const QRectF& rowRect, bool previousRowSelected,
                           bool nextRowSelected, const QColor& color);

} // namespace TableViewQuillery
