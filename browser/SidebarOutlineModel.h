#pragma once

#include "library/QYCategoryNode.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>

#include <functional>

// The sidebar's outline as an item model over the library's own nodes: the four section nodes are
// the top-level items and every other row is a node of the library store, reached through the
// children of its parent. Nothing is copied: an index points at its node, and the sidebar changes
// the children of a section only through the editing calls below, which tell the views.
//
// While the sidebar filters, the rows below a node are the ones the children provider answers
// (the matching children); otherwise they are the node's own children.
class SidebarOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    using ChildrenProvider = std::function<QList<QYCategoryNode::Ptr>(const QYCategoryNode& node)>;

    explicit SidebarOutlineModel(QObject* parent = nullptr);

    // The top-level items, in section order.
    void setRootItems(const QList<QYCategoryNode::Ptr>& rootItems);
    const QList<QYCategoryNode::Ptr>& rootItems() const { return m_rootItems; }
    // While no library is loaded the outline has no rows.
    void setHasValidLibrary(bool valid);
    bool hasValidLibrary() const { return m_hasValidLibrary; }
    // The rows shown below a node; nullptr shows every child. Call reloadData() after changing it.
    void setChildrenProvider(ChildrenProvider provider) { m_childrenProvider = std::move(provider); }
    // The children the outline shows below the node.
    QList<QYCategoryNode::Ptr> visibleChildren(const QYCategoryNode& node) const;
    // Every row is asked for again (the outline's reloadData).
    void reloadData();

    // The node of an index (nullptr for the root).
    static QYCategoryNode* nodeForIndex(const QModelIndex& index);
    QYCategoryNode::Ptr nodePtrForIndex(const QModelIndex& index) const;
    // The index of a node in the outline; invalid when the node is not in it.
    QModelIndex indexForNode(const QYCategoryNode* node) const;

    // Replaces every child of the section with `children`, telling the views.
    void replaceChildren(const QYCategoryNode::Ptr& section, const QList<QYCategoryNode::Ptr>& children);
    // Inserts `child` at `index` of the parent's children (clamped), telling the views.
    void insertChild(const QYCategoryNode::Ptr& parent, const QYCategoryNode::Ptr& child, qsizetype index);
    // Removes the children at the indexes (any order; out-of-range ones skipped), telling the views.
    void removeChildren(const QYCategoryNode::Ptr& parent, QList<qsizetype> indexes);
    // Moves a node from its parent to `newIndex` of `newParent`'s children (the index counted
    // after the node left its old place), telling the views.
    void moveChild(const QYCategoryNode::Ptr& node, const QYCategoryNode::Ptr& newParent, qsizetype newIndex);
    // Replaces the parent's children with the same nodes in a new order, telling the views.
    void reorderChildren(const QYCategoryNode::Ptr& parent, const QList<QYCategoryNode::Ptr>& ordered);
    // The rows of the node's children are drawn again.
    void reloadChildren(const QYCategoryNode::Ptr& parent);
    // The row of the node is drawn again (reloadItem:).
    void reloadItem(const QYCategoryNode* node);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;

private:
    int rowOfNode(const QYCategoryNode* node) const;

    QList<QYCategoryNode::Ptr> m_rootItems;
    bool m_hasValidLibrary = true;
    ChildrenProvider m_childrenProvider;
    // The rows of the children of the parent asked about last. Sections hold thousands of tags
    // and the views ask for the row of each, so a scan per question would be quadratic. The
    // list kept shares its data with the parent's, so any change of the children is noticed.
    mutable const QYCategoryNode* m_rowsParent = nullptr;
    mutable QList<QYCategoryNode::Ptr> m_rowsSiblings;
    mutable QHash<const QYCategoryNode*, int> m_rows;
};
