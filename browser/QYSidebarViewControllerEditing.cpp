// The commands with which the user shapes the sidebar: new folders and smart groups, shortcuts,
// renaming, icons, default languages, sorting and the confirmation before deleting.
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "browser/QYOutlineView.h"
#include "browser/QYSidebarViewController.h"
#include "browser/SidebarOutlineModel.h"
#include "browser/SnippetSortDescriptors.h"
#include "browser/UI/ChangeIconWindowController.h"
#include "browser/UI/QYAddSmartGroupWindowController.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"
#include "platform/appkit/SheetQueue.h"
#include "services/AnalyticsManager.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {

// A menu action may carry a list of nodes or a single one, and both come back as a list. A sender
// that is no action, or an action with a null node, gives an empty list.
QList<QYCategoryNode::Ptr> representedNodes(const QObject* sender) {
    const auto* action = qobject_cast<const QAction*>(sender);
    if (!action)
        return {};
    const QVariant data = action->data();
    if (data.canConvert<QList<QYCategoryNode::Ptr>>())
        return data.value<QList<QYCategoryNode::Ptr>>();
    if (data.canConvert<QYCategoryNode::Ptr>())
        if (const QYCategoryNode::Ptr node = data.value<QYCategoryNode::Ptr>())
            return {node};
    return {};
}

// The counterpart for commands that work on one node: from a list it takes the first, and an empty
// list gives null through value(0).
QYCategoryNode::Ptr representedNode(const QObject* sender) {
    const auto* action = qobject_cast<const QAction*>(sender);
    if (!action)
        return nullptr;
    const QVariant data = action->data();
    if (data.canConvert<QYCategoryNode::Ptr>())
        return data.value<QYCategoryNode::Ptr>();
    if (data.canConvert<QList<QYCategoryNode::Ptr>>())
        return data.value<QList<QYCategoryNode::Ptr>>().value(0);
    return nullptr;
}

bool titleLessThan(const QYCategoryNode::Ptr& a, const QYCategoryNode::Ptr& b) {
    return SnippetSortDescriptors::localizedStandardCompare(a->title(), b->title()) < 0;
}

// The sort is stable, so nodes with equal titles keep their order. Callers compare the result with
// the old list to see whether anything moved, and ties therefore don't look like a change.
QList<QYCategoryNode::Ptr> sortedByTitle(QList<QYCategoryNode::Ptr> nodes) {
    std::stable_sort(nodes.begin(), nodes.end(), titleLessThan);
    return nodes;
}

bool sortsAutomatically() {
    return QYUserDefaults::standardUserDefaults().automaticallySortFoldersAndSmartGroups();
}

// Where a command came from, for the usage event.
QString senderDescription(const QObject* sender, const QMenu* contextualMenu) {
    const auto* action = qobject_cast<const QAction*>(sender);
    if (!action)
        return QStringLiteral("Add Menu");
    for (const QObject* object : action->associatedObjects()) {
        // The action's menu may be nested in others, so the parents are climbed until the
        // contextual menu or a menu bar turns up. The first match decides.
        for (const QObject* parent = object; parent; parent = parent->parent()) {
            if (parent == contextualMenu)
                return QStringLiteral("Context Menu");
            if (qobject_cast<const QMenuBar*>(parent))
                return QStringLiteral("Main Menu");
        }
    }
    return QStringLiteral("Add Menu");
}

} // namespace

void QYSidebarViewController::beep() const {
    QApplication::beep();
}

// A handler in m_runModalAlert takes the place of the dialog and supplies the answer itself. The
// alert still belongs to the caller, who has to delete it.
int QYSidebarViewController::runModalAlert(QMessageBox* alert) const {
    if (m_runModalAlert)
        return m_runModalAlert(alert);
    alert->exec();
    return AlertQuillery::alertResponse(alert);
}

// Returns true when the command must stop, so callers leave at once. Commands that change the tree
// call it before touching anything.
bool QYSidebarViewController::refuseWhileSearching() {
    if (!isSearching())
        return false;
    beep();
    return true;
}

bool QYSidebarViewController::hasAttachedSheet() const {
    return window() && platform::SheetQueue::currentSheet(window()) != nullptr;
}

void QYSidebarViewController::abortEditingForAllCells() {
    m_outlineView->abortEditingForAllCells();
}

void QYSidebarViewController::editItem(const QYCategoryNode::Ptr& node) {
    m_outlineView->editItem(node);
}

// Gives the indexes in the order of the nodes, not ascending, and leaves out nodes without a
// match, so the result can be shorter than the input. A child that is merely equal is not taken
// again, which lets two equal nodes find two different children.
QList<qsizetype> QYSidebarViewController::childIndexesOfNodes(const QYCategoryNode::Ptr& parent,
                                                              const QList<QYCategoryNode::Ptr>& nodes) const {
    QList<qsizetype> indexes;
    const QList<QYCategoryNode::Ptr> children = parent->childNodes();
    for (const QYCategoryNode::Ptr& node : nodes)
        for (qsizetype i = 0; i < children.size(); ++i)
            if (children[i] == node || (children[i]->isEqual(*node) && !indexes.contains(i))) {
                indexes.append(i);
                break;
            }
    return indexes;
}

// A shortcut has the same UUID as its target, which is how the rows that show these nodes are
// found in Favorites.
void QYSidebarViewController::reloadShortcutsOfNodes(const QList<QYCategoryNode::Ptr>& nodes) {
    QSet<QString> UUIDs;
    for (const QYCategoryNode::Ptr& node : nodes)
        UUIDs.insert(node->UUID());
    for (const QYCategoryNode::Ptr& child : m_favouritesNode->childNodes())
        if (child->isShortcut() && UUIDs.contains(child->UUID()))
            m_model->reloadItem(child.get());
}

// ===== Folders =====

QString QYSidebarViewController::newNameInParent(const QYCategoryNode& parent, const QString& baseName) {
    QSet<QString> titles;
    for (const QYCategoryNode::Ptr& child : parent.childNodes())
        titles.insert(child->title());
    if (!titles.contains(baseName))
        return baseName;
    // Counting starts at 2 and takes the first gap: if "untitled folder" and "untitled folder 3"
    // exist, the result is "untitled folder 2". Titles elsewhere in the tree don't matter, just
    // those of the direct children.
    for (qint64 n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 %2").arg(baseName).arg(n);
        if (!titles.contains(candidate))
            return candidate;
    }
}

// Gives the place of the node counted without the node itself, as moveChild expects. For Alpha and
// Gamma, a node Beta gets 1. The number fits the real list provided the siblings are already in
// title order.
qsizetype QYSidebarViewController::sortedInsertionIndex(const QList<QYCategoryNode::Ptr>& siblings,
                                                        const QYCategoryNode::Ptr& node) {
    QList<QYCategoryNode::Ptr> all;
    for (const QYCategoryNode::Ptr& sibling : siblings)
        if (sibling != node)
            all.append(sibling);
    // Appended last before a stable sort, the node lands behind siblings with the same title.
    all.append(node);
    return sortedByTitle(all).indexOf(node);
}

void QYSidebarViewController::addFolder(QObject* sender) {
    if (refuseWhileSearching())
        return;
    abortEditingForAllCells();
    QYCategoryNode::Ptr reference = representedNode(sender);
    if (!reference)
        reference = m_outlineView->selectedItem();
    // Next to a folder the new one becomes its sibling, directly below it and in the same parent.
    // With any other row, or none, it goes to the end of the Folders section.
    if (reference && reference->isFolder())
        if (const QYCategoryNode::Ptr parent = reference->parentCategoryNode()) {
            addFolderToParent(parent, parent->childNodes().indexOf(reference) + 1, sender);
            return;
        }
    addFolderToParent(m_foldersNode, m_foldersNode->childNodes().size(), sender);
}

void QYSidebarViewController::addNestedFolder(QObject* sender) {
    if (refuseWhileSearching())
        return;
    abortEditingForAllCells();
    QYCategoryNode::Ptr parent = representedNode(sender);
    if (!parent) {
        // Without a node in the menu action, exactly one selected folder can serve as the parent;
        // several selected rows lead to the beep.
        const QList<QYCategoryNode::Ptr> selected = m_outlineView->selectedItems();
        if (selected.size() == 1 && selected.first()->isFolder())
            parent = selected.first();
    }
    if (!parent) {
        beep();
        return;
    }
    addFolderToParent(parent, 0, sender);
}

// Creates the folder, announces it and opens its title for editing. The index is a wish: automatic
// sorting replaces it, and otherwise it is clamped to the range of the children.
void QYSidebarViewController::addFolderToParent(const QYCategoryNode::Ptr& parent, qsizetype childIndex,
                                                QObject* sender) {
    const QString title = newNameInParent(*parent, QYLocalizedString("untitled folder"));
    const QYCategoryNode::Ptr node =
        QYCategoryNode::folderNodeWithTitle(title, QString(), QString(), QString());
    if (sortsAutomatically())
        childIndex = sortedInsertionIndex(parent->childNodes(), node);
    childIndex = std::clamp<qsizetype>(childIndex, 0, parent->childNodes().size());
    m_model->insertChild(parent, node, childIndex);
    updateFolders();
    // Sent after the insertion with the final index, so listeners learn the place the folder
    // really got.
    QYMulticastDelegateHandler::globalHandler().noteFolderAdded(node, parent, quint64(childIndex), this);
    // The order matters: a row under a collapsed parent isn't laid out, so the parent is expanded
    // before the new row is selected and its editor opened.
    m_outlineView->expand(m_model->indexForNode(parent.get()));
    m_outlineView->selectItem(node);
    editItem(node);
    const auto* action = qobject_cast<const QAction*>(sender);
    // The command decides here, not the depth. A folder added beside a subfolder is reported as NO
    // although its parent is a folder too.
    const bool nested = platform::sendsCommand(action, platform::CommandId::AddNestedFolder);
    AnalyticsManager::shared().track(
        QStringLiteral("Create Folder"), senderDescription(sender, m_contextualMenu),
        {{QStringLiteral("Nested"), nested ? QStringLiteral("YES") : QStringLiteral("NO")}});
}

// ===== Smart groups =====

void QYSidebarViewController::presentSmartGroupSheet(std::function<void(int)> completion) {
    // A copy of the pointer is needed because the member is cleared before the completion runs.
    // The callers capture their own copy for the same reason.
    QPointer<QYAddSmartGroupWindowController> controller = m_smartGroupController;
    QPointer<QYSidebarViewController> self = this;
    platform::SheetQueue::present(controller, window(), [self, controller, completion] {
        const int code = controller ? controller->result() : 0;
        if (self)
            self->m_smartGroupController = nullptr; // the next command may open a sheet again
        if (self && completion)
            completion(code);
        // Resetting has to come after the completion, which still reads the name and predicate
        // from the controller.
        if (controller)
            controller->resetPredicateAndTitle();
    });
}

void QYSidebarViewController::addSmartGroup(QObject* sender) {
    if (refuseWhileSearching())
        return;
    abortEditingForAllCells();
    // The place is settled before the sheet opens: behind the clicked or selected smart group,
    // otherwise at the end.
    qsizetype index = m_smartGroupsNode->childNodes().size();
    QYCategoryNode::Ptr reference = representedNode(sender);
    if (!reference)
        reference = m_outlineView->selectedItem();
    if (reference && reference->isSmartGroup()) {
        const qsizetype at = m_smartGroupsNode->childNodes().indexOf(reference);
        if (at >= 0)
            index = at + 1;
    }
    // The member is set as long as a sheet is up, so it also serves as the lock against a second
    // one. The same test guards editSmartGroup.
    if (m_smartGroupController) {
        beep();
        return;
    }
    m_smartGroupController = new QYAddSmartGroupWindowController(window());
    m_smartGroupController->resetPredicateAndTitle();
    QPointer<QYAddSmartGroupWindowController> controller = m_smartGroupController;
    // Capturing this is sound because presentSmartGroupSheet checks that the sidebar still exists
    // before it calls back. Any code other than 1 leaves the tree as it was.
    presentSmartGroupSheet([this, controller, index](int code) {
        if (code == 1 && controller)
            addSmartGroupWithName(controller->predicateName(), controller->predicateString(), index);
    });
}

void QYSidebarViewController::editSmartGroup(QObject* sender) {
    if (refuseWhileSearching())
        return;
    abortEditingForAllCells();
    // There is no fallback to the selection here, so an action without a smart group does nothing.
    const QYCategoryNode::Ptr node = representedNode(sender);
    if (!node || !node->isSmartGroup())
        return;
    if (m_smartGroupController) {
        beep();
        return;
    }
    m_smartGroupController = new QYAddSmartGroupWindowController(window());
    m_smartGroupController->setPredicateName(node->title());
    m_smartGroupController->setPredicateString(node->predicateString());
    QPointer<QYAddSmartGroupWindowController> controller = m_smartGroupController;
    presentSmartGroupSheet([this, controller, node](int code) {
        if (code != 1 || !controller)
            return;
        node->setTitle(controller->predicateName());
        node->setPredicateString(controller->predicateString());
        m_model->reloadItem(node.get());
        // Called even if the title stayed the same, since it also refreshes the shortcut, the
        // position and the section. For smart groups it sends no note to listeners, hence the
        // separate call that follows.
        categoryNodeDidChangeTitle(node);
        QYMulticastDelegateHandler::globalHandler().noteSmartGroupUpdated(node, this);
    });
}

void QYSidebarViewController::duplicate(QObject* sender) {
    if (refuseWhileSearching())
        return;
    abortEditingForAllCells();
    const QYCategoryNode::Ptr node = representedNode(sender);
    if (!node || !node->isSmartGroup())
        return;
    const qsizetype at = m_smartGroupsNode->childNodes().indexOf(node);
    // With the English text a group "Recipes" yields "Recipes copy", placed right behind the
    // source. Title and predicate are what the copy takes over.
    addSmartGroupWithName(QYLocalizedString("%@ copy").replace(QLatin1String("%@"), node->title()),
                          node->predicateString(), at < 0 ? m_smartGroupsNode->childNodes().size() : at + 1);
}

void QYSidebarViewController::addSmartGroupWithName(const QString& name, const QString& predicateString,
                                                    qsizetype proposedIndex) {
    const QYCategoryNode::Ptr node =
        QYCategoryNode::smartGroupNodeWithTitle(name, QString(), predicateString, QString());
    // With automatic sorting the proposed index is dropped in favour of the place by title.
    if (sortsAutomatically())
        proposedIndex = sortedInsertionIndex(m_smartGroupsNode->childNodes(), node);
    m_model->insertChild(m_smartGroupsNode, node, proposedIndex);
    updateSmartGroups();
    m_outlineView->expand(m_model->indexForNode(m_smartGroupsNode.get()));
    m_outlineView->selectItem(node);
}

// ===== Shortcuts =====

void QYSidebarViewController::createShortcut(QObject* sender) {
    if (refuseWhileSearching())
        return;
    abortEditingForAllCells();
    createShortcutForNodes(representedNodes(sender), m_favouritesNode->childNodes().size());
}

// Puts shortcuts to the given nodes at the proposed place. A target that already has a shortcut
// there gets a new one and loses the old, so dropping it again moves it. Nodes that are no folder,
// smart group or tag are skipped.
bool QYSidebarViewController::createShortcutForNodes(const QList<QYCategoryNode::Ptr>& nodes,
                                                     qsizetype proposedChildIndex) {
    QSet<QString> UUIDs;
    QList<QYCategoryNode::Ptr> shortcuts;
    for (const QYCategoryNode::Ptr& node : nodes)
        if (node->isFolder() || node->isSmartGroup() || node->isTag()) {
            UUIDs.insert(node->UUID());
            shortcuts.append(QYCategoryNode::shortcutNodeWithTargetUUID(node->UUID()));
        }
    QList<qsizetype> replaced;
    qsizetype insertion = proposedChildIndex;
    const QList<QYCategoryNode::Ptr> favourites = m_favouritesNode->childNodes();
    for (qsizetype i = 0; i < favourites.size(); ++i)
        if (favourites[i]->isShortcut() && UUIDs.contains(favourites[i]->UUID())) {
            replaced.append(i);
            // Each old shortcut removed in front of the drop place pulls that place up by one.
            // With shortcuts at 2, 3 and 4 and the first one's target dropped at 4, index 2 is
            // removed and the new shortcut goes in at 3, between the other two. The test uses the
            // proposed index since i counts the old positions.
            if (i < proposedChildIndex)
                --insertion;
        }
    m_model->removeChildren(m_favouritesNode, replaced);
    // Clamping covers a drop index beyond the end, such as the 2 that validateDrop sets when
    // Favorites has fewer rows.
    insertion = std::clamp<qsizetype>(insertion, 0, m_favouritesNode->childNodes().size());
    for (const QYCategoryNode::Ptr& shortcut : shortcuts)
        m_model->insertChild(m_favouritesNode, shortcut, insertion++);
    updateShortcuts();
    return true;
}

// ===== Renaming =====

void QYSidebarViewController::rename(QObject* sender) {
    if (refuseWhileSearching())
        return;
    const QYCategoryNode::Ptr node = representedNode(sender);
    if (!node || !node->canBeRenamed())
        return;
    m_outlineView->selectItem(node);
    QPointer<QYSidebarViewController> self = this;
    // The editor opens 250 ms after the selection, from the event loop and not from within the
    // menu command. The lambda holds the node by shared pointer, so it stays valid until then.
    QTimer::singleShot(250, this, [self, node] {
        if (self)
            self->editItem(node);
    });
}

// Brings the outline and the listeners in line with a title that has already been set on the node.
// Other kinds of nodes, shortcuts included, are ignored.
void QYSidebarViewController::categoryNodeDidChangeTitle(const QYCategoryNode::Ptr& node) {
    if (!node || !(node->isFolder() || node->isTag() || node->isSmartGroup()))
        return;
    // Stops at the first hit, as createShortcutForNodes replaces an existing shortcut instead of
    // adding a second one for the same target.
    for (const QYCategoryNode::Ptr& child : m_favouritesNode->childNodes())
        if (child->UUID() == node->UUID()) {
            m_model->reloadItem(child.get());
            break;
        }
    updatePositionOfCategoryNodeForNameChange(node);
    m_model->reloadItem(node.get());
    if (node->isFolder()) {
        updateFolders();
        QYMulticastDelegateHandler::globalHandler().noteFolderRenamed(node, this);
    } else if (node->isTag()) {
        updateTags();
        QYMulticastDelegateHandler::globalHandler().noteTagRenamed(node, this);
    } else {
        updateSmartGroups();
    }
}

void QYSidebarViewController::updatePositionOfCategoryNodeForNameChange(const QYCategoryNode::Ptr& node) {
    // Tags follow their own sort setting, and a new name can move them under method 3 alone.
    // Folders and smart groups depend on the automatic sorting switch.
    const bool applies = node->isTag() ? QYUserDefaults::standardUserDefaults().tagsSortMethod() == 3
                                       : (node->isFolder() || node->isSmartGroup()) && sortsAutomatically();
    const QYCategoryNode::Ptr parent = node->parentCategoryNode();
    if (!applies || !parent)
        return;
    const QList<QYCategoryNode::Ptr> sorted = sortedByTitle(parent->childNodes());
    // Reordering is skipped when the new title leaves the node where it was.
    if (sorted != parent->childNodes())
        m_model->reorderChildren(parent, sorted);
}

// ===== Icons =====

void QYSidebarViewController::changeIcon(QObject* sender) {
    const QList<QYCategoryNode::Ptr> nodes = representedNodes(sender);
    const quint64 type = uniformTypeForNodes(nodes);
    // Icons are changed for one kind of node at a time. The use of nodes.first() below depends on
    // an empty list being turned away here.
    if (type == NoSingleType) {
        beep();
        return;
    }
    auto* picker = new ChangeIconWindowController(window());
    // With several nodes the picker starts from the symbol of the first; an empty name means no
    // symbol and is passed as nullopt.
    const QString current = nodes.first()->systemSymbolName();
    picker->setSelectedSymbolName(current.isEmpty() ? std::nullopt : std::optional<QString>(current));
    QPointer<QYSidebarViewController> self = this;
    QPointer<ChangeIconWindowController> guard = picker;
    platform::SheetQueue::present(picker, window(), [self, guard, nodes, type] {
        if (!self || !guard || guard->result() != 1)
            return;
        // No choice in the picker is stored as an empty name on each node, which is the same value
        // that is read as "no symbol" when the picker opens.
        const std::optional<QString> symbol = guard->selectedSymbolName();
        for (const QYCategoryNode::Ptr& node : nodes) {
            node->setSystemSymbolName(symbol.value_or(QString()));
            self->m_model->reloadItem(node.get());
        }
        self->reloadShortcutsOfNodes(nodes);
        if (type == QYCategoryNode::Folder)
            self->updateFolders();
        else if (type == QYCategoryNode::SmartGroup)
            self->updateSmartGroups();
        AnalyticsManager::shared().track(
            QStringLiteral("Customize Category Icon"), QYCategoryNode::typeName(type),
            {{QStringLiteral("symbolName"), symbol.value_or(QStringLiteral("(null)"))}});
    });
    emit changeIconSheetShown(picker);
}

// ===== Default language =====

void QYSidebarViewController::setDefaultLanguage(QObject* sender) {
    // Two actions take part: the submenu's own item holds the folders, while the sender holds the
    // language that was picked.
    const QList<QYCategoryNode::Ptr> folders = representedNodes(m_defaultLanguageMenuItem);
    const auto* action = qobject_cast<const QAction*>(sender);
    const QVariant data = action ? action->data() : QVariant();
    const QYLanguage::Ptr language =
        data.canConvert<QYLanguage::Ptr>() ? data.value<QYLanguage::Ptr>() : nullptr;
    // An action without a language stores an empty identifier and so clears the folder's default.
    // Nodes that aren't folders are skipped.
    for (const QYCategoryNode::Ptr& folder : folders)
        if (folder->isFolder())
            folder->setDefaultLanguageIdentifier(language ? language->identifier() : QString());
    updateFolders();
}

// ===== Sorting =====

void QYSidebarViewController::sortOptionsDidUpdate(QObject* sender) {
    if (refuseWhileSearching())
        return;
    const auto* action = qobject_cast<const QAction*>(sender);
    // A missing action or property gives 0, which the range check rejects together with anything
    // above 10, so the stored setting stays untouched.
    const int tag = action ? action->property("tag").toInt() : 0;
    if (tag < 1 || tag > 10)
        return;
    QYUserDefaults::standardUserDefaults().setTagsSortMethod(tag);
    silentTagRebuild();
}

// Sorts the children by title at each level below the node and reports whether anything moved. It
// works on the nodes directly and not through m_model, so the caller has to reload the outline
// afterwards.
bool QYSidebarViewController::sortSubfoldersOfFolder(const QYCategoryNode::Ptr& node) {
    bool changed = false;
    const QList<QYCategoryNode::Ptr> sorted = sortedByTitle(node->childNodes());
    if (sorted != node->childNodes()) {
        // Taking out all children and adding them again in sorted order leaves the node with
        // exactly that order.
        for (const QYCategoryNode::Ptr& child : sorted)
            node->removeChildNode(child);
        for (const QYCategoryNode::Ptr& child : sorted)
            node->addChildNode(child);
        changed = true;
    }
    for (const QYCategoryNode::Ptr& child : sorted)
        changed = sortSubfoldersOfFolder(child) || changed;
    return changed;
}

void QYSidebarViewController::sortFoldersAndSmartGroups() {
    // The selection is noted as nodes before the reload, because nodes can be looked up again
    // afterwards while model indexes would be stale.
    const QList<QYCategoryNode::Ptr> selected = m_outlineView->selectedItems();
    bool changed = false;
    if (sortSubfoldersOfFolder(m_foldersNode)) {
        updateFolders();
        changed = true;
    }
    if (sortSubfoldersOfFolder(m_smartGroupsNode)) {
        updateSmartGroups();
        changed = true;
    }
    if (!changed)
        return;
    // The sections are read again; expansion and selection stay as they were.
    QList<QYCategoryNode::Ptr> expanded;
    // Parents are visited before their children, so the list can be expanded again from the top
    // down.
    std::function<void(const QYCategoryNode::Ptr&)> walk = [&](const QYCategoryNode::Ptr& node) {
        const QModelIndex index = m_model->indexForNode(node.get());
        if (index.isValid() && m_outlineView->isExpanded(index))
            expanded.append(node);
        for (const QYCategoryNode::Ptr& child : node->childNodes())
            walk(child);
    };
    for (const QYCategoryNode::Ptr& section : m_rootItems)
        walk(section);
    // The old value is kept and put back at the end, so a caller that had already set the flag
    // doesn't find it cleared. The selection is restored while the flag is still set.
    const bool wasStopped = m_stopRespondingToSelectionChangeEvent;
    m_stopRespondingToSelectionChangeEvent = true;
    m_restoringExpansion = true;
    reloadOutline();
    for (const QYCategoryNode::Ptr& node : expanded)
        m_outlineView->expand(m_model->indexForNode(node.get()));
    m_restoringExpansion = false;
    m_outlineView->selectItems(selected);
    m_stopRespondingToSelectionChangeEvent = wasStopped;
}

// ===== Deleting =====

void QYSidebarViewController::delete_(QObject* sender) {
    if (refuseWhileSearching())
        return;
    abortEditingForAllCells();
    const auto* action = qobject_cast<const QAction*>(sender);
    // From the contextual menu the command applies to the nodes the menu was opened for, which
    // need not be the selected ones. From elsewhere it applies to the selection.
    const bool fromContextMenu = action && action->associatedObjects().contains(m_contextualMenu);
    deleteNodes(fromContextMenu ? representedNodes(sender) : m_outlineView->selectedItems());
}

// Returns the question and the explanation for the alert. The first node speaks for all, so the
// nodes must be of one kind. An empty list or shortcuts give two empty texts, and deleteNodes
// removes shortcuts without asking.
QPair<QString, QString>
QYSidebarViewController::deleteConfirmationTexts(const QList<QYCategoryNode::Ptr>& nodes) {
    if (nodes.isEmpty() || nodes.first()->isShortcut())
        return {};
    const QYCategoryNode::Ptr first = nodes.first();
    const QString uncategorized = localizedQuoted(QYLocalizedString("Uncategorized"));
    QString message, info;
    if (nodes.size() == 1) {
        // QString::arg knows numbered placeholders such as %1 but not %@ or %lu, so these texts
        // are filled in with replace.
        message = QYLocalizedString("Are you sure you want to delete %@?")
                      .replace(QLatin1String("%@"), localizedQuoted(first->title()));
        if (first->isFolder())
            info = QYLocalizedString("All snippets in the deleted folder will be moved to %@.")
                       .replace(QLatin1String("%@"), uncategorized);
        else if (first->isTag())
            info = QYLocalizedString("This tag will be removed from all snippets.");
        else
            info = QYLocalizedString("Deleting a Smart Group will not affect its content.");
    } else {
        const QString count = QString::number(nodes.size());
        if (first->isFolder()) {
            message = QYLocalizedString("Are you sure you want to delete the %lu selected folders?")
                          .replace(QLatin1String("%lu"), count);
            info = QYLocalizedString("All snippets in the deleted folders will be moved to %@.")
                       .replace(QLatin1String("%@"), uncategorized);
        } else if (first->isTag()) {
            message = QYLocalizedString("Are you sure you want to delete the %lu selected tags?")
                          .replace(QLatin1String("%lu"), count);
            info = QYLocalizedString("The tags will be deleted and removed from all snippets.");
        } else {
            message = QYLocalizedString("Are you sure you want to delete the %lu selected Smart Groups?")
                          .replace(QLatin1String("%lu"), count);
            info = QYLocalizedString("Deleting a Smart Group will not affect its content.");
        }
    }
    return {message, info + QLatin1Char(' ') + AlertQuillery::standardCannotUndoText()};
}

// The common way to delete, with its own search check since delete_ need not be the caller.
// Nothing is removed unless canDeleteNodes agrees to the whole list.
void QYSidebarViewController::deleteNodes(const QList<QYCategoryNode::Ptr>& nodes) {
    if (refuseWhileSearching())
        return;
    if (nodes.isEmpty() || !canDeleteNodes(nodes))
        return;
    if (nodes.first()->isShortcut()) {
        deleteShortcuts(nodes);
        return;
    }
    const auto [message, info] = deleteConfirmationTexts(nodes);
    QPointer<QYSidebarViewController> self = this;
    // The alert comes up 100 ms later from the event loop, when this call has long returned, so
    // the nodes and texts are captured by value.
    QTimer::singleShot(100, this, [self, nodes, message, info] {
        if (!self)
            return;
        QMessageBox* alert =
            AlertQuillery::reaffirmDestructiveWithMessage(message, info, AlertQuillery::deleteButtonTitle(),
                                                          AlertQuillery::cancelButtonTitle(), self->window());
        const int response = self->runModalAlert(alert);
        // The response has been read by now, and deleteLater lets pending events of the dialog
        // finish first.
        alert->deleteLater();
        // Only the first button, the one titled for deleting, goes on; every other answer leaves
        // the nodes alone.
        if (response != AlertQuillery::FirstButtonReturn)
            return;
        const QYCategoryNode::Ptr first = nodes.first();
        if (first->isFolder())
            self->deleteFolders(nodes);
        else if (first->isTag())
            self->deleteTags(nodes);
        else if (first->isSmartGroup())
            self->deleteSmartGroups(nodes);
    });
}

// Null when no smart group sheet is up, as presentSmartGroupSheet clears the member once the sheet
// closes.
QYAddSmartGroupWindowController* QYSidebarViewController::smartGroupController() const {
    return m_smartGroupController;
}
