#pragma once

#include "library/QYCategoryNode.h"

#include <QTreeView>

class SidebarOutlineModel;
class QYSidebarViewController;

// The sidebar's outline: a tree of category nodes with the sidebar's keys, its rounded selection
// and the item helpers the sidebar works with (selected items, selecting items, the clicked item).
class QYOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit QYOutlineView(QWidget* parent = nullptr);

    void setController(QYSidebarViewController* controller) { m_controller = controller; }
    SidebarOutlineModel* outlineModel() const;

    // Items of the selected rows, in row order.
    QList<QYCategoryNode::Ptr> selectedItems() const;
    // The item of the last selected row; nullptr without a selection.
    QYCategoryNode::Ptr selectedItem() const;
    // The row number of the item among the visible rows; -1 when it has none.
    int rowForItem(const QYCategoryNode* node) const;
    int numberOfRows() const;
    QYCategoryNode::Ptr itemAtRow(int row) const;
    // Selects exactly the item's row; nothing when it has none.
    void selectItem(const QYCategoryNode::Ptr& node);
    // Selects the item's row, added to the selection when extending; nothing when it has none.
    void selectItem(const QYCategoryNode::Ptr& node, bool byExtendingSelection);
    // The items of the rows, in ascending row order; rows without an item are skipped.
    QList<QYCategoryNode::Ptr> itemsAtRowIndexes(const QList<int>& rows) const;
    // Selects exactly the rows of the items that have one; nothing when that is the selection.
    void selectItems(const QList<QYCategoryNode::Ptr>& nodes);
    QModelIndexList indexesForItems(const QList<QYCategoryNode::Ptr>& nodes) const;
    // The item under the last mouse press, for as long as that press is being handled.
    QYCategoryNode::Ptr clickedItem() const;
    // Row 1: All Snippets under the Favorites header.
    void selectAllSnippetsRow();
    // Whether the sidebar's filter holds a query.
    bool isSearching() const;
    // Ends any inline renaming without taking its text.
    void abortEditingForAllCells();
    // Starts inline renaming of the item when it has a row and can be renamed.
    void editItem(const QYCategoryNode::Ptr& node);
    // The row being renamed inline; nullptr when none.
    QYCategoryNode::Ptr editedItem() const;
    // Where a drop at the point would go before the sidebar retargets it: onto a row (index -1)
    // or between rows (the parent and the child index); the root is nullptr.
    void proposedDropAt(const QPoint& point, QYCategoryNode::Ptr& item, int& childIndex) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Section headers are never selected: the keys that move up or down go on to the next row
    // that can be, Home to the first such row and End to the last.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    bool validateDropEvent(QDropEvent* event);
    bool isSelectableIndex(const QModelIndex& index) const;
    // The first row that can be selected from `index` on, walking down (or up); invalid when none.
    QModelIndex selectableIndexFrom(QModelIndex index, bool down) const;

    QYSidebarViewController* m_controller = nullptr;
    QPersistentModelIndex m_clickedIndex;
    // The drop the sidebar accepted for the drag over the outline, as retargeted.
    QYCategoryNode::Ptr m_dropItem;
    int m_dropChildIndex = -1;
    bool m_hasDropTarget = false;
    // The Return that ends a rename reaches the outline too; it must not start another one.
    bool m_editorJustClosed = false;
};
