#pragma once

#include "app/Workspace.h"
#include "browser/BrowseHistoryController.h"
#include "library/UI/SaveLibraryWindowController.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/CommandResponder.h"

#include <QFont>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class CloudIdentityMonitor;
class DistributedNotificationCenter;
} // namespace platform
class QAction;
class QMenu;
class QYAlfredConnectionManager;
class QYImportWindowController;
class QYExportPanelAccessoryViewController;
class QFileDialog;
class RequestReviewController;
class QYContentListViewController;
class QYSidebarViewController;
class QYSnippetViewController;
class SaveLibraryWindowController;

// The application's delegate: the launch sequence, the main window and the three controllers of
// its panes, the open requests that arrive before the library is loaded, and the decision to
// quit. Everything reaches it as AppDelegate::shared().
//
// Main thread only.
class AppDelegate : public QObject, public platform::ApplicationDelegate, public platform::CommandResponder {
    Q_OBJECT
public:
    // Notifications shared with the login-item launcher.
    static inline const QString appDidFinishLaunchingNotification =
        QStringLiteral("com.halvorn.DistributedNotification.appDidFinishLaunching");
    static inline const QString appDidLaunchAutomaticallyNotification =
        QStringLiteral("com.halvorn.DistributedNotification.appDidLaunchAutomatically");
    static inline const QString bundleIdentifier = QStringLiteral("com.halvorn.Quillery");

    // The class initialiser: registers the default settings, runs the one-time settings
    // migrations, then connects the subsystems to each other. Once per process, before anything
    // reads a setting.
    static void initialize();

    // The application's delegate, or nullptr while there is none.
    static AppDelegate* shared();

    // `notifications`: where the launcher handshake travels (the session bus by default).
    explicit AppDelegate(platform::DistributedNotificationCenter* notifications = nullptr,
                         QObject* parent = nullptr);
    ~AppDelegate() override;

    // --- Launching ---
    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    // Opens the library and releases the queued open requests.
    void continueLaunchAfterSettingUpPersistentStorage();
    // Checks the cloud container and the account before a cloud library opens; turns cloud sync
    // off (error 101) when either is missing.
    void initializeAppleCloudServiceWithUbiquityContainerURL(const QString& url);
    // The launcher's answer: the program was started at login.
    void applicationDidLaunchAutomatically();
    void iCloudAccountAvailabilityChanged();
    // Writes the edits the library store still holds to an exchange file of their own in the data
    // folder; answers its path, empty when nothing was pending (or it could not be written).
    QString rescueUnsavedChanges();

    void handleHideDockIcon();
    void registerShortcuts();
    void setupFontManager();
    void addMenubarIconIfNeeded();
    // What the tray panel and the Alfred connection use of the shell.
    void installQuickAccessServices();

    // Brings the main window forward unless it is the key window already.
    void orderMainWindowIfNecessary();
    void reallyOrderMainWindow();

    // --- Quitting ---
    TerminateReply applicationShouldTerminate() override;
    bool applicationShouldTerminateAfterLastWindowClosed() override { return false; }
    // The check made half a second after a deferred quit.
    void handledDelayedTermination();
    void handleSaveWindowControllerReturn(qint64 returnCode, bool errorShown, qint64 retryTimes);
    void applicationWillTerminate() override;
    // The process is about to end without a quit: the display library ends it when the connection
    // to the display breaks (the X server went away with the session). No window can be shown any
    // more, but the library can still be written: the edits still waiting are handed over and
    // written, as a quit would, so the last half minute of typing is not lost. Nothing is written
    // when the pending changes are to be dropped. Runs on the thread that saw the break.
    void saveBeforeEndingWithoutQuit();
    SaveLibraryWindowController* saveWindowController() const { return m_saveWindowController; }

    // --- State ---
    bool isAppLoaded() const { return m_appLoaded; }
    void setAppLoaded(bool loaded) { m_appLoaded = loaded; }
    // Open requests that arrived before the library was loaded, in arrival order. They run once,
    // half a second after loading; the list is never emptied.
    QList<std::function<void()>>& onInitBlocks() { return m_onInitBlocks; }
    // Runs the request now when the library is loaded, else queues it for then.
    void performWhenLoaded(std::function<void()> block);
    // An open request (a link, a library file): runs now when the library is loaded and the
    // requests queued before it have run, else joins them. One that arrives while the library
    // loads, held up behind the load on the main thread, would otherwise run as soon as the load
    // ends, before the main window has taken in the library (its search field is still read-only
    // then, and its first selection is still to come).
    void performOpenRequest(std::function<void()> block);
    QYAlfredConnectionManager* alfredConnectionManager() const { return m_alfredConnectionManager.get(); }

    QWidget* mainWindow() const { return m_mainWindow; }
    void setMainWindow(QWidget* window) { m_mainWindow = window; }
    QYSidebarViewController* sidebarViewController() const;
    void setSidebarViewController(QYSidebarViewController* controller);
    QYContentListViewController* contentListViewController() const;
    void setContentListViewController(QYContentListViewController* controller);
    QYSnippetViewController* snippetViewController() const;
    void setSnippetViewController(QYSnippetViewController* controller);

    platform::DistributedNotificationCenter& notificationCenter() const { return *m_notifications; }

    // --- Links, files and the Services stand-in ---
    // A link of the program's scheme from outside: performed now when the library is loaded,
    // else half a second after it loads.
    void handleURLEvent(const QString& request);
    void reallyHandleURLEventWithRequestString(const QString& request);
    // A file opened with the program. Only library packages (".quillerylibrary") open anything;
    // the answer tells the caller whether the file was taken.
    bool openFile(const QString& path);
    // The user started the program again while it runs: the main window comes forward.
    void applicationShouldHandleReopen();
    // Selected text from another program becomes a new snippet. False (and a warning) while
    // no library is loaded: the text is not taken.
    bool addToQuillery(const QString& text);

    // --- Menus ---
    // The snippet view the fragment commands act on: the main window's, or a snippet window's,
    // whichever window is key; none while another program is in front.
    QYSnippetViewController* currentSnippetViewController() const;
    // The rules of the menu items the delegate performs, by the item's command (see
    // validateCommand); an item without a command is enabled.
    bool validateMenuItem(QAction* item);
    // Refreshes a menu before it shows: the Windows menu's fragments, the language submenu, the
    // check marks and titles of the others.
    void menuNeedsUpdate(QMenu* menu);
    // Every window carries its own menu bar; the delegate knows each window's menus of these kinds.
    void addAppMenu(QMenu* menu) { m_appMenus.append(menu); }
    void addHelpMenu(QMenu* menu) { m_helpMenus.append(menu); }
    void addWindowsMenu(QMenu* menu) { m_windowsMenus.append(menu); }
    void addSyntaxColoringMenu(QMenu* menu) { m_syntaxColoringMenus.append(menu); }
    // The first of each kind still alive: the main window's.
    QMenu* appMenu() const { return firstOf(m_appMenus); }
    QMenu* helpMenu() const { return firstOf(m_helpMenus); }
    QMenu* windowsMenu() const { return firstOf(m_windowsMenus); }
    QMenu* syntaxColoringMenu() const { return firstOf(m_syntaxColoringMenus); }
    QList<QMenu*> windowsMenus() const;
    // The browse history behind every window's History menu.
    BrowseHistoryController* historyController() const { return m_historyController; }
    void setHistoryController(BrowseHistoryController* controller);
    // The menu of the desktop's launcher entry: "Show Main Window".
    QMenu* dockMenu();
    // The file the Alfred workflow would be installed from; no desktop here opens it.
    static QString alfredWorkflowPath();

    // --- Commands (platform::CommandResponder) ---
    // The delegate is the last stop of every window's command chain.
    bool respondsToCommand(platform::CommandId command) const override;
    bool validateCommand(platform::CommandId command, QAction* item) override;
    void performCommand(platform::CommandId command, QAction* sender) override;

    // The commands themselves. Each takes its menu item as sender (null from keys or code).
    void addFolder(QObject* sender);
    void addNestedFolder(QObject* sender);
    void addSmartGroup(QObject* sender);
    void addSnippet(QObject* sender);
    void addSnippetFromClipboard(QObject* sender);
    void addNotesField(QObject* sender);
    void addTagsField(QObject* sender);
    void addSnippetPart(QObject* sender);
    void addSnippetPartFromClipboard(QObject* sender);
    void toggleWrap(QObject* sender);
    void toggleShowInvisibles(QObject* sender);
    void setAlwaysShowNotesField(QObject* sender);
    void setAlwaysShowTagsField(QObject* sender);
    void toggleCompactMode(QObject* sender);
    void toggleSidebar(QObject* sender);
    void updateSortBy(QObject* sender);
    void moveFocusToSidebar(QObject* sender);
    void moveFocusToSnippetsList(QObject* sender);
    void moveFocusToEditor(QObject* sender);
    void moveFocusToPreviewer(QObject* sender);
    void setSyntaxColoringMode(QObject* sender);
    void copyCurrentSnippet(QObject* sender);
    void copyCurrentSnippetLink(QObject* sender);
    void exportAsHtml(QObject* sender);
    void showNextFragment(QObject* sender);
    void showPreviousFragment(QObject* sender);
    void moveFragmentRight(QObject* sender);
    void moveFragmentLeft(QObject* sender);
    void renameFragment(QObject* sender);
    void deleteFragment(QObject* sender);
    void switchToFragment(QObject* sender);
    void print(QObject* sender);
    void installAlfredWorkflow(QObject* sender);
    void submitFeedback(QObject* sender);
    void reviewOnAppStore(QObject* sender);
    void openPreferences(QObject* sender);
    void restoreFromBackup(QObject* sender);
    // The backups browser, as a sheet on the main window.
    void browseBackups(QObject* sender);
    void openImportWindow(QObject* sender);
    // The import window for a library package at `path` (opened with the program).
    void openImportWindowForPath(const QString& path);
    void openExportWindow(QObject* sender);
    void findInLibrary(QObject* sender);
    void saveLibrary(QObject* sender);
    void openMainWindow(QObject* sender);
    void showAboutWindow(QObject* sender);
    // The main window's entry of the Windows menu.
    void makeKeyAndOrderFront(QObject* sender);
    void openWithTag(QObject* sender);
    void changeFont(QObject* sender);
    void terminate(QObject* sender);
    void goBack(QObject* sender);
    void goForward(QObject* sender);
    void showWhatsNew(QObject* sender);

    // --- Global shortcuts ---
    void toggleMainWindowFromGlobalShortcut(QObject* sender);
    void toggleAssistantFromGlobalShortcut(QObject* sender);
    bool hasVisibleWindow() const;

    // --- Seams (tests) ---
    int beepCount() const { return m_beepCount; }
    // Whether a desktop application opens the file; the install command hides without one. The
    // launch asks the desktop (Workspace::defaultApplicationProbe) unless one is set before.
    void setFileHandlerProbe(std::function<bool(const QString&)> probe) {
        m_fileHandlerProbe = std::move(probe);
    }
    // How the install command hands the workflow file to the desktop, and which file it hands
    // (empty: the one shipped beside the program, alfredWorkflowPath()).
    void setFileOpener(Workspace::FileOpener opener) { m_fileOpener = std::move(opener); }
    void setAlfredWorkflowFile(const QString& path) { m_alfredWorkflowFile = path; }
    void setFontPicker(std::function<std::optional<QFont>(const QFont&)> picker) {
        m_fontPicker = std::move(picker);
    }

    // The "Config UbiquityIdentityToken" value: a keyed archive of the token text.
    static QByteArray archivedIdentityToken(const QString& token);
    static std::optional<QString> unarchivedIdentityToken(const QByteArray& data);

private:
    void beep();
    // Brings the main window forward when it is not the key window.
    void mainWindowForward();
    bool isMainWindowKey() const;
    bool mainWindowHasSheet() const;
    void updateWindowsMenu(QMenu* menu);
    void updateSyntaxColoringMenu(QMenu* menu);
    void updateCheckMarks(QMenu* menu);

    platform::DistributedNotificationCenter* m_notifications;
    static QMenu* firstOf(const QList<QPointer<QMenu>>& menus);
    static bool isAmong(const QList<QPointer<QMenu>>& menus, const QObject* menu);
    QList<QPointer<QMenu>> m_appMenus;
    QList<QPointer<QMenu>> m_helpMenus;
    QList<QPointer<QMenu>> m_windowsMenus;
    QList<QPointer<QMenu>> m_syntaxColoringMenus;
    QPointer<BrowseHistoryController> m_historyController;

    QMenu* m_dockMenu = nullptr;
    QPointer<QYImportWindowController> m_importWindowController;
    QPointer<QFileDialog> m_exportPanel;
    QPointer<QYExportPanelAccessoryViewController> m_exportAccessory;
    RequestReviewController* m_requestReviewController = nullptr;
    int m_beepCount = 0;
    // The library in the cloud container belongs to another account now: quitting writes nothing.
    // Also read by the thread that sees the display go away.
    std::atomic<bool> m_discardPendingChangesOnQuit{false};
    std::function<bool(const QString&)> m_fileHandlerProbe;
    Workspace::FileOpener m_fileOpener;
    QString m_alfredWorkflowFile;
    std::function<std::optional<QFont>(const QFont&)> m_fontPicker;
    bool m_appLoaded = false;
    QList<std::function<void()>> m_onInitBlocks;
    // From the library's load until the queued requests have run.
    bool m_queuedRequestsPending = false;
    std::unique_ptr<QYAlfredConnectionManager> m_alfredConnectionManager;
    QPointer<QWidget> m_mainWindow;
    QPointer<QObject> m_sidebarViewController;
    QPointer<QObject> m_contentListViewController;
    QPointer<QObject> m_snippetViewController;
    QPointer<SaveLibraryWindowController> m_saveWindowController;
    platform::CloudIdentityMonitor* m_identityMonitor = nullptr;
    QObject* m_launchedAutomaticallyObservation = nullptr;
};
