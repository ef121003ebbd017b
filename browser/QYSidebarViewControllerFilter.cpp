// The sidebar's filter field: narrows the outline to the nodes whose titles contain the text.
#include "QuilleryKit/Concurrency/QYDebouncer.h"
#include "QuilleryKit/UI/Views/VibrantSearchField.h"
#include "browser/QYOutlineView.h"
#include "browser/QYSidebarViewController.h"
#include "browser/SidebarOutlineModel.h"
#include "services/AnalyticsManager.h"

#include <QPointer>

void QYSidebarViewController::controlTextDidChange(VibrantSearchField* field) {
    if (field != m_searchField)
        return;
    const QString text = field->text();
    // The block may run after the controller is gone, so it holds a guarded pointer. The text is
    // copied now, which ties the search to what the field held at this change.
    QPointer<QYSidebarViewController> self = this;
    m_searchDebouncer->performBlockOnMainThread([self, text] {
        if (self)
            self->updateSearchWithQuery(text);
    });
}

// Keeps a child if its title matches or if something below it does, so the path down to a match
// stays. With "swift", a folder "Work" stays because it holds "Swift notes"; with "work" the
// folder stays but that child is dropped. A leaf or a null keyword gives an empty list.
QList<QYCategoryNode::Ptr> QYSidebarViewController::childNodesOfNode(const QYCategoryNode& node,
                                                                     const QString& keyword) {
    const QString UUID = node.UUID();
    if (const auto cached = m_searchCache.constFind(UUID); cached != m_searchCache.constEnd())
        return *cached;
    QList<QYCategoryNode::Ptr> matching;
    const QList<QYCategoryNode::Ptr> children = node.childNodes();
    if (!children.isEmpty() && !keyword.isNull())
        for (const QYCategoryNode::Ptr& child : children)
            if (child->title().contains(keyword, Qt::CaseInsensitive) ||
                !childNodesOfNode(*child, keyword).isEmpty())
                matching.append(child);
    // The key is the UUID without the keyword, so the cache has to be cleared whenever the query
    // changes. Empty results are stored too, which spares the model's repeated questions another
    // walk.
    m_searchCache.insert(UUID, matching);
    return matching;
}

void QYSidebarViewController::updateSearchWithQuery(const QString& query) {
    // What was open before filtering opens again afterwards, and nothing that the filter opened
    // is closed.
    QList<QYCategoryNode::Ptr> expanded;
    // Runs while the old provider is still in place, before the reload loses the open state. It
    // stops at a closed node, so open nodes below one are not noted.
    std::function<void(const QYCategoryNode::Ptr&)> walk = [&](const QYCategoryNode::Ptr& node) {
        const QList<QYCategoryNode::Ptr> children = m_model->visibleChildren(*node);
        if (children.isEmpty()) // a leaf cannot be open
            return;
        const QModelIndex index = m_model->indexForNode(node.get());
        if (!index.isValid() || !m_outlineView->isExpanded(index))
            return;
        expanded.append(node);
        for (const QYCategoryNode::Ptr& child : children)
            walk(child);
    };
    for (const QYCategoryNode::Ptr& section : m_rootItems)
        walk(section);
    const QList<QYCategoryNode::Ptr> before = m_outlineView->selectedItems();

    m_stopRespondingToSelectionChangeEvent = true;
    if (!query.isEmpty()) {
        // Tested before m_searchQuery takes the new text, so typing more letters into a running
        // search is not tracked again.
        if (!isSearching())
            AnalyticsManager::shared().track(QStringLiteral("Search Sidebar"));
        m_searchQuery = query;
        m_searchCache.clear();
        m_model->setChildrenProvider([this](const QYCategoryNode& node) -> QList<QYCategoryNode::Ptr> {
            if (&node == m_favouritesNode.get()) {
                // All Snippets and Uncategorized stay; shortcuts are hidden.
                QList<QYCategoryNode::Ptr> fixed;
                for (const QYCategoryNode::Ptr& child : node.childNodes())
                    if (child->isAllSnippets() || child->isUncategorized())
                        fixed.append(child);
                return fixed;
            }
            return childNodesOfNode(node, m_searchQuery.value_or(QString()));
        });
    } else {
        m_searchQuery.reset();
        m_searchCache.clear();
        m_model->setChildrenProvider(nullptr);
    }
    m_restoringExpansion = true;
    reloadOutline();
    // Indexes are looked up afresh because the reset made the earlier ones invalid.
    for (const QYCategoryNode::Ptr& node : expanded)
        m_outlineView->expand(m_model->indexForNode(node.get()));
    if (!isSearching()) {
        restoreExpandedItems();
        m_outlineView->expand(m_model->indexForNode(m_favouritesNode.get()));
    }
    m_restoringExpansion = false;
    m_stopRespondingToSelectionChangeEvent = false;

    // The remembered nodes are selected where they are visible; the same selection as before is
    // not announced again, and an empty one never is.
    QList<QYCategoryNode::Ptr> visible;
    for (const QYCategoryNode::Ptr& node : m_selectedNodes)
        if (m_outlineView->rowForItem(node.get()) >= 0)
            visible.append(node);
    // The lists are compared in order. If A and B were selected and the filter hides B, [A]
    // differs from [A, B], so the flag stays down and the change is reported.
    const bool same = visible == before && !visible.isEmpty();
    m_stopRespondingToSelectionChangeEvent = same;
    m_outlineView->selectItems(m_selectedNodes);
    m_stopRespondingToSelectionChangeEvent = false;
    // During a search the whole outline has been expanded, and recording that would overwrite what
    // was open before it.
    if (!isSearching())
        recordExpandedItems();
}

// A reset leaves the tree collapsed, so a search opens everything to bring deep matches into view.
void QYSidebarViewController::reloadOutline() {
    m_model->reloadData();
    if (isSearching())
        m_outlineView->expandAll();
}

void QYSidebarViewController::stopSearchingIfNeeded() {
    if (isSearching())
        m_searchField->clearField(nullptr);
}
