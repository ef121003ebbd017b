#include "browser/QYOutlineView.h"

#include "QuilleryKit/UI/Categories/EventQuillery.h"
#include "browser/BrowserPanes.h"
#include "browser/QYContentListViewController.h"
#include "browser/QYOutlineRowView.h"
#include "browser/QYSidebarViewController.h"
#include "browser/SidebarOutlineModel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

QYOutlineView::QYOutlineView(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setIndentation(14);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setExpandsOnDoubleClick(false);
}

SidebarOutlineModel* QYOutlineView::outlineModel() const {
    return qobject_cast<SidebarOutlineModel*>(model());
}

QList<QYCategoryNode::Ptr> QYOutlineView::selectedItems() const {
    QList<QPair<int, QYCategoryNode::Ptr>> rows;
    if (!selectionModel() || !outlineModel())
        return {};
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (const QYCategoryNode::Ptr node = outlineModel()->nodePtrForIndex(index))
            rows.append({rowForItem(node.get()), node});
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QYCategoryNode::Ptr> result;
    for (const auto& row : rows)
        result.append(row.second);
    return result;
}

QYCategoryNode::Ptr QYOutlineView::selectedItem() const {
    if (!selectionModel() || !outlineModel())
        return nullptr;
    const QModelIndex current = selectionModel()->currentIndex();
    if (current.isValid() && selectionModel()->isRowSelected(current.row(), current.parent()))
        return outlineModel()->nodePtrForIndex(current);
    const QList<QYCategoryNode::Ptr> items = selectedItems();
    return items.isEmpty() ? nullptr : items.last();
}

int QYOutlineView::numberOfRows() const {
    int rows = 0;
    for (QModelIndex index = model() ? model()->index(0, 0) : QModelIndex(); index.isValid();
         index = indexBelow(index))
        ++rows;
    return rows;
}

int QYOutlineView::rowForItem(const QYCategoryNode* node) const {
    if (!outlineModel())
        return -1;
    const QModelIndex target = outlineModel()->indexForNode(node);
    if (!target.isValid())
        return -1;
    for (QModelIndex parent = target.parent(); parent.isValid(); parent = parent.parent())
        if (!isExpanded(parent))
            return -1;
    int row = 0;
    for (QModelIndex index = model()->index(0, 0); index.isValid(); index = indexBelow(index), ++row)
        if (index == target)
            return row;
    return -1;
}

QYCategoryNode::Ptr QYOutlineView::itemAtRow(int row) const {
    if (row < 0 || !outlineModel())
        return nullptr;
    QModelIndex index = model()->index(0, 0);
    for (int i = 0; i < row && index.isValid(); ++i)
        index = indexBelow(index);
    return outlineModel()->nodePtrForIndex(index);
}

QModelIndexList QYOutlineView::indexesForItems(const QList<QYCategoryNode::Ptr>& nodes) const {
    QModelIndexList result;
    for (const QYCategoryNode::Ptr& node : nodes)
        if (node && rowForItem(node.get()) >= 0)
            result.append(outlineModel()->indexForNode(node.get()));
    return result;
}

void QYOutlineView::selectItem(const QYCategoryNode::Ptr& node) {
    if (!node || rowForItem(node.get()) < 0)
        return;
    selectItems({node});
}

void QYOutlineView::selectItems(const QList<QYCategoryNode::Ptr>& nodes) {
    const QModelIndexList indexes = indexesForItems(nodes);
    QItemSelection selection;
    for (const QModelIndex& index : indexes)
        selection.select(index, index);
    if (indexes.isEmpty()) {
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selectionModel()->setCurrentIndex(indexes.last(), QItemSelectionModel::NoUpdate);
}

QYCategoryNode::Ptr QYOutlineView::clickedItem() const {
    return outlineModel() ? outlineModel()->nodePtrForIndex(m_clickedIndex) : nullptr;
}

void QYOutlineView::selectAllSnippetsRow() {
    if (const QYCategoryNode::Ptr node = itemAtRow(1)) {
        const QModelIndex index = outlineModel()->indexForNode(node.get());
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
}

bool QYOutlineView::isSearching() const {
    return m_controller && m_controller->isSearching();
}

void QYOutlineView::mousePressEvent(QMouseEvent* event) {
    m_clickedIndex = indexAt(event->position().toPoint());
    QTreeView::mousePressEvent(event);
    m_clickedIndex = QPersistentModelIndex();
}

void QYOutlineView::keyPressEvent(QKeyEvent* event) {
    using namespace EventQuillery;
    if (exclusivelyMatchKey(event, 124)) { // Right arrow
        const int rows = numberOfRows();
        QTreeView::keyPressEvent(event);
        if (numberOfRows() == rows)
            if (QYContentListViewController* list = BrowserPanes::contentListViewController())
                list->moveFocusToTableView();
        return;
    }
    if (exclusivelyMatchKey(event, 124, Command)) {
        if (QYContentListViewController* list = BrowserPanes::contentListViewController())
            list->moveFocusToTableView();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void QYOutlineView::focusInEvent(QFocusEvent* event) {
    // The selection switches between its emphasized and unemphasized colour.
    viewport()->update();
    QTreeView::focusInEvent(event);
}

void QYOutlineView::focusOutEvent(QFocusEvent* event) {
    viewport()->update();
    QTreeView::focusOutEvent(event);
}

void QYOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    if (selected) {
        const QModelIndex above = indexAbove(index);
        const QModelIndex below = indexBelow(index);
        const bool previous = above.isValid() && selectionModel()->isSelected(above);
        const bool next = below.isValid() && selectionModel()->isSelected(below);
        const bool emphasized = hasFocus() && window()->isActiveWindow();
        QYOutlineRowView::drawSelection(
            painter, QRectF(0, option.rect.top(), viewport()->width(), option.rect.height()), previous, next,
            emphasized);
    }
    QStyleOptionViewItem plain = option;
    plain.state &= ~QStyle::State_Selected;
    QTreeView::drawRow(painter, plain, index);
}

void QYOutlineView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    // Favorites cannot be collapsed and shows no disclosure triangle.
    if (m_controller && outlineModel() &&
        outlineModel()->nodeForIndex(index) == m_controller->favoritesNode().get())
        return;
    QTreeView::drawBranches(painter, rect, index);
}
