// The sidebar's context menu (prepared for the rows the user pointed at), menu validation, the
// double click and the keys the outline passes on.
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/UI/Categories/EventQuillery.h"
#include "QuilleryKit/UI/Views/VibrantSearchField.h"
#include "browser/QYOutlineView.h"
#include "browser/QYSidebarViewController.h"
#include "browser/SidebarOutlineModel.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

namespace {

using SidebarCommand = void (QYSidebarViewController::*)(QObject*);

using platform::CommandId;

// An item that sends its command to the sidebar with itself as the sender. It carries its command
// id: validation tells the items apart by it.
QAction* makeAction(QYSidebarViewController* target, QMenu* menu, const QString& title, CommandId id,
                    SidebarCommand command, int tag = 0) {
    // The menu owns the action. The target is the context of the connection, so the connection
    // ends when the sidebar is destroyed and the raw pointer in the lambda is not used after that.
    QAction* action = menu->addAction(title);
    platform::setCommand(action, id);
    action->setProperty("tag", tag);
    QObject::connect(action, &QAction::triggered, target,
                     [target, action, command] { (target->*command)(action); });
    return action;
}

// Asks whether data was set, not what it holds: a variant with a null node pointer in it still
// counts. To mark an item as not applicable its data must be an empty QVariant.
bool hasRepresentedObject(const QAction* action) {
    return action->data().isValid();
}

} // namespace

// Builds the menus once. What changes from click to click (data, visibility, the delete title,
// check marks) is filled in by menuNeedsUpdate, and enabling follows through validateMenuItem. The
// outline view must exist before this runs, because its signals are connected here.
void QYSidebarViewController::setupMenus() {
    m_contextualMenu = new QMenu(this);
    m_contextualMenu->setObjectName(QStringLiteral("contextualMenu"));
    makeAction(this, m_contextualMenu, QYLocalizedString("New Folder"), CommandId::AddFolder,
               &QYSidebarViewController::addFolder);
    makeAction(this, m_contextualMenu, QYLocalizedString("New Nested Folder"),
               CommandId::AddNestedFolder, &QYSidebarViewController::addNestedFolder)
        ->setProperty("alternate", true);
    makeAction(this, m_contextualMenu, QYLocalizedString("New Smart Group…"), CommandId::AddSmartGroup,
               &QYSidebarViewController::addSmartGroup);
    m_contextualMenu->addSeparator();
    makeAction(this, m_contextualMenu, QYLocalizedString("Rename"), CommandId::Rename,
               &QYSidebarViewController::rename);
    makeAction(this, m_contextualMenu, QYLocalizedString("Edit Smart Group…"),
               CommandId::EditSmartGroup, &QYSidebarViewController::editSmartGroup);
    makeAction(this, m_contextualMenu, QYLocalizedString("Duplicate"), CommandId::Duplicate,
               &QYSidebarViewController::duplicate);
    makeAction(this, m_contextualMenu, QYLocalizedString("Change Icon…"), CommandId::ChangeIcon,
               &QYSidebarViewController::changeIcon);
    // The submenu starts empty; rebuildDefaultLanguageMenu fills it when folders are clicked. The
    // action that opens it is kept because it carries no command id and has to be recognised by
    // its pointer.
    m_defaultLanguageMenu = new QMenu(QYLocalizedString("Default Language"), m_contextualMenu);
    m_defaultLanguageMenu->setObjectName(QStringLiteral("defaultLanguageMenu"));
    m_defaultLanguageMenuItem = m_contextualMenu->addMenu(m_defaultLanguageMenu);
    m_defaultLanguageMenuItem->setObjectName(QStringLiteral("defaultLanguageMenuItem"));
    makeAction(this, m_contextualMenu, QYLocalizedString("Add to Favorites"),
               CommandId::CreateShortcut, &QYSidebarViewController::createShortcut);
    m_sortTagsMenu = new QMenu(QYLocalizedString("Sort Tags By"), m_contextualMenu);
    // The tag is the sort method this item stands for. menuNeedsUpdate compares it with the stored
    // tagsSortMethod to place the check mark, so the two sets of values must agree.
    makeAction(this, m_sortTagsMenu, QYLocalizedString("Name"), CommandId::SortOptionsDidUpdate,
               &QYSidebarViewController::sortOptionsDidUpdate, 3)
        ->setCheckable(true);
    makeAction(this, m_sortTagsMenu, QYLocalizedString("Snippet Count"),
               CommandId::SortOptionsDidUpdate, &QYSidebarViewController::sortOptionsDidUpdate, 1)
        ->setCheckable(true);
    m_sortTagsMenuItem = m_contextualMenu->addMenu(m_sortTagsMenu);
    m_sortTagsMenuItem->setObjectName(QStringLiteral("sortTagsMenuItem"));
    m_contextualMenu->addSeparator();
    makeAction(this, m_contextualMenu, QYLocalizedString("Delete…"), CommandId::Delete,
               &QYSidebarViewController::delete_);

    // Holding Alt shows the nested-folder item in place of the new-folder item.
    m_contextualMenu->installEventFilter(this);

    m_outlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The order matters: menuNeedsUpdate first attaches the clicked nodes to the items, then
    // validateMenuItem reads that data to enable them, and only then does the menu open. A click
    // on empty space leaves row at -1, which stands for no nodes.
    connect(m_outlineView, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = m_outlineView->indexAt(position);
        int row = -1;
        if (index.isValid())
            row = m_outlineView->rowForItem(SidebarOutlineModel::nodeForIndex(index));
        menuNeedsUpdate(row);
        for (QAction* action : m_contextualMenu->actions())
            if (!action->isSeparator())
                action->setEnabled(validateMenuItem(action));
        for (QAction* action : m_defaultLanguageMenu->actions())
            action->setEnabled(validateMenuItem(action));
        for (QAction* action : m_sortTagsMenu->actions())
            action->setEnabled(validateMenuItem(action));
        m_contextualMenu->exec(m_outlineView->viewport()->mapToGlobal(position));
    });
    connect(m_outlineView, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { doubleAction(index); });
}

// Returns the first match in the order of the list, so for a command shared by several items, such
// as SetDefaultLanguage, it finds just the first of them. Gives null if no item sends the command.
QAction* QYSidebarViewController::contextualMenuAction(CommandId command) const {
    for (QMenu* menu : {m_contextualMenu, m_sortTagsMenu, m_defaultLanguageMenu})
        for (QAction* action : menu->actions())
            if (platform::sendsCommand(action, command))
                return action;
    return nullptr;
}

// A click inside the selection means the whole selection; a click outside it means the clicked
// node alone, and the selection stays as it is. With A and B selected, a click on B gives [A, B]
// and a click on C gives [C].
QList<QYCategoryNode::Ptr> QYSidebarViewController::clickedNodes(int clickedRow) const {
    if (clickedRow < 0)
        return {};
    const QYCategoryNode::Ptr clicked = m_outlineView->itemAtRow(clickedRow);
    if (!clicked)
        return {};
    const QList<QYCategoryNode::Ptr> selected = m_outlineView->selectedItems();
    return selected.contains(clicked) ? selected : QList<QYCategoryNode::Ptr>{clicked};
}

// Gives each item that applies the nodes it will act on, then shows just the items that received
// something. The kind of the first node decides for the whole list, so a mixed selection is
// treated as whatever comes first in it.
void QYSidebarViewController::menuNeedsUpdate(int clickedRow) {
    const QList<QYCategoryNode::Ptr> N = clickedNodes(clickedRow);
    // For an empty list this is a null pointer, so the branches below test F, the count or
    // emptiness before they use it.
    const QYCategoryNode::Ptr F = N.value(0);
    const bool one = N.size() == 1;
    const bool emptyOrHeader = N.isEmpty() || F->isGroup();
    const QVariant nodes = QVariant::fromValue(N);
    const QVariant first = QVariant::fromValue(F);
    const QVariant last = QVariant::fromValue(N.isEmpty() ? QYCategoryNode::Ptr() : N.last());
    // The add commands fall back to the node in row 1 when the click hit empty space or a group
    // header.
    const QVariant row1 = QVariant::fromValue(m_outlineView->itemAtRow(1));
    for (QAction* item : m_contextualMenu->actions()) {
        if (item->isSeparator())
            continue;
        // The actions are reused for each opening, so nodes left from the previous click have to
        // go first; otherwise an item that no longer applies would stay visible with old targets.
        item->setData(QVariant());
        const std::optional<CommandId> command = platform::commandOf(item);
        if (item == m_defaultLanguageMenuItem) {
            const bool folders = F && F->isFolder();
            if (folders) {
                item->setData(nodes);
                rebuildDefaultLanguageMenu(N);
            }
            item->setEnabled(folders);
        } else if (item == m_sortTagsMenuItem) {
            // Sorting needs no node. The value true only marks the item as applicable, which
            // happens when there are tags and the click hit a tag or empty space.
            if (!m_tagsNode->childNodes().isEmpty() && (N.isEmpty() || F->isTag()))
                item->setData(true);
        } else if (command == CommandId::Rename) {
            if (one && (F->isFolder() || F->isTag() || F->isSmartGroup()))
                item->setData(first);
        } else if (command == CommandId::Delete) {
            if (F && (F->isFolder() || F->isTag() || F->isSmartGroup() || F->isShortcut()))
                item->setData(nodes);
            // The title is set in both cases because the same action served the last click, which
            // may have been on a shortcut.
            item->setText(F && F->isShortcut() ? QYLocalizedString("Remove from Favorites")
                                               : QYLocalizedString("Delete…"));
        } else if (command == CommandId::Duplicate || command == CommandId::EditSmartGroup) {
            if (one && F->isSmartGroup())
                item->setData(first);
        } else if (command == CommandId::ChangeIcon) {
            if (F && F->canCustomizeIcon())
                item->setData(nodes);
        } else if (command == CommandId::CreateShortcut) {
            if (F && (F->isFolder() || F->isSmartGroup() || F->isTag()))
                item->setData(nodes);
        } else if (command == CommandId::AddFolder) {
            // With several folders clicked the new one is placed relative to the last of them, so
            // [A, B, C] hands C to the command.
            if (F && F->isFolder())
                item->setData(last);
            else if (emptyOrHeader)
                item->setData(row1);
        } else if (command == CommandId::AddNestedFolder) {
            if (one && F->isFolder())
                item->setData(first);
        } else if (command == CommandId::AddSmartGroup) {
            if (F && F->isSmartGroup())
                item->setData(last);
            else if (emptyOrHeader)
                item->setData(row1);
        }
    }
    const qint64 method = QYUserDefaults::standardUserDefaults().tagsSortMethod();
    for (QAction* item : m_sortTagsMenu->actions())
        item->setChecked(item->property("tag").toLongLong() == method);
    // Has to follow the loop above, since visibility is read from the data set there.
    for (QAction* item : m_contextualMenu->actions())
        if (!item->isSeparator())
            item->setVisible(hasRepresentedObject(item));
    // Comes last because the pass above also shows the nested-folder item whenever it has data.
    // Without a key callback, Alt counts as not held.
    updateAlternateItems(m_alternateKeyHeld && m_alternateKeyHeld());
}

// Works from the data left by menuNeedsUpdate, so it can run again without preparing the menu
// anew. With Alt held and one folder clicked, the nested item replaces New Folder; with two
// folders the nested item has no data, and New Folder stays.
void QYSidebarViewController::updateAlternateItems(bool alternateHeld) {
    QAction* folder = contextualMenuAction(CommandId::AddFolder);
    QAction* nested = contextualMenuAction(CommandId::AddNestedFolder);
    if (!folder || !nested)
        return;
    // The alternate shows only in place of a shown neighbour, and only while Alt is held.
    const bool alternate = alternateHeld && hasRepresentedObject(nested) && hasRepresentedObject(folder);
    folder->setVisible(hasRepresentedObject(folder) && !alternate);
    nested->setVisible(alternate);
}

// Offers the active languages, the defaults the folders already have, and plain text and Markdown,
// with no identifier added twice by the later steps. The check marks show which defaults the given
// folders use.
void QYSidebarViewController::rebuildDefaultLanguageMenu(const QList<QYCategoryNode::Ptr>& folders) {
    m_defaultLanguageMenu->clear();
    QList<QYLanguage::Ptr> candidates;
    for (const QString& identifier : QYUserDefaults::standardUserDefaults().activeLanguages())
        if (const QYLanguage::Ptr language = QYLanguage::languageWithIdentifier(identifier))
            candidates.append(language);
    // Languages are compared by identifier, so two objects for the same language count as one.
    auto contains = [](const QList<QYLanguage::Ptr>& list, const QYLanguage::Ptr& language) {
        for (const QYLanguage::Ptr& entry : list)
            if (entry->identifier() == language->identifier())
                return true;
        return false;
    };
    QList<QYLanguage::Ptr> current;
    for (const QYCategoryNode::Ptr& folder : folders) {
        const QString identifier = folder->defaultLanguageIdentifier();
        if (identifier.isEmpty())
            continue;
        const QYLanguage::Ptr language = QYLanguage::languageWithIdentifier(identifier);
        if (!contains(current, language))
            current.append(language);
        // A folder's default may not be among the active languages. It is added so that its check
        // mark has an item to appear on.
        if (!contains(candidates, language))
            candidates.append(language);
    }
    for (const QYLanguage::Ptr& language : {QYLanguage::plainTextLanguage(), QYLanguage::markdownLanguage()})
        if (!contains(candidates, language))
            candidates.append(language);
    // The sort ignores case, and languages with equal names keep the order in which they were
    // gathered.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const QYLanguage::Ptr& a, const QYLanguage::Ptr& b) {
                         return a->displayName().compare(b->displayName(), Qt::CaseInsensitive) < 0;
                     });
    for (const QYLanguage::Ptr& language : candidates) {
        QAction* item =
            makeAction(this, m_defaultLanguageMenu, language->displayName(),
                       CommandId::SetDefaultLanguage, &QYSidebarViewController::setDefaultLanguage);
        item->setData(QVariant::fromValue(language));
        item->setCheckable(true);
        const bool in = contains(current, language);
        item->setChecked(in);
        // Qt menus have no mixed state: a language shared by only some folders shows a dash.
        item->setProperty("state", in ? (current.size() == 1 ? 1 : -1) : 0);
        if (in && current.size() > 1)
            item->setText(QStringLiteral("– ") + language->displayName());
    }
    m_defaultLanguageMenu->addSeparator();
    QAction* none =
        makeAction(this, m_defaultLanguageMenu, QYLocalizedString("None"),
                   CommandId::SetDefaultLanguage, &QYSidebarViewController::setDefaultLanguage);
    none->setCheckable(true);
    // None is checked when no folder names a default; a single folder with one is enough to clear
    // it.
    none->setChecked(current.isEmpty());
    none->setProperty("state", current.isEmpty() ? 1 : 0);
}

// The tests run from general to specific, and their order decides. Without a library nothing is
// enabled, and a running search is settled before the kind of menu is looked at, so later branches
// can assume that no search is active.
bool QYSidebarViewController::validateMenuItem(QAction* action) const {
    if (!action || !QYDataCenter::hasValidLibrary())
        return false;
    const std::optional<CommandId> command = platform::commandOf(action);
    if (command == CommandId::SortOptionsDidUpdate)
        return !isSearching();
    // While filtering, the language items and the submenu holding them stay usable; the other
    // commands are refused.
    if (isSearching())
        return command == CommandId::SetDefaultLanguage ||
               (action == m_defaultLanguageMenuItem && hasRepresentedObject(action));
    // The same command can come from this context menu or from another one. Items here act on the
    // nodes attached to them and so need data, while the branches below judge items from
    // elsewhere, mostly by the selection or an attached sheet.
    const QList<QObject*> owners = action->associatedObjects();
    if (owners.contains(m_contextualMenu))
        return hasRepresentedObject(action) && !hasAttachedSheet();
    if (command == CommandId::Delete)
        return canDeleteNodes(m_outlineView->selectedItems());
    if (command == CommandId::AddFolder || command == CommandId::AddSmartGroup)
        return !hasAttachedSheet();
    if (command == CommandId::AddNestedFolder) {
        if (hasAttachedSheet())
            return false;
        // An attached node is enough; without one, the selection must be exactly one folder.
        if (hasRepresentedObject(action))
            return true;
        const QList<QYCategoryNode::Ptr> selected = m_outlineView->selectedItems();
        return selected.size() == 1 && selected.first()->isFolder();
    }
    return true;
}

bool QYSidebarViewController::respondsToCommand(CommandId command) const {
    return command == CommandId::Delete;
}

// With an action, the full menu rules apply. Without one there is no item to carry nodes, so only
// Delete can be accepted, judged by the selection.
bool QYSidebarViewController::validateCommand(CommandId command, QAction* item) {
    if (item)
        return validateMenuItem(item);
    return command == CommandId::Delete && QYDataCenter::hasValidLibrary() &&
           canDeleteNodes(m_outlineView->selectedItems());
}

void QYSidebarViewController::performCommand(CommandId command, QAction*) {
    // From the main menu the command carries no nodes: it acts on the selection.
    if (command == CommandId::Delete)
        delete_(nullptr);
}

void QYSidebarViewController::doubleAction(const QModelIndex& index) {
    if (!index.isValid())
        return;
    if (m_outlineView->isExpanded(index))
        m_outlineView->collapse(index);
    else
        m_outlineView->expand(index);
}

bool QYSidebarViewController::isFilterFieldKey(const QKeyEvent* event) {
    return EventQuillery::exclusivelyMatchKey(event, 3, EventQuillery::Command);
}

// Returns true when the key has been used up and false when the caller should go on with it. A
// delete key with nothing deletable selected gives false, so the key is not swallowed.
bool QYSidebarViewController::keyDown(QKeyEvent* event) {
    using namespace EventQuillery;
    const int code = virtualKeyCode(event);
    // Backspace is the design's Delete key; the forward Delete key of a PC keyboard does the same.
    if (code == 51 || code == 117) {
        if (canDeleteNodes(m_outlineView->selectedItems())) {
            delete_(nullptr);
            return true;
        }
        return false;
    }
    if (isFilterFieldKey(event)) {
        m_searchField->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return false;
}
