#pragma once

#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "editor/TextView/QYSyntaxHighlightedTextViewDelegate.h"
#include "library/QYLanguage.h"
#include "library/QYSnippet.h"
#include "platform/foundation/UserDefaults.h"
#include "search/UI/QYSearchViewDelegate.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <memory>
#include <vector>

class QAction;
class QFrame;
class QLineEdit;
class QPushButton;
class QYMenubarSnippetTitleFieldCell;
class QYSyntaxHighlightedTextView;
class QMenu;
class QPropertyAnimation;
class QToolButton;
class QWidget;
class QYMenubarPanel;
class QYMenubarPanelView;
class QYMenubarSnippetListModel;
class QYMenubarTableCellView;
class QYMenubarTableView;
class QYSearchView;
class SnippetPreviewPopoverManager;
class ToolbarButton;

// The assistant: a panel under the tray icon with a search pane (a token search field over a list
// of snippets) and a new-snippet pane, switched by two toolbar buttons. With an empty query the
// list shows the newest snippets or the user's own predicate; typing searches. Return, a click or
// Alt with either performs the primary or the secondary action on the selected snippet: copy it,
// open it in the main window, or paste it into the window that was active.
//
// Geometry is in Qt's global coordinates (y grows downwards). Only QYMenubarManager makes it.
//
// Main thread.
class QYMenubarPanelController : public QObject,
                                 public QYMulticastDelegate,
                                 public QYSearchViewDelegate,
                                 public QYSyntaxHighlightedTextViewDelegate {
    Q_OBJECT
public:
    enum AssistantPane : quint64 { SearchPane = 0, NewSnippetPane = 1 };
    enum AssistantActionKind : quint64 { CopyToClipboard = 1, OpenInMainWindow = 2, PasteToKeyApp = 3 };

    static constexpr QSize DefaultWindowSize{350, 600};
    static constexpr int ScreenMargin = 5;
    static constexpr int DoubleActionIntervalMilliseconds = 300;
    static constexpr int PasteDelayMilliseconds = 300;
    static constexpr int ClearSearchDelayMilliseconds = 200;
    static constexpr qsizetype RecentSnippetsLimit = 100;

    QYMenubarPanelController();
    ~QYMenubarPanelController() override;

    // Builds the window and its list (the layout's "window did load").
    void loadWindow();
    QYMenubarPanel* window() const { return m_window; }

    // --- Showing ---
    void toggle();
    void openPanel();
    void closePanel();
    bool isShown() const { return m_shown; }
    bool isOpening() const { return m_windowOpening; }
    bool isClosing() const { return m_windowClosing; }
    quint64 currentPane() const { return m_currentPaneIsSearch ? SearchPane : NewSnippetPane; }
    void switchToSearchPane();
    void switchToNewSnippetPane();
    void openPreferences();
    void showMainWindow();

    // --- Size and place ---
    QSize preferredWindowSize() const;
    void savePreferredSize(const QSize& size);
    void constrainWindowToScreen();
    void updateWindowAndArrowLocations();

    // The window size for a preferred size on a screen's available area.
    static QSize constrainedSize(const QSize& preferred, const QRect& available);
    struct Placement {
        QRect frame;
        double arrowPosition = 0;
        bool arrowAtBottom = false;
        friend bool operator==(const Placement&, const Placement&) = default;
    };
    // Where a window of `size` goes for the status item S on a screen (full frame and available
    // area): centred under the item, or above it when the item is in the screen's lower half,
    // 5 points from the right edge and inside the available area on every side; the arrow points
    // at the middle of the item.
    static Placement placement(const QRect& statusItem, const QRect& screen, const QRect& available,
                               const QSize& size);

    // --- The list ---
    const QList<QYSnippet::Ptr>& filteredResult() const { return m_filteredResult; }
    QList<QYSnippet::Ptr> defaultSnippets() const;
    // The default list of a library: mode 0 the newest 100 (pinned first, then by latest change);
    // another mode the snippets the predicate accepts, pinned first, then by the sort method (1 date
    // modified, 2 date created, 3 title; another keeps library order). A predicate that does not
    // parse gives the newest 100 and fills `error`.
    static QList<QYSnippet::Ptr> defaultSnippets(const QList<QYSnippet::Ptr>& library, qint64 mode,
                                                 const QString& predicateString, qint64 sortMethod,
                                                 QString* error = nullptr);
    void updateSnippetsList();
    // What a query change does once the search engine has answered: a result that differs from
    // the list replaces it and selects its first row.
    void applyQueryResult(const QList<QYSnippet::Ptr>& result);
    void setNeedsUpdateSnippets();
    bool needsUpdate() const { return m_needsUpdate; }
    bool isSearching() const { return m_isSearching; }
    int selectedRow() const;
    QYSnippet::Ptr selectedSnippet() const;
    void selectRow(int row);
    void updateTableViewRowHeight();

    // --- Search options (tags 1 to 4) ---
    void updateSearchScope(int tag);
    // Whether the item of the tag shows its check mark.
    static bool searchScopeItemChecked(int tag);

    // --- Commands and mouse ---
    std::optional<bool> searchViewDoCommandBySelector(QYSearchView* searchView,
                                                      platform::TextCommand command) override;
    void searchViewSearchQueryDidChange(QYSearchView* searchView) override;
    void handleSingleAction(int row, Qt::KeyboardModifiers modifiers);
    void handleDoubleAction(int row);
    bool hasPendingPrimaryAction() const { return m_pendingPrimary.isActive(); }
    static int doubleActionInterval() { return DoubleActionIntervalMilliseconds; }

    // --- Actions ---
    void performPrimaryActionWithSnippet(const QYSnippet::Ptr& snippet);
    void performSecondaryActionWithSnippet(const QYSnippet::Ptr& snippet);
    void performAction(quint64 action, const QYSnippet::Ptr& snippet);
    void copyToClipboard(const QYSnippet::Ptr& snippet);
    void openInMainWindow(const QYSnippet::Ptr& snippet);
    void pasteToKeyApp(const QYSnippet::Ptr& snippet, int delayMilliseconds);
    void quickLookSnippet(const QYSnippet::Ptr& snippet);
    // The row's actions in menu order: "Preview", then "Open" and "Copy" in the order the
    // primary and secondary actions give.
    static QStringList rowActionTitles(quint64 primary, quint64 secondary);
    // The menu of the row's actions (the caller shows and deletes it).
    QMenu* rowActionsMenu(int row);
    SnippetPreviewPopoverManager* popoverManager() const { return m_popoverManager; }

    // --- Parts for tests and the shell ---
    QYSearchView* searchView() const { return m_searchView; }
    QYMenubarTableView* tableView() const { return m_tableView; }
    QYMenubarPanelView* backgroundView() const { return m_backgroundView; }
    ToolbarButton* searchSwitchButton() const { return m_searchSwitchButton; }
    ToolbarButton* newSnippetSwitchButton() const { return m_newSnippetSwitchButton; }
    QWidget* searchPane() const { return m_searchPane; }
    QWidget* newSnippetPane() const { return m_newSnippetPane; }
    QToolButton* clearSearchButton() const { return m_clearSearchButton; }
    QMenu* searchOptionsMenu() const { return m_searchOptionsMenu; }
    void clearSearch();
    // Opens the search field's token completion window (the search options' "Insert Filter").
    void insertFilter();
    void setUpUserInterface();

    // --- New-snippet pane ---
    // The title items of the two menus carry this tag; the items made for folders and languages 0.
    static constexpr int TitleItemTag = 1000;
    // The chosen folder (null counts as Uncategorized) and language (null counts as plain text).
    QString newSnippetFolderUUID() const { return m_newSnippetFolderUUID; }
    QYLanguage::Ptr newSnippetLanguage() const { return m_newSnippetLanguage; }
    bool languageChanged() const { return m_languageChanged; }
    // Refills (when asked) and marks the folder pull-down; a chosen folder that is gone falls
    // back to Uncategorized.
    void updateCategoryMenuRebuild(bool rebuild);
    // Refills (when asked) and marks the language pop-up: the active languages, the chosen one
    // and `includeLanguage`, by name, plain text last after a separator, then "More…".
    void updateLanguageMenuRebuild(bool rebuild, const QYLanguage::Ptr& includeLanguage = nullptr);
    void categoryDidUpdate(QAction* item);
    void languageDidUpdate(QAction* item);
    void openLanguagesPreferences();
    void addSnippetFromMenuBar();
    void setWrap(bool wrap);
    void textViewTextDidChange(QYSyntaxHighlightedTextView* textView) override;
    QYMenubarSnippetTitleFieldCell* titleField() const { return m_titleField; }
    QToolButton* categoryButton() const { return m_categoryButton; }
    QMenu* categoryMenu() const { return m_categoryMenu; }
    QAction* currentCategoryMenuItem() const { return m_currentCategoryMenuItem; }
    QToolButton* languageSelector() const { return m_languageSelector; }
    QMenu* languageMenu() const { return m_languageMenu; }
    QAction* currentLanguageMenuItem() const { return m_currentLanguageMenuItem; }
    QYSyntaxHighlightedTextView* contentTextView() const { return m_contentTextView; }
    QPushButton* addSnippetButton() const { return m_addSnippetButton; }
    QToolButton* wrapToggler() const { return m_wrapToggler; }

    // --- Library-event bus ---
    void folderDidRename(const QYEventSender&, const std::shared_ptr<QYCategoryNode>&) override;
    void foldersDidRemove(const QYEventSender&, const QYCategoryNodeList&) override;
    void snippetDidAdd(const QYEventSender&, const std::shared_ptr<QYSnippet>&) override;
    void snippetsCategoryDidChange(const QYEventSender&, const QYSnippetList&) override;
    void snippetTitleDidChange(const QYEventSender&, const std::shared_ptr<QYSnippet>&) override;
    void snippetContentDidChange(const QYEventSender&, const std::shared_ptr<QYSnippet>&) override;
    void snippetsPinStateDidChange(const QYEventSender&, const QYSnippetList&) override;
    void snippetsDidRemove(const QYEventSender&, const QYSnippetList&) override;
    void snippetsTagsDidChange(const QYEventSender&, const QYSnippetList&) override;
    void snippetsLanguageDidChange(const QYEventSender&, const QYSnippetList&) override;
    void folderDidAdd(const QYEventSender&, const std::shared_ptr<QYCategoryNode>&,
                      const std::shared_ptr<QYCategoryNode>&, quint64) override;
    void foldersDidReorder(const QYEventSender&, const QYCategoryNodeList&) override;
    void applicationDidReloadLibrary(const QYEventSender&) override;
    void applicationDidImportContent(const QYEventSender&) override;

private:
    void buildWindow();
    QWidget* buildNewSnippetPane(QWidget* parent);
    void setUpNewSnippetPane();
    void themeNewSnippetPane();
    void collectCategoryMenuEntries(QList<QPair<QString, QString>>& entries,
                                    const std::shared_ptr<QYCategoryNode>& folder, int level);
    void markLanguageMenu();
    // Gives the editor, the menu and the next snippet the language of the chosen folder.
    void applyChosenFolderLanguage();
    void updateNewSnippetEditability();
    void showPane(bool search, bool moveFocus);
    void setFilteredResult(const QList<QYSnippet::Ptr>& result);
    QList<QYSnippet::Ptr> searchResult() const;
    void finishOpening();
    void recordQuickLook(int source);
    void showPreviewOfSelection();

    QYMenubarPanel* m_window = nullptr;
    QYMenubarPanelView* m_backgroundView = nullptr;
    ToolbarButton* m_searchSwitchButton = nullptr;
    ToolbarButton* m_newSnippetSwitchButton = nullptr;
    QToolButton* m_actionButton = nullptr;
    QFrame* m_topDivider = nullptr;
    QWidget* m_searchPane = nullptr;
    QWidget* m_searchBox = nullptr;
    QFrame* m_searchBoxBottomDivider = nullptr;
    QToolButton* m_searchOptionButton = nullptr;
    QMenu* m_searchOptionsMenu = nullptr;
    QYSearchView* m_searchView = nullptr;
    QYMenubarTableView* m_tableView = nullptr;
    QYMenubarSnippetListModel* m_model = nullptr;
    QYMenubarTableCellView* m_cell = nullptr;
    QToolButton* m_clearSearchButton = nullptr;
    QWidget* m_newSnippetPane = nullptr;
    SnippetPreviewPopoverManager* m_popoverManager = nullptr;
    QPointer<QPropertyAnimation> m_fade;

    QList<QYSnippet::Ptr> m_filteredResult;
    bool m_currentPaneIsSearch = true;
    bool m_windowOpening = false;
    bool m_windowClosing = false;
    bool m_shown = false;
    bool m_isSearching = false;
    bool m_needsUpdate = false;
    bool m_placingWindow = false;
    QTimer m_pendingPrimary;
    QYSnippet::Ptr m_pendingPrimarySnippet;
    std::vector<platform::UserDefaults::Observation> m_observations;
    QMetaObject::Connection m_themeConnection;

    QString m_newSnippetFolderUUID;
    QYLanguage::Ptr m_newSnippetLanguage;
    bool m_languageChanged = false;
    QYMenubarSnippetTitleFieldCell* m_titleField = nullptr;
    QToolButton* m_categoryButton = nullptr;
    QMenu* m_categoryMenu = nullptr;
    QAction* m_currentCategoryMenuItem = nullptr;
    QHash<QString, QString> m_folderTitles; // folder UUID → title, for the pull-down's title
    QList<QAction*> m_folderItems;          // the folder items, in menu order
    QAction* m_categorySeparator = nullptr;
    QAction* m_uncategorizedItem = nullptr;
    QToolButton* m_languageSelector = nullptr;
    QMenu* m_languageMenu = nullptr;
    QAction* m_currentLanguageMenuItem = nullptr;
    QYSyntaxHighlightedTextView* m_contentTextView = nullptr;
    QWidget* m_editorToolkit = nullptr;
    QToolButton* m_wrapToggler = nullptr;
    QPushButton* m_addSnippetButton = nullptr;
};
