/*
 * Selects, pages through and paints rows of item views, and works out which rows to remove and
 * insert to turn one list into another. Paging reads the selection, lets pageTargetRow choose the
 * new row, then scrolls and selects it. The list comparison is separate from any view: it maps
 * elements to old rows by address, keeps the longest run of common rows already in order, and
 * reports the rest. Elements are compared as pointers and never dereferenced.
 */
#include "QuilleryKit/UI/Categories/TableViewQuillery.h"

#include "QuilleryKit/UI/Categories/DrawingQuillery.h"
#include "QuilleryKit/UI/Categories/PointerIndex.h"
#include "QuilleryKit/UI/Categories/ScrollViewQuillery.h"

#include <QAbstractItemView>
#include <QHash>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace TableViewQuillery {

QList<int> selectedRows(const QAbstractItemView* view) {
    QList<int> rows;
    if (!view->selectionModel())
        return rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no order; pageAndSelect relies on the last entry being the
    // lowest row on screen.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void selectRows(QAbstractItemView* view, const QList<int>& rows) {
    QItemSelectionModel* selection = view->selectionModel();
    QAbstractItemModel* model = view->model();
    if (!selection || !model)
        return;
    // The rows are gathered first and applied in one call, so the selection changes once and not
    // row by row.
    QItemSelection items;
    int last = -1;
    const int count = model->rowCount();
    for (int row : rows) {
        if (row < 0 || row >= count)
            continue;
        const QModelIndex index = model->index(row, 0);
        items.select(index, index);
        // The last valid row in the order given becomes current, not the largest: {5, 2} makes row
        // 2 current.
        last = row;
    }
    // With no valid row this still clears the selection, while the current index stays where it
    // was.
    selection->select(items, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (last >= 0)
        selection->setCurrentIndex(model->index(last, 0), QItemSelectionModel::NoUpdate);
}

void selectRowAt(QAbstractItemView* view, int row) {
    selectRows(view, {row});
}

void selectRowAndScrollToVisibleAt(QAbstractItemView* view, int row) {
    selectRowAt(view, row);
    if (view->model() && row >= 0 && row < view->model()->rowCount())
        view->scrollTo(view->model()->index(row, 0));
}

// Answers -1 when there is nowhere to go. Of 100 rows with a page of 10, down from 95 gives 99 and
// down from 99 gives -1; up from 3 gives 0 and up from 0 gives -1. Without a selection (-1) the
// count starts at row 0, so down gives 10.
int pageTargetRow(int selectedRow, int page, int rowCount, bool up) {
    if (rowCount <= 0)
        return -1;
    const int base = std::max(selectedRow, 0);
    if (up) {
        int target = base - page;
        if (target < 0) {
            if (selectedRow <= 0)
                return -1;
            target = 0;
        }
        // A page of 0, when not even one row fits, would otherwise answer the selected row itself.
        if (page == 0)
            return -1;
        return target;
    }
    const int target = std::min(base + page, rowCount - 1);
    return target == base ? -1 : target;
}

namespace {

void pageAndSelect(QAbstractItemView* view, bool up) {
    QAbstractItemModel* model = view->model();
    if (!model || model->rowCount() == 0)
        return;
    // The first row's height stands for all rows. The test below also guards the division.
    const int rowHeight = view->sizeHintForRow(0);
    if (rowHeight <= 0)
        return;
    // Integer division counts whole rows: a height of 330 with rows of 32 gives a page of 10.
    const int page = view->viewport()->height() / rowHeight;
    const QList<int> selected = selectedRows(view);
    const QModelIndex current = view->currentIndex();
    // The current row counts only while it is selected; otherwise paging starts from the largest
    // selected row number.
    const int selectedRow = current.isValid() && selected.contains(current.row())
                                ? current.row()
                                : (selected.isEmpty() ? -1 : selected.last());
    const int target = pageTargetRow(selectedRow, page, model->rowCount(), up);
    // Leaving before the scroll keeps the view still when the selection cannot move.
    if (target < 0)
        return;
    ScrollViewQuillery::performScrollByX(view, 0, (up ? -1 : 1) * page * rowHeight);
    // The scroll above may be cut short at an edge, so the target is brought into view here as
    // well.
    selectRowAndScrollToVisibleAt(view, target);
}

} // namespace

void performScrollPageUpAndSelect(QAbstractItemView* view) {
    pageAndSelect(view, true);
}

void performScrollPageDownAndSelect(QAbstractItemView* view) {
    pageAndSelect(view, false);
}

void scrollToTop(QAbstractItemView* view) {
    ScrollViewQuillery::performScrollToTop(view);
}

// Just widgets set on first-column indexes are found; rows drawn by a delegate are passed over.
void enumerateCellViewsWith(const QAbstractItemView* view, const std::function<void(QWidget*, int)>& block) {
    const QAbstractItemModel* model = view->model();
    if (!model)
        return;
    const int rows = model->rowCount();
    for (int row = 0; row < rows; ++row)
        if (QWidget* cell = view->indexWidget(model->index(row, 0)))
            block(cell, row);
}

// Looks after the row first, then before it, skipping group rows. In five rows with row 3 a group,
// row 4 has nothing after it and gets 2. The row itself is never the answer.
int adjacentSelectableRow(int row, int rowCount, const std::function<bool(int)>& isGroupRow) {
    if (rowCount < 2 || row < 0 || row >= rowCount)
        return -1;
    // An empty function would throw when called, so it is taken to mean that there are no group
    // rows.
    auto group = [&](int r) { return isGroupRow ? isGroupRow(r) : false; };
    for (int r = row + 1; r < rowCount; ++r)
        if (!group(r))
            return r;
    for (int r = row - 1; r >= 0; --r)
        if (!group(r))
            return r;
    return -1;
}

namespace {

// Rows of both lists, as (new row, old row) in new order: the longest run whose old rows ascend
// keeps its rows (patience sorting); every other row of either list is removed or inserted.
void keepLongestAscendingRun(const std::vector<std::pair<int, int>>& common, std::vector<char>& keptOld,
                             int oldOffset, std::vector<char>& keptNew, int newOffset) {
    std::vector<int> tails; // index into common of the smallest tail of each length
    std::vector<int> previous(common.size(), -1);
    // For the old rows 2, 0, 1, the 0 replaces the 2 as the best run of length one, then 1 extends
    // it. The run kept is 0, 1, and the row that was 2 counts as moved.
    for (int k = 0; k < int(common.size()); ++k) {
        // The old rows behind tails ascend strictly, which the binary search needs. Replacing the
        // first one not smaller than the new value keeps them so.
        auto pos = std::lower_bound(tails.begin(), tails.end(), common[k].second,
                                    [&](int t, int value) { return common[t].second < value; });
        if (pos != tails.begin())
            previous[k] = *(pos - 1);
        if (pos == tails.end())
            tails.push_back(k);
        else
            *pos = k;
    }
    // tails holds the ends of different runs, not one run, so the rows are found by following
    // previous back from the longest run's end.
    for (int k = tails.empty() ? -1 : tails.back(); k >= 0; k = previous[k]) {
        // The flag vectors may cover just a middle part of the lists; the offsets turn list rows
        // into positions in them.
        keptOld[common[k].second - oldOffset] = 1;
        keptNew[common[k].first - newOffset] = 1;
    }
}

// Walks upwards, so the rows come out ascending, as numbers in the full list once the offset is
// added back.
void appendUnkept(const std::vector<char>& kept, int offset, QList<int>& rows) {
    for (int i = 0; i < int(kept.size()); ++i)
        if (!kept[i])
            rows.append(offset + i);
}

// Any two lists, rows held twice included: an element held twice stands at its last old row
// and its first new row.
RowDifference anyRowDifference(const QList<const void*>& oldList, const QList<const void*>& newList) {
    PointerIndex oldPositions(oldList.size());
    // assign overwrites, which is what makes the last old row of a repeated element count.
    for (int i = 0; i < oldList.size(); ++i)
        oldPositions.assign(oldList[i], i);
    std::vector<std::pair<int, int>> common;
    common.reserve(newList.size());
    std::vector<char> inNew(oldList.size(), 0);
    for (int i = 0; i < newList.size(); ++i) {
        const qsizetype old = oldPositions.value(newList[i]);
        // An old row can be matched once. Later copies of the element in the new list find it
        // taken and end up as insertions.
        if (old != PointerIndex::None && !inNew[old]) {
            inNew[old] = 1;
            common.emplace_back(i, int(old));
        }
    }
    std::vector<char> keptOld(oldList.size(), 0);
    std::vector<char> keptNew(newList.size(), 0);
    keepLongestAscendingRun(common, keptOld, 0, keptNew, 0);
    RowDifference difference;
    appendUnkept(keptOld, 0, difference.removals);
    appendUnkept(keptNew, 0, difference.insertions);
    return difference;
}

} // namespace

// Removals are numbered in the old list and insertions in the new one. A moved element appears in
// both: from A B C D to A C B D, A and D are the kept ends, B is the run kept between them, and C
// gives removal 2 and insertion 1.
RowDifference rowDifference(const QList<const void*>& oldList, const QList<const void*>& newList) {
    // Lists usually change in a few places. When the old list holds each element once, the rows
    // both lists begin and end with stay (the longest run in order always runs through them) and
    // only the rows between are compared; an element of the new list found twice is inserted
    // again after its first row, as the comparison of whole lists has it. Anything else (the old
    // list holding an element twice, or a row between the kept ends found in the kept end) goes
    // through the comparison of whole lists.
    const int oldSize = int(oldList.size()), newSize = int(newList.size());
    int prefix = 0;
    while (prefix < oldSize && prefix < newSize && oldList[prefix] == newList[prefix])
        ++prefix;
    int suffix = 0;
    // The suffix may use only what the prefix left over, so no row is counted at both ends. From A
    // A to A, the prefix takes the one new row and the suffix stays 0.
    while (suffix < oldSize - prefix && suffix < newSize - prefix &&
           oldList[oldSize - 1 - suffix] == newList[newSize - 1 - suffix])
        ++suffix;
    // The whole old list goes in, not just the middle, so that repeated elements and matches in
    // the kept ends are noticed.
    PointerIndex oldPositions(oldSize);
    for (int i = 0; i < oldSize; ++i)
        if (oldPositions.insert(oldList[i], i) != PointerIndex::None)
            return anyRowDifference(oldList, newList);
    const int oldEnd = oldSize - suffix, newEnd = newSize - suffix;
    std::vector<std::pair<int, int>> common;
    std::vector<char> inNew(size_t(oldEnd - prefix), 0);
    for (int i = prefix; i < newEnd; ++i) {
        const qsizetype old = oldPositions.value(newList[i]);
        if (old == PointerIndex::None)
            continue;
        // From A B to A B A, the prefix covers both old rows and the last A is found at old row 0,
        // inside it. That match has no place in the middle's flags, so the whole lists are
        // compared, giving insertion 2.
        if (old < prefix || old >= oldEnd)
            return anyRowDifference(oldList, newList);
        if (!inNew[size_t(old - prefix)]) {
            inNew[size_t(old - prefix)] = 1;
            common.emplace_back(i, int(old));
        }
    }
    std::vector<char> keptOld(size_t(oldEnd - prefix), 0);
    std::vector<char> keptNew(size_t(newEnd - prefix), 0);
    keepLongestAscendingRun(common, keptOld, prefix, keptNew, prefix);
    RowDifference difference;
    appendUnkept(keptOld, prefix, difference.removals);
    appendUnkept(keptNew, prefix, difference.insertions);
    return difference;
}

QPainterPath selectionPath(const QRectF& rect, qreal inset, qreal radius, bool previousRowSelected,
                           bool nextRowSelected) {
    // Only the sides are inset. The full height stays, so the shapes of neighbouring selected rows
    // meet without a gap.
    const QRectF inner = rect.adjusted(inset, 0, -inset, 0);
    return DrawingQuillery::roundedRectPath(inner, radius, !previousRowSelected, !nextRowSelected);
}

void drawStandardSelection(QPainter* painter, const QRectF& rowRect, bool previousRowSelected,
                           bool nextRowSelected, const QColor& color) {
    // save and restore keep the antialiasing hint from affecting what the caller paints next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(selectionPath(rowRect, standardSelectionInset, standardSelectionRadius,
                                    previousRowSelected, nextRowSelected),
                      color);
    painter->restore();
}

} // namespace TableViewQuillery
