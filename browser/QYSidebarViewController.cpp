/*
 * Runs the sidebar: it fills four fixed sections (favorites, folders, smart groups, tags) from the
 * library, shows them in an outline and tells the rest of the application which categories are
 * selected. Library events arrive over a multicast bus and lead to a full reload or to a rebuild
 * of the tags alone. Selection changes go back out over the same bus. Rebuilds disturb the
 * selection, so they run with m_stopRespondingToSelectionChangeEvent raised and select the
 * surviving nodes again before lowering it. Expanded rows and the last selection are restored on
 * the first load.
 */
#include "browser/QYSidebarViewController.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Concurrency/QYDebouncer.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "QuilleryKit/UI/Views/VibrantSearchField.h"
#include "browser/BrowserPanes.h"
#include "browser/QYContentListViewController.h"
#include "browser/QYOutlineCellView.h"
#include "browser/QYOutlineView.h"
#include "browser/SidebarOutlineModel.h"
#include "browser/SidebarSelectionModel.h"
#include "browser/SidebarShadowView.h"
#include "browser/SnippetPrefetch.h"
#include "browser/SnippetSortDescriptors.h"
#include "browser/UI/QYAddSmartGroupWindowController.h"
#include "library/QYDataCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "services/AnalyticsManager.h"
#include "themes/Theme.h"

#include <QApplication>
#include <QCollator>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

// Builds the pane once: bus registration, the section nodes and their model, the outline's wiring,
// the layout, then menus and colours. The library's own rows are not read here; loadContent brings
// them in.
QYSidebarViewController::QYSidebarViewController(QWidget* parent)
    : QWidget(parent), m_outlineView(new QYOutlineView(this)), m_model(new SidebarOutlineModel(this)),
      m_selectionModel(new SidebarSelectionModel(m_model, this)), m_shadowView(new SidebarShadowView(this)),
      m_topHorizontalLine(new QFrame(this)), m_bottomHorizontalLine(new QFrame(this)),
      m_headerSpace(new QWidget(this)),
      m_searchDebouncer(std::make_unique<QYDebouncer>(QStringLiteral("SidebarSearchField"), 0.1)),
      m_searchField(new VibrantSearchField(this)) {
    setObjectName(QStringLiteral("QYSidebarViewController"));
    setMinimumWidth(120);
    BrowserPanes::setSidebarViewController(this);
    // Paired with removeDelegate in the destructor, without which the bus would keep a pointer to
    // a destroyed pane.
    QYMulticastDelegateHandler::globalHandler().addDelegate(this);

    m_favouritesNode = QYCategoryNode::favouritesGroupNode();
    m_foldersNode = QYCategoryNode::foldersGroupNode();
    m_smartGroupsNode = QYCategoryNode::smartFoldersGroupNode();
    m_tagsNode = QYCategoryNode::tagsGroupNode();
    // The order of this list is the order of the sections on screen, and also the order in which
    // the searches by UUID walk the tree.
    m_rootItems = {m_favouritesNode, m_foldersNode, m_smartGroupsNode, m_tagsNode};
    m_model->setRootItems(m_rootItems);
    m_model->setHasValidLibrary(QYDataCenter::hasValidLibrary());

    m_outlineView->setController(this);
    m_outlineView->installEventFilter(this);
    m_outlineView->setModel(m_model);
    // Must follow setModel, because a view makes itself a fresh selection model whenever its model
    // is set and would drop this one.
    m_outlineView->setSelectionModel(m_selectionModel);
    m_outlineView->setItemDelegate(new QYOutlineCellView(this, m_outlineView));
    // Lets the pane turn a proposed selection into a permitted one before it takes effect, so that
    // only items of one type end up selected together.
    m_selectionModel->setRule(
        [this](const QModelIndexList& proposed) { return selectionIndexesForProposedSelection(proposed); });
    // A selection made in the outline names no snippet or fragment, hence the two empty strings;
    // code that wants a certain snippet shown posts the change itself.
    connect(m_selectionModel, &QItemSelectionModel::selectionChanged, this,
            [this] { outlineViewSelectionDidChange(QString(), QString()); });
    connect(m_outlineView, &QTreeView::expanded, this, [this](const QModelIndex&) {
        // A selection hidden inside a collapsed folder comes back when the folder opens (the
        // user's opening: a restored expansion selects once it is done).
        if (!m_restoringExpansion && !m_selectionModel->hasSelection() && !m_selectedNodes.isEmpty())
            m_outlineView->selectItems(m_selectedNodes);
        recordExpandedItems();
    });
    connect(m_outlineView, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        // Favorites cannot be collapsed.
        if (SidebarOutlineModel::nodeForIndex(index) == m_favouritesNode.get()) {
            // Opening it again emits expanded, whose handler records the state, so this branch
            // returns without recording.
            m_outlineView->expand(index);
            return;
        }
        recordExpandedItems();
    });
    // The upper line appears once the rows have scrolled more than 14 units, and not in full
    // screen; the lower one shows whenever there is something to scroll.
    connect(m_outlineView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { m_topHorizontalLine->setVisible(value > 14 && !isFullScreen()); });
    connect(m_outlineView->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int maximum) { m_bottomHorizontalLine->setVisible(maximum > 0); });

    // Both lines start hidden and are shown by the scroll bar handlers above.
    for (QFrame* line : {m_topHorizontalLine, m_bottomHorizontalLine}) {
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(1);
        line->hide();
    }
    m_headerSpace->setFixedHeight(28);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QYLocalizedString("Filter"));
    m_searchField->setDelegate([this](VibrantSearchField* field) { controlTextDidChange(field); });
    m_searchField->setEnabled(QYDataCenter::hasValidLibrary());
    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(10, 0, 10, 6);
    searchRow->addWidget(m_searchField);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_headerSpace);
    layout->addLayout(searchRow);
    layout->addWidget(m_topHorizontalLine);
    layout->addWidget(m_outlineView, 1);
    layout->addWidget(m_bottomHorizontalLine);
    m_shadowView->raise();

    // Kept as callables and asked when the previous selection is about to be restored, so the Alt
    // key is read at that moment and not during construction.
    m_crashedInLastSession = [] { return AnalyticsManager::shared().didCrashInLastSession(); };
    m_alternateKeyHeld = [] { return QApplication::queryKeyboardModifiers() & Qt::AltModifier; };
    // While filtering every row is open.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (isSearching())
            m_outlineView->expandAll();
    });
    setupMenus();
    setupUserInterface();
}

QYSidebarViewController::~QYSidebarViewController() {
    QYMulticastDelegateHandler::globalHandler().removeDelegate(this);
}

// ===== Appearance =====

void QYSidebarViewController::setupUserInterface() {
    // Takes all colours from the current theme, so calling it again after a theme change is enough
    // to recolour the pane.
    const std::shared_ptr<Theme> theme = Theme::current();
    m_searchField->setTintColor(theme->controlAccentColor().toQColor());
    // With vibrancy the outline is transparent and the pane's own background, filled below, shows
    // through.
    const QColor background =
        theme->allowsSidebarVibrancy() ? QColor(Qt::transparent) : theme->sidebarBackgroundColor().toQColor();
    QPalette palette = m_outlineView->palette();
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Text, theme->foregroundColor().toQColor());
    // The style's own highlight is made invisible, since the outline has its own rounded
    // selection.
    palette.setColor(QPalette::Highlight, Qt::transparent);
    m_outlineView->setPalette(palette);
    setAutoFillBackground(true);
    QPalette own = this->palette();
    own.setColor(QPalette::Window, theme->sidebarBackgroundColor().toQColor());
    setPalette(own);
    const QColor divider = theme->itemDividerColor().toQColor();
    for (QFrame* line : {m_topHorizontalLine, m_bottomHorizontalLine}) {
        QPalette linePalette = line->palette();
        linePalette.setColor(QPalette::WindowText, divider);
        line->setPalette(linePalette);
    }
    m_shadowView->setVisible(!theme->isDark());
    m_outlineView->viewport()->update();
}

bool QYSidebarViewController::isFullScreen() const {
    return window() && window()->isFullScreen();
}

bool QYSidebarViewController::eventFilter(QObject* watched, QEvent* event) {
    // The window's Find shortcuts (the snippet list's field) would take Ctrl+F before the outline
    // sees it; while the outline has the focus the key is the sidebar's (keyDown).
    if (watched == m_outlineView && event->type() == QEvent::ShortcutOverride &&
        isFilterFieldKey(static_cast<QKeyEvent*>(event))) {
        // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press to the
        // focused widget instead of triggering the shortcut.
        event->accept();
        return true;
    }
    // While the menu is open, pressing or releasing Alt switches its alternate items at once.
    if (watched == m_contextualMenu &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Alt)
            updateAlternateItems(event->type() == QEvent::KeyPress);
    }
    if (watched == window() && event->type() == QEvent::WindowStateChange) {
        // The 28 pixels above the search field go away in full screen. Row heights depend on the
        // same state (the Favorites row is 35 instead of 25), so the outline has to lay its rows
        // out again.
        m_headerSpace->setFixedHeight(isFullScreen() ? 0 : 28);
        m_outlineView->doItemsLayout();
    }
    return QWidget::eventFilter(watched, event);
}

void QYSidebarViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The shade runs down the pane's trailing edge.
    constexpr int shadeWidth = 8;
    m_shadowView->setGeometry(width() - shadeWidth, 0, shadeWidth, height());
    m_shadowView->raise();
}

// The Favorites header is matched by identity and tested before isGroup(), otherwise it could get
// the 20 of the other headers.
int QYSidebarViewController::heightOfRowByItem(const QYCategoryNode& node) const {
    if (&node == m_favouritesNode.get())
        return isFullScreen() ? 35 : 25;
    if (node.isGroup())
        return 20;
    return 28;
}

// Returns -1 for a node that is not a tag, which keeps "no count" apart from a tag that has 0
// snippets.
qint64 QYSidebarViewController::itemCountForNode(const QYCategoryNode& node) const {
    return node.isTag() ? m_tagSnippetsCount.value(node.UUID(), 0) : -1;
}

bool QYSidebarViewController::hasNestedFolders() const {
    return QYDataCenter::hasValidLibrary() && QYDataCenter::defaultCenter().hasNestedFolders();
}

// ===== Sections =====

void QYSidebarViewController::rebuildSidebarFavoritesFoldersSmartGroups() {
    QYDataCenter& store = QYDataCenter::defaultCenter();
    // The two built-in nodes are put in front of the stored shortcuts on each rebuild, so they
    // need no saving; All Snippets has to stay first because openSnippet picks child 0.
    QList<QYCategoryNode::Ptr> favourites{QYCategoryNode::allSnippetsNode(),
                                          QYCategoryNode::uncategorizedNode()};
    favourites += store.shortcutNodes();
    m_model->replaceChildren(m_favouritesNode, favourites);
    m_model->replaceChildren(m_foldersNode, store.rootFolderNodes());
    m_model->replaceChildren(m_smartGroupsNode, store.smartGroupNodes());
}

// Returns how many times each tag UUID occurs over all the snippets. With tags A, B on one snippet
// and A on another the result is A = 2, B = 1; a tag without snippets has no entry, and readers
// fall back to 0.
QHash<QString, qint64>
QYSidebarViewController::snippetsCountForAllTags(const QList<QYSnippet::Ptr>& snippets) {
    // A library shares each tag UUID's text among the snippets carrying it, so the texts are
    // counted by address (no UUID hashed per snippet) and the counts merged by UUID at the end.
    // Every text stays alive, held by its snippet, until then; texts met at too many addresses
    // (not shared) are counted by UUID directly.
    struct Counted {
        QString UUID;
        qint64 count;
    };
    constexpr qsizetype MostAddresses = 4096;
    QHash<const QChar*, Counted> byAddress;
    QHash<QString, qint64> counts;
    for (qsizetype index = 0; index < snippets.size(); ++index) {
        SnippetPrefetch::ahead(snippets, index);
        const QYSnippet& snippet = *snippets.at(index);
        if (snippet.tagsCount() == 0)
            continue;
        for (const QString& tag : snippet.tagUUIDs()) {
            const auto found = byAddress.find(tag.constData());
            // The size is compared as well as the address, because strings of different length can
            // begin at the same address. A mismatch goes to the count by UUID in the last branch.
            if (found != byAddress.end() && found->UUID.size() == tag.size())
                ++found->count;
            else if (found == byAddress.end() && byAddress.size() < MostAddresses)
                byAddress.insert(tag.constData(), {tag, 1});
            else
                ++counts[tag];
        }
    }
    // Added rather than assigned: one UUID may have been met at several addresses and also in the
    // direct counts. Two addresses with 3 and 4 plus 2 direct ones give 9.
    for (const Counted& counted : std::as_const(byAddress))
        counts[counted.UUID] += counted.count;
    return counts;
}

// Method 3 sorts by title; any other value puts the larger counts first and uses the title to
// break ties. Tags b (5), c (2) and a (2) come out as b, a, c by count, and as a, b, c by title.
QList<QYCategoryNode::Ptr> QYSidebarViewController::sortedTagNodes(QList<QYCategoryNode::Ptr> tags,
                                                                   qint64 method,
                                                                   const QHash<QString, qint64>& counts) {
    // Each tag's count and title read once.
    struct Keyed {
        QYCategoryNode::Ptr node;
        qint64 count;
        QString title;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(tags.size()));
    for (QYCategoryNode::Ptr& node : tags) {
        // Under method 3 every count is 0, so the comparison below always falls through to the
        // titles.
        const qint64 count = method != 3 ? counts.value(node->UUID(), 0) : 0;
        QString title = node->title();
        // The node is moved out of the list here, so its UUID and title have to be read before
        // this line; the loop after the sort fills the emptied places again.
        keyed.push_back({std::move(node), count, std::move(title)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.count != b.count)
            return a.count > b.count;
        return SnippetSortDescriptors::localizedStandardCompare(a.title, b.title) < 0;
    });
    for (qsizetype i = 0; i < tags.size(); ++i)
        tags[i] = std::move(keyed[size_t(i)].node);
    return tags;
}

void QYSidebarViewController::rebuildSidebarTags() {
    QYDataCenter& store = QYDataCenter::defaultCenter();
    // Refreshed even when the rows stay, since the cells take their numbers from this table
    // through itemCountForNode.
    m_tagSnippetsCount = snippetsCountForAllTags(store.snippets());
    const qint64 method = QYUserDefaults::standardUserDefaults().tagsSortMethod();
    const QList<QYCategoryNode::Ptr> sorted = sortedTagNodes(store.tagNodes(), method, m_tagSnippetsCount);
    // Only the counts changed (tagging keeps the tags and, by title, their order): the rows are
    // drawn again rather than replaced.
    if (sorted == m_tagsNode->childNodes()) {
        m_model->reloadChildren(m_tagsNode);
        return;
    }
    m_model->replaceChildren(m_tagsNode, sorted);
}

// This and the next three methods go the other way from the rebuilds: they hand the order and
// content now in the outline to the data center.
void QYSidebarViewController::updateFolders() {
    QYDataCenter::defaultCenter().setRootFolderNodes(m_foldersNode->childNodes());
}

void QYSidebarViewController::updateSmartGroups() {
    QYDataCenter::defaultCenter().setSmartGroupNodes(m_smartGroupsNode->childNodes());
}

void QYSidebarViewController::updateTags() {
    QYDataCenter::defaultCenter().setTagNodes(m_tagsNode->childNodes());
}

// The Favorites section also holds built-in nodes, so its children are filtered and only shortcuts
// are handed over.
void QYSidebarViewController::updateShortcuts() {
    QList<QYCategoryNode::Ptr> shortcuts;
    for (const QYCategoryNode::Ptr& node : m_favouritesNode->childNodes())
        if (node->isShortcut())
            shortcuts.append(node);
    QYDataCenter::defaultCenter().setShortcutNodes(shortcuts);
}

// ===== Loading =====

void QYSidebarViewController::loadContent(bool announceKeptSelection) {
    stopSearchingIfNeeded();
    const bool valid = QYDataCenter::hasValidLibrary();
    m_model->setHasValidLibrary(valid);
    if (!valid)
        return;
    // Selected nodes survive the rebuild by identity where they are still in the library.
    const QList<QYCategoryNode::Ptr> previous = m_outlineView->selectedItems();
    // Removing and adding rows changes the selection several times; while the flag is up none of
    // these steps is announced as a choice by the user.
    m_stopRespondingToSelectionChangeEvent = true;
    rebuildSidebarFavoritesFoldersSmartGroups();
    rebuildSidebarTags();
    // Recording of expanded rows is switched on during the first load, so its flag also tells
    // whether that load has taken place.
    const bool firstLoad = !m_autosavesExpandedItems;
    bool keptSelection = false;
    if (firstLoad) {
        // When nothing has ever been recorded all four sections start open. A recorded list, even
        // an empty one, counts as the user's state and skips this.
        platform::UserDefaults& defaults = QYUserDefaults::standardUserDefaults().userDefaults();
        if (!defaults.objectForKey(ExpandedItemsDefaultsKey).isValid())
            for (const QYCategoryNode::Ptr& section : m_rootItems)
                m_outlineView->expand(m_model->indexForNode(section.get()));
        m_autosavesExpandedItems = true;
    }
    restoreExpandedItems();
    // Favorites is opened whatever the record says, since it cannot be collapsed.
    m_outlineView->expand(m_model->indexForNode(m_favouritesNode.get()));
    if (!firstLoad && !previous.isEmpty()) {
        QList<QYCategoryNode::Ptr> kept;
        // Each node is looked up again in the rebuilt tree, shortcuts being considered only if the
        // old node was one. The type is compared too, because a shortcut that is gone may
        // otherwise be matched by another node with the same UUID.
        for (const QYCategoryNode::Ptr& node : previous)
            if (QYCategoryNode::Ptr found = categoryNodeWithUUID(node->UUID(), node->isShortcut());
                found && found->nodeType() == node->nodeType())
                kept.append(found);
        m_outlineView->selectItems(kept);
        keptSelection = !kept.isEmpty();
    }
    m_stopRespondingToSelectionChangeEvent = false;
    // Nothing is recorded while the expansion is being restored, so the final state is written
    // once here.
    recordExpandedItems();

    // The flag is down again from here on, so the selections made below can be announced. A first
    // load tries the saved selection; All Snippets is the fallback whenever no row ended up
    // selected.
    if (firstLoad)
        restorePreviousSelection();
    // The kept rows were selected while announcements were held back, so the change is posted by
    // hand for listeners that must list the snippets again.
    if (keptSelection && announceKeptSelection && m_selectionModel->hasSelection())
        postSelectionDidChangeNotificationWithSnippetUUID(QString(), QString());
    if (!m_selectionModel->hasSelection())
        m_outlineView->selectAllSnippetsRow();
    if (QYUserDefaults::standardUserDefaults().automaticallySortFoldersAndSmartGroups())
        sortFoldersAndSmartGroups();
}

void QYSidebarViewController::restorePreviousSelection() {
    // After a crash, or with Alt held, the saved selection is passed over, so a category that
    // caused trouble is not opened again by itself. The caller then falls back to All Snippets.
    if (m_crashedInLastSession() || m_alternateKeyHeld()) {
        QY_LOG(warning, general,
               QStringLiteral("Skipped restoring the previous selection (the previous run %1).")
                   .arg(m_crashedInLastSession() ? QStringLiteral("crashed")
                                                 : QStringLiteral("was asked to skip it")));
        return;
    }
    const StateDefaults& state = StateDefaults::shared();
    const std::optional<QString> category = state.selectedCategoryUUID();
    if (!category)
        return;
    const QYCategoryNode::Ptr node = categoryNodeWithUUID(*category, state.selectedCategoryIsShortcut());
    if (!node)
        return;
    // The folders around it open, so that the row can be selected.
    for (QYCategoryNode::Ptr parent = node->parentCategoryNode(); parent;
         parent = parent->parentCategoryNode())
        m_outlineView->expand(m_model->indexForNode(parent.get()));
    // Selecting the row would announce it without a snippet. It is done silently, and a single
    // announcement carrying the saved snippet and fragment follows below.
    m_stopRespondingToSelectionChangeEvent = true;
    m_outlineView->selectItem(node);
    m_stopRespondingToSelectionChangeEvent = false;
    m_outlineView->scrollTo(m_model->indexForNode(node.get()));
    postSelectionDidChangeNotificationWithSnippetUUID(state.selectedSnippetUUID().value_or(QString()),
                                                      state.selectedFragmentUUID().value_or(QString()));
}

// Stores the UUIDs of the open nodes, parents before children. A closed node ends the walk on its
// branch, so an open folder inside a closed one is not in the list.
void QYSidebarViewController::recordExpandedItems() {
    // Before the first load the tree is incomplete, during a restore it is half opened, and while
    // filtering everything is open; saving in any of these states would overwrite the user's own
    // arrangement.
    if (!m_autosavesExpandedItems || m_restoringExpansion || isSearching())
        return;
    QStringList expanded;
    std::function<void(const QYCategoryNode::Ptr&)> walk = [&](const QYCategoryNode::Ptr& node) {
        const QModelIndex index = m_model->indexForNode(node.get());
        if (!index.isValid() || !m_outlineView->isExpanded(index))
            return;
        expanded.append(node->UUID());
        for (const QYCategoryNode::Ptr& child : node->childNodes())
            walk(child);
    };
    for (const QYCategoryNode::Ptr& section : m_rootItems)
        walk(section);
    QYUserDefaults::standardUserDefaults().userDefaults().setObject(expanded, ExpandedItemsDefaultsKey);
}

// Opens the recorded nodes again. A UUID that no longer belongs to a node with children, or to a
// section, is passed over.
void QYSidebarViewController::restoreExpandedItems() {
    const std::optional<QStringList> expanded =
        QYUserDefaults::standardUserDefaults().userDefaults().stringArrayForKey(ExpandedItemsDefaultsKey);
    if (!expanded || expanded->isEmpty())
        return;
    // One walk over the tree instead of one search per recorded UUID.
    QHash<QString, QYCategoryNode::Ptr> nodes;
    std::function<void(const QYCategoryNode::Ptr&)> walk = [&](const QYCategoryNode::Ptr& node) {
        // Shortcuts are left out because they can share the UUID of the item they stand for and
        // would take its place in the table.
        if (!node->isShortcut())
            nodes.insert(node->UUID(), node);
        for (const QYCategoryNode::Ptr& child : node->childNodes())
            if (!child->childNodes().isEmpty() || child->isGroup())
                walk(child);
    };
    for (const QYCategoryNode::Ptr& section : m_rootItems)
        walk(section);
    // Each expand() emits a signal whose handler would record the partial state and might select
    // rows; the flag holds both back.
    m_restoringExpansion = true;
    for (const QString& UUID : *expanded)
        if (const QYCategoryNode::Ptr node = nodes.value(UUID))
            m_outlineView->expand(m_model->indexForNode(node.get()));
    m_restoringExpansion = false;
}

// ===== Selection =====

QList<QYCategoryNode::Ptr>
QYSidebarViewController::selectionForProposedItems(const QList<QYCategoryNode::Ptr>& proposed,
                                                   const QYCategoryNode::Ptr& clickedItem,
                                                   const QYCategoryNode::Ptr& selectedItem) {
    quint64 type = NoSingleType;
    if (clickedItem && clickedItem->isSelectable())
        type = clickedItem->nodeType();
    else if (selectedItem && proposed.contains(selectedItem))
        type = selectedItem->nodeType();
    QList<QYCategoryNode::Ptr> kept;
    for (const QYCategoryNode::Ptr& item : proposed) {
        if (!item)
            continue;
        if (type == NoSingleType) {
            if (item->isSelectable()) {
                type = item->nodeType();
                kept.append(item);
            }
        } else if (item->nodeType() == type) {
            kept.append(item);
        }
    }
    return kept;
}

QModelIndexList
QYSidebarViewController::selectionIndexesForProposedSelection(const QModelIndexList& proposed) const {
    QList<QYCategoryNode::Ptr> items;
    for (const QModelIndex& index : proposed)
        if (QYCategoryNode::Ptr node = m_model->nodePtrForIndex(index))
            items.append(node);
    const QList<QYCategoryNode::Ptr> kept =
        selectionForProposedItems(items, m_outlineView->clickedItem(), m_outlineView->selectedItem());
    // A proposal with nothing to keep, such as a click on a section header, leaves the present
    // selection standing instead of clearing it.
    if (kept.isEmpty())
        return m_selectionModel->selectedRows();
    QModelIndexList result;
    for (const QYCategoryNode::Ptr& node : kept)
        result.append(m_model->indexForNode(node.get()));
    return result;
}

void QYSidebarViewController::outlineViewSelectionDidChange(const QString& snippetUUID,
                                                            const QString& fragmentUUID) {
    // Stops the changes made by the pane's own rebuilds; methods that raise the flag post the
    // outcome themselves where listeners need it.
    if (m_stopRespondingToSelectionChangeEvent)
        return;
    const QList<QYCategoryNode::Ptr> selected = m_outlineView->selectedItems();
    // An empty selection is not announced and m_selectedNodes keeps its last content, which is
    // what lets a selection hidden by collapsing a folder return when the folder opens.
    if (selected.isEmpty())
        return;
    m_selectedNodes = selected;
    // Passing the pane as sender lets receivers recognise it, as snippetsTagsDidChange does to
    // ignore its own events.
    QYMulticastDelegateHandler::globalHandler().noteCategorySelectionChanged(m_selectedNodes, snippetUUID,
                                                                             fragmentUUID, this);
}

void QYSidebarViewController::postSelectionDidChangeNotificationWithSnippetUUID(const QString& snippetUUID,
                                                                                const QString& fragmentUUID) {
    outlineViewSelectionDidChange(snippetUUID, fragmentUUID);
}

QYCategoryNode::Ptr QYSidebarViewController::lastSelectedCategory() const {
    return m_outlineView->selectedItem();
}

// NoSingleType stands both for an empty list and for a mixture of types, so callers that must tell
// these apart have to check the list first.
quint64 QYSidebarViewController::uniformTypeForNodes(const QList<QYCategoryNode::Ptr>& nodes) {
    if (nodes.isEmpty())
        return NoSingleType;
    const quint64 type = nodes.first()->nodeType();
    for (const QYCategoryNode::Ptr& node : nodes)
        if (node->nodeType() != type)
            return NoSingleType;
    return type;
}

// Searches depth first through the sections in order and returns the first match, or nullptr.
// Favorites comes first, so with includeShortcuts a shortcut there wins over the item with the
// same UUID further down.
QYCategoryNode::Ptr QYSidebarViewController::categoryNodeWithUUID(const QString& UUID,
                                                                  bool includeShortcuts) const {
    std::function<QYCategoryNode::Ptr(const QYCategoryNode::Ptr&)> walk =
        [&](const QYCategoryNode::Ptr& node) -> QYCategoryNode::Ptr {
        if (node->UUID() == UUID && (includeShortcuts || !node->isShortcut()))
            return node;
        // The children are searched even when the node itself was passed over as a shortcut.
        for (const QYCategoryNode::Ptr& child : node->childNodes())
            if (QYCategoryNode::Ptr found = walk(child))
                return found;
        return nullptr;
    };
    if (!m_model->hasValidLibrary())
        return nullptr;
    for (const QYCategoryNode::Ptr& section : m_rootItems)
        if (QYCategoryNode::Ptr found = walk(section))
            return found;
    return nullptr;
}

// ===== Opening snippets =====

void QYSidebarViewController::openSnippet(const QYSnippet::Ptr& snippet, const QString& fragmentUUID) {
    if (!snippet)
        return;
    m_stopRespondingToSelectionChangeEvent = true;
    QYContentListViewController* list = BrowserPanes::contentListViewController();
    bool shown = false;
    if (list)
        for (const QYSnippet::Ptr& displayed : list->displayedSnippets())
            if (displayed->UUID() == snippet->UUID()) {
                shown = true;
                break;
            }
    // value(0) gives a null node when the section is still empty, and selectItem then selects
    // nothing.
    if (!shown)
        m_outlineView->selectItem(m_favouritesNode->childNodes().value(0));
    m_stopRespondingToSelectionChangeEvent = false;
    postSelectionDidChangeNotificationWithSnippetUUID(snippet->UUID(), fragmentUUID);
}

// Looks through all snippets of the library in turn; an unknown UUID changes nothing.
void QYSidebarViewController::openSnippetWithUUID(const QString& snippetUUID, const QString& fragmentUUID) {
    if (!QYDataCenter::hasValidLibrary())
        return;
    for (const QYSnippet::Ptr& snippet : QYDataCenter::defaultCenter().snippets())
        if (snippet->UUID() == snippetUUID) {
            openSnippet(snippet, fragmentUUID);
            return;
        }
}

void QYSidebarViewController::moveFocusToOutlineView() {
    m_outlineView->setFocus(Qt::OtherFocusReason);
}

// ===== Library-event bus =====

void QYSidebarViewController::applicationDidReloadLibrary(const QYEventSender&) {
    // Needed for eventFilter to see the window enter or leave full screen. Qt moves a filter that
    // is already installed rather than adding it twice, so repeated reloads do no harm.
    if (window())
        window()->installEventFilter(this);
    m_searchField->setEnabled(QYDataCenter::hasValidLibrary());
    // A replaced or restored library has other snippets and nodes: the snippet list is shown the
    // kept selection again, so that it lists what the library now holds for it.
    loadContent(true);
}

void QYSidebarViewController::applicationDidImportContent(const QYEventSender&) {
    loadContent();
}

// Renews the tag rows and their counts without any announcement. The selected nodes are fetched
// beforehand, because replacing the rows can take their selection away.
void QYSidebarViewController::silentTagRebuild() {
    const QList<QYCategoryNode::Ptr> selected = m_outlineView->selectedItems();
    m_stopRespondingToSelectionChangeEvent = true;
    rebuildSidebarTags();
    m_outlineView->selectItems(selected);
    m_stopRespondingToSelectionChangeEvent = false;
}

void QYSidebarViewController::snippetDidAdd(const QYEventSender&, const std::shared_ptr<QYSnippet>& snippet) {
    // A snippet without tags changes no count, so the rebuild is skipped.
    if (snippet && !snippet->tagUUIDs().isEmpty() && QYDataCenter::hasValidLibrary())
        silentTagRebuild();
}

void QYSidebarViewController::snippetsDidRemove(const QYEventSender&, const QYSnippetList& snippets) {
    if (!QYDataCenter::hasValidLibrary())
        return;
    // One tagged snippet among those removed is enough; the rebuild counts the whole library, so a
    // single one covers them all.
    for (const QYSnippet::Ptr& snippet : snippets)
        if (!snippet->tagUUIDs().isEmpty()) {
            silentTagRebuild();
            return;
        }
}

void QYSidebarViewController::snippetsTagsDidChange(const QYEventSender& sender,
                                                    const QYSnippetList& snippets) {
    // Changes sent by the pane itself are ignored here, as is any event without a valid library.
    if (sender.is(this) || !QYDataCenter::hasValidLibrary())
        return;
    bool clear = false;
    // Decides whether the selection still fits. If exactly one snippet changed while tags are
    // selected, and it now carries none of them, the selection is cleared. With "red" and "blue"
    // selected, a snippet left with "blue" keeps the selection and one left with "green" clears
    // it. A change to several snippets at once keeps it.
    if (snippets.size() == 1 && !m_selectedNodes.isEmpty()) {
        const QYCategoryNode::Ptr first = m_selectedNodes.first();
        if (first->isTag() || first->isTagShortcut()) {
            clear = true;
            const QStringList tags = snippets.first()->tagUUIDs();
            for (const QYCategoryNode::Ptr& node : m_selectedNodes)
                if (tags.contains(node->UUID()))
                    clear = false;
        }
    }
    const QList<QYCategoryNode::Ptr> selected = m_outlineView->selectedItems();
    m_stopRespondingToSelectionChangeEvent = true;
    rebuildSidebarTags();
    if (clear)
        m_selectionModel->clearSelection();
    else
        m_outlineView->selectItems(selected);
    m_stopRespondingToSelectionChangeEvent = false;
}
