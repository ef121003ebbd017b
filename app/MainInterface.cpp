#include "app/MainInterface.h"

#include "QuilleryKit/AppShell/ExternalURLLauncher.h"
#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "app/AppDelegate.h"
#include "app/AppSession.h"
#include "app/MainAppWindow.h"
#include "app/MainSplitViewController.h"
#include "app/QYMainWindowController.h"
#include "browser/BrowseHistoryController.h"
#include "browser/BrowserPanes.h"
#include "browser/QYContentListViewController.h"
#include "browser/QYSidebarViewController.h"
#include "editor/TextView/MarkdownFormatMenu.h"
#include "library/QYDataCenter.h"
#include "markdown/UI/FormatSubmenuProvider.h"
#include "markdown/UI/QYMarkdownView.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/MenuCommandRouter.h"
#include "snippetview/QYSnippetViewController.h"
#include "themes/ThemeManager.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

namespace {

// A menu item that sends `selector` down the command chain (see MenuCommandRouter). The design's
// own selector, with its colon, rides along for the controllers that validate by it.
QAction* addCommand(QMenu* menu, const QString& title, const char* selector,
                    const QKeySequence& shortcut = {}) {
    QAction* item = menu->addAction(title);
    item->setObjectName(QString::fromLatin1(selector));
    item->setProperty("selector", QString::fromLatin1(selector) + QLatin1Char(':'));
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    return item;
}

QAction* addCheckCommand(QMenu* menu, const QString& title, const char* selector,
                         const QKeySequence& shortcut = {}) {
    QAction* item = addCommand(menu, title, selector, shortcut);
    item->setCheckable(true);
    return item;
}

// Editing commands go to the focused text field, which handles their keys itself: the menu shows
// the keys without taking them, so lists and fields keep their own key handling.
QAction* addEditCommand(QMenu* menu, const QString& title, const char* selector,
                        QKeySequence::StandardKey key) {
    QAction* item = addCommand(menu, title, selector);
    const QString keys = QKeySequence(key).toString(QKeySequence::NativeText);
    if (!keys.isEmpty())
        item->setText(title + QLatin1Char('\t') + keys);
    return item;
}

QAction* addPageCommand(QMenu* menu, const QString& title, ExternalPage page) {
    QAction* item = addCommand(menu, title, "openWithTag");
    item->setProperty(ExternalURLLauncher::TagProperty, page.rawValue());
    return item;
}

QMenu* addApplicationMenu(QMenuBar* menuBar, AppDelegate& delegate) {
    QMenu* menu = menuBar->addMenu(QStringLiteral("Quillery"));
    menu->setObjectName(QStringLiteral("AppMenu"));
    addCommand(menu, QYLocalizedString("About Quillery"), "showAboutWindow")->setMenuRole(QAction::AboutRole);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Preferences…"), "openPreferences",
               QKeySequence(QStringLiteral("Ctrl+,")))
        ->setMenuRole(QAction::PreferencesRole);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Write a Review…"), "reviewOnAppStore");
    addCommand(menu, QYLocalizedString("Install Alfred Workflow…"), "installAlfredWorkflow");
    menu->addSeparator();
    QAction* quit = addCommand(menu, QYLocalizedString("Quit Quillery"), "terminate", QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    delegate.setAppMenu(menu);
    return menu;
}

void addFileMenu(QMenuBar* menuBar, AppDelegate& delegate) {
    QMenu* menu = menuBar->addMenu(QYLocalizedString("File"));
    addCommand(menu, QYLocalizedString("New Snippet"), "addSnippet", QKeySequence(QStringLiteral("Ctrl+N")));
    addCommand(menu, QYLocalizedString("New Snippet from Clipboard"), "addSnippetFromClipboard",
               QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    addCommand(menu, QYLocalizedString("New Fragment"), "addSnippetPart",
               QKeySequence(QStringLiteral("Ctrl+T")));
    addCommand(menu, QYLocalizedString("New Fragment from Clipboard"), "addSnippetPartFromClipboard",
               QKeySequence(QStringLiteral("Ctrl+Shift+T")));
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("New Folder"), "addFolder",
               QKeySequence(QStringLiteral("Ctrl+Alt+N")));
    addCommand(menu, QYLocalizedString("New Nested Folder"), "addNestedFolder");
    addCommand(menu, QYLocalizedString("New Smart Group"), "addSmartGroup");
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Import…"), "openImportWindow",
               QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    addCommand(menu, QYLocalizedString("Export…"), "openExportWindow",
               QKeySequence(QStringLiteral("Ctrl+Shift+E")));
    addCommand(menu, QYLocalizedString("Browse Backups…"), "browseBackups");
    // Backups are restored from the Advanced pane, which lists them.
    QAction* restore = menu->addAction(QYLocalizedString("Restore from Backup…"));
    QObject::connect(restore, &QAction::triggered, &delegate,
                     [&delegate, restore] { delegate.restoreFromBackup(restore); });
    QObject::connect(menu, &QMenu::aboutToShow, restore,
                     [&delegate, restore] { restore->setEnabled(delegate.validateMenuItem(restore)); });
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Save"), "saveLibrary", QKeySequence::Save);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Print…"), "print", QKeySequence::Print);
}

void addEditMenu(QMenuBar* menuBar) {
    QMenu* menu = menuBar->addMenu(QYLocalizedString("Edit"));
    addEditCommand(menu, QYLocalizedString("Undo"), "undo", QKeySequence::Undo);
    addEditCommand(menu, QYLocalizedString("Redo"), "redo", QKeySequence::Redo);
    menu->addSeparator();
    addEditCommand(menu, QYLocalizedString("Cut"), "cut", QKeySequence::Cut);
    addEditCommand(menu, QYLocalizedString("Copy"), "copy", QKeySequence::Copy);
    addEditCommand(menu, QYLocalizedString("Paste"), "paste", QKeySequence::Paste);
    addCommand(menu, QYLocalizedString("Paste and Match Style"), "pasteAndPreserveFormatting",
               QKeySequence(QStringLiteral("Ctrl+Alt+Shift+V")));
    addEditCommand(menu, QYLocalizedString("Select All"), "selectAll", QKeySequence::SelectAll);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Toggle Comment"), "toggleComment",
               QKeySequence(QStringLiteral("Ctrl+/")));
    addCommand(menu, QYLocalizedString("Format Code"), "formatCode");
    menu->addSeparator();
    // The find commands of the focused code view (Find… also opens the Markdown preview's bar);
    // each names its command by its tag. The view takes the keys itself.
    QMenu* find = menu->addMenu(QYLocalizedString("Find"));
    find->setObjectName(QStringLiteral("FindMenu"));
    const struct {
        const char* title;
        int tag;
        const char* keys;
    } findItems[] = {{"Find…", 1, "Ctrl+F"},
                     {"Find and Replace…", 12, "Ctrl+H"},
                     {"Find Next", 2, "Ctrl+G"},
                     {"Find Previous", 3, "Ctrl+Shift+G"},
                     {"Use Selection for Find", 7, "Ctrl+E"}};
    for (const auto& entry : findItems) {
        QAction* item = addCommand(find, QYLocalizedString(entry.title), "performFindPanelAction");
        item->setProperty("tag", entry.tag);
        item->setText(item->text() + QLatin1Char('\t') +
                      QKeySequence(QString::fromLatin1(entry.keys)).toString(QKeySequence::NativeText));
    }
    addCommand(menu, QYLocalizedString("Find in Library"), "findInLibrary",
               QKeySequence(QStringLiteral("Ctrl+Alt+F")));
}

void addSnippetMenu(QMenuBar* menuBar, AppDelegate& delegate) {
    QMenu* menu = menuBar->addMenu(QYLocalizedString("Snippet"));
    addCommand(menu, QYLocalizedString("Copy Snippet"), "copyCurrentSnippet",
               QKeySequence(QStringLiteral("Ctrl+Shift+C")));
    addCommand(menu, QYLocalizedString("Copy Snippet Link"), "copyCurrentSnippetLink",
               QKeySequence(QStringLiteral("Ctrl+Alt+Shift+C")));
    addCommand(menu, QYLocalizedString("Export as HTML…"), "exportAsHtml");
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Add Notes"), "addNotesField",
               QKeySequence(QStringLiteral("Ctrl+Alt+O")));
    addCommand(menu, QYLocalizedString("Add Tags"), "addTagsField",
               QKeySequence(QStringLiteral("Ctrl+Alt+T")));
    menu->addSeparator();
    QMenu* languages = menu->addMenu(QYLocalizedString("Language"));
    languages->setObjectName(QStringLiteral("SyntaxColoringMenu"));
    delegate.setSyntaxColoringMenu(languages);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Show Next Fragment"), "showNextFragment",
               QKeySequence(QStringLiteral("Ctrl+Alt+Right")));
    addCommand(menu, QYLocalizedString("Show Previous Fragment"), "showPreviousFragment",
               QKeySequence(QStringLiteral("Ctrl+Alt+Left")));
    addCommand(menu, QYLocalizedString("Move Fragment Right"), "moveFragmentRight",
               QKeySequence(QStringLiteral("Ctrl+Alt+Shift+Right")));
    addCommand(menu, QYLocalizedString("Move Fragment Left"), "moveFragmentLeft",
               QKeySequence(QStringLiteral("Ctrl+Alt+Shift+Left")));
    addCommand(menu, QYLocalizedString("Rename Fragment"), "renameFragment");
    addCommand(menu, QYLocalizedString("Delete Fragment…"), "deleteFragment");
}

void addViewMenu(QMenuBar* menuBar) {
    QMenu* menu = menuBar->addMenu(QYLocalizedString("View"));
    addCommand(menu, QYLocalizedString("Hide Sidebar"), "toggleSidebar",
               QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    addCheckCommand(menu, QYLocalizedString("Compact Mode"), "toggleCompactMode");
    menu->addSeparator();
    QMenu* sort = menu->addMenu(QYLocalizedString("Sort By"));
    const struct {
        const char* title;
        int tag;
    } sortItems[] = {{"Date Modified", 1}, {"Date Created", 2}, {"Title", 3},
                     {nullptr, 0},         {"Descending", 11},  {"Ascending", 12}};
    for (const auto& entry : sortItems) {
        if (!entry.title) {
            sort->addSeparator();
            continue;
        }
        addCheckCommand(sort, QYLocalizedString(entry.title), "updateSortBy")->setData(entry.tag);
    }
    menu->addSeparator();
    addCheckCommand(menu, QYLocalizedString("Soft Wrap"), "toggleWrap");
    addCheckCommand(menu, QYLocalizedString("Show Invisibles"), "toggleShowInvisibles");
    addCheckCommand(menu, QYLocalizedString("Always Show Notes"), "setAlwaysShowNotesField");
    addCheckCommand(menu, QYLocalizedString("Always Show Tags"), "setAlwaysShowTagsField");
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Move Focus to Sidebar"), "moveFocusToSidebar",
               QKeySequence(QStringLiteral("Ctrl+Alt+1")));
    addCommand(menu, QYLocalizedString("Move Focus to Snippets List"), "moveFocusToSnippetsList",
               QKeySequence(QStringLiteral("Ctrl+Alt+2")));
    addCommand(menu, QYLocalizedString("Move Focus to Editor"), "moveFocusToEditor",
               QKeySequence(QStringLiteral("Ctrl+Alt+3")));
    addCommand(menu, QYLocalizedString("Move Focus to Preview"), "moveFocusToPreviewer",
               QKeySequence(QStringLiteral("Ctrl+Alt+4")));
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Font…"), "changeFont");
    // The Markdown preview: shown or not, beside the editor or alone, scrolled in step.
    menu->addSeparator();
    addCheckCommand(menu, QYLocalizedString("Show Preview"), "togglePreview",
                    QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    addCheckCommand(menu, QYLocalizedString("Editor and Preview"), "updateMarkdownPreviewModeAndStartPreviewIfNecessary")
        ->setProperty("tag", 1);
    addCheckCommand(menu, QYLocalizedString("Preview Only"), "updateMarkdownPreviewModeAndStartPreviewIfNecessary")
        ->setProperty("tag", 0);
    addCheckCommand(menu, QYLocalizedString("Synchronize Scrolling"), "toggleSyncScroll");
    addCheckCommand(menu, QYLocalizedString("Synchronize Scrolling Both Ways"), "toggleTwoWaySyncScroll");
}

// The editor's formatting commands, sent to the focused editor: the Markdown commands, the
// fenced code blocks and diagram skeletons (filled when they open), then the indentation and
// whitespace commands of any editor.
void addFormatMenu(QMenuBar* menuBar, QWidget* window) {
    QMenu* menu = menuBar->addMenu(QYLocalizedString("Format"));
    menu->setObjectName(QStringLiteral("FormatMenu"));
    markdownformatmenu::addMarkdownFormatItems(menu);
    menu->addSeparator();
    QMenu* codeBlock = menu->addMenu(QYLocalizedString("Code Block"));
    QMenu* diagram = menu->addMenu(QYLocalizedString("Diagram"));
    new FormatSubmenuProvider(codeBlock, diagram, window);
    markdownformatmenu::addEditorTextItems(menu);
}

void addWindowsMenu(QMenuBar* menuBar, AppDelegate& delegate) {
    QMenu* menu = menuBar->addMenu(QYLocalizedString("Window"));
    menu->setObjectName(QStringLiteral("WindowsMenu"));
    addCommand(menu, QYLocalizedString("Minimize"), "showMinimized", QKeySequence(QStringLiteral("Ctrl+M")));
    addCommand(menu, QYLocalizedString("Zoom"), "showMaximized");
    menu->addSeparator();
    // The window list: the main window's entry is checked while it is shown; the fragments of
    // the shown snippet follow it.
    addCheckCommand(menu, QStringLiteral("Quillery"), "makeKeyAndOrderFront");
    delegate.setWindowsMenu(menu);
}

// The what's-new sheet of this release, on the main window; its own button leads on to the full
// release notes. The item has no command name, so it works with or without a library.
void addWhatsNewItem(QMenu* menu) {
    QAction* item = menu->addAction(QYLocalizedString("What's New"));
    QObject::connect(item, &QAction::triggered, menu, [] { AppSession::shared().showWhatsNew(); });
}

void addHelpMenu(QMenuBar* menuBar, AppDelegate& delegate) {
    QMenu* menu = menuBar->addMenu(QYLocalizedString("Help"));
    menu->setObjectName(QStringLiteral("HelpMenu"));
    addPageCommand(menu, QYLocalizedString("Quillery Help"), ExternalPage::Help);
    addWhatsNewItem(menu);
    addPageCommand(menu, QYLocalizedString("Tips and Tricks"), ExternalPage::TipsAndTricks);
    addPageCommand(menu, QYLocalizedString("Frequently Asked Questions"), ExternalPage::FAQ);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Send Feedback…"), "submitFeedback");
    addPageCommand(menu, QYLocalizedString("Follow Quillery"), ExternalPage::Twitter);
    delegate.setHelpMenu(menu);
}

// History: Back, Forward and a separator head the menu; the entries follow.
void addHistoryMenu(QMenuBar* menuBar, QWidget* window) {
    auto* history = new BrowseHistoryController(window);
    QMenu* menu = menuBar->addMenu(QYLocalizedString("History"));
    menu->setObjectName(QStringLiteral("HistoryMenu"));
    QAction* back = menu->addAction(QYLocalizedString("Back"));
    back->setShortcut(QKeySequence(QStringLiteral("Ctrl+[")));
    QObject::connect(back, &QAction::triggered, history, &BrowseHistoryController::goBack);
    QAction* forward = menu->addAction(QYLocalizedString("Forward"));
    forward->setShortcut(QKeySequence(QStringLiteral("Ctrl+]")));
    QObject::connect(forward, &QAction::triggered, history, &BrowseHistoryController::goForward);
    menu->addSeparator();
    history->setHistoryMenu(menu);
}

// Keeps the Windows menu's fragment items (and so their Ctrl+1…9 keys) in step with the shown
// fragment, not only when the menu is opened.
class WindowsMenuUpdater : public QObject, public QYMulticastDelegate {
public:
    WindowsMenuUpdater(AppDelegate& delegate, QObject* parent) : QObject(parent), m_delegate(delegate) {
        QYMulticastDelegateHandler::globalHandler().addDelegate(this);
    }
    ~WindowsMenuUpdater() override { QYMulticastDelegateHandler::globalHandler().removeDelegate(this); }

    void displayedFragmentDidChange(const QYEventSender&, const std::shared_ptr<QYSnippetPart>&,
                                    const std::shared_ptr<QYSnippet>&) override {
        update();
    }
    void snippetSelectionDidChange(const QYEventSender&, const QYSnippetList&, const QString&) override {
        update();
    }

private:
    void update() {
        // After the snippet view has taken the change in.
        QPointer<QMenu> menu = m_delegate.windowsMenu();
        QTimer::singleShot(0, this, [this, menu] {
            if (menu && !menu->isVisible())
                m_delegate.menuNeedsUpdate(menu);
        });
    }
    AppDelegate& m_delegate;
};

void installMenus(QMenuBar* menuBar, AppDelegate& delegate, QWidget* window) {
    addApplicationMenu(menuBar, delegate);
    addFileMenu(menuBar, delegate);
    addEditMenu(menuBar);
    addSnippetMenu(menuBar, delegate);
    addViewMenu(menuBar);
    addFormatMenu(menuBar, window);
    addHistoryMenu(menuBar, window);
    addWindowsMenu(menuBar, delegate);
    addHelpMenu(menuBar, delegate);
    new WindowsMenuUpdater(delegate, window);

    // The delegate refreshes each menu first; then the chain validates its items.
    const QList<QMenu*> menus = menuBar->findChildren<QMenu*>();
    for (QMenu* menu : menus) {
        if (menu->objectName() == QLatin1String("HistoryMenu"))
            continue;
        QPointer<QMenu> guard(menu);
        QObject::connect(menu, &QMenu::aboutToShow, &delegate, [&delegate, guard] {
            if (guard)
                delegate.menuNeedsUpdate(guard);
        });
    }
    platform::MenuCommandRouter& router = platform::MenuCommandRouter::shared();
    router.setApplicationTarget(&delegate);
    // Without a library only the application and Help menus work, whoever would answer.
    router.setGate([&delegate](QAction* item) {
        return QYDataCenter::hasValidLibrary() || delegate.validateMenuItem(item);
    });
    for (QMenu* menu : menus) {
        if (menu->objectName() != QLatin1String("HistoryMenu"))
            router.installOnMenu(menu);
    }
}

} // namespace

QYMainWindowController* loadMainInterface(AppDelegate& delegate) {
    auto* window = new MainAppWindow();
    window->setObjectName(QStringLiteral("MainWindow"));
    window->setWindowTitle(QStringLiteral("Quillery"));

    auto* sidebar = new QYSidebarViewController();
    auto* contentList = new QYContentListViewController();
    auto* snippetView = new QYSnippetViewController();
    window->setCentralWidget(new MainSplitViewController(sidebar, contentList, snippetView));
    delegate.setSidebarViewController(sidebar);
    delegate.setContentListViewController(contentList);
    delegate.setSnippetViewController(snippetView);
    // Searches in the list are folded into the session's "Search" events of the main window.
    contentList->setSearchSessionAnalyticsHelper(&AppSession::shared().searchSessionAnalyticsHelper());
    // The sidebar and the list make themselves known; the snippet view lives below the browser,
    // so the panes learn of it here (the Markdown pane restyles its preview through them).
    BrowserPanes::setSnippetViewController(snippetView);
    QObject::connect(&AppSession::shared().themeManager(),
                     &ThemeManager::ApplicationThemeDidChangeNotification, sidebar, [sidebar, contentList] {
                         sidebar->setupUserInterface();
                         contentList->setupUserInterface();
                     });

    installMenus(window->menuBar(), delegate, window);
    // "quillery:" links clicked in the Markdown preview.
    QYMarkdownView::setApplicationURLHandler(
        [&delegate](const QUrl& url) { delegate.handleURLEvent(url.toString()); });

    auto* controller = new QYMainWindowController(window, &delegate, &delegate);
    window->show();
    return controller;
}
