#pragma once

#include "library/QYCategoryNode.h"

#include <QAbstractItemModel>
#include <QList>

// The sidebar's outline as an item model over the library's own nodes: the four section nodes are
// the top-level items and every other row is a node of the library store, reached through the
// children of its parent. Nothing is copied: an index points at its node, and the sidebar changes
// the children of a section only between the begin and end calls below.
class SidebarOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit SidebarOutlineModel(QObject* parent = nullptr);

    // The top-level items, in section order.
    void setRootItems(const QList<QYCategoryNode::Ptr>& rootItems);
    const QList<QYCategoryNode::Ptr>& rootItems() const { return m_rootItems; }
    // While no library is loaded the outline has no rows.
    void setHasValidLibrary(bool valid);
    bool hasValidLibrary() const { return m_hasValidLibrary; }

    // The node of an index (nullptr for the root).
    static QYCategoryNode* nodeForIndex(const QModelIndex& index);
    QYCategoryNode::Ptr nodePtrForIndex(const QModelIndex& index) const;
    // The index of a node in the outline; invalid when the node is not in it.
    QModelIndex indexForNode(const QYCategoryNode* node) const;

    // Replaces every child of the section with `children`, telling the views.
    void replaceChildren(const QYCategoryNode::Ptr& section, const QList<QYCategoryNode::Ptr>& children);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    int rowOfNode(const QYCategoryNode* node) const;

    QList<QYCategoryNode::Ptr> m_rootItems;
    bool m_hasValidLibrary = true;
};
