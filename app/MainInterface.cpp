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
#include "platform/appkit/MenuBarKeys.h"
#include "platform/appkit/MenuCommandRouter.h"
#include "platform/appkit/WindowMenuBar.h"
#include "snippetview/QYSnippetViewController.h"
#include "themes/ThemeManager.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

namespace {

using platform::CommandId;

// A menu item that sends its command down the command chain (see MenuCommandRouter).
QAction* addCommand(QMenu* menu, const QString& title, CommandId command, const QKeySequence& shortcut = {}) {
    QAction* item = menu->addAction(title);
    platform::setCommand(item, command);
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    return item;
}

QAction* addCheckCommand(QMenu* menu, const QString& title, CommandId command, const QKeySequence& shortcut = {}) {
    QAction* item = addCommand(menu, title, command, shortcut);
    item->setCheckable(true);
    return item;
}

// A command whose key another widget handles (the focused text field, or one shortcut for the whole
// program): the menu shows the key without taking it.
QAction* addCommandShowingKey(QMenu* menu, const QString& title, CommandId command, const QKeySequence& key) {
    QAction* item = addCommand(menu, title, command);
    const QString keys = key.toString(QKeySequence::NativeText);
    if (!keys.isEmpty())
        item->setText(title + QLatin1Char('\t') + keys);
    return item;
}

QAction* addEditCommand(QMenu* menu, const QString& title, CommandId command, QKeySequence::StandardKey key) {
    return addCommandShowingKey(menu, title, command, QKeySequence(key));
}

QAction* addPageCommand(QMenu* menu, const QString& title, ExternalPage page) {
    QAction* item = addCommand(menu, title, CommandId::OpenWithTag);
    item->setProperty(ExternalURLLauncher::TagProperty, page.rawValue());
    return item;
}

QMenu* addApplicationMenu(QMenuBar* menuBar, AppDelegate& delegate) {
    QMenu* menu = menuBar->addMenu(QStringLiteral("Quillery"));
    menu->setObjectName(QStringLiteral("AppMenu"));
    addCommand(menu, QYLocalizedString("About Quillery"), CommandId::ShowAboutWindow)->setMenuRole(QAction::AboutRole);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Preferences…"), CommandId::OpenPreferences,
               QKeySequence(QStringLiteral("Ctrl+,")))
        ->setMenuRole(QAction::PreferencesRole);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Write a Review…"), CommandId::ReviewOnAppStore);
    addCommand(menu, QYLocalizedString("Install Alfred Workflow…"), CommandId::InstallAlfredWorkflow);
    menu->addSeparator();
    // Ctrl+Q is one shortcut of the whole program (made with the main window), so it quits from any
    // window; the item shows that key.
    QAction* quit = addCommandShowingKey(menu, QYLocalizedString("Quit Quillery"), CommandId::Terminate,
                                         QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    delegate.addAppMenu(menu);
    return menu;
}

void addFileMenu(QMenuBar* menuBar, AppDelegate& delegate) {
    QMenu* menu = menuBar->addMenu(QYLocalizedString("File"));
    addCommand(menu, QYLocalizedString("New Snippet"), CommandId::AddSnippet, QKeySequence(QStringLiteral("Ctrl+N")));
    addCommand(menu, QYLocalizedString("New Snippet from Clipboard"), CommandId::AddSnippetFromClipboard,
               QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    addCommand(menu, QYLocalizedString("New Fragment"), CommandId::AddSnippetPart,
               QKeySequence(QStringLiteral("Ctrl+T")));
    addCommand(menu, QYLocalizedString("New Fragment from Clipboard"), CommandId::AddSnippetPartFromClipboard,
               QKeySequence(QStringLiteral("Ctrl+Shift+T")));
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("New Folder"), CommandId::AddFolder,
               QKeySequence(QStringLiteral("Ctrl+Alt+N")));
    addCommand(menu, QYLocalizedString("New Nested Folder"), CommandId::AddNestedFolder);
    addCommand(menu, QYLocalizedString("New Smart Group"), CommandId::AddSmartGroup);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Import…"), CommandId::OpenImportWindow,
               QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    addCommand(menu, QYLocalizedString("Export…"), CommandId::OpenExportWindow,
               QKeySequence(QStringLiteral("Ctrl+Shift+E")));
    addCommand(menu, QYLocalizedString("Browse Backups…"), CommandId::BrowseBackups);
    // Backups are restored from the Advanced pane, which lists them.
    addCommand(menu, QYLocalizedString("Restore from Backup…"), CommandId::RestoreFromBackup);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Save"), CommandId::SaveLibrary, QKeySequence::Save);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Print…"), CommandId::Print, QKeySequence::Print);
}

void addEditMenu(QMenuBar* menuBar) {
    QMenu* menu = menuBar->addMenu(QYLocalizedString("Edit"));
    addEditCommand(menu, QYLocalizedString("Undo"), CommandId::Undo, QKeySequence::Undo);
    addEditCommand(menu, QYLocalizedString("Redo"), CommandId::Redo, QKeySequence::Redo);
    menu->addSeparator();
    addEditCommand(menu, QYLocalizedString("Cut"), CommandId::Cut, QKeySequence::Cut);
    addEditCommand(menu, QYLocalizedString("Copy"), CommandId::Copy, QKeySequence::Copy);
    addEditCommand(menu, QYLocalizedString("Paste"), CommandId::Paste, QKeySequence::Paste);
    addCommand(menu, QYLocalizedString("Paste and Match Style"), CommandId::PasteAndPreserveFormatting,
               QKeySequence(QStringLiteral("Ctrl+Alt+Shift+V")));
    addEditCommand(menu, QYLocalizedString("Delete"), CommandId::Delete, QKeySequence::Delete);
    addEditCommand(menu, QYLocalizedString("Select All"), CommandId::SelectAll, QKeySequence::SelectAll);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Toggle Comment"), CommandId::ToggleComment,
               QKeySequence(QStringLiteral("Ctrl+/")));
    addCommand(menu, QYLocalizedString("Format Code"), CommandId::FormatCode);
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
        QAction* item = addCommand(find, QYLocalizedString(entry.title), CommandId::PerformFindPanelAction);
        item->setProperty("tag", entry.tag);
        item->setText(item->text() + QLatin1Char('\t') +
                      QKeySequence(QString::fromLatin1(entry.keys)).toString(QKeySequence::NativeText));
    }
    addCommand(menu, QYLocalizedString("Find in Library"), CommandId::FindInLibrary,
               QKeySequence(QStringLiteral("Ctrl+Alt+F")));
}

void addSnippetMenu(QMenuBar* menuBar, AppDelegate& delegate) {
    QMenu* menu = menuBar->addMenu(QYLocalizedString("Snippet"));
    addCommand(menu, QYLocalizedString("Copy Snippet"), CommandId::CopyCurrentSnippet,
               QKeySequence(QStringLiteral("Ctrl+Shift+C")));
    addCommand(menu, QYLocalizedString("Copy Snippet Link"), CommandId::CopyCurrentSnippetLink,
               QKeySequence(QStringLiteral("Ctrl+Alt+Shift+C")));
    addCommand(menu, QYLocalizedString("Export as HTML…"), CommandId::ExportAsHtml);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Add Notes"), CommandId::AddNotesField,
               QKeySequence(QStringLiteral("Ctrl+Alt+O")));
    addCommand(menu, QYLocalizedString("Add Tags"), CommandId::AddTagsField,
               QKeySequence(QStringLiteral("Ctrl+Alt+T")));
    menu->addSeparator();
    QMenu* languages = menu->addMenu(QYLocalizedString("Language"));
    languages->setObjectName(QStringLiteral("SyntaxColoringMenu"));
    delegate.addSyntaxColoringMenu(languages);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Show Next Fragment"), CommandId::ShowNextFragment,
               QKeySequence(QStringLiteral("Ctrl+Alt+Right")));
    addCommand(menu, QYLocalizedString("Show Previous Fragment"), CommandId::ShowPreviousFragment,
               QKeySequence(QStringLiteral("Ctrl+Alt+Left")));
    addCommand(menu, QYLocalizedString("Move Fragment Right"), CommandId::MoveFragmentRight,
               QKeySequence(QStringLiteral("Ctrl+Alt+Shift+Right")));
    addCommand(menu, QYLocalizedString("Move Fragment Left"), CommandId::MoveFragmentLeft,
               QKeySequence(QStringLiteral("Ctrl+Alt+Shift+Left")));
    addCommand(menu, QYLocalizedString("Rename Fragment"), CommandId::RenameFragment);
    addCommand(menu, QYLocalizedString("Delete Fragment…"), CommandId::DeleteFragment);
}

void addViewMenu(QMenuBar* menuBar) {
    QMenu* menu = menuBar->addMenu(QYLocalizedString("View"));
    addCommand(menu, QYLocalizedString("Hide Sidebar"), CommandId::ToggleSidebar,
               QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    addCheckCommand(menu, QYLocalizedString("Compact Mode"), CommandId::ToggleCompactMode);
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
        addCheckCommand(sort, QYLocalizedString(entry.title), CommandId::UpdateSortBy)->setData(entry.tag);
    }
    menu->addSeparator();
    addCheckCommand(menu, QYLocalizedString("Soft Wrap"), CommandId::ToggleWrap);
    addCheckCommand(menu, QYLocalizedString("Show Invisibles"), CommandId::ToggleShowInvisibles);
    addCheckCommand(menu, QYLocalizedString("Always Show Notes"), CommandId::SetAlwaysShowNotesField);
    addCheckCommand(menu, QYLocalizedString("Always Show Tags"), CommandId::SetAlwaysShowTagsField);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Move Focus to Sidebar"), CommandId::MoveFocusToSidebar,
               QKeySequence(QStringLiteral("Ctrl+Alt+1")));
    addCommand(menu, QYLocalizedString("Move Focus to Snippets List"), CommandId::MoveFocusToSnippetsList,
               QKeySequence(QStringLiteral("Ctrl+Alt+2")));
    addCommand(menu, QYLocalizedString("Move Focus to Editor"), CommandId::MoveFocusToEditor,
               QKeySequence(QStringLiteral("Ctrl+Alt+3")));
    addCommand(menu, QYLocalizedString("Move Focus to Preview"), CommandId::MoveFocusToPreviewer,
               QKeySequence(QStringLiteral("Ctrl+Alt+4")));
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Font…"), CommandId::ChangeFont);
    // The Markdown preview: shown or not, beside the editor or alone, scrolled in step.
    menu->addSeparator();
    addCheckCommand(menu, QYLocalizedString("Show Preview"), CommandId::TogglePreview,
                    QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    addCheckCommand(menu, QYLocalizedString("Editor and Preview"),
                    CommandId::UpdateMarkdownPreviewModeAndStartPreviewIfNecessary)
        ->setProperty("tag", 1);
    addCheckCommand(menu, QYLocalizedString("Preview Only"), CommandId::UpdateMarkdownPreviewModeAndStartPreviewIfNecessary)
        ->setProperty("tag", 0);
    addCheckCommand(menu, QYLocalizedString("Synchronize Scrolling"), CommandId::ToggleSyncScroll);
    addCheckCommand(menu, QYLocalizedString("Synchronize Scrolling Both Ways"), CommandId::ToggleTwoWaySyncScroll);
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
    // The selected lines one indent step left or right (Backtab and Tab do the same in the editor).
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Shift Left"), CommandId::ShiftLeft);
    addCommand(menu, QYLocalizedString("Shift Right"), CommandId::ShiftRight);
    markdownformatmenu::addEditorTextItems(menu);
}

void addWindowsMenu(QMenuBar* menuBar, AppDelegate& delegate) {
    QMenu* menu = menuBar->addMenu(QYLocalizedString("Window"));
    menu->setObjectName(QStringLiteral("WindowsMenu"));
    addCommand(menu, QYLocalizedString("Minimize"), CommandId::PerformMiniaturize, QKeySequence(QStringLiteral("Ctrl+M")));
    addCommand(menu, QYLocalizedString("Zoom"), CommandId::PerformZoom);
    menu->addSeparator();
    // The window list: the main window's entry is checked while it is shown; the fragments of
    // the shown snippet follow it.
    addCheckCommand(menu, QStringLiteral("Quillery"), CommandId::MakeKeyAndOrderFront);
    delegate.addWindowsMenu(menu);
}

void addHelpMenu(QMenuBar* menuBar, AppDelegate& delegate) {
    QMenu* menu = menuBar->addMenu(QYLocalizedString("Help"));
    menu->setObjectName(QStringLiteral("HelpMenu"));
    addPageCommand(menu, QYLocalizedString("Quillery Help"), ExternalPage::Help);
    // The what's-new sheet of this release, on the main window; its own button leads on to the
    // full release notes.
    addCommand(menu, QYLocalizedString("What's New"), CommandId::ShowWhatsNew);
    addPageCommand(menu, QYLocalizedString("Tips and Tricks"), ExternalPage::TipsAndTricks);
    addPageCommand(menu, QYLocalizedString("Frequently Asked Questions"), ExternalPage::FAQ);
    menu->addSeparator();
    addCommand(menu, QYLocalizedString("Send Feedback…"), CommandId::SubmitFeedback);
    addPageCommand(menu, QYLocalizedString("Follow Quillery"), ExternalPage::Twitter);
    delegate.addHelpMenu(menu);
}

// History: Back, Forward and a separator head the menu; the entries follow. One history for the
// program, made with the main window's menus; every window's History menu shows it.
void addHistoryMenu(QMenuBar* menuBar, AppDelegate& delegate, QWidget* window) {
    BrowseHistoryController* history = delegate.historyController();
    if (!history) {
        history = new BrowseHistoryController(window);
        delegate.setHistoryController(history);
    }
    QMenu* menu = menuBar->addMenu(QYLocalizedString("History"));
    menu->setObjectName(QStringLiteral("HistoryMenu"));
    // Alt+H stays with Help.
    platform::MenuBarKeys::preferMnemonic(menu->menuAction(), QLatin1Char('i'));
    addCommand(menu, QYLocalizedString("Back"), CommandId::GoBack, QKeySequence(QStringLiteral("Ctrl+[")));
    addCommand(menu, QYLocalizedString("Forward"), CommandId::GoForward, QKeySequence(QStringLiteral("Ctrl+]")));
    menu->addSeparator();
    history->addHistoryMenu(menu);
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
        QTimer::singleShot(0, this, [this] {
            for (QMenu* menu : m_delegate.windowsMenus())
                if (!menu->isVisible())
                    m_delegate.menuNeedsUpdate(menu);
        });
    }
    AppDelegate& m_delegate;
};

// The menus of one window. Every window that takes commands carries them (the main window and each
// snippet window); items act on the window they belong to.
void installMenus(QMenuBar* menuBar, AppDelegate& delegate, QWidget* window) {
    addApplicationMenu(menuBar, delegate);
    addFileMenu(menuBar, delegate);
    addEditMenu(menuBar);
    addSnippetMenu(menuBar, delegate);
    addViewMenu(menuBar);
    addFormatMenu(menuBar, window);
    addHistoryMenu(menuBar, delegate, window);
    addWindowsMenu(menuBar, delegate);
    addHelpMenu(menuBar, delegate);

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
    for (QMenu* menu : menus)
        router.installOnMenu(menu);
    // Last: each menu's mnemonics are given after its refresh and validation above.
    platform::MenuBarKeys::install(menuBar);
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

    platform::MenuCommandRouter& router = platform::MenuCommandRouter::shared();
    router.setApplicationTarget(&delegate);
    // Without a library only the application and Help menus work, whoever would answer.
    router.setGate([&delegate](QAction* item) {
        return QYDataCenter::hasValidLibrary() || delegate.validateMenuItem(item);
    });
    installMenus(window->menuBar(), delegate, window);
    new WindowsMenuUpdater(delegate, window);
    // Ctrl+Q quits from any window of the program, the preferences and sheets included: one
    // application-wide shortcut, so the Quit items only show the key. It is bound here as Ctrl+Q
    // itself rather than taken from the desktop's key scheme, which has no quit key on some desktops.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
    quit->setContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QShortcut::activated, &delegate, [&delegate] { delegate.terminate(nullptr); });
    // Snippet windows opened later carry the same menus.
    platform::WindowMenuBar::setBuilder([guard = QPointer<AppDelegate>(&delegate)](QMenuBar* menuBar, QWidget* other) {
        if (guard)
            installMenus(menuBar, *guard, other);
    });
    // "quillery:" links clicked in the Markdown preview.
    QYMarkdownView::setApplicationURLHandler(
        [&delegate](const QUrl& url) { delegate.handleURLEvent(url.toString()); });

    auto* controller = new QYMainWindowController(window, &delegate, &delegate);
    window->show();
    return controller;
}
