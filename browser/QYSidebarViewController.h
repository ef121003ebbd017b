#pragma once

#include "platform/appkit/CommandResponder.h"

#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "library/QYCategoryNode.h"
#include "library/QYLanguage.h"
#include "library/QYSnippet.h"

#include <QHash>
#include <QMetaType>
#include <QModelIndexList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QFrame;
class QKeyEvent;
class QMenu;
class QMessageBox;
class QMimeData;
class QYAddSmartGroupWindowController;
class QYDebouncer;
class QYOutlineView;
class VibrantSearchField;
class SidebarOutlineModel;
class SidebarSelectionModel;
class SidebarShadowView;

// The left pane of the main window: the library's organisation in four sections (Favorites with
// All Snippets, Uncategorized and the shortcuts; Folders; Smart Groups; Tags with their counts),
// and the announcement on the library-event bus of which categories the user has chosen. The
// sections hold the library store's own nodes; the outline is a view of them.
//
// A selection always holds nodes of one type; each announced selection is remembered so that it
// can be re-selected. The first load restores the previous run's category, snippet and fragment,
// unless that run crashed or Alt is held at launch.
//
// Main thread.
class QYSidebarViewController : public QWidget, public QYMulticastDelegate, public platform::CommandResponder {
    Q_OBJECT
public:
    // The user-defaults key under which the expanded folders are kept (their UUIDs).
    static inline const QString ExpandedItemsDefaultsKey = QStringLiteral("NSOutlineView Items MainSidebar");
    static constexpr quint64 NoSingleType = QYCategoryNode::Unknown;

    explicit QYSidebarViewController(QWidget* parent = nullptr);
    ~QYSidebarViewController() override;

    // --- Operations used by the other panes ---
    // Rebuilds every section; the first time, restores the previous run's selection.
    void loadContent() { loadContent(false); }
    void rebuildSidebarFavoritesFoldersSmartGroups();
    void rebuildSidebarTags();
    void openSnippet(const QYSnippet::Ptr& snippet, const QString& fragmentUUID);
    void openSnippetWithUUID(const QString& snippetUUID, const QString& fragmentUUID);
    void postSelectionDidChangeNotificationWithSnippetUUID(const QString& snippetUUID,
                                                           const QString& fragmentUUID);
    void moveFocusToOutlineView();
    // The node of the last selected row; nullptr when none.
    QYCategoryNode::Ptr lastSelectedCategory() const;
    // The section-save operations: each hands the section's children to the library store.
    void updateFolders();
    void updateSmartGroups();
    void updateTags();
    void updateShortcuts();
    // Applies the current theme to the pane.
    void setupUserInterface();

    // --- Queries ---
    // Counts per tag UUID of the snippets carrying the tag (tags that no longer exist included).
    static QHash<QString, qint64> snippetsCountForAllTags(const QList<QYSnippet::Ptr>& snippets);
    // The first node of the outline (depth first, parents first) with the UUID; shortcuts count
    // only with `includeShortcuts`. nullptr when none.
    QYCategoryNode::Ptr categoryNodeWithUUID(const QString& UUID, bool includeShortcuts) const;
    // The node type all the nodes share, else NoSingleType (also for none).
    static quint64 uniformTypeForNodes(const QList<QYCategoryNode::Ptr>& nodes);
    // The selection rule: of the proposed items (in row order) the ones of a single type, chosen
    // by the clicked item, else by the current item when proposed, else by the first selectable
    // item. Empty when none is kept (the selection then stays as it is).
    static QList<QYCategoryNode::Ptr> selectionForProposedItems(const QList<QYCategoryNode::Ptr>& proposed,
                                                                const QYCategoryNode::Ptr& clickedItem,
                                                                const QYCategoryNode::Ptr& selectedItem);
    // Tags sorted for the Tags section: by title like file names with method 3, else by count
    // (higher first), equal counts by title.
    static QList<QYCategoryNode::Ptr> sortedTagNodes(QList<QYCategoryNode::Ptr> tags, qint64 method,
                                                     const QHash<QString, qint64>& counts);

    // --- What the outline shows ---
    QYOutlineView* outlineView() const { return m_outlineView; }
    const QList<QYCategoryNode::Ptr>& rootItems() const { return m_rootItems; }
    QYCategoryNode::Ptr favoritesNode() const { return m_favouritesNode; }
    QYCategoryNode::Ptr foldersNode() const { return m_foldersNode; }
    QYCategoryNode::Ptr smartGroupsNode() const { return m_smartGroupsNode; }
    QYCategoryNode::Ptr tagsNode() const { return m_tagsNode; }
    QList<QYCategoryNode::Ptr> selectedNodes() const { return m_selectedNodes; }
    bool isSearching() const { return m_searchQuery.has_value(); }
    bool hasNestedFolders() const;
    // Row heights: Favorites header 25 (35 in full screen), other headers 20, nodes 28.
    int heightOfRowByItem(const QYCategoryNode& node) const;
    // The count a row shows: the tag's snippet count for tags, −1 for every other node.
    qint64 itemCountForNode(const QYCategoryNode& node) const;

    // ===== Editing the sidebar (the commands take the sender, usually a menu item) =====
    void addFolder(QObject* sender = nullptr);
    void addNestedFolder(QObject* sender = nullptr);
    void addSmartGroup(QObject* sender = nullptr);
    void editSmartGroup(QObject* sender = nullptr);
    void duplicate(QObject* sender = nullptr);
    void createShortcut(QObject* sender = nullptr);
    void rename(QObject* sender = nullptr);
    void changeIcon(QObject* sender = nullptr);
    void setDefaultLanguage(QObject* sender = nullptr);
    void sortOptionsDidUpdate(QObject* sender = nullptr);
    // The "delete:" command (C++ has no method named delete).
    void delete_(QObject* sender = nullptr);
    bool validateMenuItem(QAction* action) const;
    // On the command chain, with the sidebar focused, Edit › Delete deletes the selected nodes.
    bool respondsToCommand(platform::CommandId command) const override;
    bool validateCommand(platform::CommandId command, QAction* item) override;
    void performCommand(platform::CommandId command, QAction* sender) override;

    void addFolderToParent(const QYCategoryNode::Ptr& parent, qsizetype childIndex, QObject* sender);
    // A title no child of the parent has (exact comparison): the base, else "base 2", "base 3" …
    static QString newNameInParent(const QYCategoryNode& parent, const QString& baseName);
    void addSmartGroupWithName(const QString& name, const QString& predicateString, qsizetype proposedIndex);
    bool createShortcutForNodes(const QList<QYCategoryNode::Ptr>& nodes, qsizetype proposedChildIndex);
    void categoryNodeDidChangeTitle(const QYCategoryNode::Ptr& node);
    void updatePositionOfCategoryNodeForNameChange(const QYCategoryNode::Ptr& node);
    void sortFoldersAndSmartGroups();
    // Sorts the node's children and theirs by title; true when any order changed.
    static bool sortSubfoldersOfFolder(const QYCategoryNode::Ptr& node);
    // The index at which `node` lands among `siblings` sorted by title with it.
    static qsizetype sortedInsertionIndex(const QList<QYCategoryNode::Ptr>& siblings,
                                          const QYCategoryNode::Ptr& node);
    void deleteNodes(const QList<QYCategoryNode::Ptr>& nodes);
    // The message and informative text of the delete confirmation; empty for shortcuts.
    static QPair<QString, QString> deleteConfirmationTexts(const QList<QYCategoryNode::Ptr>& nodes);

    // ===== Deleting and finding nodes =====
    void deleteFolders(const QList<QYCategoryNode::Ptr>& nodes);
    void deleteShortcuts(const QList<QYCategoryNode::Ptr>& nodes);
    void deleteSmartGroups(const QList<QYCategoryNode::Ptr>& nodes);
    void deleteTags(const QList<QYCategoryNode::Ptr>& nodes);
    qsizetype deleteShortcutsMatchingUUIDs(const QSet<QString>& UUIDs);
    bool hasEmptySelectionAfterRemovingNodes(const QList<QYCategoryNode::Ptr>& nodes) const;
    bool selectNearestItemWithProposedIndex(int proposedIndex, quint64 nodeType, bool fallbackToAllSnippets);
    static bool canDeleteNodes(const QList<QYCategoryNode::Ptr>& nodes);

    // ===== Filter =====
    VibrantSearchField* searchField() const { return m_searchField; }
    void controlTextDidChange(VibrantSearchField* field);
    void updateSearchWithQuery(const QString& query);
    QList<QYCategoryNode::Ptr> childNodesOfNode(const QYCategoryNode& node, const QString& keyword);
    void stopSearchingIfNeeded();
    std::optional<QString> searchQuery() const { return m_searchQuery; }

    // ===== Menus and keys =====
    QMenu* contextualMenu() const { return m_contextualMenu; }
    QAction* defaultLanguageMenuItem() const { return m_defaultLanguageMenuItem; }
    QMenu* defaultLanguageMenu() const { return m_defaultLanguageMenu; }
    QAction* sortTagsMenuItem() const { return m_sortTagsMenuItem; }
    // The first action of the context menu (or its submenus) with that selector name.
    QAction* contextualMenuAction(platform::CommandId command) const;
    // Prepares the context menu for the row clicked (-1 over empty space).
    void menuNeedsUpdate(int clickedRow);
    // Shows the alternate item (the nested folder) in place of its neighbour while Alt is held.
    void updateAlternateItems(bool alternateHeld);
    void doubleAction(const QModelIndex& index);
    // Keys the outline passes on; true when consumed.
    bool keyDown(QKeyEvent* event);
    // Ctrl+F: the filter field takes the focus.
    static bool isFilterFieldKey(const QKeyEvent* event);

    // ===== Drag and drop =====
    struct DropProposal {
        QYCategoryNode::Ptr item; // nullptr: the outline's root
        int childIndex = -1;      // -1: onto the item
    };
    QList<QYCategoryNode::Ptr> draggedNodes() const { return m_draggedNodes; }
    // The outline starts dragging these nodes; false when nothing may be dragged.
    bool draggingSessionWillBegin(const QList<QYCategoryNode::Ptr>& items);
    void draggingSessionEnded();
    // The drag operation for the drop, retargeting `proposal` where the rules say so.
    Qt::DropAction validateDrop(const QMimeData* data, DropProposal& proposal) const;
    bool acceptDrop(const QMimeData* data, const DropProposal& proposal);
    bool moveItemsToParent(const QYCategoryNode::Ptr& parent, qsizetype childIndex, quint64 nodeType);
    bool moveSnippetsInDragInfo(const QMimeData* data, const QYCategoryNode::Ptr& category);

    // ===== Sheets =====
    QYAddSmartGroupWindowController* smartGroupController() const;

    // --- Seams for launching (tests replace them) ---
    void setCrashedInLastSessionProvider(std::function<bool()> provider) {
        m_crashedInLastSession = std::move(provider);
    }
    void setAlternateKeyHeldProvider(std::function<bool()> provider) {
        m_alternateKeyHeld = std::move(provider);
    }
    // Runs an alert modally and answers the response (1000 for the first button).
    using ModalAlertRunner = std::function<int(QMessageBox* alert)>;
    void setModalAlertRunner(ModalAlertRunner runner) { m_runModalAlert = std::move(runner); }
    int runModalAlert(QMessageBox* alert) const;
    // The system beep of refused commands.
    void beep() const;

    // --- Library-event bus ---
    void applicationDidReloadLibrary(const QYEventSender& sender) override;
    void applicationDidImportContent(const QYEventSender& sender) override;
    void snippetDidAdd(const QYEventSender& sender, const std::shared_ptr<QYSnippet>& snippet) override;
    void snippetsDidRemove(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void snippetsTagsDidChange(const QYEventSender& sender, const QYSnippetList& snippets) override;

signals:
    // The icon picker opened as a sheet (tests drive it).
    void changeIconSheetShown(QDialog* sheet);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // `announceKeptSelection`: a later load announces the selection it kept through the rebuild.
    void loadContent(bool announceKeptSelection);
    void outlineViewSelectionDidChange(const QString& snippetUUID, const QString& fragmentUUID);
    QModelIndexList selectionIndexesForProposedSelection(const QModelIndexList& proposed) const;
    void restorePreviousSelection();
    void recordExpandedItems();
    void restoreExpandedItems();
    void silentTagRebuild();
    bool isFullScreen() const;
    void setupMenus();
    void reloadOutline();
    void abortEditingForAllCells();
    void editItem(const QYCategoryNode::Ptr& node);
    bool refuseWhileSearching();
    bool hasAttachedSheet() const;
    QList<QYCategoryNode::Ptr> clickedNodes(int clickedRow) const;
    void rebuildDefaultLanguageMenu(const QList<QYCategoryNode::Ptr>& folders);
    QList<qsizetype> childIndexesOfNodes(const QYCategoryNode::Ptr& parent,
                                         const QList<QYCategoryNode::Ptr>& nodes) const;
    void reloadShortcutsOfNodes(const QList<QYCategoryNode::Ptr>& nodes);
    void presentSmartGroupSheet(std::function<void(int code)> completion);
    quint64 dropTargetType(const QYCategoryNode::Ptr& node) const;

    QYOutlineView* m_outlineView;
    SidebarOutlineModel* m_model;
    SidebarSelectionModel* m_selectionModel;
    SidebarShadowView* m_shadowView;
    QFrame* m_topHorizontalLine;
    QFrame* m_bottomHorizontalLine;
    QWidget* m_headerSpace;

    QList<QYCategoryNode::Ptr> m_rootItems;
    QYCategoryNode::Ptr m_favouritesNode;
    QYCategoryNode::Ptr m_foldersNode;
    QYCategoryNode::Ptr m_smartGroupsNode;
    QYCategoryNode::Ptr m_tagsNode;
    QHash<QString, qint64> m_tagSnippetsCount;
    std::optional<QString> m_searchQuery; // the filter of the sidebar's search field, when filtering
    QHash<QString, QList<QYCategoryNode::Ptr>> m_searchCache;
    std::unique_ptr<QYDebouncer> m_searchDebouncer;
    VibrantSearchField* m_searchField;
    QMenu* m_contextualMenu = nullptr;
    QAction* m_defaultLanguageMenuItem = nullptr;
    QMenu* m_defaultLanguageMenu = nullptr;
    QAction* m_sortTagsMenuItem = nullptr;
    QMenu* m_sortTagsMenu = nullptr;
    QList<QYCategoryNode::Ptr> m_draggedNodes;
    QPointer<QYAddSmartGroupWindowController> m_smartGroupController;
    ModalAlertRunner m_runModalAlert;
    bool m_stopRespondingToSelectionChangeEvent = false;
    QList<QYCategoryNode::Ptr> m_selectedNodes;
    bool m_autosavesExpandedItems = false; // set by the first load
    bool m_restoringExpansion = false;
    std::function<bool()> m_crashedInLastSession;
    std::function<bool()> m_alternateKeyHeld;
};

Q_DECLARE_METATYPE(QYCategoryNode::Ptr)
Q_DECLARE_METATYPE(QList<QYCategoryNode::Ptr>)
Q_DECLARE_METATYPE(QYLanguage::Ptr)
