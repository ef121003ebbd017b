#include "browser/SidebarOutlineModel.h"

SidebarOutlineModel::SidebarOutlineModel(QObject* parent) : QAbstractItemModel(parent) {}

void SidebarOutlineModel::setRootItems(const QList<QYCategoryNode::Ptr>& rootItems) {
    beginResetModel();
    m_rootItems = rootItems;
    endResetModel();
}

void SidebarOutlineModel::setHasValidLibrary(bool valid) {
    if (valid == m_hasValidLibrary)
        return;
    beginResetModel();
    m_hasValidLibrary = valid;
    endResetModel();
}

QYCategoryNode* SidebarOutlineModel::nodeForIndex(const QModelIndex& index) {
    return index.isValid() ? static_cast<QYCategoryNode*>(index.internalPointer()) : nullptr;
}

QYCategoryNode::Ptr SidebarOutlineModel::nodePtrForIndex(const QModelIndex& index) const {
    QYCategoryNode* node = nodeForIndex(index);
    return node ? node->shared_from_this() : nullptr;
}

int SidebarOutlineModel::rowOfNode(const QYCategoryNode* node) const {
    const QYCategoryNode::Ptr parent = node->parentCategoryNode();
    const QList<QYCategoryNode::Ptr> siblings = parent ? parent->childNodes() : m_rootItems;
    for (int i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == node)
            return i;
    return -1;
}

QModelIndex SidebarOutlineModel::indexForNode(const QYCategoryNode* node) const {
    if (!node || !m_hasValidLibrary)
        return {};
    const int row = rowOfNode(node);
    if (row < 0)
        return {};
    if (const QYCategoryNode::Ptr parent = node->parentCategoryNode();
        parent && !indexForNode(parent.get()).isValid())
        return {};
    return createIndex(row, 0, const_cast<QYCategoryNode*>(node));
}

void SidebarOutlineModel::replaceChildren(const QYCategoryNode::Ptr& section,
                                          const QList<QYCategoryNode::Ptr>& children) {
    const QModelIndex parent = indexForNode(section.get());
    const QList<QYCategoryNode::Ptr> old = section->childNodes();
    if (!old.isEmpty()) {
        if (parent.isValid())
            beginRemoveRows(parent, 0, int(old.size()) - 1);
        for (const QYCategoryNode::Ptr& child : old)
            section->removeChildNode(child);
        if (parent.isValid())
            endRemoveRows();
    }
    if (!children.isEmpty()) {
        if (parent.isValid())
            beginInsertRows(parent, 0, int(children.size()) - 1);
        for (const QYCategoryNode::Ptr& child : children)
            section->addChildNode(child);
        if (parent.isValid())
            endInsertRows();
    }
}

QModelIndex SidebarOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || !m_hasValidLibrary)
        return {};
    if (!parent.isValid())
        return row < m_rootItems.size() ? createIndex(row, 0, m_rootItems[row].get()) : QModelIndex();
    const QList<QYCategoryNode::Ptr> children = nodeForIndex(parent)->childNodes();
    return row < children.size() ? createIndex(row, 0, children[row].get()) : QModelIndex();
}

QModelIndex SidebarOutlineModel::parent(const QModelIndex& child) const {
    QYCategoryNode* node = nodeForIndex(child);
    if (!node)
        return {};
    const QYCategoryNode::Ptr parent = node->parentCategoryNode();
    if (!parent)
        return {};
    const int row = rowOfNode(parent.get());
    return row < 0 ? QModelIndex() : createIndex(row, 0, parent.get());
}

int SidebarOutlineModel::rowCount(const QModelIndex& parent) const {
    if (!m_hasValidLibrary)
        return 0;
    if (!parent.isValid())
        return int(m_rootItems.size());
    return int(nodeForIndex(parent)->childNodes().size());
}

int SidebarOutlineModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant SidebarOutlineModel::data(const QModelIndex& index, int role) const {
    const QYCategoryNode* node = nodeForIndex(index);
    if (!node)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return node->title();
    return {};
}

Qt::ItemFlags SidebarOutlineModel::flags(const QModelIndex& index) const {
    const QYCategoryNode* node = nodeForIndex(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (node->isSelectable())
        flags |= Qt::ItemIsSelectable;
    return flags;
}
