#pragma once

#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "services/AppRatings.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

namespace platform {
class DispatchQueue;
}
class AnalyticsManager;
class AppRatingsDefaults;
class BackupManager;
class CloudStorageManager;
class QYBackgroundNetworkQueue;
class RemoteDefaults;
class SearchSessionAnalyticsHelper;
class StateDefaults;
class SuppressibleAlertDefaults;
class ThemeManager;
class WhatsNewWindowController;

// The one object that lives as long as the process and holds the long-lived services that do not
// belong to the library store, and runs the once-per-launch work on its timeline:
//
//   start()                                  listen to the bus, ask for notification rights
//   start() + 0.5 s                          the "Launch" event, the device identifiers
//   start() + 1.0 s                          the launch prompts
//   first library reload with a library      ratings, what's new, Trash check, network watch
//   that moment + 1.0 s                      cache compaction, unused attachments removed
//   first report of a connection + 0.5 s    the remote-features request (once per launch)
//
// Main thread, except where a member says otherwise.
class AppSession : public QObject, public QYMulticastDelegate {
    Q_OBJECT
public:
    // The session of the program.
    static AppSession& shared();
    // A session of its own (tests); the program only ever uses shared().
    AppSession();
    ~AppSession() override;

    // The members. Each one made on first read is kept for the life of the session; a setter
    // replaces the held object (the session then owns it).
    AnalyticsManager& analyticsManager() const { return m_analyticsManager; }
    QYBackgroundNetworkQueue& backgroundNetworkQueue();
    void setBackgroundNetworkQueue(std::unique_ptr<QYBackgroundNetworkQueue> queue);
    SearchSessionAnalyticsHelper& searchSessionAnalyticsHelper();
    void setSearchSessionAnalyticsHelper(std::unique_ptr<SearchSessionAnalyticsHelper> helper);
    AppRatings& appRatingsService();
    ThemeManager& themeManager();
    void setThemeManager(std::unique_ptr<ThemeManager> manager);
    BackupManager& backupManager();
    void setBackupManager(std::unique_ptr<BackupManager> manager);
    CloudStorageManager& iCloudStorageManager();
    void setICloudStorageManager(CloudStorageManager* manager);
    // "com.Quillery.app-session.utility", concurrent.
    platform::DispatchQueue& utilityQueue();

    StateDefaults& stateDefaults() const;
    SuppressibleAlertDefaults& suppressibleAlertDefaults() const;
    RemoteDefaults& remoteDefaults() const;
    AppRatingsDefaults& appRatingsDefaults() const;

    // Stops the members that run threads of their own: the network queue (its request thread
    // with it) and the utility queue. The program's session does this at the end of the process;
    // a member read afterwards is made anew.
    void shutDown();

    // Once, from the launch sequence, before the library opens.
    void start();
    bool isStarted() const { return m_started; }

    // The first call that finds a valid library runs the first-load work and leaves the bus.
    void applicationDidReloadLibrary(const QYEventSender& sender) override;
    bool didHandleFirstLibraryLoad() const { return m_didHandleFirstLibraryLoad; }

    // The selection of the main window and the quick-access pane, for the next launch.
    void saveApplicationState();

    void showWhatsNewIfNeeded();
    // The what's-new sheet on the main window, whatever was shown before (the Help menu's item).
    // While it is up, asking again brings it forward. Nothing happens without a main window.
    void showWhatsNew();
    WhatsNewWindowController* whatsNewWindowController() const;
    bool allowsAppRatingsUI();
    // The remote-features request, at most once per launch.
    void didLoadLibraryAndEstablishInternetConnection();
    bool isWatchingNetworkConnection() const;

    void evaluateAppRatings();
    // Drops editor-cache entries of fragments that no longer exist and attachment files that no
    // fragment uses.
    void compactCaches();

    void showShareAnalyticsPromptIfNeeded();
    // The consent sheet's completion: the response (1000 for "Accept") and whether the prompt
    // had been answered before.
    void handleShareAnalyticsPromptResponse(int response, bool repeating);
    void showAlfredWorkflowUpdateAlertIfNeeded();
    void checkAndWarnLibraryInTrashIfNeeded();
    // The warning step of the check, on the main thread, for a library found in the Trash.
    void warnLibraryInTrash(const QUrl& url);

    // The prompt variation reported with the consent answer.
    static inline const QString shareAnalyticsPromptVariation =
        QStringLiteral("Help us make Quillery better (2.0)");

    // --- Seams (tests) ---
    // A whole number from `low` to `high`, both included; the system's random source unless set.
    void setRandomSource(std::function<int(int low, int high)> source) { m_randomSource = std::move(source); }
    // Whether an Alfred workflow file exists to be updated (none ships here).
    void setAlfredWorkflowProbe(std::function<bool()> probe) { m_alfredWorkflowProbe = std::move(probe); }
    // Shows files in the file manager.
    void setFileRevealer(std::function<void(const QList<QUrl>&)> reveal) { m_fileRevealer = std::move(reveal); }
    // Runs the application delegate's workflow installation.
    void setAlfredWorkflowInstaller(std::function<void()> install) { m_alfredWorkflowInstaller = std::move(install); }

    // The stored what's-new version is not lower than the current one, compared as text.
    static bool hasSeenWhatsNew(const std::optional<QString>& stored, const QString& current);

private:
    void watchNetworkConnection();
    void stopWatchingNetworkConnection();

    AnalyticsManager& m_analyticsManager;
    std::unique_ptr<QYBackgroundNetworkQueue> m_backgroundNetworkQueue;
    // After shutDown no queue is made again: a late request is dropped.
    bool m_isShutDown = false;
    std::unique_ptr<SearchSessionAnalyticsHelper> m_searchSessionAnalyticsHelper;
    std::unique_ptr<AppRatings> m_appRatingsService;
    std::unique_ptr<ThemeManager> m_themeManager;
    std::unique_ptr<BackupManager> m_backupManager;
    CloudStorageManager* m_iCloudStorageManager = nullptr;
    std::unique_ptr<platform::DispatchQueue> m_utilityQueue;
    QMetaObject::Connection m_networkConnectionObservation;
    // Set when the observation fires; checked by its handler on the queue's thread.
    std::shared_ptr<std::atomic<bool>> m_networkObservationInvalidated;

    bool m_started = false;
    bool m_didHandleFirstLibraryLoad = false;
    QPointer<WhatsNewWindowController> m_whatsNewWindowController;
    std::function<int(int, int)> m_randomSource;
    std::function<bool()> m_alfredWorkflowProbe;
    std::function<void(const QList<QUrl>&)> m_fileRevealer;
    std::function<void()> m_alfredWorkflowInstaller;
};
