/*
 * Presents a tree of category nodes to Qt views as a one-column item model. The nodes are the
 * storage: an index carries a raw node pointer, and rows and parents are worked out from the tree
 * on demand. When a children provider is set, its answer replaces a node's own children in the row
 * lookups, while the root items stay unfiltered. Inserting, removing and moving change the tree
 * between the begin and end calls Qt requires, or fall back to a full reset while a provider is
 * set. Without a valid library the model appears empty.
 */
#include "browser/SidebarOutlineModel.h"

#include "library/QYSnippet.h"

#include <algorithm>

SidebarOutlineModel::SidebarOutlineModel(QObject* parent) : QAbstractItemModel(parent) {}

void SidebarOutlineModel::setRootItems(const QList<QYCategoryNode::Ptr>& rootItems) {
    beginResetModel();
    m_rootItems = rootItems;
    endResetModel();
}

// An unchanged value returns early because a reset costs attached views their selection and open
// rows.
void SidebarOutlineModel::setHasValidLibrary(bool valid) {
    if (valid == m_hasValidLibrary)
        return;
    beginResetModel();
    m_hasValidLibrary = valid;
    endResetModel();
}

// An empty reset makes views ask for everything again, which is needed after the provider's
// answers change. Views lose selection and expansion, so the caller has to restore them, as
// updateSearchWithQuery does.
void SidebarOutlineModel::reloadData() {
    beginResetModel();
    endResetModel();
}

QList<QYCategoryNode::Ptr> SidebarOutlineModel::visibleChildren(const QYCategoryNode& node) const {
    return m_childrenProvider ? m_childrenProvider(node) : node.childNodes();
}

// The pointer in an index does not keep its node alive, so an index must not be used after its
// node is gone.
QYCategoryNode* SidebarOutlineModel::nodeForIndex(const QModelIndex& index) {
    return index.isValid() ? static_cast<QYCategoryNode*>(index.internalPointer()) : nullptr;
}

QYCategoryNode::Ptr SidebarOutlineModel::nodePtrForIndex(const QModelIndex& index) const {
    QYCategoryNode* node = nodeForIndex(index);
    return node ? node->shared_from_this() : nullptr;
}

// Gives the row among the visible siblings, or -1 if the provider leaves the node out. A node
// without a parent is looked for among the roots.
int SidebarOutlineModel::rowOfNode(const QYCategoryNode* node) const {
    const QYCategoryNode::Ptr parent = node->parentCategoryNode();
    const QList<QYCategoryNode::Ptr> siblings = parent ? visibleChildren(*parent) : m_rootItems;
    if (siblings.size() < 16) {
        for (int i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == node)
                return i;
        return -1;
    }
    // Up to 15 siblings are scanned; from 16 on, a map for the last parent asked about is used.
    // Keeping a copy of the list makes the address test reliable: a shared QList detaches when
    // changed, and the held buffer cannot be reused for another list.
    if (m_rowsParent != parent.get() || m_rowsSiblings.constData() != siblings.constData() ||
        m_rowsSiblings.size() != siblings.size()) {
        m_rowsParent = parent.get();
        m_rowsSiblings = siblings;
        m_rows.clear();
        m_rows.reserve(siblings.size());
        for (int i = 0; i < siblings.size(); ++i)
            m_rows.insert(siblings[i].get(), i);
    }
    return m_rows.value(node, -1);
}

QModelIndex SidebarOutlineModel::indexForNode(const QYCategoryNode* node) const {
    if (!node || !m_hasValidLibrary)
        return {};
    const int row = rowOfNode(node);
    if (row < 0)
        return {};
    // The whole chain of parents must be visible too. A node that its parent would list still has
    // no index if that parent has been filtered out.
    if (const QYCategoryNode::Ptr parent = node->parentCategoryNode();
        parent && !indexForNode(parent.get()).isValid())
        return {};
    return createIndex(row, 0, const_cast<QYCategoryNode*>(node));
}

void SidebarOutlineModel::replaceChildren(const QYCategoryNode::Ptr& section,
                                          const QList<QYCategoryNode::Ptr>& children) {
    const QModelIndex parent = indexForNode(section.get());
    if (m_childrenProvider) {
        // Filtered rows cannot be told apart one by one: the outline asks for all of them again.
        for (const QYCategoryNode::Ptr& child : section->childNodes())
            section->removeChildNode(child);
        for (const QYCategoryNode::Ptr& child : children)
            section->addChildNode(child);
        if (parent.isValid())
            reloadData();
        return;
    }
    // Removal and insertion are announced as two separate ranges, and empty ones are skipped
    // because Qt needs a last row no smaller than the first. If the section has no index, the tree
    // changes without notice to views.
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

void SidebarOutlineModel::insertChild(const QYCategoryNode::Ptr& parent, const QYCategoryNode::Ptr& child,
                                      qsizetype index) {
    // Out-of-range places are pulled in: with three children, 9 becomes 3, the end, and -1 becomes
    // 0.
    index = std::clamp<qsizetype>(index, 0, parent->childNodes().size());
    const QModelIndex parentIndex = indexForNode(parent.get());
    // Under a filter, child positions and visible rows can differ, so a row notice could name the
    // wrong row; the path below resets instead.
    if (parentIndex.isValid() && !m_childrenProvider) {
        beginInsertRows(parentIndex, int(index), int(index));
        parent->insertChildNode(child, index);
        endInsertRows();
        return;
    }
    parent->insertChildNode(child, index);
    if (parentIndex.isValid())
        reloadData();
}

void SidebarOutlineModel::removeChildren(const QYCategoryNode::Ptr& parent, QList<qsizetype> indexes) {
    // Working from the highest index down keeps the remaining ones correct, and dropping
    // duplicates stops a second hit from removing a neighbour. For [A, B, C, D] and {1, 3, 1} it
    // removes D, then B, and leaves [A, C].
    std::sort(indexes.begin(), indexes.end(), std::greater<>());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    const QModelIndex parentIndex = indexForNode(parent.get());
    const bool tell = parentIndex.isValid() && !m_childrenProvider;
    bool changed = false;
    for (const qsizetype index : indexes) {
        const QList<QYCategoryNode::Ptr> children = parent->childNodes();
        if (index < 0 || index >= children.size())
            continue;
        if (tell)
            beginRemoveRows(parentIndex, int(index), int(index));
        parent->removeChildNode(children[index]);
        if (tell)
            endRemoveRows();
        changed = true;
    }
    if (changed && parentIndex.isValid() && !tell)
        reloadData();
}

void SidebarOutlineModel::moveChild(const QYCategoryNode::Ptr& node, const QYCategoryNode::Ptr& newParent,
                                    qsizetype newIndex) {
    const QYCategoryNode::Ptr oldParent = node->parentCategoryNode();
    const qsizetype oldIndex = oldParent ? oldParent->childNodes().indexOf(node) : -1;
    const QModelIndex from = oldParent ? indexForNode(oldParent.get()) : QModelIndex();
    const QModelIndex to = indexForNode(newParent.get());
    // newIndex is the place the node has after the move, so within one parent the node itself is
    // not counted.
    const qsizetype count = newParent->childNodes().size() - (oldParent == newParent ? 1 : 0);
    newIndex = std::clamp<qsizetype>(newIndex, 0, count);
    if (oldIndex >= 0 && from.isValid() && to.isValid() && !m_childrenProvider) {
        // Qt counts the destination before the node leaves its place.
        const int destination = int(oldParent == newParent && newIndex >= oldIndex ? newIndex + 1 : newIndex);
        if (oldParent == newParent && (destination == oldIndex || destination == oldIndex + 1)) {
            return; // already there
        }
        if (beginMoveRows(from, int(oldIndex), int(oldIndex), to, destination)) {
            newParent->insertChildNode(node, newIndex);
            endMoveRows();
            return;
        }
    }
    // Reached when a filter is set, the node had no parent, a parent has no index, or Qt refused
    // the move. A reset then replaces the row notice.
    newParent->insertChildNode(node, newIndex);
    reloadData();
}

// Announced as a layout change rather than a reset, so that persistent indexes, and with them a
// view's selection and open rows, follow their nodes.
void SidebarOutlineModel::reorderChildren(const QYCategoryNode::Ptr& parent,
                                          const QList<QYCategoryNode::Ptr>& ordered) {
    const QModelIndex parentIndex = indexForNode(parent.get());
    QList<QPersistentModelIndex> parents;
    if (parentIndex.isValid())
        parents.append(QPersistentModelIndex(parentIndex));
    emit layoutAboutToBeChanged(parents);
    // Read after the signal, since listeners may create persistent indexes in answer to it. The
    // nodes are noted before the reordering because the old rows mean nothing afterwards.
    const QModelIndexList before = persistentIndexList();
    QList<QYCategoryNode*> nodes;
    for (const QModelIndex& index : before)
        nodes.append(nodeForIndex(index));
    for (const QYCategoryNode::Ptr& child : ordered)
        parent->removeChildNode(child);
    for (const QYCategoryNode::Ptr& child : ordered)
        parent->addChildNode(child);
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const QModelIndex moved = nodes[i] ? indexForNode(nodes[i]) : QModelIndex();
        // Nodes that have no index now get an invalid one rather than being skipped, because both
        // lists must match entry by entry.
        after.append(moved.isValid() && before[i].column() == 0 ? moved : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged(parents);
}

// Announces changed contents of the direct children, not changed rows; adding or removing nodes
// needs the other methods.
void SidebarOutlineModel::reloadChildren(const QYCategoryNode::Ptr& parent) {
    const QModelIndex parentIndex = indexForNode(parent.get());
    const int rows = parentIndex.isValid() ? rowCount(parentIndex) : 0;
    if (rows > 0)
        emit dataChanged(index(0, 0, parentIndex), index(rows - 1, 0, parentIndex));
}

void SidebarOutlineModel::reloadItem(const QYCategoryNode* node) {
    const QModelIndex index = indexForNode(node);
    if (index.isValid())
        emit dataChanged(index, index);
}

QModelIndex SidebarOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || !m_hasValidLibrary)
        return {};
    if (!parent.isValid())
        return row < m_rootItems.size() ? createIndex(row, 0, m_rootItems[row].get()) : QModelIndex();
    const QList<QYCategoryNode::Ptr> children = visibleChildren(*nodeForIndex(parent));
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
    // Uses the same row lookup as indexForNode, so an index obtained through a child equals one
    // obtained directly.
    return row < 0 ? QModelIndex() : createIndex(row, 0, parent.get());
}

int SidebarOutlineModel::rowCount(const QModelIndex& parent) const {
    if (!m_hasValidLibrary)
        return 0;
    if (!parent.isValid())
        return int(m_rootItems.size());
    return int(visibleChildren(*nodeForIndex(parent)).size());
}

int SidebarOutlineModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant SidebarOutlineModel::data(const QModelIndex& index, int role) const {
    const QYCategoryNode* node = nodeForIndex(index);
    if (!node)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::EditRole)
        return node->title();
    return {};
}

Qt::ItemFlags SidebarOutlineModel::flags(const QModelIndex& index) const {
    const QYCategoryNode* node = nodeForIndex(index);
    // The invalid index stands for the empty area of the view, which can thus be a drop target.
    if (!node)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (node->isSelectable())
        flags |= Qt::ItemIsSelectable;
    if (node->canBeDragged())
        flags |= Qt::ItemIsDragEnabled;
    if (node->canBeRenamed())
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Copy is accepted for drops, although supportedDragActions does not offer it for rows dragged
// from here.
Qt::DropActions SidebarOutlineModel::supportedDropActions() const {
    return Qt::MoveAction | Qt::LinkAction | Qt::CopyAction;
}

Qt::DropActions SidebarOutlineModel::supportedDragActions() const {
    return Qt::MoveAction | Qt::LinkAction;
}

QStringList SidebarOutlineModel::mimeTypes() const {
    return {QYCategoryNode::PasteboardType, QYSnippet::PasteboardType};
}
