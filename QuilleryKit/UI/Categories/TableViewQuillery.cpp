#include "QuilleryKit/UI/Categories/TableViewQuillery.h"

#include "QuilleryKit/UI/Categories/DrawingQuillery.h"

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
    std::sort(rows.begin(), rows.end());
    return rows;
}

void selectRows(QAbstractItemView* view, const QList<int>& rows) {
    QItemSelectionModel* selection = view->selectionModel();
    QAbstractItemModel* model = view->model();
    if (!selection || !model)
        return;
    QItemSelection items;
    int last = -1;
    const int count = model->rowCount();
    for (int row : rows) {
        if (row < 0 || row >= count)
            continue;
        const QModelIndex index = model->index(row, 0);
        items.select(index, index);
        last = row;
    }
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
    const int rowHeight = view->sizeHintForRow(0);
    if (rowHeight <= 0)
        return;
    const int page = view->viewport()->height() / rowHeight;
    const QList<int> selected = selectedRows(view);
    const QModelIndex current = view->currentIndex();
    const int selectedRow = current.isValid() && selected.contains(current.row())
                                ? current.row()
                                : (selected.isEmpty() ? -1 : selected.last());
    const int target = pageTargetRow(selectedRow, page, model->rowCount(), up);
    if (target < 0)
        return;
    if (QScrollBar* bar = view->verticalScrollBar())
        bar->setValue(bar->value() + (up ? -1 : 1) * page * rowHeight);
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
    view->scrollToTop();
}

int adjacentSelectableRow(int row, int rowCount, const std::function<bool(int)>& isGroupRow) {
    if (rowCount < 2 || row < 0 || row >= rowCount)
        return -1;
    auto group = [&](int r) { return isGroupRow ? isGroupRow(r) : false; };
    for (int r = row + 1; r < rowCount; ++r)
        if (!group(r))
            return r;
    for (int r = row - 1; r >= 0; --r)
        if (!group(r))
            return r;
    return -1;
}

RowDifference rowDifference(const QList<const void*>& oldList, const QList<const void*>& newList) {
    RowDifference difference;
    QHash<const void*, int> oldPositions;
    oldPositions.reserve(oldList.size());
    for (int i = 0; i < oldList.size(); ++i)
        oldPositions.insert(oldList[i], i);

    // The elements of both lists, as (new row, old row) in new order; the longest run whose old
    // rows ascend keeps its rows, every other element moves (patience sorting).
    std::vector<std::pair<int, int>> common;
    common.reserve(newList.size());
    std::vector<char> inNew(oldList.size(), 0);
    for (int i = 0; i < newList.size(); ++i) {
        auto it = oldPositions.constFind(newList[i]);
        if (it != oldPositions.constEnd() && !inNew[*it]) {
            inNew[*it] = 1;
            common.emplace_back(i, *it);
        }
    }
    std::vector<int> tails; // index into common of the smallest tail of each length
    std::vector<int> previous(common.size(), -1);
    for (int k = 0; k < int(common.size()); ++k) {
        auto pos = std::lower_bound(tails.begin(), tails.end(), common[k].second,
                                    [&](int t, int value) { return common[t].second < value; });
        if (pos != tails.begin())
            previous[k] = *(pos - 1);
        if (pos == tails.end())
            tails.push_back(k);
        else
            *pos = k;
    }
    std::vector<char> keptOld(oldList.size(), 0);
    std::vector<char> keptNew(newList.size(), 0);
    for (int k = tails.empty() ? -1 : tails.back(); k >= 0; k = previous[k]) {
        keptOld[common[k].second] = 1;
        keptNew[common[k].first] = 1;
    }
    for (int i = 0; i < oldList.size(); ++i)
        if (!keptOld[i])
            difference.removals.append(i);
    for (int i = 0; i < newList.size(); ++i)
        if (!keptNew[i])
            difference.insertions.append(i);
    return difference;
}

QPainterPath selectionPath(const QRectF& rect, qreal inset, qreal radius, bool previousRowSelected,
                           bool nextRowSelected) {
    const QRectF inner = rect.adjusted(inset, 0, -inset, 0);
    return DrawingQuillery::roundedRectPath(inner, radius, !previousRowSelected, !nextRowSelected);
}

void drawStandardSelection(QPainter* painter, const QRectF& rowRect, bool previousRowSelected,
                           bool nextRowSelected, const QColor& color) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(selectionPath(rowRect, standardSelectionInset, standardSelectionRadius,
                                    previousRowSelected, nextRowSelected),
                      color);
    painter->restore();
}

} // namespace TableViewQuillery
