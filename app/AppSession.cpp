/*
 * Holds the one session of the process, makes its services on first use and runs the work that
 * follows a launch. start() subscribes to library events and schedules the launch report and two
 * prompts; the first reload with a valid library then sets off the ratings evaluation, What's New,
 * the trash check, the network watch and the cache clean-up. Slow or thread-bound steps hop
 * between the utility queue, the network queue and the main queue, with guarded pointers to the
 * session. Answers to alerts are kept in the suppressible alert defaults, which decide whether an
 * alert comes up again. shutDown() ends the network watch before it drops the queues.
 */
#include "app/AppSession.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/DateQuilleryKit.h"
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Network/QYBackgroundNetworkQueue.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "QuilleryKit/AppShell/ExternalPage.h"
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Categories/URLTrash.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Views/HelpButtonAlert.h"
#include "app/AppDelegate.h"
#include "app/FileViewer.h"
#include "app/LaunchdUtil.h"
#include "app/LaunchDiagnostics.h"
#include "app/whatsnew/WhatsNewWindowController.h"
#include "browser/QYSidebarViewController.h"
#include "editor/Cache/SourceEditorSharedCache.h"
#include "editor/Python/QYPythonKit.h"
#include "library/AttachmentsCleaner.h"
#include "backups/BackupManager.h"
#include "library/CloudStorageManager.h"
#include "library/QYDataCenter.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ProcessShutdown.h"
#include "platform/appkit/SheetQueue.h"
#include "platform/system/SecurityScopedBookmark.h"
#include "quickaccess/QYMenubarManager.h"
#include "quickaccess/QYMenubarPanelController.h"
#include "services/AnalyticsManager.h"
#include "services/AppRatingsDefaults.h"
#include "services/NotificationService.h"
#include "services/RemoteDefaults.h"
#include "services/RemoteFeatureService.h"
#include "services/SearchSessionAnalyticsHelper.h"
#include "snippetview/QYSnippetViewController.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"
#include "themes/UI/DesktopAppearanceWatcher.h"
#include "themes/UI/ThemeTransitionController.h"
#include "themes/UI/WindowAppearance.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QWindow>

using namespace std::chrono_literals;

namespace {

// Runs its block once, when the watched window is first on screen.
class FirstExposure : public QObject {
public:
    // The window is the parent, so a filter whose window is destroyed before it was ever exposed
    // goes with it and its block never runs.
    FirstExposure(QWindow* window, std::function<void()> block) : QObject(window), m_block(std::move(block)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An expose event also comes when a window stops being visible, so the event type alone is
        // not enough. An empty block means the work was already done.
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed() && m_block) {
            watched->removeEventFilter(this);
            // The block is moved out and the member cleared before the call, so an expose event
            // raised from inside the block finds nothing to run. The filter is still on the call
            // stack here, hence deleteLater() and not delete.
            const std::function<void()> block = std::move(m_block);
            m_block = nullptr;
            deleteLater();
            block();
        }
        // The event is only watched: returning false lets the window handle its own exposure.
        return false;
    }

private:
    std::function<void()> m_block;
};

// Shows a sheet in front of its window, with the focus. A window manager keeps a sheet above its
// window only when the window is on screen before the sheet: during a slow start the sheet waits
// for it, else the window appearing later would cover the sheet.
void presentInFront(QWidget* sheet, QWidget* window) {
    // The sheet may be deleted while it waits for the window, so the block holds a guarded pointer
    // and does nothing once the sheet is gone.
    const auto present = [guarded = QPointer<QWidget>(sheet)] {
        if (!guarded)
            return;
        guarded->show();
        guarded->raise();
        guarded->activateWindow();
    };
    QWindow* handle = window->windowHandle();
    // Waiting makes sense only for a window that was shown but has not reached the screen. A
    // hidden window, or one without a native handle, might never be exposed, so its sheet is shown
    // at once.
    if (window->isVisible() && handle && !handle->isExposed())
        new FirstExposure(handle, present);
    else
        present();
}

} // namespace

AppSession& AppSession::shared() {
    // Made once and never destroyed: the session lives as long as the process. Its members with
    // threads of their own stop at the end of the process, before static objects go.
    static AppSession* session = [] {
        auto* made = new AppSession();
        // Usage reports travel on the session's queue too: a run has one background queue.
        made->m_analyticsManager.setReportQueueProvider([made]() -> QYBackgroundNetworkQueue* {
            // After shutDown() this must answer null: backgroundNetworkQueue() makes a queue when
            // there is none, so a late report would bring the network queue back to life.
            return made->m_isShutDown ? nullptr : &made->backgroundNetworkQueue();
        });
        // As the session is never destroyed, its destructor does not run at exit; this step is
        // what stops the queues.
        platform::ProcessShutdown::addStep(QStringLiteral("the application session"),
                                           [made] { made->shutDown(); });
        return made;
    }();
    return *session;
}

AppSession::AppSession() : m_analyticsManager(AnalyticsManager::shared()) {
    QY_LOG(debug, core, QStringLiteral("AppSession initialized."));
}

AppSession::~AppSession() {
    shutDown();
}

void AppSession::shutDown() {
    // Set before the queues go, so a report made during the teardown already gets no queue from
    // the provider set in shared(). Calling shutDown() twice does no harm, since the later resets
    // find empty pointers.
    m_isShutDown = true;
    stopWatchingNetworkConnection();
    // The network queue first: a request in flight is abandoned without its callbacks, so nothing
    // it answers reaches the members that go next.
    m_backgroundNetworkQueue.reset();
    m_utilityQueue.reset();
}

// The reference holds only until setBackgroundNetworkQueue() or shutDown() replaces or drops the
// queue, so callers should ask again and not keep it.
QYBackgroundNetworkQueue& AppSession::backgroundNetworkQueue() {
    if (!m_backgroundNetworkQueue)
        m_backgroundNetworkQueue = std::make_unique<QYBackgroundNetworkQueue>();
    return *m_backgroundNetworkQueue;
}

void AppSession::setBackgroundNetworkQueue(std::unique_ptr<QYBackgroundNetworkQueue> queue) {
    // The watch is connected to the old queue, so it ends before that queue is destroyed. The new
    // queue is not watched until watchNetworkConnection() is called again.
    stopWatchingNetworkConnection();
    m_backgroundNetworkQueue = std::move(queue);
}

SearchSessionAnalyticsHelper& AppSession::searchSessionAnalyticsHelper() {
    if (!m_searchSessionAnalyticsHelper)
        m_searchSessionAnalyticsHelper = std::make_unique<SearchSessionAnalyticsHelper>(m_analyticsManager);
    return *m_searchSessionAnalyticsHelper;
}

void AppSession::setSearchSessionAnalyticsHelper(std::unique_ptr<SearchSessionAnalyticsHelper> helper) {
    m_searchSessionAnalyticsHelper = std::move(helper);
}

// The library and preference facts are handed over as callbacks, so they are gathered when the
// ratings ask for them and not when the service is made.
AppRatings& AppSession::appRatingsService() {
    if (!m_appRatingsService) {
        AppRatings::Sources sources;
        sources.record = &appRatingsDefaults();
        sources.library = []() -> std::optional<AppRatings::LibraryFacts> {
            // No library gives an empty optional, which stays distinct from a valid library that
            // holds zero snippets.
            if (!QYDataCenter::hasValidLibrary() || !QYDataCenter::existingDefaultCenter())
                return std::nullopt;
            QYDataCenter& store = QYDataCenter::defaultCenter();
            AppRatings::LibraryFacts facts;
            for (const QYSnippet::Ptr& snippet : store.snippets()) {
                ++facts.snippetCount;
                // A snippet with a gist identifier counts in both totals: ten snippets of which
                // three have one add ten to snippetCount and three to gistSnippetCount.
                facts.gistSnippetCount += snippet->gistIdentifier().isEmpty() ? 0 : 1;
            }
            facts.folderCount = store.numberOfFolders();
            facts.tagCount = store.tagNodes().size();
            facts.smartGroupCount = store.smartGroupNodes().size();
            facts.shortcutCount = store.shortcutNodes().size();
            return facts;
        };
        sources.preferences = [] {
            // A default Sources object supplies the usual preference facts; only the
            // launch-at-login fact is replaced with the one read from LaunchdUtil.
            AppRatings::PreferenceFacts facts = AppRatings::Sources().preferenceFacts();
            facts.launchAtLogin = LaunchdUtil::launchAtLogin();
            return facts;
        };
        m_appRatingsService = std::make_unique<AppRatings>(std::move(sources));
    }
    return *m_appRatingsService;
}

ThemeManager& AppSession::themeManager() {
    if (!m_themeManager) {
        m_themeManager = std::make_unique<ThemeManager>();
        // The reporter captures the session itself, which is sound because the session owns the
        // manager.
        m_themeManager->setCustomErrorReporter([this](const QString& type, const QString& description) {
            m_analyticsManager.trackCustomError(type, description);
        });
        ThemeTransitionController::install(*m_themeManager);
        WindowAppearance::install(*m_themeManager);
        // The desktop's light or dark preference reaches the themes through its portal.
        auto* watcher = new DesktopAppearanceWatcher(QDBusConnection::sessionBus(), m_themeManager.get());
        watcher->start();
    }
    return *m_themeManager;
}

// Only the pointer is swapped: the error reporter, transitions, window appearance and desktop
// watcher are attached in themeManager() to the manager made there. After a null manager, the next
// themeManager() call builds a full one.
void AppSession::setThemeManager(std::unique_ptr<ThemeManager> manager) {
    m_themeManager = std::move(manager);
}

BackupManager& AppSession::backupManager() {
    if (!m_backupManager) {
        m_backupManager = std::make_unique<BackupManager>();
        BackupManager::setSessionManager(m_backupManager.get());
    }
    return *m_backupManager;
}

void AppSession::setBackupManager(std::unique_ptr<BackupManager> manager) {
    // The owned manager and the one registered with BackupManager have to change together, here as
    // in backupManager(). With null, the registration is cleared as well and the next
    // backupManager() call makes and registers a new one.
    m_backupManager = std::move(manager);
    BackupManager::setSessionManager(m_backupManager.get());
}

CloudStorageManager& AppSession::iCloudStorageManager() {
    if (!m_iCloudStorageManager)
        m_iCloudStorageManager = &CloudStorageManager::shared();
    return *m_iCloudStorageManager;
}

// The pointer is borrowed: the session never deletes it, so the caller keeps it alive while it is
// set. Null brings back the shared manager on the next request.
void AppSession::setICloudStorageManager(CloudStorageManager* manager) {
    m_iCloudStorageManager = manager;
}

// The queue is concurrent, so blocks put on it may overlap and must not count on running in the
// order they were added.
platform::DispatchQueue& AppSession::utilityQueue() {
    if (!m_utilityQueue)
        m_utilityQueue = std::make_unique<platform::DispatchQueue>(
            QStringLiteral("com.Quillery.app-session.utility"), platform::DispatchQueue::Kind::Concurrent);
    return *m_utilityQueue;
}

StateDefaults& AppSession::stateDefaults() const {
    return StateDefaults::shared();
}

SuppressibleAlertDefaults& AppSession::suppressibleAlertDefaults() const {
    return SuppressibleAlertDefaults::shared();
}

RemoteDefaults& AppSession::remoteDefaults() const {
    return RemoteDefaults::shared();
}

AppRatingsDefaults& AppSession::appRatingsDefaults() const {
    return AppRatingsDefaults::shared();
}

void AppSession::start() {
    // A second start would subscribe the session again and schedule the launch report and both
    // prompts twice.
    if (m_started)
        return;
    m_started = true;
    QY_LOG(debug, core, QStringLiteral("Starting AppSession services…"));
    // Has to happen before the library's first reload is announced, or
    // applicationDidReloadLibrary() misses it. The subscription ends with the first valid load.
    QYMulticastDelegateHandler::globalHandler().addDelegate(this);

    NotificationService& notifications = NotificationService::shared();
    notifications.requestAuthorization();

    // Both delays count from this call: two separate blocks, not a chain.
    platform::MainQueue::asyncAfter(500ms, [this] {
        m_analyticsManager.track(AnalyticsName::Launch);
        m_analyticsManager.updateUserDeviceIdentifiers();
    });
    // The analytics prompt goes first because it gives way to any sheet already on the main
    // window; after the Alfred alert it could find that sheet there and be skipped for this run.
    platform::MainQueue::asyncAfter(1000ms, [this] {
        showShareAnalyticsPromptIfNeeded();
        showAlfredWorkflowUpdateAlertIfNeeded();
    });
}

void AppSession::applicationDidReloadLibrary(const QYEventSender&) {
    // A reload without a valid library leaves the subscription in place, so a later reload that
    // has one still counts as the first load.
    if (m_didHandleFirstLibraryLoad || !QYDataCenter::hasValidLibrary())
        return;
    // Set before the steps below, so a reload announced while they run does not start them again.
    m_didHandleFirstLibraryLoad = true;
    QYMulticastDelegateHandler::globalHandler().removeDelegate(this);

    // The evaluation comes before What's New, because showWhatsNew() consults the stored
    // evaluation to decide whether to offer the ratings controls.
    evaluateAppRatings();
    showWhatsNewIfNeeded();
    checkAndWarnLibraryInTrashIfNeeded();
    watchNetworkConnection();
    platform::MainQueue::asyncAfter(1000ms, [this] { compactCaches(); });
}

void AppSession::watchNetworkConnection() {
    stopWatchingNetworkConnection();
    QYBackgroundNetworkQueue& queue = backgroundNetworkQueue();
    // The flag is shared between the queue's thread and the main thread. The handler holds its own
    // reference, so the flag outlives the member that stopWatchingNetworkConnection() resets.
    auto invalidated = std::make_shared<std::atomic<bool>>(false);
    m_networkObservationInvalidated = invalidated;
    QPointer<AppSession> session(this);
    // Reports arrive on the queue's isolation thread; the handler only schedules work on the
    // main queue. The value the queue has now does not count: only reports made from here on.
    m_networkConnectionObservation = connect(
        &queue, &QYBackgroundNetworkQueue::connectedChanged, &queue,
        [invalidated, session](bool connected) {
            // A report of a lost connection leaves the watch armed. The exchange lets a single
            // connected report through: the first finds false and goes on, a second one finds true
            // and returns.
            if (!connected || invalidated->exchange(true))
                return;
            platform::MainQueue::asyncAfter(500ms, [session] {
                if (session)
                    session->didLoadLibraryAndEstablishInternetConnection();
            });
            // Undoing the watch touches the session's members, so it is left to the main queue. It
            // does not cancel the delayed block above, which still runs after its half second.
            platform::MainQueue::async([session] {
                if (session)
                    session->stopWatchingNetworkConnection();
            });
        },
        Qt::DirectConnection);
}

void AppSession::stopWatchingNetworkConnection() {
    // The flag goes up before the disconnect, so a handler already running on the queue's thread
    // that has not yet reached its exchange schedules nothing.
    if (m_networkObservationInvalidated)
        m_networkObservationInvalidated->store(true);
    if (m_networkConnectionObservation)
        disconnect(m_networkConnectionObservation);
    // Cleared members make a repeated stop harmless, which watchNetworkConnection() relies on when
    // it stops any earlier watch first.
    m_networkConnectionObservation = QMetaObject::Connection();
    m_networkObservationInvalidated.reset();
}

bool AppSession::isWatchingNetworkConnection() const {
    // A missing flag means no watch was started or it was stopped; a raised one means a connection
    // was reported and the clean-up on the main queue is still to come. Only a flag still down
    // counts as watching.
    return m_networkObservationInvalidated && !m_networkObservationInvalidated->load();
}

void AppSession::didLoadLibraryAndEstablishInternetConnection() {
    std::shared_ptr<RemoteFeatureService> service = RemoteFeatureService::shared();
    // An answer is already there, so no further request is queued.
    if (service->responseDict())
        return;
    backgroundNetworkQueue().addOperation(RemoteFeatureService::makeFeaturesOperation(service));
}

void AppSession::evaluateAppRatings() {
    const RemoteDefaults& remote = remoteDefaults();
    AppRatings& ratings = appRatingsService();
    // The remote settings can switch off single qualifications. allowsAppRatingsUI() filters the
    // same way, so both judge by the same set.
    const AppRatings::Qualifications qualifications = AppRatings::withoutDisabled(
        ratings.defaultQualifications(), remote.disabledAppRatingQualifications());
    const AppRatings::EvaluationResult result =
        ratings.evaluate(remote.appRatingsScoreThreshold(), qualifications, ratings.defaultRunConditions());
    m_analyticsManager.submitAppRatingsResultIfNeeded(result, backgroundNetworkQueue());
}

// The versions are compared as text, character by character: a stored "3.1" counts as seen for
// "3.0" and "3.1" but not for "3.2". With nothing stored, the content counts as unseen.
bool AppSession::hasSeenWhatsNew(const std::optional<QString>& stored, const QString& current) {
    return stored && QString::compare(*stored, current, Qt::CaseSensitive) >= 0;
}

void AppSession::showWhatsNewIfNeeded() {
    const QString current = Environment::whatsNewContentVersion().asString();
    SuppressibleAlertDefaults& suppressible = suppressibleAlertDefaults();
    if (hasSeenWhatsNew(suppressible.whatsNewVersion(), current))
        return;
    const qint64 launchCount = QYUserDefaults::standardUserDefaults().launchCount();
    // Stored before the launch count is looked at, so someone new to the program is not shown this
    // content later either: at launch 2 the version is recorded and nothing appears, and at launch
    // 5 it already counts as seen.
    suppressible.setWhatsNewVersion(current);
    if (launchCount < 4)
        return;
    showWhatsNew();
}

WhatsNewWindowController* AppSession::whatsNewWindowController() const {
    return m_whatsNewWindowController;
}

void AppSession::showWhatsNew() {
    // One window at a time: while a controller exists, no second one is made. If it is still
    // hidden, waiting in presentInFront() for the main window, the call leaves it to appear by
    // itself.
    if (m_whatsNewWindowController) {
        // Shown (or about to be, once the main window is on screen): brought to the front.
        if (m_whatsNewWindowController->isVisible()) {
            m_whatsNewWindowController->raise();
            m_whatsNewWindowController->activateWindow();
        }
        return;
    }
    AppDelegate* delegate = AppDelegate::shared();
    QWidget* mainWindow = delegate ? delegate->mainWindow() : nullptr;
    if (!mainWindow)
        return;
    auto* controller = new WhatsNewWindowController(mainWindow);
    m_whatsNewWindowController = controller;
    // A recent invitation to rate rules the controls out without running the evaluation in
    // allowsAppRatingsUI(). The outcome is captured below, so the usage report tells what this
    // window really offered.
    const bool showAppRatings =
        isWithin(appRatingsDefaults().dateLastInvitedToRate(), 365) ? false : allowsAppRatingsUI();
    controller->loadContent(showAppRatings);
    QPointer<WhatsNewWindowController> guarded(controller);
    // The link and rating outcomes are read from the controller before it is scheduled for
    // deletion. With the ratings offered but unused, for example, the report says "shown but not
    // rated".
    connect(controller, &QDialog::finished, this, [this, guarded, showAppRatings] {
        if (!guarded)
            return;
        const QString link =
            guarded->didOpenLink() ? QStringLiteral("opened") : QStringLiteral("did not open");
        const QString ratings = !showAppRatings      ? QStringLiteral("not shown")
                                : guarded->didRate() ? QStringLiteral("shown and rated")
                                                     : QStringLiteral("shown but not rated");
        guarded->deleteLater();
        m_analyticsManager.track(
            AnalyticsName::ShowWhatsNew, QString(),
            {{QStringLiteral("detail link"), link}, {QStringLiteral("app ratings"), ratings}});
    });
    // Set before the window is shown, because a change of modality has no effect on a window
    // already visible.
    controller->setWindowModality(Qt::WindowModal);
    presentInFront(controller, mainWindow);
}

// Three gates that must all pass: the remote switch, the stored result of the last evaluation, and
// a fresh evaluation. The fresh one, which may count the whole library, runs only when the first
// two agree.
bool AppSession::allowsAppRatingsUI() {
    const RemoteDefaults& remote = remoteDefaults();
    if (remote.disableAppRatingsUI())
        return false;
    if (!AppRatings::storedEvaluationPassed(appRatingsDefaults(), remote))
        return false;
    AppRatings& ratings = appRatingsService();
    return ratings.reevaluate(AppRatings::withoutDisabled(ratings.defaultQualifications(),
                                                          remote.disabledAppRatingQualifications()));
}

void AppSession::compactCaches() {
    // Making the bridge queues the interpreter's start-up, off the main thread.
    QYPythonKit::shared();
    // Without a valid library the set would be empty for the wrong reason, so the editor cache is
    // left alone then.
    if (QYDataCenter::hasValidLibrary()) {
        QSet<QString> knownUUIDs;
        for (const QYSnippet::Ptr& snippet : QYDataCenter::defaultCenter().snippets()) {
            for (const QYSnippetPart::Ptr& part : snippet->parts())
                knownUUIDs.insert(part->UUID());
        }
        SourceEditorSharedCache::shared().evictEntries(knownUUIDs);
    }
    AttachmentsCleaner().cleanUpUnusedAttachments();
    qCInfo(lcLaunch, "first-load work done");
}

// Each value is written even when there is nothing to save: a missing delegate, sidebar or snippet
// view clears the selection stored earlier. Call this while the windows still exist.
void AppSession::saveApplicationState() {
    StateDefaults& state = stateDefaults();
    AppDelegate* delegate = AppDelegate::shared();
    QYSidebarViewController* sidebar = delegate ? delegate->sidebarViewController() : nullptr;
    const QYCategoryNode::Ptr category = sidebar ? sidebar->lastSelectedCategory() : nullptr;
    state.setSelectedCategoryUUID(category ? std::optional<QString>(category->UUID()) : std::nullopt);
    state.setSelectedCategoryIsShortcut(category && category->isShortcut());

    QYSnippetViewController* snippetView = delegate ? delegate->snippetViewController() : nullptr;
    const QYSnippet::Ptr snippet = snippetView ? snippetView->displayedSnippet() : nullptr;
    const QYSnippetPart::Ptr fragment = snippetView ? snippetView->displayedPart() : nullptr;
    state.setSelectedSnippetUUID(snippet ? std::optional<QString>(snippet->UUID()) : std::nullopt);
    state.setSelectedFragmentUUID(fragment ? std::optional<QString>(fragment->UUID()) : std::nullopt);

    QYMenubarPanelController* panel = QYMenubarManager::defaultManager().panelController();
    // Zero is stored when the menu bar panel has not been made.
    state.setAssistantDefaultPaneRaw(panel ? quint64(panel->currentPane()) : 0);
}

void AppSession::showShareAnalyticsPromptIfNeeded() {
    SuppressibleAlertDefaults& suppressible = suppressibleAlertDefaults();
    // Zero means no waiting period was drawn yet. It is drawn once and stored before the other
    // checks, so it stays the same from one launch to the next.
    if (suppressible.shareAnalyticsRequiredDays() == 0) {
        // bounded() leaves out its upper limit, so 16 gives 2 to 15 days, the same ends the
        // replaceable source is given.
        const int days = m_randomSource ? m_randomSource(2, 15) : QRandomGenerator::system()->bounded(2, 16);
        suppressible.setShareAnalyticsRequiredDays(days);
    }
    AppDelegate* delegate = AppDelegate::shared();
    QWidget* mainWindow = delegate ? delegate->mainWindow() : nullptr;
    // With another sheet showing, the prompt is dropped and not queued. No prompt date is written,
    // so a later start can try again.
    if (!mainWindow || platform::SheetQueue::currentSheet(mainWindow))
        return;
    if (QYUserDefaults::standardUserDefaults().sendUsage())
        return;
    const QDateTime promptDate = suppressible.shareAnalyticsPromptDate();
    if (isWithin(promptDate, 730))
        return;
    // With 7 days required, 6 active days return here and 7 go on to the prompt.
    if (appRatingsDefaults().daysActive() < suppressible.shareAnalyticsRequiredDays())
        return;
    // A prompt date inside the shorter window has already returned above, so true means an older
    // prompt that still falls in this wider one, and false covers a user with no such date.
    const bool repeating = isWithin(promptDate, 18250);

    QMessageBox* alert = AlertQuillery::informative(
        QYLocalizedString("Help us make Quillery better", "Alert message"),
        QYLocalizedString("Improve Quillery by allowing the app to share anonymous analytics data—we use this data to "
                          "prioritize new and polish existing features. We do not collect any personal information.",
                          "Alert informative text"),
        QYLocalizedString("Accept", "Alert button to accept sharing analytics data"),
        QYLocalizedString("Decline", "Alert button to decline sharing analytics data"), mainWindow);
    alert->setObjectName(QStringLiteral("ShareAnalyticsPrompt"));
    QPointer<AppSession> self(this);
    platform::SheetQueue::present(alert, mainWindow, [self, alert, repeating] {
        if (self)
            self->handleShareAnalyticsPromptResponse(AlertQuillery::alertResponse(alert), repeating);
    });
}

void AppSession::handleShareAnalyticsPromptResponse(int response, bool repeating) {
    const bool accepted = response == AlertQuillery::FirstButtonReturn;
    // Declining writes nothing here, so the setting stays as it was.
    if (accepted)
        QYUserDefaults::standardUserDefaults().setSendUsage(true);
    // Written for either answer, which starts a new quiet period. This overwrites the earlier
    // date, which is why the caller works out "repeating" beforehand and passes it in.
    suppressibleAlertDefaults().setShareAnalyticsPromptDate(QDateTime::currentDateTime());
    const qint64 daysActive = appRatingsDefaults().daysActive();
    m_analyticsManager.sendAnalyticsPromptResponse(repeating, shareAnalyticsPromptVariation, accepted, daysActive,
                                                   backgroundNetworkQueue());
}

void AppSession::showAlfredWorkflowUpdateAlertIfNeeded() {
    if (QYUserDefaults::standardUserDefaults().alfredWorkflowUsedTimes() <= 0)
        return;
    AppDelegate* delegate = AppDelegate::shared();
    QWidget* mainWindow = delegate ? delegate->mainWindow() : nullptr;
    if (!mainWindow)
        return;
    const QString version = Environment::alfredWorkflowVersion().asString();
    SuppressibleAlertDefaults& suppressible = suppressibleAlertDefaults();
    // Tested for equality, not order: any other stored version lets the alert through.
    if (suppressible.alfredWorkflowUpdateVersion() == version)
        return;
    // No workflow ships for this desktop: without the file, updating could only fail.
    const bool workflowExists = m_alfredWorkflowProbe ? m_alfredWorkflowProbe()
                                                      : QFileInfo::exists(AppDelegate::alfredWorkflowPath());
    if (!workflowExists)
        return;

    auto* alert = AlertQuillery::warning<HelpButtonAlert>(
        QYLocalizedString("There is an update for Quillery Alfred Workflow", "Alert message"),
        QYLocalizedString("It looks like you’ve used the Alfred Workflow in the past. Quillery %1 requires an updated "
                          "version of the workflow. You won’t be able to use the feature again until it is updated.",
                          "Alert informative text")
            .arg(version),
        QYLocalizedString("Update Now", "Alert button to update the alfred workflow"),
        AlertQuillery::dismissButtonTitle(), mainWindow);
    alert->setObjectName(QStringLiteral("AlfredWorkflowUpdateAlert"));
    alert->setCheckBox(new QCheckBox(QYLocalizedString("Do not show this message again"), alert));
    alert->addHelpButton(ExternalPage(ExternalPage::HelpArticleAlfred).rawValue());
    QPointer<AppSession> self(this);
    platform::SheetQueue::present(alert, mainWindow, [self, alert, version] {
        if (!self)
            return;
        SuppressibleAlertDefaults& suppressible = self->suppressibleAlertDefaults();
        if (AlertQuillery::alertResponse(alert) == AlertQuillery::FirstButtonReturn) {
            // The installation waits until the alert's handler has returned. The session is
            // checked again because it may be gone by the time the block runs.
            platform::MainQueue::asyncAfter(200ms, [self] {
                if (!self)
                    return;
                if (self->m_alfredWorkflowInstaller)
                    self->m_alfredWorkflowInstaller();
                else if (AppDelegate* delegate = AppDelegate::shared())
                    delegate->installAlfredWorkflow(self.data());
            });
            // Choosing to update settles this version at once, without waiting for the
            // installation's outcome. Dismissing the alert with the box unchecked stores nothing,
            // so it can return at the next start.
            suppressible.setAlfredWorkflowUpdateVersion(version);
        } else if (alert->checkBox() && alert->checkBox()->isChecked()) {
            suppressible.setAlfredWorkflowUpdateVersion(version);
        }
    });
}

void AppSession::checkAndWarnLibraryInTrashIfNeeded() {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    // Only a library the user placed elsewhere is checked: one kept in iCloud, or one without a
    // stored bookmark, ends the check here.
    if (settings.enableiCloud())
        return;
    const std::optional<QByteArray> bookmark = settings.libraryURLBookmarkData();
    if (!bookmark)
        return;
    QPointer<AppSession> self(this);
    // The bookmark is resolved and the file system asked away from the main thread. The block owns
    // a copy of the data and merely carries the session pointer along; it is tested on the main
    // queue.
    utilityQueue().async([self, data = *bookmark] {
        platform::Error error;
        const QString path = platform::SecurityScopedBookmark::resolve(data, nullptr, &error);
        bool inTrash = false;
        // A bookmark may resolve without an error and still name no path. Turning that into an
        // error keeps an empty path from being looked up in the trash.
        if (error.isNull() && path.isEmpty())
            error = errorWithCode(0, QStringLiteral("The bookmark names no location"));
        if (error.isNull())
            inTrash = isInTrash(QUrl::fromLocalFile(path), &error);
        // Catches a failure of either step, since isInTrash() reports through the same error. A
        // failed check is logged and the user is not warned.
        if (!error.isNull()) {
            QY_LOG(warning, core,
                   QStringLiteral("Unable to determine if a custom library is in the trash: %1.")
                       .arg(userDescription(error)));
            return;
        }
        if (!inTrash)
            return;
        const QUrl url = QUrl::fromLocalFile(path);
        platform::MainQueue::async([self, url] {
            if (self)
                self->warnLibraryInTrash(url);
        });
    });
}

void AppSession::warnLibraryInTrash(const QUrl& url) {
    AppDelegate* delegate = AppDelegate::shared();
    QWidget* mainWindow = delegate ? delegate->mainWindow() : nullptr;
    if (!mainWindow)
        return;
    // The encoded address is the key under which a warning is silenced. The same string is tested
    // here and stored by the handler below, so a library at another location is warned about
    // again.
    const QString location = url.toString(QUrl::FullyEncoded);
    if (suppressibleAlertDefaults().libraryInTrash().contains(location))
        return;
    QMessageBox* alert = AlertQuillery::informative(
        QYLocalizedString("It looks like the current library is in the Trash", "alert message"),
        QYLocalizedString("You will lose access to the data when the trash is emptied. Please consider moving the "
                          "library out of the trash folder if this was done by mistake.",
                          "alert informative text"),
        QYLocalizedString("Show In Finder", "alert button title to open the library in finder"),
        AlertQuillery::dismissButtonTitle(), mainWindow);
    alert->setObjectName(QStringLiteral("LibraryInTrashAlert"));
    alert->setCheckBox(new QCheckBox(QYLocalizedString("Do not show this message again"), alert));
    QPointer<AppSession> self(this);
    platform::SheetQueue::present(alert, mainWindow, [self, alert, url, location] {
        if (!self)
            return;
        if (AlertQuillery::alertResponse(alert) == AlertQuillery::FirstButtonReturn) {
            if (self->m_fileRevealer)
                self->m_fileRevealer({url});
            else
                FileViewer::activateFileViewerSelectingURLs({url});
        }
        // Independent of the button: the library can be revealed and the warning silenced in one
        // answer, unlike the Alfred alert, where updating takes precedence over the box.
        if (alert->checkBox() && alert->checkBox()->isChecked()) {
            SuppressibleAlertDefaults& suppressible = self->suppressibleAlertDefaults();
            // The list is read again at this point and not captured when the alert was made, so
            // entries added while the sheet was open are kept.
            QStringList silenced = suppressible.libraryInTrash();
            silenced.append(location);
            suppressible.setLibraryInTrash(silenced);
        }
    });
}
