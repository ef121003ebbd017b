#pragma once

#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "library/QYCategoryNode.h"
#include "library/QYSnippet.h"

#include <QHash>
#include <QModelIndexList>
#include <QWidget>

#include <functional>
#include <optional>

class QFrame;
class QYOutlineView;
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
class QYSidebarViewController : public QWidget, public QYMulticastDelegate {
    Q_OBJECT
public:
    // The user-defaults key under which the expanded folders are kept (their UUIDs).
    static inline const QString ExpandedItemsDefaultsKey = QStringLiteral("NSOutlineView Items MainSidebar");
    static constexpr quint64 NoSingleType = QYCategoryNode::Unknown;

    explicit QYSidebarViewController(QWidget* parent = nullptr);
    ~QYSidebarViewController() override;

    // --- Operations used by the other panes ---
    // Rebuilds every section; the first time, restores the previous run's selection.
    void loadContent();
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

    // --- Seams for launching (tests replace them) ---
    void setCrashedInLastSessionProvider(std::function<bool()> provider) {
        m_crashedInLastSession = std::move(provider);
    }
    void setAlternateKeyHeldProvider(std::function<bool()> provider) {
        m_alternateKeyHeld = std::move(provider);
    }

    // --- Library-event bus ---
    void applicationDidReloadLibrary(const QYEventSender& sender) override;
    void applicationDidImportContent(const QYEventSender& sender) override;
    void snippetDidAdd(const QYEventSender& sender, const std::shared_ptr<QYSnippet>& snippet) override;
    void snippetsDidRemove(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void snippetsTagsDidChange(const QYEventSender& sender, const QYSnippetList& snippets) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void outlineViewSelectionDidChange(const QString& snippetUUID, const QString& fragmentUUID);
    QModelIndexList selectionIndexesForProposedSelection(const QModelIndexList& proposed) const;
    void restorePreviousSelection();
    void recordExpandedItems();
    void restoreExpandedItems();
    void silentTagRebuild();
    bool isFullScreen() const;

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
    bool m_stopRespondingToSelectionChangeEvent = false;
    QList<QYCategoryNode::Ptr> m_selectedNodes;
    bool m_autosavesExpandedItems = false; // set by the first load
    bool m_restoringExpansion = false;
    std::function<bool()> m_crashedInLastSession;
    std::function<bool()> m_alternateKeyHeld;
};
