#pragma once

#include "platform/appkit/CommandResponder.h"

#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "browser/SnippetSortDescriptors.h"
#include "library/QYCategoryNode.h"
#include "library/QYLanguage.h"
#include "library/QYSnippet.h"
#include "platform/foundation/UserDefaults.h"
#include "search/SearchQuery.h"
#include "search/UI/QYSearchViewDelegate.h"

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>

class ContentListModel;
class QAbstractAnimation;
class QAction;
class QFrame;
class QMenu;
class QMessageBox;
class QToolButton;
class QYContentListTableCellView;
class QYContentListTableView;
class QYSearchView;
class SearchSessionAnalyticsHelper;
namespace platform {
class LayoutConstraint;
}

// The middle pane of the main window, the snippet list: the snippets of the categories the
// sidebar announces (or, while searching, the search results over the whole library), pinned
// ones first in the chosen order; the selection, announced on the library-event bus after every
// change and after every refresh exactly once; per category the last single snippet selected and
// the scroll offset, restored when the category comes back; the list's commands, menus, keys and
// their validation. The search field's place is above the list; the field reports its query with
// searchViewSearchQueryDidChange.
//
// Main thread.
class QYContentListViewController : public QWidget,
                                    public QYMulticastDelegate,
                                    public QYSearchViewDelegate,
                                    public platform::CommandResponder {
    Q_OBJECT
public:
    // How a command was invoked (the design's sender).
    enum class Sender { Other, AddButton, ApplicationDelegate, ContextMenu, Keyboard };
    // The change types of updateSnippetPosition.
    enum ChangeType { TitleChanged = 0, ContentOrTagsChanged = 1, PinStateChanged = 2 };

    explicit QYContentListViewController(QWidget* parent = nullptr);
    ~QYContentListViewController() override;

    // --- What the list shows ---
    const QList<QYSnippet::Ptr>& displayedSnippets() const;
    QYContentListTableView* tableView() const { return m_tableView; }
    ContentListModel* model() const { return m_model; }
    bool isSearching() const { return m_isSearching; }
    bool isAllSnippets() const;
    // The one selected category's UUID; null while searching or with several categories.
    QString currentCategoryUUID() const;
    QList<QYCategoryNode::Ptr> selectedCategoryNodes() const { return m_selectedCategoryNodes; }
    const SnippetSortDescriptors& sortDescriptors() const { return m_sortDescriptors; }
    QHash<QString, QString> selectionHistory() const { return m_selectionHistory; }
    QHash<QString, double> scrollHistory() const { return m_scrollHistory; }
    QList<int> selectedRows() const;

    // --- Refreshing ---
    void refreshWithReorderOnly(bool reorderOnly, bool animated, bool preserveSelection,
                                const QString& snippetUUID, const QString& fragmentUUID);
    void sortSnippetsListAnimated(bool animated);
    void reloadSnippetsListAnimated(bool animated);
    void reloadAndSelectSnippet(const QString& snippetUUID, const QString& fragmentUUID);
    void reloadSnippetsListAndRestoreCachedState();
    void updateSortDescriptors();
    void updateRowsForSnippets(const QYSnippetList& snippets);
    void updateSnippetPosition(const QYSnippet::Ptr& snippet, ChangeType changeType);
    QYSnippet::Ptr firstDisplayedSnippetMatchingPinned(bool pinned, bool reversed) const;
    void redrawAllRows();
    void suppressSelectionChangeEvent(const std::function<void()>& block);
    QList<QYSnippet::Ptr> snippetsAtRowIndexes(const QList<int>& rows) const;
    void tableViewSelectionDidChange(const QString& targetFragmentUUID = QString());

    // --- Search ---
    QYSearchView* searchView() const { return m_searchView; }
    void searchViewSearchQueryDidChange(const SearchQuery& query);
    // The search field takes the keyboard focus (Find).
    void beginSearch();
    // Puts the keyword into the search field with no tokens.
    void beginSearch(const QString& keyword);
    // Stores the title-only setting, then puts the tokens and the keyword into the search field.
    void beginSearch(const QString& keyword, bool titleOnly, const QList<QYSearchConstraint>& constraints);
    // Opens the search field's filter completion window.
    void insertFilter(QObject* sender = nullptr);
    // The field's placeholder: the "in:" hint while editing until the user has inserted 50
    // filters, else "Search…".
    void updateSearchViewPlaceholderWithEditingState(bool editing);
    QString searchViewPlaceholder() const;
    void performSearch();
    void clearSearch();
    // Tags 1 title only, 2 ignore case, 3 fuzzy, 4 arrange by relevance.
    void updateSearchScope(int tag);

    // --- Commands ---
    void addSnippet(Sender sender = Sender::Other);
    void addSnippetFromClipboard(Sender sender = Sender::Other);
    QYSnippet::Ptr addSnippetWithTitle(const QString& title, const QString& content,
                                       const QString& analyticsAction, const QString& analyticsSource);
    void addAndSelectSnippet(const QYSnippet::Ptr& snippet);
    void duplicateSnippetsAtRowIndex(int row);
    void deleteSnippetsAtRowIndexes(const QList<int>& rows);
    void reallyDeleteSnippetsAtRowIndexes(const QList<int>& rows);
    // Deletes the library's snippets with these UUIDs and removes their rows, wherever they are now.
    void reallyDeleteSnippetsWithUUIDs(const QStringList& UUIDs);
    void removeItemsAtIndexes(const QList<int>& rows);
    void togglePinSnippets(const QList<QYSnippet::Ptr>& snippets, const QString& analyticsSource);
    // The Copy row action (the context menu's Copy): the first fragment of the row's snippet on
    // the clipboard, with the "Snippet Copied" notice.
    void copySnippetAtRow(int row);
    void moveSnippetsWithIndexes(const QList<int>& rows, const QString& folderUUID);
    void copyLink(const QList<int>& rows);
    void openSnippetsAtIndexesInNewWindow(const QList<int>& rows);
    void changeLanguage(const QList<int>& rows, const QYLanguage::Ptr& language);
    void openInGitHub(const QString& snippetUUID);
    void createGist(const QString& snippetUUID);
    void updateGist(const QString& snippetUUID);
    void unlinkWithGitHub(const QStringList& snippetUUIDs);
    void reallyLaunchGistSharingToolsWithSnippet(const QYSnippet::Ptr& snippet, bool update);
    void showGitHubAccountRequiredAlert();
    // Sort tags 1–10 choose the method, tags above 10 the order.
    void sortOptionDidUpdate(int tag);
    void moveFocusToTableView();
    void setupUserInterface();
    void updateForHideSidebarAnimated(bool animated);
    // The window entered or left full screen: the search area follows, animated.
    void windowDidEnterOrEditFullscreen();
    // The height of the search area now (53 with the sidebar shown or in full screen, else 64).
    qreal searchAreaHeight() const;
    // The clear button fades and grows in when a search starts.
    void playClearButtonAnimation();

    // --- Menus ---
    QMenu* contextualMenu() const { return m_contextualMenu; }
    // The menu of the search field's options button: the search options (tags 1–4 of
    // updateSearchScope, checked by validateMenuItem) and Insert Filter.
    QMenu* searchOptionsMenu() const { return m_searchOptionsMenu; }
    // Prepares the context menu for a click on `clickedRow` (-1: empty space): targets, titles,
    // check marks, submenus and validation.
    void menuNeedsUpdate(int clickedRow);
    bool validateMenuItem(QAction* action) const;
    // The list performs the commands of its own menus, each with the target its item was prepared
    // for, and validates them with validateMenuItem. On the command chain, with the list focused,
    // Edit › Delete and Edit › Copy act on the selected rows; the menus' other commands need an
    // item of the list's own menus.
    bool respondsToCommand(platform::CommandId command) const override;
    bool validateCommand(platform::CommandId command, QAction* item) override;
    void performCommand(platform::CommandId command, QAction* sender) override;
    // The first item of the list's menus (the context menu and its submenus, the search options)
    // that sends the command.
    QAction* menuAction(platform::CommandId command) const;
    // The gist's author and ID rows of the GitHub submenu, which only inform.
    QAction* gitHubAuthorItem() const { return m_gitHubAuthorItem; }
    QAction* gitHubGistIDItem() const { return m_gitHubGistIDItem; }
    // The rows the context menu acts on for a click on `clickedRow`.
    QList<int> targetRowsForClickedRow(int clickedRow) const;

    // --- Seams (tests) ---
    // Runs a modal alert and answers its response (1000 for the first button).
    void setAlertRunner(std::function<int(QMessageBox*)> runner) { m_alertRunner = std::move(runner); }
    void setURLOpener(std::function<bool(const QUrl&)> opener) { m_urlOpener = std::move(opener); }
    int beepCount() const { return m_beepCount; }
    // Where the main window's search sessions are recorded (the application session's helper);
    // none records nothing.
    void setSearchSessionAnalyticsHelper(SearchSessionAnalyticsHelper* helper) { m_searchSessions = helper; }
    QYSnippet::Ptr lastOpenedInWindow() const { return m_lastOpenedInWindow; }

    // --- Search field client ---
    void searchViewSearchQueryDidChange(QYSearchView* searchView) override;
    void searchViewTextDidBeginEditing(QYSearchView* searchView) override;
    void searchViewTextDidEndEditing(QYSearchView* searchView) override;
    std::optional<bool> searchViewDoCommandBySelector(QYSearchView* searchView,
                                                      platform::TextCommand command) override;

    // --- Library-event bus ---
    void applicationDidReloadLibrary(const QYEventSender& sender) override;
    void applicationDidImportContent(const QYEventSender& sender) override;
    void categorySelectionDidChange(const QYEventSender& sender, const QYCategoryNodeList& nodes,
                                    const QString& designatedSnippetUUID,
                                    const QString& fragmentUUID) override;
    void snippetsCategoryDidChange(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void snippetTitleDidChange(const QYEventSender& sender,
                               const std::shared_ptr<QYSnippet>& snippet) override;
    void snippetContentDidChange(const QYEventSender& sender,
                                 const std::shared_ptr<QYSnippet>& snippet) override;
    void snippetsTagsDidChange(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void snippetsGistDataDidChange(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void snippetDidAdd(const QYEventSender& sender, const std::shared_ptr<QYSnippet>& snippet) override;
    void snippetsDidRemove(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void folderDidRename(const QYEventSender& sender, const std::shared_ptr<QYCategoryNode>& folder) override;
    void smartGroupDidUpdate(const QYEventSender& sender,
                             const std::shared_ptr<QYCategoryNode>& smartGroup) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupMenus();
    void buildMoveToMenu(const QSet<QString>& folderUUIDs, bool mixed);
    void buildMoveToMenuForFolder(const QYCategoryNode::Ptr& folder, int level,
                                  const QSet<QString>& checkUUIDs, bool mixed);
    void buildChangeLanguageMenu(const QList<QYSnippet::Ptr>& snippets);
    void contentViewBoundsDidChange();
    void startSearch();
    void endSearch();
    void handleKey(QKeyEvent* event, bool* handled);
    void observeSetting(const QString& key);
    QList<QMenu*> ownMenus() const;
    bool isOwnMenuItem(const QAction* item) const;
    QString analyticsActionForSender(Sender sender, bool allowButton) const;
    int runAlert(QMessageBox* alert);
    void beep();
    bool hasAttachedSheet() const;
    void applyRowSelection(const QList<int>& rows);

    ContentListModel* m_model;
    QYContentListTableView* m_tableView;
    QYContentListTableCellView* m_cellView;
    QWidget* m_headerBox;
    QWidget* m_searchArea; // holds the token search field
    QYSearchView* m_searchView;
    QFrame* m_topHorizontalLine;
    QToolButton* m_addButton;
    QToolButton* m_clearButton;
    QToolButton* m_searchOptionsButton = nullptr;
    platform::LayoutConstraint* m_searchAreaHeight = nullptr;
    platform::LayoutConstraint* m_searchFieldVerticalAlignment = nullptr;

    QMenu* m_contextualMenu = nullptr;
    QMenu* m_sortMenu = nullptr;
    QMenu* m_contextualMoveToMenu = nullptr;
    QAction* m_contextualMoveToButton = nullptr;
    QMenu* m_contextualChangeLanguageMenu = nullptr;
    QAction* m_contextualChangeLanguageButton = nullptr;
    QMenu* m_contextualGitHubMenu = nullptr;
    QMenu* m_contextualDisplayOptionsMenu = nullptr;
    QMenu* m_searchOptionsMenu = nullptr;
    QAction* m_gitHubAuthorItem = nullptr;
    QAction* m_gitHubGistIDItem = nullptr;

    SnippetSortDescriptors m_sortDescriptors;
    QList<QYCategoryNode::Ptr> m_selectedCategoryNodes;
    bool m_isSearching = false;
    SearchQuery m_fieldQuery; // what the search field holds now
    QString m_searchKeyword;
    QList<QYSearchConstraint> m_searchConstraints;
    bool m_stopRespondingToSelectionChangeEvent = false;
    QHash<QString, QString> m_selectionHistory;
    QHash<QString, double> m_scrollHistory;
    std::vector<platform::UserDefaults::Observation> m_observations;

    QPointer<QWidget> m_observedWindow; // for its full-screen changes
    QPointer<QAbstractAnimation> m_searchAreaAnimation;
    SearchSessionAnalyticsHelper* m_searchSessions = nullptr;

    std::function<int(QMessageBox*)> m_alertRunner;
    std::function<bool(const QUrl&)> m_urlOpener;
    int m_beepCount = 0;
    QYSnippet::Ptr m_lastOpenedInWindow;
};
