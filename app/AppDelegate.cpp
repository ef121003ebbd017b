/*
 * Carries the application from its first setup to its quit. initialize registers the default
 * settings and hands the subsystems callbacks into the layers above them; the launch methods then
 * claim the session bus name, start the session and open the library, at once or after the cloud
 * container has answered. Requests made before that wait in one shared list, which is worked
 * through half a second after the library opens. A change of cloud account leads either to the
 * local library or to a quit, and a quit with unwritten changes is answered later, from a timer or
 * from the save sheet.
 */
#include "app/AppDelegate.h"

#include "QuilleryKit/AppShell/DebugSwitch.h"
#include "QuilleryKit/AppShell/ExternalURLLauncher.h"
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Errors/ErrorReporting.h"
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "QuilleryKit/UI/Categories/WindowQuillery.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "QuilleryKit/UI/Views/PopoverHelpButton.h"
#include "QuilleryKit/UI/Views/ToolbarButtonCell.h"
#include "app/AppInstanceService.h"
#include "app/AppModelEnvironment.h"
#include "app/AppSession.h"
#include "app/GistAccountConnection.h"
#include "app/preferences/AdvancedPreferencesViewController.h"
#include "app/preferences/Preferences.h"
#include "app/preferences/QYLanguagesPrefPaneController.h"
#include "app/LaunchDiagnostics.h"
#include "app/LaunchTestHooks.h"
#include "app/LaunchdUtil.h"
#include "app/QuilleryMain.h"
#include "browser/QYContentListViewController.h"
#include "browser/QYPopupAlertManager.h"
#include "browser/QYSidebarViewController.h"
#include "editor/Python/QYPythonKit.h"
#include "exchange/LibraryExporter.h"
#include "exchange/UI/QYExportPanelAccessoryViewController.h"
#include "exchange/UI/QYImportWindowController.h"
#include "backups/BackupManager.h"
#include "backups/UI/BackupManagerAlerts.h"
#include "library/CloudStorageManager.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"
#include "library/UI/ImageAttachmentCodec.h"
#include "library/UI/SaveLibraryWindowController.h"
#include "platform/appkit/FontManager.h"
#include "platform/appkit/GlobalShortcutMonitor.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/CloudContainer.h"
#include "platform/system/CloudIdentityMonitor.h"
#include "platform/system/DistributedNotificationCenter.h"
#include "quickaccess/QYAlfredConnectionManager.h"
#include "quickaccess/QYMenubarManager.h"
#include "quickaccess/QuickAccessServices.h"
#include "quickaccess/TaskbarPresence.h"
#include "search/QYCoreIndex.h"
#include "search/QYSearchEngine.h"
#include "services/AnalyticsManager.h"
#include "services/AppRatingsDefaults.h"
#include "services/NotificationService.h"
#include "snippetview/QYSnippetViewController.h"
#include "themes/SystemAppearance.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"
#include "themes/ThemeMigrationHelper.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Connects the subsystems to what they need of the application: where errors are reported and
// shown, the answers the settings, the model and the Python bridge ask of the layers above them.
void installApplicationServices() {
    // The session is looked up inside the callback, when an error is reported, so installing the
    // reporter does not touch it yet. The theme accessor below works the same way.
    ErrorReporting::setReporter(
        [](const platform::Error& error) { AppSession::shared().analyticsManager().trackError(error); });
    // Asked anew on each call, because the delegate or its window may not exist yet or may be gone
    // by then. Users of the provider have to cope with a null window.
    MainWindowProvider::setProvider([]() -> QWidget* {
        AppDelegate* delegate = AppDelegate::shared();
        return delegate ? delegate->mainWindow() : nullptr;
    });
    Theme::setThemeManagerAccessor([]() -> ThemeManager& { return AppSession::shared().themeManager(); });

    AnalyticsManager& analytics = AnalyticsManager::shared();
    analytics.setConsentProvider([] { return QYUserDefaults::standardUserDefaults().sendUsage(); });
    // Produces one "key: value" line per preference, in key order because QMap iterates sorted.
    // The entries a=1 and b=2 give "a: 1", a line break and "b: 2", with no break at the end.
    analytics.setPreferencesDumpProvider([] {
        QStringList lines;
        const QMap<QString, QString> preferences = QYUserDefaults::standardUserDefaults().allPreferences();
        for (auto it = preferences.cbegin(); it != preferences.cend(); ++it)
            lines.append(it.key() + QStringLiteral(": ") + it.value());
        return lines.join(QLatin1Char('\n'));
    });

    // The answers are collected here and moved into the settings as a whole at the end of the
    // block, so a new one has to be assigned before that move. Each is a callback and reads its
    // source when asked, not now.
    QYUserDefaults::Services services;
    services.isKnownLanguage = [](const QString& identifier) {
        return QYLanguage::allLanguagesMappedByIdentifier().contains(identifier);
    };
    // The switch can be flipped while no library store exists, so the store is looked up rather
    // than demanded. Without one there is no file presenter to register or remove.
    services.iCloudSyncWillChange = [](bool enable) {
        QYDataCenter* store = QYDataCenter::existingDefaultCenter();
        if (!store)
            return;
        if (enable)
            store->registerAsFilePresenterIfNeeded();
        else
            store->unregisterAsFilePresenter();
    };
    services.isDarkAppearance = [] { return SystemAppearance::shared().isDark(); };
    services.hasUserThemes = [] { return AppSession::shared().themeManager().hasUserThemes(); };
    services.launchAtLogin = [] { return LaunchdUtil::launchAtLogin(); };
    services.isAppTrustedForAccessibility = [] { return Environment::isAppTrustedForAccessibility(); };
    services.codeType = [] { return Environment::codeType(); };
    services.notificationAuthorizationStatus = [] {
        return NotificationService::shared().authorizationStatusString();
    };
    services.daysActive = [] { return AppRatingsDefaults::shared().daysActive(); };
    services.timesCrashed = [] { return AppRatingsDefaults::shared().timesCrashed(); };
    services.allUserDevices = [] { return AnalyticsManager::shared().allUserDevices(); };
    QYUserDefaults::standardUserDefaults().setServices(std::move(services));

    ExternalURLLauncher& launcher = ExternalURLLauncher::shared();
    launcher.setURLOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
    launcher.setEventTracker(
        [](const QString& name, const QString& description, const QMap<QString, QString>& properties) {
            AnalyticsManager::shared().track(name, description, properties);
        });
    launcher.setHelpDateRecorder(
        [] { AppRatingsDefaults::shared().setDateLastOpenHelp(QDateTime::currentDateTime()); });

    // A missing current theme counts as a light one, so the toolbar can ask before any theme is
    // loaded.
    ToolbarButtonCell::setDarkThemeProvider([] {
        const std::shared_ptr<Theme> theme = Theme::current();
        return theme && theme->isDark();
    });
    PopoverHelpButton::setEventTracker([](const QString& name, const QString& description) {
        AnalyticsManager::shared().track(name, description);
    });
    connectGistAccountHook();

    ModelEnvironment::install(std::make_shared<AppModelEnvironment>());
    ImageAttachmentCodec::installAsDefault();

    // The three interpreter switches are copied once, at this point, and later changes to them do
    // not reach these options. Debug logging is a callback instead and is asked each time.
    QYPythonKit::Options python = QYPythonKit::defaultOptions();
    python.debugLogging = [] { return DebugSwitch::debugLogging(); };
    python.preinitializePython = DebugSwitch::preinitializePython();
    python.setPythonHome = DebugSwitch::setPythonHome();
    python.normalizePythonSysPath = DebugSwitch::normalizePythonSysPath();
    python.errorReporter = [](const QString& type, const QString& description,
                              const QMap<QString, QString>& properties) {
        AnalyticsManager::shared().trackCustomError(type, description, properties);
    };
    QYPythonKit::setSharedOptions(std::move(python));
}

QString absoluteURLString(const QString& pathOrURL) {
    const QUrl url(pathOrURL);
    // A scheme of a single letter is taken for a drive letter: "C:/data" parses with the scheme
    // "c", of length 1, and so goes on to be treated as a local path.
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1)
        return url.toString();
    return QUrl::fromLocalFile(pathOrURL).toString();
}

} // namespace

// Repeated calls do nothing, and a call from a second thread waits until the first has finished.
// The order matters: the defaults are registered first, so that the theme migration and the
// services installed after it find them in place.
void AppDelegate::initialize() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerDefaultUserDefaults();
        migrateIfNeeded([] { ThemeMigrationHelper::migrateUserDefaultsIfNeeded(); });
        installApplicationServices();
    });
}

// Gives null when the application has no delegate yet or has one of another class, so callers test
// the result, as the main window provider above does.
AppDelegate* AppDelegate::shared() {
    return dynamic_cast<AppDelegate*>(platform::Application::shared().delegate());
}

// A null argument selects the shared notification centre. The centre is borrowed, not owned, and
// has to outlive the delegate, whose destructor still calls it.
AppDelegate::AppDelegate(platform::DistributedNotificationCenter* notifications, QObject* parent)
    : QObject(parent),
      m_notifications(notifications ? notifications
                                    : &platform::DistributedNotificationCenter::defaultCenter()) {}

// The observation is made late in applicationDidFinishLaunching, so a delegate destroyed before
// that has nothing to remove.
AppDelegate::~AppDelegate() {
    if (m_launchedAutomaticallyObservation)
        m_notifications->removeObserver(m_launchedAutomaticallyObservation);
}

// The cast yields null when no controller has been set or the stored object is of another class;
// the quick access callbacks below rely on that and skip their work. The content list and snippet
// accessors follow the same pattern.
QYSidebarViewController* AppDelegate::sidebarViewController() const {
    return qobject_cast<QYSidebarViewController*>(m_sidebarViewController.data());
}
void AppDelegate::setSidebarViewController(QYSidebarViewController* controller) {
    m_sidebarViewController = controller;
}
QYContentListViewController* AppDelegate::contentListViewController() const {
    return qobject_cast<QYContentListViewController*>(m_contentListViewController.data());
}
void AppDelegate::setContentListViewController(QYContentListViewController* controller) {
    m_contentListViewController = controller;
}
QYSnippetViewController* AppDelegate::snippetViewController() const {
    return qobject_cast<QYSnippetViewController*>(m_snippetViewController.data());
}
void AppDelegate::setSnippetViewController(QYSnippetViewController* controller) {
    m_snippetViewController = controller;
}

// ---------------------------------------------------------------------------------------------
// Launching

void AppDelegate::applicationWillFinishLaunching() {
    // The notification service answers the desktop's notification signals from now on.
    NotificationService::shared().setOpenAdvancedPreferences(
        [] { Preferences::shared().showWindowWithTabClass<AdvancedPreferencesViewController>(); });
    // The login-item launcher and later starts of the program know it is running by this name on
    // the session bus; later starts hand their links and files over through it.
    auto* instanceService = new AppInstanceService(*this, this);
    // When the service cannot register, the bare bus name is still requested, since the name alone
    // tells others that the program is running. The launch goes on whatever the outcome of that
    // second request.
    if (!instanceService->registerOnSessionBus(bundleIdentifier))
        QDBusConnection::sessionBus().registerService(bundleIdentifier);
    installQuickAccessServices();
    // The install-workflow item shows only where the desktop has an application for the workflow
    // file. Asking the desktop takes a moment: the first question goes out now, long before a menu
    // opens. (A test may have brought its own answer.)
    if (!m_fileHandlerProbe)
        m_fileHandlerProbe = Workspace::defaultApplicationProbe();
    m_fileHandlerProbe(alfredWorkflowPath());
}

// Prepares the interface and the indexes, starts the session, then opens the library on one of two
// paths. With iCloud on, the opening waits for the container callback, so this method can return
// while m_appLoaded is still false; anything that needs the library belongs in
// continueLaunchAfterSettingUpPersistentStorage or in performWhenLoaded.
void AppDelegate::applicationDidFinishLaunching() {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    // Stored straight away, so this launch counts even if a later step fails. A stored 4 becomes
    // 5, and the log line below then says "#5".
    const qint64 launchCount = settings.launchCount() + 1;
    settings.setLaunchCount(launchCount);

    const QString version = Environment::appVersion().asString();
    const QString edition = Environment::edition();
    // Each %@ takes the address of a QString. That is why version and edition are named locals:
    // the address of a temporary could not be taken.
    logMessage(LoggingLevel::info(), LoggingDomain::general(), __FILE__, __func__, __LINE__,
               "🎬 Application finished launching #%ld. Version: %@ (%@) [%@]", long(launchCount), &version,
               &edition, &bundleIdentifier);

    handleHideDockIcon();
    registerShortcuts();
    setupFontManager();

    // Made ahead of the library so that the two indexes see its reload announcement.
    QYPopupAlertManager::defaultManager();
    QYCoreIndex::sharedIndex();
    QYSearchEngine::sharedEngine();

    AppSession::shared().start();

    platform::UserDefaults& defaults = settings.userDefaults();
    defaults.setBool(false, QStringLiteral("NSConstraintBasedLayoutVisualizeMutuallyExclusiveConstraints"));
    defaults.setBool(true, QStringLiteral("WebKitDeveloperExtras"));

    // Read once and captured, so that the callback and the check after it judge by the same value.
    // One of the two continues the launch, even if the setting changes before the container
    // answers.
    const bool enableiCloud = settings.enableiCloud();
    QPointer<AppDelegate> self(this);
    AppSession::shared().iCloudStorageManager().startWithCompletion([self, enableiCloud](const QString& url) {
        if (!enableiCloud || !self)
            return;
        // Has to come before the launch continues: it may turn iCloud off, and the store opened in
        // the next step should meet the final setting.
        self->initializeAppleCloudServiceWithUbiquityContainerURL(url);
        self->continueLaunchAfterSettingUpPersistentStorage();
    });
    if (!enableiCloud)
        continueLaunchAfterSettingUpPersistentStorage();

    m_identityMonitor = new platform::CloudIdentityMonitor(this);
    connect(m_identityMonitor, &platform::CloudIdentityMonitor::ubiquityIdentityDidChange, this,
            &AppDelegate::iCloudAccountAvailabilityChanged);

    // The handle is kept so that the destructor can remove the observer. The callback holds a
    // guarded pointer as well, in case a notification arrives for a delegate that is gone.
    m_launchedAutomaticallyObservation = m_notifications->addObserver(
        appDidLaunchAutomaticallyNotification, [self](const QString&, const QString&) {
            if (self)
                self->applicationDidLaunchAutomatically();
        });
    // Sent after the observer above is in place, so that an answer which comes back at once is not
    // missed.
    m_notifications->postNotificationName(appDidFinishLaunchingNotification);

    qCInfo(lcLaunch, "launch sequence finished");

    // With the login item on, the system would otherwise start the program twice at login. Linux
    // sessions restore no programs behind the login item's back: there is nothing to turn off.
}

// Second half of the launch, reached directly or from the container callback. It opens the store,
// announces the library, marks the application as loaded and schedules the queued requests;
// backups start last, when the store is already open.
void AppDelegate::continueLaunchAfterSettingUpPersistentStorage() {
    // A test hook that holds up the calling thread to imitate a slow library. A delay of zero
    // skips it.
    if (const std::chrono::milliseconds delay = LaunchTestHooks::libraryOpenDelay(); delay.count() > 0)
        std::this_thread::sleep_for(delay);
    QYDataCenter& store = QYDataCenter::defaultCenter();
    // A first start finds no library and works on an empty one in memory; it goes to disk now, so
    // that the user's library exists where the program keeps it from the first launch on.
    if (QYDataCenter::hasValidLibrary() && !store.usesCloudStorage()) {
        const QString location = store.currentLibraryURL();
        // An empty location is skipped, and a file already on disk is left alone, so this write
        // creates a library but does not rewrite one.
        if (!location.isEmpty() && !QFileInfo::exists(location))
            store.enqueueWriteOperationRegardless();
    }
    addMenubarIconIfNeeded();
    // Announced before m_appLoaded is set, so that blocks which run directly from then on come
    // after the listeners have been told of the library.
    QYMulticastDelegateHandler::globalHandler().noteApplicationLibraryReloaded(this);
    m_alfredConnectionManager = std::make_unique<QYAlfredConnectionManager>();
    m_alfredConnectionManager->registerOnSessionBus();
    // The two flags open two gates at different times. From here performWhenLoaded runs its blocks
    // at once, while performOpenRequest goes on queueing until the timer below clears the second
    // flag.
    m_appLoaded = true;
    m_queuedRequestsPending = true;
    qCInfo(lcLaunch, "library opened %.1f ms after process start", millisecondsSinceProcessStart());

    QPointer<AppDelegate> self(this);
    platform::MainQueue::asyncAfter(500ms, [self] {
        if (!self)
            return;
        // Walked once: a block may make further requests, which run at once.
        self->m_queuedRequestsPending = false;
        // The loop walks a copy, which is cheap because Qt lists share their data until one is
        // changed. The blocks stay alive through the walk even if one of them brings about the end
        // of the delegate.
        const QList<std::function<void()>> blocks = self->m_onInitBlocks;
        for (const std::function<void()>& block : blocks) {
            if (block)
                block();
        }
        qCInfo(lcLaunch, "queued open requests carried out %.1f ms after process start",
               millisecondsSinceProcessStart());
    });

    // The alerts are installed before the manager starts, so that whatever start or the migration
    // has to report finds its handlers in place.
    BackupManager& backups = AppSession::shared().backupManager();
    installBackupManagerAlerts(
        backups, [] { Preferences::shared().showWindowWithTabClass<AdvancedPreferencesViewController>(); },
        [](std::function<void()> block) { AppSession::shared().utilityQueue().async(std::move(block)); });
    backups.start();
    backups.migrateIfNeeded();
}

// Waits for the library but not for the queue. A block handed in 200 ms after the library opened
// runs at once, ahead of blocks queued earlier, which run at about 500 ms. Where the order of
// requests matters, performOpenRequest is the one to use. The flags and the list have no lock, so
// calls belong on the main thread.
void AppDelegate::performWhenLoaded(std::function<void()> block) {
    if (m_appLoaded)
        block();
    else
        m_onInitBlocks.append(std::move(block));
}

// Keeps requests in the order they came. If A is queued before the library opens and B arrives 200
// ms after it, B is appended behind A and both run when the timer fires at about 500 ms. Later
// requests run directly.
void AppDelegate::performOpenRequest(std::function<void()> block) {
    if (m_appLoaded && !m_queuedRequestsPending)
        block();
    else
        m_onInitBlocks.append(std::move(block));
}

QByteArray AppDelegate::archivedIdentityToken(const QString& token) {
    return temp_archivedDataWithRootObject(platform::ArchiveValue(token));
}

// Gives no value when the data does not unpack to a string. The two callers take that differently:
// the launch check then gives no warning, while iCloudAccountAvailabilityChanged treats it as a
// change of account.
std::optional<QString> AppDelegate::unarchivedIdentityToken(const QByteArray& data) {
    const platform::ArchiveValue value = temp_unarchiveObjectWithData(data);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Settles at launch whether iCloud can be used. It takes both an identity token and a container
// URL: with both, the token is stored for later comparison; if either is missing, iCloud is turned
// off and the user is told. The launch continues after either outcome.
void AppDelegate::initializeAppleCloudServiceWithUbiquityContainerURL(const QString& url) {
    if (!url.isEmpty()) {
        const QString absolute = absoluteURLString(url);
        logMessage(LoggingLevel::info(), LoggingDomain::library(), __FILE__, __func__, __LINE__,
                   "Valid URLForUbiquityContainerIdentifier: %@", &absolute);
    } else {
        QY_LOG(error, library,
               QStringLiteral("Failed to get URLForUbiquityContainerIdentifier: value is nil."));
    }

    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    platform::UserDefaults& defaults = settings.userDefaults();
    const QString tokenKey = UserDefaultsKey::ubiquityIdentityToken;
    const std::optional<QString> token = platform::CloudContainer::ubiquityIdentityToken();
    if (token && !url.isEmpty()) {
        // The old token has to be compared before it is overwritten below. A first use has none
        // stored and gives no warning, and a different account is merely logged here, since the
        // library has not been opened yet.
        if (const std::optional<QByteArray> stored = defaults.dataForKey(tokenKey)) {
            const std::optional<QString> previous = unarchivedIdentityToken(*stored);
            if (previous && *previous != *token)
                QY_LOG(warning, library, QStringLiteral("iCloud identity changed since last launch."));
        }
        defaults.setObject(archivedIdentityToken(*token), tokenKey);
        return;
    }
    if (!token)
        QY_LOG(error, library, QStringLiteral("ubiquityIdentityToken is nil."));

    // The stored state is changed before the dialog appears, so the setting is already off while
    // the user reads the message. Removing the token keeps a later return to iCloud from being
    // compared with the account that was lost.
    defaults.removeObjectForKey(tokenKey);
    settings.setEnableiCloud(false);
    const platform::Error error = errorWithCode(
        101, QYLocalizedString("iCloud sync has been turned off."),
        QYLocalizedString(
            "You have signed out from your iCloud account and/or turned off iCloud Drive. All data "
            "stored in iCloud is removed from this Mac, but your documents will still be available "
            "on other devices using iCloud."));
    const QString description = userDescription(error);
    logMessage(LoggingLevel::error(), LoggingDomain::library(), __FILE__, __func__, __LINE__,
               "Failed to initialize iCloud service. %@", &description);
    presentModalDialog(error);
}

// A start by the login item should leave no window open, so the main window is closed once the
// launcher reports itself. Without a main window just the event is tracked.
void AppDelegate::applicationDidLaunchAutomatically() {
    AppSession::shared().analyticsManager().track(AnalyticsName::LaunchByDaemon);
    if (QWidget* window = platform::Application::shared().mainWindow())
        window->close();
}

// Returns the path of the file written, or an empty string. Empty covers both "nothing to keep"
// and "the export failed"; the failure is logged, and callers carry on either way. It exports what
// the store holds at the moment, so it has to run before a reload replaces that.
QString AppDelegate::rescueUnsavedChanges() {
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    if (!store || !QYDataCenter::hasValidLibrary() || !store->hasPendingChanges())
        return QString();
    // The edits the library store has not written yet would be dropped by the reload, or written
    // into another account's library by the quit: they go to an exchange file of their own in the
    // data folder, which the JSON import reads back.
    const QString folder = QDir::cleanPath(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillery"));
    QDir().mkpath(folder);
    // Dots stand in for the colons of the time, 14.07.09 for 14:07:09, because some file systems
    // refuse colons in names.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    const QString path = folder + QStringLiteral("/Unsaved Changes ") + stamp + QStringLiteral(".json");
    JSONLibraryExporter exporter(path);
    platform::Error error;
    if (!exporter.exportLibrary(&error)) {
        const QString description = userDescription(error);
        logMessage(LoggingLevel::error(), LoggingDomain::library(), __FILE__, __func__, __LINE__,
                   "Failed to keep the unsaved changes of the library: %@", &description);
        return QString();
    }
    logMessage(LoggingLevel::warning(), LoggingDomain::library(), __FILE__, __func__, __LINE__,
               "Unsaved changes of the library kept at %@", &path);
    return path;
}

// Compares the account now signed in with the stored token and takes one of three ways. No
// account: fall back to the local library and keep running. The same account: do nothing. Another
// account, or no readable stored token: set unsaved edits aside and quit, with a dialog first if a
// window is visible.
void AppDelegate::iCloudAccountAvailabilityChanged() {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    if (!settings.enableiCloud()) {
        QY_LOG(
            info, general,
            QStringLiteral(
                "iCloud account availability changed while iCloud is not enabled. Ignoring this message."));
        return;
    }
    platform::UserDefaults& defaults = settings.userDefaults();
    const QString tokenKey = UserDefaultsKey::ubiquityIdentityToken;
    std::optional<QString> stored;
    if (const std::optional<QByteArray> data = defaults.dataForKey(tokenKey))
        stored = unarchivedIdentityToken(*data);
    const std::optional<QString> current = platform::CloudContainer::ubiquityIdentityToken();
    // Builds the closing paragraph for the alerts. An empty path yields an empty string, so it can
    // be appended without a check. The path replaces %@ after the lookup of the translation, which
    // leaves translators free to place it. Nothing is captured, so the delayed block below can
    // hold a copy.
    const auto keptAt = [](const QString& rescued) {
        return rescued.isEmpty() ? QString()
                                 : QStringLiteral("\n\n") +
                                       QYLocalizedString("Changes that were not saved yet were kept in “%@”.")
                                           .replace(QStringLiteral("%@"), rescued);
    };

    if (!current) {
        // Comes before the setting changes and the reload, while the store still holds the edits
        // made under the lost account.
        const QString rescued = rescueUnsavedChanges();
        settings.setEnableiCloud(false);
        platform::Error error;
        // With iCloud turned off just above, the reload is meant to bring in the local library.
        // Success gives an informative alert; failure gives error 102, which carries the reload's
        // own error as its cause.
        if (QYDataCenter::defaultCenter().forceReloadFromDisk(&error)) {
            const long count = long(QYDataCenter::defaultCenter().snippets().size());
            logMessage(LoggingLevel::warning(), LoggingDomain::general(), __FILE__, __func__, __LINE__,
                       "iCloud becomes unavailable. Loaded local library with %ld snippets.", count);
            QMessageBox* alert = AlertQuillery::informative(
                QYLocalizedString("iCloud sync has been turned off."),
                QYLocalizedString(
                    "You have signed out from your iCloud account and/or turned off iCloud Drive. All "
                    "data stored in iCloud is removed from this Mac, but your documents will still be "
                    "available on other devices using iCloud.") +
                    keptAt(rescued));
            // open returns at once, so the alert outlives this method and has to free itself when
            // it is closed.
            alert->setAttribute(Qt::WA_DeleteOnClose);
            alert->open();
        } else {
            const platform::Error failure = errorWithCode(
                102, QYLocalizedString("iCloud sync has been turned off."),
                QYLocalizedString(
                    "You have signed out from your iCloud account and/or turned off iCloud Drive. All "
                    "data stored in iCloud is removed from this Mac, but your documents will still be "
                    "available on other devices using iCloud. Also, an error occurred when trying to "
                    "load the library from the local container.") +
                    keptAt(rescued),
                QStringLiteral("forceReloadFromDisk failed."), error);
            const QString description = userDescription(failure);
            logMessage(LoggingLevel::error(), LoggingDomain::library(), __FILE__, __func__, __LINE__,
                       "iCloud becomes unavailable and local library failed to load. %@", &description);
            presentModalDialog(failure);
        }
        // Sent after a failed reload as well as a good one, so that listeners do not go on showing
        // the library they knew before.
        QYMulticastDelegateHandler::globalHandler().noteApplicationLibraryReloaded(this);
        defaults.removeObjectForKey(tokenKey);
        return;
    }
    // A missing or unreadable stored token does not match and so falls through to the account
    // change below. A notification that leaves the account as it was ends here.
    if (stored && *stored == *current)
        return;

    QY_LOG(warning, general, QStringLiteral("iCloud account availability changed."));
    // Stored before the quit, so that the next launch under this account finds a matching token
    // and does not report the change again.
    defaults.setObject(archivedIdentityToken(*current), tokenKey);
    // The quit a moment later is the last chance to back up what this account's library held;
    // a failed backup does not hold the quit up.
    AppSession::shared().backupManager().createAutomaticBackupIfNeeded();
    // The library in the container now belongs to the other account: what this one has not
    // written is kept apart, and the quit writes nothing over the other account's library.
    const QString rescued = rescueUnsavedChanges();
    // Read in applicationShouldTerminate and in saveBeforeEndingWithoutQuit, which then both leave
    // the pending changes unwritten. It has to be set after the rescue and before any path that
    // ends the program.
    m_discardPendingChangesOnQuit = true;
    QPointer<AppDelegate> self(this);
    platform::MainQueue::asyncAfter(1000ms, [self, rescued, keptAt] {
        if (!self)
            return;
        // Visibility is judged when the second is over, not when the account changed. A program
        // running without windows has nobody to ask and quits directly.
        if (self->hasVisibleWindow()) {
            QY_LOG(info, general, QStringLiteral("Has visible window, asking user to quit the app."));
            auto* alert = new QMessageBox();
            AlertQuillery::detail::configure(
                alert, QMessageBox::Critical, QYLocalizedString("iCloud Account Changed"),
                QYLocalizedString("The iCloud account of this computer have been changed. "
                                  "Please restart Quillery to use it with the new iCloud "
                                  "account.") +
                    keptAt(rescued));
            AlertQuillery::addButton(alert, QYLocalizedString("Restart Quillery"),
                                     AlertQuillery::KeyEquivalent::Return);
            alert->setAttribute(Qt::WA_DeleteOnClose);
            // Any way of closing the alert fires finished, Escape included, so the dialog informs
            // the user but does not offer to stay. The connection is bound to the delegate and
            // lapses with it.
            connect(alert, &QDialog::finished, self, [] { platform::Application::shared().terminate(); });
            alert->open();
            return;
        }
        QY_LOG(info, general, QStringLiteral("No visible window, force quitting the app."));
        platform::Application::shared().terminate();
    });
}

// Works in one direction: with the setting off it returns without restoring anything. The window
// is hidden before the activation policy changes.
void AppDelegate::handleHideDockIcon() {
    if (!QYUserDefaults::standardUserDefaults().hideDockIcon())
        return;
    if (m_mainWindow)
        m_mainWindow->hide();
    platform::Application::shared().setActivationPolicy(platform::Application::ActivationPolicy::Accessory);
    TaskbarPresence::setSkipsTaskbar(true);
}

// Binds the two global shortcuts and binds them again whenever their setting changes. Each helper
// reads the setting when it is called, so the same code serves the launch and later updates. The
// connected block outlives this method; it may, because the captured references lead to the shared
// settings and monitor, not to locals.
void AppDelegate::registerShortcuts() {
    platform::UserDefaults& defaults = QYUserDefaults::standardUserDefaults().userDefaults();
    platform::GlobalShortcutMonitor& monitor = platform::GlobalShortcutMonitor::shared();
    QPointer<AppDelegate> self(this);
    const auto bindMainWindow = [self, &defaults, &monitor] {
        monitor.bind(QString(UserDefaultsKey::mainWindowShortcut),
                     platform::GlobalShortcut::fromDictionary(
                         defaults.objectForKey(UserDefaultsKey::mainWindowShortcut)),
                     [self] {
                         if (self)
                             self->toggleMainWindowFromGlobalShortcut(nullptr);
                     });
    };
    const auto bindMenubar = [self, &defaults, &monitor] {
        monitor.bind(
            QString(UserDefaultsKey::menubarShortcut),
            platform::GlobalShortcut::fromDictionary(defaults.objectForKey(UserDefaultsKey::menubarShortcut)),
            [self] {
                if (self)
                    self->toggleAssistantFromGlobalShortcut(nullptr);
            });
    };
    bindMainWindow();
    bindMenubar();
    // The recorder in the preferences writes the settings; the grabs follow them.
    connect(&defaults, &platform::UserDefaults::valueChanged, this,
            [bindMainWindow, bindMenubar](const QString& key) {
                if (key == UserDefaultsKey::mainWindowShortcut)
                    bindMainWindow();
                else if (key == UserDefaultsKey::menubarShortcut)
                    bindMenubar();
            });
}

void AppDelegate::setupFontManager() {
    platform::FontManager& fonts = platform::FontManager::shared();
    fonts.setTarget([](const QFont&) {});
    const FontDescriptor editorFont = QYUserDefaults::standardUserDefaults().editorFont();
    QFont font(editorFont.name);
    // QFont accepts sizes above zero, so an unset or negative size leaves the default size of the
    // font in place.
    if (editorFont.pointSize > 0)
        font.setPointSizeF(editorFont.pointSize);
    fonts.setSelectedFont(font, false);
}

// Gives the quick access features their way back into the application. The callbacks that need the
// delegate hold a guarded pointer and do nothing once it is gone.
void AppDelegate::installQuickAccessServices() {
    QPointer<AppDelegate> self(this);
    QuickAccessServices& quickAccess = QuickAccessServices::shared();
    quickAccess.orderMainWindowIfNecessary = [self] {
        if (self)
            self->orderMainWindowIfNecessary();
    };
    quickAccess.openSnippet = [self](const QYSnippet::Ptr& snippet, const QString& fragmentUUID) {
        // The pointer is null when either the delegate or its sidebar is missing, and the request
        // is then dropped, not queued. Callers that may come early have to go through
        // performOpenRequest.
        if (QYSidebarViewController* sidebar = self ? self->sidebarViewController() : nullptr)
            sidebar->openSnippet(snippet, fragmentUUID);
    };
    quickAccess.openSnippetWithUUID = [self](const QString& snippetUUID, const QString& fragmentUUID) {
        if (QYSidebarViewController* sidebar = self ? self->sidebarViewController() : nullptr)
            sidebar->openSnippetWithUUID(snippetUUID, fragmentUUID);
    };
    quickAccess.openPreferences = [self] {
        if (self)
            self->openPreferences(nullptr);
    };
    quickAccess.openLanguagesPreferences = [] { Preferences::shared().showWindowWithTabClass<QYLanguagesPrefPaneController>(); };
    quickAccess.logActiveDay = [] { AppSession::shared().appRatingsDefaults().logActiveDay(); };
    quickAccess.searchSessions = [] { return &AppSession::shared().searchSessionAnalyticsHelper(); };
    // Blocks until the user decides and returns true for the button labelled with the action.
    // Cancel gives false, and so does Escape, which Qt maps to the button with the reject role.
    quickAccess.confirmLinkAction = [](const QString& title, const QString& action) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Quillery"),
                        QYLocalizedString("A link asks Quillery to use the snippet %1.").arg(localizedQuoted(title)));
        box.setInformativeText(QYLocalizedString("Only go on if you opened the link yourself."));
        QPushButton* go = box.addButton(action, QMessageBox::AcceptRole);
        box.addButton(QYLocalizedString("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(go);
        box.exec();
        return box.clickedButton() == go;
    };
}

void AppDelegate::addMenubarIconIfNeeded() {
    if (QYUserDefaults::standardUserDefaults().showMenubarIcon())
        QYMenubarManager::defaultManager().addMenubarIcon();
}

// Leaves a window that is already visible and has the keyboard alone, which avoids needless
// raising. A missing window falls through to reallyOrderMainWindow, which returns without doing
// anything.
void AppDelegate::orderMainWindowIfNecessary() {
    if (m_mainWindow && isKeyAndVisible(m_mainWindow))
        return;
    reallyOrderMainWindow();
}

void AppDelegate::reallyOrderMainWindow() {
    if (!m_mainWindow)
        return;
    // Activating a minimised window leaves it minimised: it is brought back first, as it was
    // (maximised or not).
    if (m_mainWindow->isMinimized())
        m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
    // Showing comes first, since a hidden window can be neither raised nor made active.
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

// ---------------------------------------------------------------------------------------------
// Quitting

platform::ApplicationDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    // Answers Now when nothing is pending or the changes are to be discarded. Otherwise it starts
    // a write and answers Later, which obliges the program to call
    // replyToApplicationShouldTerminate: handledDelayedTermination does so when the write has
    // succeeded, handleSaveWindowControllerReturn when the sheet was needed.
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    if (store && store->hasPendingChanges() && !m_discardPendingChangesOnQuit) {
        store->enqueueWriteOperationIfNeeded();
        QPointer<AppDelegate> self(this);
        // Half a second lets a short write finish, so that the usual quit goes through without any
        // sheet.
        platform::MainQueue::asyncAfter(500ms, [self] {
            if (self)
                self->handledDelayedTermination();
        });
        return TerminateReply::Later;
    }
    AppSession::shared().analyticsManager().track(AnalyticsName::Termination, QStringLiteral("Normal"));
    return TerminateReply::Now;
}

// Looks at the result of the write that applicationShouldTerminate started. A finished write
// confirms the quit here; an unfinished or failed one clears away the other windows and puts the
// save sheet up, and the reply then waits for the sheet.
void AppDelegate::handledDelayedTermination() {
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    // Saved means nothing pending and the last write succeeded; anything else goes to the sheet.
    if (!store || (!store->hasPendingChanges() && store->saveError().isNull())) {
        AppSession::shared().analyticsManager().track(AnalyticsName::Termination,
                                                      QStringLiteral("Implicit Delay"));
        platform::Application::shared().replyToApplicationShouldTerminate(true);
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Windows the window manager does not manage are no windows of the user's, the tray icon
        // docked in the panel above all: closing it would take the icon away for good.
        if (window != m_mainWindow && window->isVisible() &&
            !window->windowFlags().testFlag(Qt::BypassWindowManagerHint))
            window->close();
    }
    // The sheet is attached to the main window, so a hidden one has to be shown first.
    if (m_mainWindow && !m_mainWindow->isVisible())
        m_mainWindow->show();
    m_saveWindowController = SaveLibraryWindowController::instantiate(m_mainWindow);
    // Taking the focus away lets a field being edited finish: a Qt line edit, for one, reports the
    // end of editing when it loses the focus.
    if (m_mainWindow && m_mainWindow->focusWidget())
        m_mainWindow->focusWidget()->clearFocus();

    QPointer<AppDelegate> self(this);
    // The handler captures this very sheet, so it reads the right results even if the member
    // points to another by then. It uses deleteLater because it runs inside a signal of the sheet,
    // which must not be destroyed until that signal has returned.
    SaveLibraryWindowController* sheet = m_saveWindowController;
    connect(sheet, &QDialog::finished, this, [self, sheet] {
        if (!self)
            return;
        self->handleSaveWindowControllerReturn(sheet->returnCode(), sheet->errorShown(), sheet->retryTimes());
        sheet->deleteLater();
    });
    // A critical sheet: shown at once, ahead of any sheet waiting its turn on the window.
    sheet->setWindowModality(m_mainWindow ? Qt::WindowModal : Qt::ApplicationModal);
    // The modality has to be set before this call, because Qt does not apply a change of it to a
    // window that is already visible.
    sheet->show();
}

// Turns the sheet's result into the outstanding reply to the quit. For instance, a save that
// worked after two retries is tracked as "Save Dialog - Success (retry)" with Retry set to "2",
// and the program ends.
void AppDelegate::handleSaveWindowControllerReturn(qint64 returnCode, bool errorShown, qint64 retryTimes) {
    const AnalyticsProperties properties{
        {QStringLiteral("Retry"), QString::asprintf("%ld", long(retryTimes))}};
    AnalyticsManager& analytics = AppSession::shared().analyticsManager();
    // Cancel is the one code that clears this. A code the switch does not know is not tracked but
    // still lets the quit go on, so each path reaches the reply below.
    bool terminate = true;
    switch (returnCode) {
    case qint64(SaveLibraryReturnCode::cancel):
        analytics.track(AnalyticsName::TerminationCancelled,
                        errorShown ? QStringLiteral("error") : QStringLiteral("initial saving"), properties);
        terminate = false;
        break;
    case qint64(SaveLibraryReturnCode::saved):
        analytics.track(AnalyticsName::Termination,
                        retryTimes > 0 ? QStringLiteral("Save Dialog - Success (retry)")
                                       : QStringLiteral("Save Dialog - Success"),
                        properties);
        break;
    case qint64(SaveLibraryReturnCode::forceQuit):
        analytics.track(AnalyticsName::Termination,
                        errorShown ? QStringLiteral("Save Dialog - Force Quit (error)")
                                   : QStringLiteral("Save Dialog - Force Quit (initial saving)"),
                        properties);
        break;
    default:
        break;
    }
    platform::Application::shared().replyToApplicationShouldTerminate(terminate);
}

// The last resort when the process ends without the usual quit. There is no later turn of the
// event loop to wait for, so it writes and waits in place, where applicationShouldTerminate would
// use a timer and the sheet.
void AppDelegate::saveBeforeEndingWithoutQuit() {
    // Typing is handed to the store half a second late; only the main thread may reach the views.
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        platform::Application::shared().noteEndingWithoutQuit();
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    // The discard flag counts here too: after a change of account nothing may be written over the
    // other account's library. Without a store, a valid library or pending changes there is
    // nothing to write.
    if (m_discardPendingChangesOnQuit || !store || !QYDataCenter::hasValidLibrary() ||
        !store->hasPendingChanges())
        return;
    QY_LOG(
        warning, general,
        QStringLiteral("The program is ending without a quit; writing the library's pending changes first."));
    store->enqueueWriteOperationIfNeeded();
    // Blocks the calling thread until the store's queue is empty. Changes still pending after that
    // mean the write did not succeed, which is what the check below tells apart.
    store->waitUntilAllOperationsAreFinished();
    if (store->hasPendingChanges())
        QY_LOG(error, library,
               QStringLiteral("The library's pending changes could not be written before the end."));
    else
        QY_LOG(info, library, QStringLiteral("The library's pending changes were written before the end."));
    // Comes last so that the line about the outcome of the write reaches the log before the
    // process is gone.
    Logger::shared().synchronize();
}

// Reached at the end of an orderly quit, after the reply has allowed it. The state is saved before
// the normal-quit mark is set, so the mark is not left behind if saving does not get through. The
// log is synchronised last, to include the closing message.
void AppDelegate::applicationWillTerminate() {
    AppSession& session = AppSession::shared();
    session.saveApplicationState();
    session.stateDefaults().setDidQuitNormally(true);
    NotificationService::shared().tearDown();
    QY_LOG(info, general, QStringLiteral("🏁 Application is terminating..."));
    Logger::shared().synchronize();
}
