#pragma once

#include "library/UI/SaveLibraryWindowController.h"
#include "platform/appkit/Application.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace platform {
class CloudIdentityMonitor;
class DistributedNotificationCenter;
} // namespace platform
class QYAlfredConnectionManager;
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

    void handleHideDockIcon();
    void registerShortcuts();
    void setupFontManager();
    void addMenubarIconIfNeeded();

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

    // The raw status value the settings dump shows as "QYNotificationSettings" ("notDetermined",
    // "bannerAlerts", …) for the notification service's status; "unknownAPI" for anything else.
    static QString notificationSettingsRawValue(const QString& status);

    // The "Config UbiquityIdentityToken" value: a keyed archive of the token text.
    static QByteArray archivedIdentityToken(const QString& token);
    static std::optional<QString> unarchivedIdentityToken(const QByteArray& data);

private:
    platform::DistributedNotificationCenter* m_notifications;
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
