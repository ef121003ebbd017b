// Drops on the sidebar: nodes dragged inside the outline (moved, reordered, or made into
// shortcuts on Favorites) and snippets dragged from the list (moved to a folder or tagged).
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "browser/QYOutlineView.h"
#include "browser/QYSidebarViewController.h"
#include "browser/SidebarOutlineModel.h"
#include "browser/SnippetPasteboardItems.h"
#include "library/QYDataCenter.h"

#include <QMimeData>
#include <QSet>

// The kind a drop target stands for: a shortcut stands for its target in the sidebar's tree.
quint64 QYSidebarViewController::dropTargetType(const QYCategoryNode::Ptr& node) const {
    if (!node->isShortcut())
        return node->nodeType();
    // A shortcut carries the UUID of its target, so the lookup goes by the node's own UUID. If
    // nothing is found, the result is NoSingleType, which counts as neither folder nor tag, and a
    // snippet drop there is ignored.
    const QYCategoryNode::Ptr target = categoryNodeWithUUID(node->UUID(), false);
    return target ? target->nodeType() : NoSingleType;
}

// One node that can't be dragged refuses the whole drag, and so does an empty list. The remembered
// nodes are what validateDrop and acceptDrop go by: a filled list means rows of the outline, an
// empty one means snippets.
bool QYSidebarViewController::draggingSessionWillBegin(const QList<QYCategoryNode::Ptr>& items) {
    m_draggedNodes = items;
    for (const QYCategoryNode::Ptr& node : items)
        if (!node->canBeDragged())
            return false;
    // A title being edited ends before its row moves.
    abortEditingForAllCells();
    return !items.isEmpty();
}

// Emptying the list makes the next drop count as a snippet drop again.
void QYSidebarViewController::draggingSessionEnded() {
    m_draggedNodes.clear();
}

// Decides whether a drop is allowed and may correct proposal.childIndex on the way; acceptDrop
// then works with the corrected value. An index of -1 means on the row itself, not between its
// children.
Qt::DropAction QYSidebarViewController::validateDrop(const QMimeData* data, DropProposal& proposal) const {
    const QYCategoryNode::Ptr target = proposal.item;
    if (m_draggedNodes.isEmpty()) {
        // Snippets, also while filtering.
        if (!data || proposal.childIndex != -1 || !target)
            return Qt::IgnoreAction;
        const quint64 kind = dropTargetType(target);
        const bool folderLike = kind == QYCategoryNode::Uncategorized || kind == QYCategoryNode::Folder;
        const bool tagLike = kind == QYCategoryNode::Tag;
        if (!folderLike && !tagLike)
            return Qt::IgnoreAction;
        // One snippet that would change is enough to allow the drop. With three snippets of which
        // two already lie in the folder, the answer is MoveAction; with all three there it is
        // IgnoreAction.
        for (const QYSnippet::Ptr& snippet : SnippetPasteboardItems::readSnippets(*data)) {
            if (folderLike && snippet->folderUUID() != target->UUID())
                return Qt::MoveAction;
            if (tagLike && !snippet->tagUUIDs().contains(target->UUID()))
                return Qt::MoveAction;
        }
        return Qt::IgnoreAction;
    }
    // Nodes of mixed kinds give NoSingleType and are refused, which is why acceptDrop can judge
    // the whole drag by its first node.
    const quint64 type = uniformTypeForNodes(m_draggedNodes);
    if (!target || isSearching() || type == NoSingleType || !m_draggedNodes.first()->canBeDragged())
        return Qt::IgnoreAction;
    const bool onFavourites = target == m_favouritesNode;
    // Keeps drops out of the first two places of Favorites: -1, 0 and 1 all become 2, while 5
    // stays 5.
    auto retargetAfterUncategorized = [&] {
        if (proposal.childIndex <= 1)
            proposal.childIndex = 2;
    };
    switch (type) {
    case QYCategoryNode::Folder: {
        if (onFavourites) {
            retargetAfterUncategorized();
            return Qt::LinkAction;
        }
        if (target != m_foldersNode && !target->isFolder())
            return Qt::IgnoreAction;
        if (target->isFolder()) {
            // A folder can't go into its own subtree. If B lies inside A, dropping A on B would
            // cut both off from the section, so a single such node refuses the drop.
            for (const QYCategoryNode::Ptr& dragged : m_draggedNodes)
                if (target->isDescendantOfNode(dragged.get()))
                    return Qt::IgnoreAction;
            // A folder outside the Folders section (none should be) takes no drop.
            QYCategoryNode::Ptr root = target;
            while (root->parentCategoryNode())
                root = root->parentCategoryNode();
            if (root != m_foldersNode)
                return Qt::IgnoreAction;
        }
        if (target == m_foldersNode && proposal.childIndex == -1)
            proposal.childIndex = 0;
        // With automatic sorting the title decides the place, so a drop that merely reorders
        // children of the target is refused. If at least one dragged folder comes from another
        // parent, the move is allowed.
        if (QYUserDefaults::standardUserDefaults().automaticallySortFoldersAndSmartGroups()) {
            bool allThere = true;
            for (const QYCategoryNode::Ptr& dragged : m_draggedNodes)
                allThere = allThere && dragged->parentCategoryNode() == target;
            if (allThere)
                return Qt::IgnoreAction;
        }
        return Qt::MoveAction;
    }
    case QYCategoryNode::Shortcut:
        if (proposal.childIndex == -1)
            return Qt::IgnoreAction;
        if (onFavourites) {
            retargetAfterUncategorized();
            return Qt::MoveAction;
        }
        return Qt::IgnoreAction;
    case QYCategoryNode::Tag:
        if (onFavourites) {
            retargetAfterUncategorized();
            return Qt::LinkAction;
        }
        return Qt::IgnoreAction;
    case QYCategoryNode::SmartGroup:
        if (onFavourites) {
            retargetAfterUncategorized();
            return Qt::LinkAction;
        }
        if (target == m_smartGroupsNode) {
            if (proposal.childIndex == -1)
                proposal.childIndex = 0;
            if (QYUserDefaults::standardUserDefaults().automaticallySortFoldersAndSmartGroups())
                return Qt::IgnoreAction;
            return Qt::MoveAction;
        }
        return Qt::IgnoreAction;
    default:
        return Qt::IgnoreAction;
    }
}

// Carries out what validateDrop allowed and relies on its checks: the subtree test, for instance,
// is not repeated here. Folders and smart groups dropped on Favorites stay where they are and get
// shortcuts.
bool QYSidebarViewController::acceptDrop(const QMimeData* data, const DropProposal& proposal) {
    const QYCategoryNode::Ptr target = proposal.item;
    if (m_draggedNodes.isEmpty())
        return target && data && moveSnippetsInDragInfo(data, target);
    if (!target)
        return false;
    const QYCategoryNode::Ptr first = m_draggedNodes.first();
    const bool onFavourites = target == m_favouritesNode;
    if (first->isFolder()) {
        if (onFavourites)
            return createShortcutForNodes(m_draggedNodes, proposal.childIndex);
        if (target == m_foldersNode || target->isFolder())
            return moveItemsToParent(target, proposal.childIndex == -1 ? 0 : proposal.childIndex,
                                     QYCategoryNode::Folder);
        return false;
    }
    // The target is not tested here; validateDrop lets shortcuts through on Favorites alone.
    if (first->isShortcut())
        return moveItemsToParent(target, proposal.childIndex, QYCategoryNode::Shortcut);
    if (first->isTag())
        return onFavourites && createShortcutForNodes(m_draggedNodes, proposal.childIndex);
    if (first->isSmartGroup()) {
        if (onFavourites)
            return createShortcutForNodes(m_draggedNodes, proposal.childIndex);
        if (target == m_smartGroupsNode)
            return moveItemsToParent(target, proposal.childIndex, QYCategoryNode::SmartGroup);
    }
    return false;
}

// Moves the dragged nodes one after another so that they end up side by side in drag order, unless
// sorting places them. A negative childIndex means the end.
bool QYSidebarViewController::moveItemsToParent(const QYCategoryNode::Ptr& parent, qsizetype childIndex,
                                                quint64 nodeType) {
    const bool hadChildren = !parent->childNodes().isEmpty();
    const bool sorts = QYUserDefaults::standardUserDefaults().automaticallySortFoldersAndSmartGroups();
    qsizetype running = childIndex < 0 ? parent->childNodes().size() : childIndex;
    QList<QYCategoryNode::Ptr> emptied;
    for (const QYCategoryNode::Ptr& node : m_draggedNodes) {
        const QYCategoryNode::Ptr oldParent = node->parentCategoryNode();
        const qsizetype oldIndex = oldParent ? oldParent->childNodes().indexOf(node) : -1;
        // moveChild gets an index counted without the moved node. With A, B, C, D and a drop of A
        // and B at 3, A has old index 0, goes to 2 and gives B, C, A, D; running stays 3, B also
        // goes to 2, and the result is C, A, B, D. Shortcuts keep the dropped place even when
        // sorting is on.
        qsizetype index = running;
        if (sorts && !node->isShortcut())
            index = sortedInsertionIndex(parent->childNodes(), node);
        else if (oldParent == parent && oldIndex < running)
            index = running - 1;
        m_model->moveChild(node, parent, index);
        // The test follows the move, so a parent is noted when its last child leaves, and the list
        // check keeps it from being reloaded twice.
        if (oldParent && oldParent != parent && oldParent->childNodes().isEmpty() &&
            !emptied.contains(oldParent))
            emptied.append(oldParent);
        running = parent->childNodes().indexOf(node) + 1;
    }
    for (const QYCategoryNode::Ptr& node : emptied)
        m_model->reloadItem(node.get());
    if (!hadChildren && !parent->childNodes().isEmpty())
        m_model->reloadItem(parent.get());
    if (nodeType == QYCategoryNode::SmartGroup) {
        updateSmartGroups();
    } else if (nodeType == QYCategoryNode::Shortcut) {
        updateShortcuts();
    } else if (nodeType == QYCategoryNode::Folder) {
        updateFolders();
        QYMulticastDelegateHandler::globalHandler().noteFoldersReordered(m_draggedNodes, this);
    }
    return true;
}

// Assigns the dragged snippets to the folder or tag. The pasteboard supplies just the UUIDs; the
// changes are made on the objects held by the data center.
bool QYSidebarViewController::moveSnippetsInDragInfo(const QMimeData* data,
                                                     const QYCategoryNode::Ptr& category) {
    QSet<QString> UUIDs;
    for (const QYSnippet::Ptr& dragged : SnippetPasteboardItems::readSnippets(*data))
        UUIDs.insert(dragged->UUID());
    QYDataCenter& store = QYDataCenter::defaultCenter();
    QList<QYSnippet::Ptr> taken;
    for (const QYSnippet::Ptr& snippet : store.snippets()) {
        if (UUIDs.isEmpty())
            break;
        // Each UUID is struck off once found, so the search ends early when none are left. A UUID
        // the store doesn't know is passed over.
        if (UUIDs.remove(snippet->UUID()))
            taken.append(snippet);
    }
    QList<QYSnippet::Ptr> changed;
    const quint64 kind = dropTargetType(category);
    if (kind == QYCategoryNode::Uncategorized || kind == QYCategoryNode::Folder) {
        for (const QYSnippet::Ptr& snippet : taken)
            if (snippet->folderUUID() != category->UUID()) {
                snippet->setFolderUUID(category->UUID());
                changed.append(snippet);
            }
        if (!changed.isEmpty())
            QYMulticastDelegateHandler::globalHandler().noteSnippetsCategoryChanged(changed, this);
    } else if (kind == QYCategoryNode::Tag) {
        for (const QYSnippet::Ptr& snippet : taken)
            if (!snippet->tagUUIDs().contains(category->UUID())) {
                snippet->setTagUUIDs(snippet->tagUUIDs() << category->UUID());
                changed.append(snippet);
            }
        if (!changed.isEmpty()) {
            // The tag rows are rebuilt before other listeners hear of the change.
            silentTagRebuild();
            QYMulticastDelegateHandler::globalHandler().noteSnippetsTagsChanged(changed, this);
        }
    }
    // Snippets that already had the folder or tag are not in the list, so a drop without effect
    // neither updates the store nor counts as accepted.
    if (changed.isEmpty())
        return false;
    store.setSnippetsUpdated(changed);
    return true;
}
