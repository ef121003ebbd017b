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
    // Selects exactly the rows of the items that have one; nothing when that is the selection.
    void selectItems(const QList<QYCategoryNode::Ptr>& nodes);
    QModelIndexList indexesForItems(const QList<QYCategoryNode::Ptr>& nodes) const;
    // The item under the last mouse press, for as long as that press is being handled.
    QYCategoryNode::Ptr clickedItem() const;
    // Row 1: All Snippets under the Favorites header.
    void selectAllSnippetsRow();
    // Whether the sidebar's filter holds a query.
    bool isSearching() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    QYSidebarViewController* m_controller = nullptr;
    QPersistentModelIndex m_clickedIndex;
};
