#pragma once

#include "app/Workspace.h"
#include "library/UI/SaveLibraryWindowController.h"
#include "platform/appkit/Application.h"

#include <QFont>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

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
class AppDelegate : public QObject, public platform::ApplicationDelegate {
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
    SaveLibraryWindowController* saveWindowController() const { return m_saveWindowController; }

    // --- State ---
    bool isAppLoaded() const { return m_appLoaded; }
    void setAppLoaded(bool loaded) { m_appLoaded = loaded; }
    // Open requests that arrived before the library was loaded, in arrival order. They run once,
    // half a second after loading; the list is never emptied.
    QList<std::function<void()>>& onInitBlocks() { return m_onInitBlocks; }
    // Runs the request now when the library is loaded, else queues it for then.
    void performWhenLoaded(std::function<void()> block);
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
    Q_INVOKABLE bool validateMenuItem(QAction* item);
    // Refreshes a menu before it shows: the Windows menu's fragments, the language submenu, the
    // check marks and titles of the others.
    void menuNeedsUpdate(QMenu* menu);
    void setAppMenu(QMenu* menu) { m_appMenu = menu; }
    void setHelpMenu(QMenu* menu) { m_helpMenu = menu; }
    void setWindowsMenu(QMenu* menu) { m_windowsMenu = menu; }
    void setSyntaxColoringMenu(QMenu* menu) { m_syntaxColoringMenu = menu; }
    QMenu* appMenu() const { return m_appMenu; }
    QMenu* helpMenu() const { return m_helpMenu; }
    QMenu* windowsMenu() const { return m_windowsMenu; }
    QMenu* syntaxColoringMenu() const { return m_syntaxColoringMenu; }
    // The menu of the desktop's launcher entry: "Show Main Window".
    QMenu* dockMenu();
    // The file the Alfred workflow would be installed from; no desktop here opens it.
    static QString alfredWorkflowPath();

    // Commands the menus send (see MenuCommandRouter). Each takes its menu item as sender.
    Q_INVOKABLE void addFolder(QObject* sender);
    Q_INVOKABLE void addNestedFolder(QObject* sender);
    Q_INVOKABLE void addSmartGroup(QObject* sender);
    Q_INVOKABLE void addSnippet(QObject* sender);
    Q_INVOKABLE void addSnippetFromClipboard(QObject* sender);
    Q_INVOKABLE void addNotesField(QObject* sender);
    Q_INVOKABLE void addTagsField(QObject* sender);
    Q_INVOKABLE void addSnippetPart(QObject* sender);
    Q_INVOKABLE void addSnippetPartFromClipboard(QObject* sender);
    Q_INVOKABLE void toggleWrap(QObject* sender);
    Q_INVOKABLE void toggleShowInvisibles(QObject* sender);
    Q_INVOKABLE void setAlwaysShowNotesField(QObject* sender);
    Q_INVOKABLE void setAlwaysShowTagsField(QObject* sender);
    Q_INVOKABLE void toggleCompactMode(QObject* sender);
    Q_INVOKABLE void toggleSidebar(QObject* sender);
    Q_INVOKABLE void updateSortBy(QObject* sender);
    Q_INVOKABLE void moveFocusToSidebar(QObject* sender);
    Q_INVOKABLE void moveFocusToSnippetsList(QObject* sender);
    Q_INVOKABLE void moveFocusToEditor(QObject* sender);
    Q_INVOKABLE void moveFocusToPreviewer(QObject* sender);
    Q_INVOKABLE void setSyntaxColoringMode(QObject* sender);
    Q_INVOKABLE void copyCurrentSnippet(QObject* sender);
    Q_INVOKABLE void copyCurrentSnippetLink(QObject* sender);
    Q_INVOKABLE void exportAsHtml(QObject* sender);
    Q_INVOKABLE void showNextFragment(QObject* sender);
    Q_INVOKABLE void showPreviousFragment(QObject* sender);
    Q_INVOKABLE void moveFragmentRight(QObject* sender);
    Q_INVOKABLE void moveFragmentLeft(QObject* sender);
    Q_INVOKABLE void renameFragment(QObject* sender);
    Q_INVOKABLE void deleteFragment(QObject* sender);
    Q_INVOKABLE void switchToFragment(QObject* sender);
    Q_INVOKABLE void print(QObject* sender);
    Q_INVOKABLE void installAlfredWorkflow(QObject* sender);
    Q_INVOKABLE void submitFeedback(QObject* sender);
    Q_INVOKABLE void reviewOnAppStore(QObject* sender);
    Q_INVOKABLE void openPreferences(QObject* sender);
    Q_INVOKABLE void restoreFromBackup(QObject* sender);
    // The backups browser, as a sheet on the main window.
    Q_INVOKABLE void browseBackups(QObject* sender);
    Q_INVOKABLE void openImportWindow(QObject* sender);
    // The import window for a library package at `path` (opened with the program).
    void openImportWindowForPath(const QString& path);
    Q_INVOKABLE void openExportWindow(QObject* sender);
    Q_INVOKABLE void findInLibrary(QObject* sender);
    Q_INVOKABLE void saveLibrary(QObject* sender);
    Q_INVOKABLE void openMainWindow(QObject* sender);
    Q_INVOKABLE void showAboutWindow(QObject* sender);
    // The main window's entry of the Windows menu.
    Q_INVOKABLE void makeKeyAndOrderFront(QObject* sender);
    Q_INVOKABLE void openWithTag(QObject* sender);
    Q_INVOKABLE void changeFont(QObject* sender);
    Q_INVOKABLE void terminate(QObject* sender);

    // --- Global shortcuts ---
    Q_INVOKABLE void toggleMainWindowFromGlobalShortcut(QObject* sender);
    Q_INVOKABLE void toggleAssistantFromGlobalShortcut(QObject* sender);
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

protected:
    // Notes whether the key event being handled is an automatic repeat (the save command ignores
    // those).
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    QPointer<QMenu> m_appMenu;
    QPointer<QMenu> m_helpMenu;
    QPointer<QMenu> m_windowsMenu;
    QPointer<QMenu> m_syntaxColoringMenu;
    QMenu* m_dockMenu = nullptr;
    QPointer<QYImportWindowController> m_importWindowController;
    QPointer<QFileDialog> m_exportPanel;
    QPointer<QYExportPanelAccessoryViewController> m_exportAccessory;
    RequestReviewController* m_requestReviewController = nullptr;
    int m_beepCount = 0;
    bool m_repeatingKeyEvent = false;
    // The library in the cloud container belongs to another account now: quitting writes nothing.
    bool m_discardPendingChangesOnQuit = false;
    std::function<bool(const QString&)> m_fileHandlerProbe;
    Workspace::FileOpener m_fileOpener;
    QString m_alfredWorkflowFile;
    std::function<std::optional<QFont>(const QFont&)> m_fontPicker;
    bool m_appLoaded = false;
    QList<std::function<void()>> m_onInitBlocks;
    std::unique_ptr<QYAlfredConnectionManager> m_alfredConnectionManager;
    QPointer<QWidget> m_mainWindow;
    QPointer<QObject> m_sidebarViewController;
    QPointer<QObject> m_contentListViewController;
    QPointer<QObject> m_snippetViewController;
    QPointer<SaveLibraryWindowController> m_saveWindowController;
    platform::CloudIdentityMonitor* m_identityMonitor = nullptr;
    QObject* m_launchedAutomaticallyObservation = nullptr;
};
