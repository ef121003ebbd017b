// Deleting folders, shortcuts, smart groups and tags, and choosing the row that takes the place
// of a deleted selection. The routines never ask: the delete command has confirmed already.
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Logging/Logger.h"
#include "browser/QYOutlineView.h"
#include "browser/QYSidebarViewController.h"
#include "browser/SidebarOutlineModel.h"
#include "library/QYDataCenter.h"

#include <QPointer>
#include <QSet>

// Holds for a list of one deletable type. A mixed or empty list comes back from
// uniformTypeForNodes as NoSingleType and is refused: two tags pass, a folder with a tag does not.
bool QYSidebarViewController::canDeleteNodes(const QList<QYCategoryNode::Ptr>& nodes) {
    const quint64 type = uniformTypeForNodes(nodes);
    return type == QYCategoryNode::Folder || type == QYCategoryNode::Shortcut ||
           type == QYCategoryNode::Tag || type == QYCategoryNode::SmartGroup;
}

// Compares by UUID rather than by pointer, so a selected shortcut carrying the UUID of a deleted
// folder or tag counts as removed too. It reads the outline's current selection, which is why the
// delete routines ask before they touch the model.
bool QYSidebarViewController::hasEmptySelectionAfterRemovingNodes(
    const QList<QYCategoryNode::Ptr>& nodes) const {
    QSet<QString> removed;
    for (const QYCategoryNode::Ptr& node : nodes)
        removed.insert(node->UUID());
    for (const QYCategoryNode::Ptr& selected : m_outlineView->selectedItems())
        if (!removed.contains(selected->UUID()))
            return false;
    // Also reached when nothing is selected, so a deletion without a selection still ends by
    // choosing a row.
    return true;
}

// Expects the index of the first deleted row, taken after the removal, when whatever followed the
// deleted rows has moved up into that place. Two cursors start there, one going up and one going
// down, and the first node of the wanted type wins. Returns false only when nothing matches and no
// fallback was asked for.
bool QYSidebarViewController::selectNearestItemWithProposedIndex(int proposedIndex, quint64 nodeType,
                                                                 bool fallbackToAllSnippets) {
    // One walk over the rows instead of one per probe.
    QList<QYCategoryNode::Ptr> rows;
    for (QModelIndex index = m_model->index(0, 0); index.isValid(); index = m_outlineView->indexBelow(index))
        rows.append(m_model->nodePtrForIndex(index));
    const int n = int(rows.size());
    // Clamped because deleting the last rows leaves the index past the end. With no rows, lower is
    // -1 and upper 0, both probes fail and the fallback decides.
    int lower = std::min(n - 1, proposedIndex);
    int upper = lower + 1;
    // Each cursor steps over section headers only; the lower one stays where a node stopped it.
    for (;;) {
        bool lowerOpen = false;
        if (lower >= 0 && lower < n && rows[lower]) {
            const QYCategoryNode::Ptr node = rows[lower];
            if (node->nodeType() == nodeType) {
                m_outlineView->selectItem(node);
                return true;
            }
            // Example: after deleting the last folder of two, the rows are header, folder A,
            // header, smart group X, and the proposed index is 2. The lower cursor meets the
            // header at 2 and steps to 1, the upper one is stopped by X at 3, and the next pass
            // selects A.
            if (node->isGroup()) {
                --lower;
                lowerOpen = true;
            }
        }
        if (upper >= 0 && upper < n && rows[upper]) {
            const QYCategoryNode::Ptr node = rows[upper];
            if (node->nodeType() == nodeType) {
                m_outlineView->selectItem(node);
                return true;
            }
            if (node->isGroup()) {
                ++upper;
                continue;
            }
        }
        // Another pass is worthwhile only if a cursor moved. The upper cursor has already
        // continued the loop if it did, so the lower one decides here; as both move in one
        // direction, the loop ends.
        if (!lowerOpen)
            break;
    }
    if (fallbackToAllSnippets) {
        m_outlineView->selectAllSnippetsRow();
        return true;
    }
    return false;
}

// Removes the shortcuts whose UUID is in the set and returns how many went. The callers subtract
// that count from a remembered row, since Favorites lies above the other sections.
qsizetype QYSidebarViewController::deleteShortcutsMatchingUUIDs(const QSet<QString>& UUIDs) {
    QList<qsizetype> indexes;
    const QList<QYCategoryNode::Ptr> favourites = m_favouritesNode->childNodes();
    for (const QYCategoryNode::Ptr& shortcut : QYDataCenter::defaultCenter().shortcutNodes()) {
        if (!UUIDs.contains(shortcut->UUID()))
            continue;
        for (qsizetype i = 0; i < favourites.size(); ++i)
            if (favourites[i]->isEqual(*shortcut)) {
                if (!indexes.contains(i))
                    indexes.append(i);
                break;
            }
    }
    // The store is given the section's children after the model has dropped them, and is left
    // alone when no shortcut matched.
    if (!indexes.isEmpty()) {
        m_model->removeChildren(m_favouritesNode, indexes);
        updateShortcuts();
    }
    return indexes.size();
}

// Removes the folders with their subfolders, but keeps the snippets, which move to Uncategorized.
// Shortcuts to the removed folders go as well.
void QYSidebarViewController::deleteFolders(const QList<QYCategoryNode::Ptr>& nodes) {
    abortEditingForAllCells();
    const bool emptiesSelection = hasEmptySelectionAfterRemovingNodes(nodes);
    QList<int> rows;
    for (const QYCategoryNode::Ptr& node : nodes)
        if (const int row = m_outlineView->rowForItem(node.get()); row >= 0)
            rows.append(row);
    // Gathered while the tree is still whole, because snippets and shortcuts of subfolders must be
    // found as well as those of the folders passed in.
    QSet<QString> affected;
    for (const QYCategoryNode::Ptr& node : nodes) {
        affected.insert(node->UUID());
        node->traverseSubNodesWithBlock(
            [&](const QYCategoryNode::Ptr& child) { affected.insert(child->UUID()); });
    }
    // A folder without a row in the outline stops the whole deletion before the model or the store
    // has changed.
    if (rows.size() != nodes.size() || rows.isEmpty()) {
        QY_LOG(warning, general, QStringLiteral("deleteFolders: Internal consistency error, returning."));
        return;
    }
    std::sort(rows.begin(), rows.end());
    const int firstRow = rows.first();
    // Rows are turned into nodes up front, as row numbers shift with the first removal.
    QList<QYCategoryNode::Ptr> rowNodes;
    for (const int row : rows)
        rowNodes.append(m_outlineView->itemAtRow(row));
    QList<QYCategoryNode::Ptr> parents;
    // Bottom to top, so a subfolder listed along with its parent is taken out before the parent.
    // The child index is looked up afresh each time because earlier removals may have changed it.
    for (qsizetype i = rowNodes.size() - 1; i >= 0; --i) {
        const QYCategoryNode::Ptr& node = rowNodes[i];
        const QYCategoryNode::Ptr parent = node ? node->parentCategoryNode() : nullptr;
        if (!parent)
            continue;
        const qsizetype index = parent->childNodes().indexOf(node);
        if (index < 0)
            continue;
        if (!parents.contains(parent))
            parents.append(parent);
        m_model->removeChildren(parent, {index});
    }
    for (const QYCategoryNode::Ptr& parent : parents)
        if (parent->childNodes().isEmpty())
            m_model->reloadItem(parent.get());
    updateFolders();

    QYDataCenter& store = QYDataCenter::defaultCenter();
    QList<QYSnippet::Ptr> moved;
    for (const QYSnippet::Ptr& snippet : store.snippets())
        if (affected.contains(snippet->folderUUID())) {
            snippet->setFolderUUID(QYCategoryNode::UncategorizedUUID);
            moved.append(snippet);
        }
    // The store learns of the moved snippets before the bus announces their new category.
    if (!moved.isEmpty()) {
        store.setSnippetsUpdated(moved);
        QYMulticastDelegateHandler::globalHandler().noteSnippetsCategoryChanged(moved, this);
    }
    // Folder removals leave the rows above firstRow in place, so only the removed shortcuts shift
    // it: row 9 with two shortcuts gone becomes 7.
    const qsizetype removedShortcuts = deleteShortcutsMatchingUUIDs(affected);
    if (emptiesSelection)
        selectNearestItemWithProposedIndex(firstRow - int(removedShortcuts), QYCategoryNode::Folder, true);
    QYMulticastDelegateHandler::globalHandler().noteFoldersRemoved(nodes, this);
}

// Deletes the shortcuts alone; their targets stay.
void QYSidebarViewController::deleteShortcuts(const QList<QYCategoryNode::Ptr>& nodes) {
    abortEditingForAllCells();
    QList<qsizetype> indexes = childIndexesOfNodes(m_favouritesNode, nodes);
    const bool emptiesSelection = hasEmptySelectionAfterRemovingNodes(nodes);
    // Sorted so that the first index gives the topmost deleted row, which needs no correction
    // afterwards.
    std::sort(indexes.begin(), indexes.end());
    const int row = indexes.isEmpty()
                        ? -1
                        : m_outlineView->rowForItem(m_favouritesNode->childNodes()[indexes.first()].get());
    // Refuses the whole list if a node is not a child of Favorites or the first one has no row.
    if (indexes.size() != nodes.size() || indexes.isEmpty() || row < 0) {
        QY_LOG(warning, general, QStringLiteral("deleteShortcuts: Internal consistency error, returning."));
        return;
    }
    m_model->removeChildren(m_favouritesNode, indexes);
    updateShortcuts();
    if (emptiesSelection)
        selectNearestItemWithProposedIndex(row, QYCategoryNode::Shortcut, true);
}

// Follows the same steps as deleteShortcuts, then drops the shortcuts to these groups. No snippet
// is changed.
void QYSidebarViewController::deleteSmartGroups(const QList<QYCategoryNode::Ptr>& nodes) {
    abortEditingForAllCells();
    QList<qsizetype> indexes = childIndexesOfNodes(m_smartGroupsNode, nodes);
    const bool emptiesSelection = hasEmptySelectionAfterRemovingNodes(nodes);
    std::sort(indexes.begin(), indexes.end());
    // Read before the removal, while the node still has a row.
    const int row = indexes.isEmpty()
                        ? -1
                        : m_outlineView->rowForItem(m_smartGroupsNode->childNodes()[indexes.first()].get());
    if (indexes.size() != nodes.size() || indexes.isEmpty() || row < 0) {
        QY_LOG(warning, general, QStringLiteral("deleteSmartGroups: Internal consistency error, returning."));
        return;
    }
    QSet<QString> UUIDs;
    for (const QYCategoryNode::Ptr& node : nodes)
        UUIDs.insert(node->UUID());
    m_model->removeChildren(m_smartGroupsNode, indexes);
    const qsizetype removedShortcuts = deleteShortcutsMatchingUUIDs(UUIDs);
    updateSmartGroups();
    if (emptiesSelection)
        selectNearestItemWithProposedIndex(row - int(removedShortcuts), QYCategoryNode::SmartGroup, true);
}

// Takes the tags out of the outline and the store first, and strips them from the snippets last.
void QYSidebarViewController::deleteTags(const QList<QYCategoryNode::Ptr>& nodes) {
    abortEditingForAllCells();
    QList<qsizetype> indexes = childIndexesOfNodes(m_tagsNode, nodes);
    const bool emptiesSelection = hasEmptySelectionAfterRemovingNodes(nodes);
    QSet<QString> UUIDs;
    for (const QYCategoryNode::Ptr& node : nodes)
        UUIDs.insert(node->UUID());
    std::sort(indexes.begin(), indexes.end());
    const int row =
        indexes.isEmpty() ? -1 : m_outlineView->rowForItem(m_tagsNode->childNodes()[indexes.first()].get());
    if (indexes.size() != nodes.size() || indexes.isEmpty() || row < 0) {
        QY_LOG(warning, general, QStringLiteral("deleteTags: Internal consistency error, returning."));
        return;
    }
    m_model->removeChildren(m_tagsNode, indexes);
    const qsizetype removedShortcuts = deleteShortcutsMatchingUUIDs(UUIDs);
    updateTags();
    QYMulticastDelegateHandler::globalHandler().noteTagsRemoved(nodes, this);
    if (emptiesSelection)
        selectNearestItemWithProposedIndex(row - int(removedShortcuts), QYCategoryNode::Tag, true);

    QYDataCenter& store = QYDataCenter::defaultCenter();
    QList<QYSnippet::Ptr> changed;
    for (const QYSnippet::Ptr& snippet : store.snippets()) {
        const QStringList tags = snippet->tagUUIDs();
        QStringList kept;
        for (const QString& tag : tags)
            if (!UUIDs.contains(tag))
                kept.append(tag);
        // A shorter list means a tag was dropped: deleting b turns a, b, c into a, c, in the same
        // order. Snippets without a deleted tag are neither written nor announced.
        if (kept.size() != tags.size()) {
            snippet->setTagUUIDs(kept);
            changed.append(snippet);
        }
    }
    if (!changed.isEmpty()) {
        store.setSnippetsUpdated(changed);
        QYMulticastDelegateHandler::globalHandler().noteSnippetsTagsChanged(changed, this);
    }
}
