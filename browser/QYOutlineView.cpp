/*
 * Shows the sidebar tree and turns mouse, keyboard and drag events into selection changes, renames
 * and calls on the controller. Nodes, model indexes and row numbers are converted into one another
 * through the outline model; a row number counts the rows not hidden under a collapsed parent, so
 * it changes as parents open and close. A selected row gets its shape here before the base class
 * draws its content. During a drag, validateDropEvent stores the target the controller agreed to,
 * paintEvent marks it, and dropEvent validates again before calling acceptDrop.
 */
#include "browser/QYOutlineView.h"

#include "QuilleryKit/UI/Categories/EventQuillery.h"
#include "QuilleryKit/UI/Categories/OutlineViewQuillery.h"
#include "browser/BrowserPanes.h"
#include "browser/QYContentListViewController.h"
#include "browser/QYOutlineRowView.h"
#include "browser/QYSidebarViewController.h"
#include "browser/SidebarOutlineModel.h"
#include "themes/Theme.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

QYOutlineView::QYOutlineView(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Clicks and keys do not start a rename through Qt's own triggers; editItem starts it
    // explicitly.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setIndentation(14);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setExpandsOnDoubleClick(false);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false); // the outline draws the retargeted drop itself
    setDragDropMode(QAbstractItemView::DragDrop);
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
    // Qt promises no order for the selected rows, so they are sorted from top to bottom. A
    // selected node hidden under a collapsed parent has row −1 and comes first.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QYCategoryNode::Ptr> result;
    for (const auto& row : rows)
        result.append(row.second);
    return result;
}

QYCategoryNode::Ptr QYOutlineView::selectedItem() const {
    if (!selectionModel() || !outlineModel())
        return nullptr;
    // The current row can be unselected, for example after it was toggled off, so it counts only
    // while selected; otherwise the lowest selected row is taken.
    const QModelIndex current = selectionModel()->currentIndex();
    if (current.isValid() && selectionModel()->isRowSelected(current.row(), current.parent()))
        return outlineModel()->nodePtrForIndex(current);
    const QList<QYCategoryNode::Ptr> items = selectedItems();
    return items.isEmpty() ? nullptr : items.last();
}

int QYOutlineView::numberOfRows() const {
    int rows = 0;
    // Steps through the rows one by one, so the cost grows with the number of rows showing.
    // Without a model the loop does not start.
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
    // indexBelow passes over collapsed children, so a node with a closed ancestor would not be
    // found; this answers −1 before the walk.
    for (QModelIndex parent = target.parent(); parent.isValid(); parent = parent.parent())
        if (!isExpanded(parent))
            return -1;
    int row = 0;
    // Counts headers too: with a first section open over two children, the header of the next
    // section is row 3.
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
    // Nodes hidden under a collapsed parent are dropped. The order given is kept, and selectItems
    // makes the last one current.
    for (const QYCategoryNode::Ptr& node : nodes)
        if (node && rowForItem(node.get()) >= 0)
            result.append(outlineModel()->indexForNode(node.get()));
    return result;
}

void QYOutlineView::selectItem(const QYCategoryNode::Ptr& node) {
    // A hidden node must stop here: selectItems would find no index for it and clear the
    // selection.
    if (!node || rowForItem(node.get()) < 0)
        return;
    selectItems({node});
}

void QYOutlineView::selectItem(const QYCategoryNode::Ptr& node, bool byExtendingSelection) {
    // Unlike the form with one argument, this one passes the index on without asking whether the
    // row is showing.
    if (!node || !outlineModel())
        return;
    OutlineViewQuillery::selectItem(this, outlineModel()->indexForNode(node.get()), byExtendingSelection);
}

QList<QYCategoryNode::Ptr> QYOutlineView::itemsAtRowIndexes(const QList<int>& rows) const {
    QList<QYCategoryNode::Ptr> result;
    if (!outlineModel())
        return result;
    for (const QModelIndex& index : OutlineViewQuillery::itemsAtRowIndexes(this, rows))
        if (const QYCategoryNode::Ptr node = outlineModel()->nodePtrForIndex(index))
            result.append(node);
    return result;
}

void QYOutlineView::selectItems(const QList<QYCategoryNode::Ptr>& nodes) {
    const QModelIndexList indexes = indexesForItems(nodes);
    QItemSelection selection;
    for (const QModelIndex& index : indexes)
        selection.select(index, index);
    // An empty list, or one whose nodes are all hidden, clears the selection.
    if (indexes.isEmpty()) {
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current row without touching the selection just made; selectedItem then
    // answers with this last node.
    selectionModel()->setCurrentIndex(indexes.last(), QItemSelectionModel::NoUpdate);
}

QYCategoryNode::Ptr QYOutlineView::clickedItem() const {
    return outlineModel() ? outlineModel()->nodePtrForIndex(m_clickedIndex) : nullptr;
}

void QYOutlineView::selectAllSnippetsRow() {
    // Goes by position, not by kind: it selects whatever node stands in the second row from the
    // top.
    if (const QYCategoryNode::Ptr node = itemAtRow(1)) {
        const QModelIndex index = outlineModel()->indexForNode(node.get());
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
}

bool QYOutlineView::isSearching() const {
    return m_controller && m_controller->isSearching();
}

void QYOutlineView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // The Return that ends a rename can still reach keyPressEvent, which would open the field
    // again. The flag holds until control is back in the event loop and must be set before the
    // base class closes the field.
    m_editorJustClosed = true;
    QTimer::singleShot(0, this, [this] { m_editorJustClosed = false; });
    QTreeView::closeEditor(editor, hint);
}

void QYOutlineView::mousePressEvent(QMouseEvent* event) {
    // A right click shows the context menu for the row without selecting it.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    // Kept only while the base class handles the press, so code reacting to the selection change
    // can ask clickedItem which row was hit.
    m_clickedIndex = indexAt(event->position().toPoint());
    QTreeView::mousePressEvent(event);
    m_clickedIndex = QPersistentModelIndex();
}

void QYOutlineView::abortEditingForAllCells() {
    if (state() != QAbstractItemView::EditingState)
        return;
    const QModelIndex index = currentIndex();
    // Qt hands back the open editor of an index here. It is closed without a commitData call, so
    // the typed title does not reach setModelData.
    QWidget* current = indexWidget(index);
    if (current)
        closeEditor(current, QAbstractItemDelegate::RevertModelCache);
    // A closed editor stays a hidden child until it is deleted: it is closed only once.
    for (QLineEdit* editor : viewport()->findChildren<QLineEdit*>())
        if (editor != current && editor->isVisible())
            closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

void QYOutlineView::editItem(const QYCategoryNode::Ptr& node) {
    if (!node || !node->canBeRenamed() || rowForItem(node.get()) < 0)
        return;
    const QModelIndex index = outlineModel()->indexForNode(node.get());
    setFocus(Qt::OtherFocusReason);
    // The edited row has to be the current one, because editedItem and abortEditingForAllCells
    // find it through currentIndex. The selection stays as it is.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // AllEditTriggers makes Qt start the edit in spite of the NoEditTriggers setting, provided the
    // model flags the row as editable.
    edit(index, QAbstractItemView::AllEditTriggers, nullptr);
}

QYCategoryNode::Ptr QYOutlineView::editedItem() const {
    if (state() != QAbstractItemView::EditingState || !outlineModel())
        return nullptr;
    return outlineModel()->nodePtrForIndex(currentIndex());
}

void QYOutlineView::keyPressEvent(QKeyEvent* event) {
    using namespace EventQuillery;
    // Comes before the rename test below, so that a Return belonging to an edit, open or just
    // closed, does not begin another.
    if (exclusivelyMatchKey(event, 36) && (m_editorJustClosed || state() == QAbstractItemView::EditingState))
        return;
    if (exclusivelyMatchKey(event, 36) && !isSearching()) { // Return renames
        const QList<QYCategoryNode::Ptr> items = selectedItems();
        // With several rows selected, or a node that cannot be renamed, Return goes on to the
        // handlers further down.
        if (items.size() == 1 && items.first()->canBeRenamed() && rowForItem(items.first().get()) >= 0) {
            editItem(items.first());
            return;
        }
    }
    if (exclusivelyMatchKey(event, 124)) { // Right arrow
        const int rows = numberOfRows();
        QTreeView::keyPressEvent(event);
        // An unchanged row count means that the key opened nothing, so the focus moves on to the
        // list. Opening a folder with three children takes 10 rows to 13 and keeps the focus; a
        // second press leaves 13 and moves it.
        if (numberOfRows() == rows)
            if (QYContentListViewController* list = BrowserPanes::contentListViewController())
                list->moveFocusToTableView();
        return;
    }
    if (exclusivelyMatchKey(event, 124, Command)) {
        // With Command the focus moves at once, without trying to open the row first.
        if (QYContentListViewController* list = BrowserPanes::contentListViewController())
            list->moveFocusToTableView();
        return;
    }
    // With nothing selected, Down and Home both start at the first row that can be selected.
    if ((exclusivelyMatchKey(event, 125) || exclusivelyMatchKey(event, 115)) && selectionModel() &&
        !selectionModel()->hasSelection() && model()) {
        const QModelIndex first = selectableIndexFrom(model()->index(0, 0), true);
        if (first.isValid()) {
            selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
            scrollTo(first);
            return;
        }
    }
    // The controller sees the remaining keys before the tree view, whose own handling runs only if
    // the controller declines.
    if (m_controller && m_controller->keyDown(event))
        return;
    QTreeView::keyPressEvent(event);
}

bool QYOutlineView::isSelectableIndex(const QModelIndex& index) const {
    return index.isValid() && (model()->flags(index) & Qt::ItemIsSelectable);
}

// Returns the given index itself when it can be selected, and an invalid one when the rows run out
// in that direction.
QModelIndex QYOutlineView::selectableIndexFrom(QModelIndex index, bool down) const {
    while (index.isValid() && !isSelectableIndex(index))
        index = down ? indexBelow(index) : indexAbove(index);
    return index;
}

// Lets Qt propose the next row and corrects the proposal only when it cannot be selected. The
// search goes on in the direction of the key; Home lands at the top and so searches down, End
// searches up.
QModelIndex QYOutlineView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    const QModelIndex proposed = QTreeView::moveCursor(cursorAction, modifiers);
    if (!proposed.isValid() || isSelectableIndex(proposed))
        return proposed;
    bool down = false;
    switch (cursorAction) {
    case MoveDown:
    case MoveNext:
    case MovePageDown:
    case MoveHome:
        down = true;
        break;
    case MoveUp:
    case MovePrevious:
    case MovePageUp:
    case MoveEnd:
        break;
    default:
        // Left to a section's header: the cursor stays where it is.
        return currentIndex();
    }
    QModelIndex next = selectableIndexFrom(proposed, down);
    // Nothing further that way (a header at an end): the nearest one the other way.
    if (!next.isValid())
        next = selectableIndexFrom(proposed, !down);
    // Up from row 1 below a header at row 0 proposes row 0, finds nothing above, turns round and
    // ends on row 1 again.
    return next.isValid() ? next : currentIndex();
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
        // Neighbours are taken in displayed order, whatever their parents, since the shape joins
        // rows that touch on screen.
        const QModelIndex above = indexAbove(index);
        const QModelIndex below = indexBelow(index);
        const bool previous = above.isValid() && selectionModel()->isSelected(above);
        const bool next = below.isValid() && selectionModel()->isSelected(below);
        const bool emphasized = hasFocus() && window()->isActiveWindow();
        // Drawn before the base class so that it lies under the text, and across the whole
        // viewport, whatever the row's indentation.
        QYOutlineRowView::drawSelection(
            painter, QRectF(0, option.rect.top(), viewport()->width(), option.rect.height()), previous, next,
            emphasized);
    }
    QStyleOptionViewItem plain = option;
    // Cleared in a copy, so that the base class does not paint the style's own row highlight over
    // the shape.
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

// ===== Drag and drop =====

void QYOutlineView::startDrag(Qt::DropActions) {
    // The base version is not called: after a move it would remove the selected rows from the
    // model, while here the controller makes the changes.
    if (!m_controller)
        return;
    const QList<QYCategoryNode::Ptr> items = selectedItems();
    if (items.isEmpty())
        return;
    // A refusal does not cancel the drag; it only leaves out the picture under the pointer.
    const bool draggable = m_controller->draggingSessionWillBegin(items);
    auto* drag = new QDrag(this);
    auto* data = new QMimeData();
    // Only the topmost selected node writes the drag data, while the controller was given the
    // whole selection.
    items.first()->writeToMimeData(*data);
    drag->setMimeData(data);
    if (draggable) {
        // The dragged row as it looks; a fixed node shows nothing under the pointer.
        const QModelIndex index = outlineModel()->indexForNode(items.first().get());
        const QRect rect = visualRect(index);
        drag->setPixmap(viewport()->grab(rect));
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rect.topLeft());
    }
    // Whatever happens outside the outline, the sidebar changes nothing there.
    drag->exec(Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    // exec returns once the drag is over, so for a drop on this outline the session ends after
    // acceptDrop has run.
    m_controller->draggingSessionEnded();
    m_hasDropTarget = false;
    viewport()->update();
}

void QYOutlineView::proposedDropAt(const QPoint& point, QYCategoryNode::Ptr& item, int& childIndex) const {
    const QModelIndex index = indexAt(point);
    item = nullptr;
    // A child index of −1 means onto the item itself; 0 or more is the position among its
    // children.
    childIndex = -1;
    if (!index.isValid()) {
        // Below the last row: the end of the last section.
        const int count = outlineModel() ? outlineModel()->rowCount() : 0;
        if (count > 0) {
            const QModelIndex last = outlineModel()->index(count - 1, 0);
            item = outlineModel()->nodePtrForIndex(last);
            childIndex = outlineModel()->rowCount(last);
        }
        return;
    }
    const QRect rect = visualRect(index);
    // In a row 28 high the margin is 7: the top 7 pixels mean before the row, the bottom 7 after
    // it, and the 14 between onto it. Very low rows keep at least 2.
    const int margin = std::max(2, rect.height() / 4);
    const QYCategoryNode::Ptr node = outlineModel()->nodePtrForIndex(index);
    if (point.y() - rect.top() < margin) {
        item = outlineModel()->nodePtrForIndex(index.parent());
        childIndex = index.row();
    } else if (rect.bottom() - point.y() < margin) {
        // Under an open row with children, the gap lies above its first child, so the drop goes
        // inside at 0. Under any other row it goes next to it, among its siblings.
        if (isExpanded(index) && outlineModel()->rowCount(index) > 0) {
            item = node;
            childIndex = 0;
        } else {
            item = outlineModel()->nodePtrForIndex(index.parent());
            childIndex = index.row() + 1;
        }
    } else {
        item = node;
        childIndex = -1;
    }
}

bool QYOutlineView::validateDropEvent(QDropEvent* event) {
    // Cleared first, so that each refusal below also takes away the marker of an earlier position.
    m_hasDropTarget = false;
    if (!m_controller || !event->mimeData())
        return false;
    QYSidebarViewController::DropProposal proposal;
    proposedDropAt(event->position().toPoint(), proposal.item, proposal.childIndex);
    // Drags from other programs bring neither of the two types and are never taken.
    const bool fromOutline = event->source() == this;
    if (!fromOutline && !event->mimeData()->hasFormat(QYSnippet::PasteboardType))
        return false;
    // A drag that began elsewhere is refused while the controller still holds nodes of an outline
    // drag, so the two cannot mix.
    if (!fromOutline && !m_controller->draggedNodes().isEmpty())
        return false;
    const Qt::DropAction action = m_controller->validateDrop(event->mimeData(), proposal);
    if (action == Qt::IgnoreAction)
        return false;
    // Stored after validateDrop, which may have redirected the proposal, so that the marker and
    // the drop use the final target.
    m_dropItem = proposal.item;
    m_dropChildIndex = proposal.childIndex;
    m_hasDropTarget = true;
    // The callers use accept() to keep this action; acceptProposedAction() would put the proposed
    // one back.
    event->setDropAction(action);
    return true;
}

void QYOutlineView::dragEnterEvent(QDragEnterEvent* event) {
    // Entering is always allowed so that moving over other rows is asked about.
    event->acceptProposedAction();
    if (validateDropEvent(event))
        event->accept();
}

void QYOutlineView::dragMoveEvent(QDragMoveEvent* event) {
    if (validateDropEvent(event))
        event->accept();
    else
        event->ignore();
    // Repainted after a refusal as well, since the old marker has to disappear.
    viewport()->update();
}

void QYOutlineView::dragLeaveEvent(QDragLeaveEvent* event) {
    m_hasDropTarget = false;
    viewport()->update();
    QTreeView::dragLeaveEvent(event);
}

void QYOutlineView::dropEvent(QDropEvent* event) {
    // Checked afresh at the point of release, which also refreshes the stored item and child
    // index.
    const bool valid = validateDropEvent(event);
    m_hasDropTarget = false;
    viewport()->update();
    if (!valid) {
        event->ignore();
        return;
    }
    // Clearing m_hasDropTarget above only hid the marker; the target from the check just made is
    // still stored.
    QYSidebarViewController::DropProposal proposal{m_dropItem, m_dropChildIndex};
    if (m_controller->acceptDrop(event->mimeData(), proposal))
        event->accept();
    else
        event->ignore();
}

void QYOutlineView::paintEvent(QPaintEvent* event) {
    // The rows are painted first so that the marker lies on top of them.
    QTreeView::paintEvent(event);
    if (!m_hasDropTarget || !m_dropItem || !outlineModel())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Theme::current()->controlAccentColor().toQColor();
    const QModelIndex target = outlineModel()->indexForNode(m_dropItem.get());
    if (m_dropChildIndex < 0) {
        // Onto a row: a rounded outline around it.
        const QRect rect = visualRect(target).adjusted(4, 1, -4, -1);
        painter.setPen(QPen(accent, 2));
        painter.drawRoundedRect(rect, 5, 5);
        return;
    }
    // Between rows: a line where the new children go.
    const int count = outlineModel()->rowCount(target);
    int y;
    int x = 8;
    // Before an existing child, the line runs along that child's top edge.
    if (m_dropChildIndex < count) {
        const QRect rect = visualRect(outlineModel()->index(m_dropChildIndex, 0, target));
        y = rect.top();
        x = rect.left() + 8;
    } else if (count > 0) {
        QModelIndex last = outlineModel()->index(count - 1, 0, target);
        // At the end, the line belongs below everything the last child shows. If that child is an
        // open folder with two plain children, the line goes under the second of them.
        while (isExpanded(last) && outlineModel()->rowCount(last) > 0)
            last = outlineModel()->index(outlineModel()->rowCount(last) - 1, 0, last);
        const QRect rect = visualRect(last);
        y = rect.bottom();
        // Indented like the last direct child, not its descendants, so the line shows the level
        // the drop goes to.
        x = visualRect(outlineModel()->index(count - 1, 0, target)).left() + 8;
    } else {
        // Without children there is no row to measure, so the line runs directly under the target
        // with the default inset of 8.
        y = visualRect(target).bottom();
    }
    painter.setPen(QPen(accent, 2));
    painter.drawLine(x, y, viewport()->width() - 8, y);
    // Set after the line is drawn: the filled circle covers the line's start and reads as a ring.
    painter.setBrush(viewport()->palette().color(QPalette::Base));
    painter.drawEllipse(QPointF(x, y), 3, 3);
}
