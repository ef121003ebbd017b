/*
 * Runs the settings pane that turns iCloud sync on and off and moves, opens or resets the library
 * package. The enableiCloud setting decides most of what is shown: it selects the path on display,
 * locks the location buttons and governs the status polling. Each action follows the same pattern:
 * ask the user through a replaceable runner, check that the change is allowed, change the
 * settings, then have the data center write or reload the library. Slow work runs on two private
 * queues and comes back to the main queue before it touches a widget. Failures go through fail(),
 * which logs and presents them.
 */
#include "backups/UI/QYSyncPrefPaneController.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Categories/URLEquivalence.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "QuilleryKit/UI/Categories/PanelQuillery.h"
#include "QuilleryKit/UI/Views/HelpButtonAlert.h"
#include "QuilleryKit/UI/Views/PackageOpenPanel.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "backups/PackageSnapshot.h"
#include "library/CloudStorageManager.h"
#include "library/LibrarySupport.h"
#include "library/QYDataCenter.h"
#include "library/QYSetupiCloudOperation.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/system/CloudContainer.h"
#include "services/AppRatingsDefaults.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int HelpArticleICloud = 1008;

QYUserDefaults& settings() {
    return QYUserDefaults::standardUserDefaults();
}

// The status lights: green for on, grey for off.
QPixmap statusImage(bool available) {
    QPixmap pixmap(14, 14);
    // A new pixmap has undefined contents, so it is cleared before the circle is drawn. The circle
    // is 12 wide in a 14 pixel square, which leaves a pixel on each side for the smoothed edge.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(available ? QColor(52, 199, 89) : QColor(160, 160, 160));
    painter.drawEllipse(QRectF(1, 1, 12, 12));
    return pixmap;
}

QString urlString(const QString& path) {
    return QUrl::fromLocalFile(path).toString();
}

// Compares two local paths after cleaning, so "/a/./b" and "/a/b/" both count as "/a/b". An empty
// path matches nothing, not even another empty one, so an unset location is not taken for a match.
bool isEquivalentPath(const QString& a, const QString& b) {
    return !a.isEmpty() && !b.isEmpty() &&
           isEquivalentToURL(QUrl::fromLocalFile(QDir::cleanPath(a)),
                             QUrl::fromLocalFile(QDir::cleanPath(b)));
}

} // namespace

// Builds the layout, installs the default runners for alerts, errors and the two file panels, and
// then shows the current state. The runners are installed before anything can call them; polling
// is left to showEvent().
QYSyncPrefPaneController::QYSyncPrefPaneController(QWidget* parent)
    : QWidget(parent), m_iCloudStatusIndicator(new QLabel(this)), m_iCloudStatusText(new QLabel(this)),
      m_iCloudToggleButton(new QPushButton(this)), m_iCloudDetailText(new QLabel(this)),
      m_iCloudDetailProgress(new QProgressBar(this)), m_libraryPathControl(new QLineEdit(this)),
      m_changeLocationButton(new QPushButton(QYLocalizedString("Move Library…"), this)),
      m_openLibraryButton(new QPushButton(QYLocalizedString("Open Library…"), this)),
      m_resetToDefaultButton(new QPushButton(QYLocalizedString("Reset to Default"), this)),
      m_prompt(new QLabel(this)), m_alive(std::make_shared<bool>(true)) {
    setObjectName(viewIdentifier());

    // iCloud: status, toggle, status line.
    auto* iCloudTitle = new QLabel(QYLocalizedString("iCloud Sync:"), this);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_iCloudStatusIndicator);
    statusRow->addWidget(m_iCloudStatusText);
    statusRow->addSpacing(12);
    statusRow->addWidget(m_iCloudToggleButton);
    statusRow->addStretch(1);
    // A range of 0 to 0 makes the bar a busy indicator without a percentage. It stays hidden until
    // applyDetail() asks for it.
    m_iCloudDetailProgress->setRange(0, 0);
    m_iCloudDetailProgress->setMaximumWidth(80);
    m_iCloudDetailProgress->setTextVisible(false);
    m_iCloudDetailProgress->hide();
    auto* detailRow = new QHBoxLayout;
    detailRow->addWidget(m_iCloudDetailText);
    detailRow->addWidget(m_iCloudDetailProgress);
    detailRow->addStretch(1);
    m_iCloudDetailText->setForegroundRole(QPalette::PlaceholderText);

    // The library's location.
    auto* locationTitle = new QLabel(QYLocalizedString("Library Location:"), this);
    // The path is for display; it changes through the buttons, which check the new location first.
    m_libraryPathControl->setReadOnly(true);
    m_libraryPathControl->setMinimumWidth(360);
    auto* buttonsRow = new QHBoxLayout;
    buttonsRow->addWidget(m_changeLocationButton);
    buttonsRow->addWidget(m_openLibraryButton);
    buttonsRow->addWidget(m_resetToDefaultButton);
    buttonsRow->addStretch(1);
    m_prompt->setWordWrap(true);
    m_prompt->setForegroundRole(QPalette::PlaceholderText);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setVerticalSpacing(8);
    grid->addWidget(iCloudTitle, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addLayout(statusRow, 0, 1);
    grid->addLayout(detailRow, 1, 1);
    grid->setRowMinimumHeight(2, 16);
    grid->addWidget(locationTitle, 3, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(m_libraryPathControl, 3, 1);
    grid->addLayout(buttonsRow, 4, 1);
    grid->addWidget(m_prompt, 5, 1);
    // The empty last row takes up the spare height, so the rows above keep together at the top of
    // the fixed-size pane.
    grid->setRowStretch(6, 1);
    setFixedSize(620, 260);

    connect(m_iCloudToggleButton, &QPushButton::clicked, this, &QYSyncPrefPaneController::toggleiCloud);
    connect(m_changeLocationButton, &QPushButton::clicked, this,
            &QYSyncPrefPaneController::changeLibraryLocation);
    connect(m_openLibraryButton, &QPushButton::clicked, this, &QYSyncPrefPaneController::openLibrary);
    connect(m_resetToDefaultButton, &QPushButton::clicked, this, &QYSyncPrefPaneController::resetToDefault);

    // Blocks until the alert is answered and turns the clicked button into a response code. The
    // alert is not deleted here; whoever called the runner does that, as the check box may still
    // have to be read.
    m_alertRunner = [](QMessageBox* alert) {
        alert->setWindowModality(Qt::WindowModal);
        alert->exec();
        return AlertQuillery::alertResponse(alert);
    };
    // window() is looked up when an error occurs, not now, because the pane may be put into
    // another window after it is built.
    m_errorPresenter = [this](const platform::Error& error) { presentModalForWindow(error, window()); };
    // Answers the chosen path, or nothing when the panel is cancelled, which callers take as "do
    // nothing". The panel lives on the stack and is gone when the runner returns.
    m_savePanelRunner = [](QWidget* parent, const QString& proposedName) -> std::optional<QString> {
        QFileDialog panel(parent, QYLocalizedString("Move Library"));
        panel.setAcceptMode(QFileDialog::AcceptSave);
        panel.setLabelText(QFileDialog::Accept, QYLocalizedString("Move Library"));
        panel.setLabelText(QFileDialog::FileName, QYLocalizedString("Name:"));
        panel.setNameFilter(QYLocalizedString("Quillery Library (*.quillerylibrary)"));
        // A name typed without an extension gets this one: "Work" becomes "Work.quillerylibrary".
        panel.setDefaultSuffix(QStringLiteral("quillerylibrary"));
        panel.setOption(QFileDialog::DontUseNativeDialog);
        PanelQuillery::setMessage(&panel,
                                  QYLocalizedString("Choose a new location for your current library"));
        panel.selectFile(proposedName);
        panel.setWindowModality(Qt::WindowModal);
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
            return std::nullopt;
        return panel.selectedFiles().first();
    };
    m_openPanelRunner = [](QWidget* parent, const QString&) -> std::optional<QString> {
        // A library is a folder ending in .quillerylibrary, chosen as one file.
        PackageOpenPanel panel({QStringLiteral("quillerylibrary")}, parent);
        panel.setWindowTitle(QYLocalizedString("Open Exist Library"));
        panel.setNameFilter(QYLocalizedString("Quillery Library (*.quillerylibrary)"));
        panel.setLabelText(QFileDialog::Accept, QYLocalizedString("Open Library"));
        PanelQuillery::setMessage(&panel, QYLocalizedString("Open an existing Quillery library"));
        panel.setWindowModality(Qt::WindowModal);
        if (panel.exec() != QDialog::Accepted)
            return std::nullopt;
        // value(0) gives an empty string for an empty list, where first() must not be called. A
        // choice that is not a package is treated like a cancelled panel.
        const QString path = panel.chosenPaths().value(0);
        if (!panel.isPackage(path))
            return std::nullopt;
        return path;
    };

    // viewDidLoad
    updateLibraryLocationControl();
    updateiCloudUIWithState(settings().enableiCloud());
    // The observer holds a weak reference, so it does not keep the token alive itself, and it
    // returns early once the pane's token is gone.
    std::weak_ptr<bool> alive = m_alive;
    // Keeps the pane in step with the setting, whether it is changed here or elsewhere.
    // setiCloudEnabled() does not refresh the path field itself, so the switch between the local
    // and the iCloud path depends on this observer.
    m_iCloudObservation = settings().userDefaults().addObserver(
        UserDefaultsKey::enableiCloudSync, [this, alive](const QString&) {
            if (!alive.lock())
                return;
            updateiCloudUIWithState(settings().enableiCloud());
            updateLibraryLocationControl();
        });
}

QYSyncPrefPaneController::~QYSyncPrefPaneController() {
    *m_alive = false;
    // The observation goes first, so that a settings change can no longer call into the pane while
    // it is being taken apart.
    m_iCloudObservation.reset();
    endUpdatingDetails();
    // Waits for a setup operation that is still running. Its completion block only posts to the
    // main queue, and by the time that post runs the QPointer is null, so setUpiCloudDidFinish()
    // is not called on a destroyed pane.
    if (m_operationQueue)
        m_operationQueue->waitUntilAllOperationsAreFinished();
    m_statusQueue.reset();
}

QString QYSyncPrefPaneController::toolbarItemLabel() const {
    return QYLocalizedString("Sync");
}

QIcon QYSyncPrefPaneController::toolbarItemImage() const {
    return SymbolImage::icon(QStringLiteral("icloud"), palette().color(QPalette::WindowText));
}

void QYSyncPrefPaneController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Polling is tied to visibility: it starts here and hideEvent() ends it. With iCloud off there
    // is nothing to poll, so just the fixed text is set.
    if (settings().enableiCloud())
        beginUpdatingDetails();
    else
        iCloudDetailSetDisabled();
}

void QYSyncPrefPaneController::hideEvent(QHideEvent* event) {
    endUpdatingDetails();
    QWidget::hideEvent(event);
}

// ===== Showing the state =====

void QYSyncPrefPaneController::updateiCloudUIWithState(bool enabled) {
    // The status text names the state while the button names the action, so "Enabled" stands
    // beside "Turn Off".
    m_iCloudStatusIndicator->setPixmap(statusImage(enabled));
    m_iCloudStatusText->setText(enabled ? QYLocalizedString("Enabled") : QYLocalizedString("Disabled"));
    m_iCloudToggleButton->setText(enabled ? QYLocalizedString("Turn Off") : QYLocalizedString("Turn On"));
    // Moving and opening are locked while iCloud is on. The reset button is not handled here but
    // in updateLibraryLocationControl(), since it also depends on the current path.
    m_changeLocationButton->setEnabled(!enabled);
    m_openLibraryButton->setEnabled(!enabled);
    const QString services =
        QYLocalizedString("To use other sync services like Dropbox or Google Drive, simply move "
                          "your library to the corresponding synced folders.");
    // Both texts are put in by one arg() call, which replaces the markers in a single pass; a "%2"
    // inside the first text would not be filled in by mistake.
    m_prompt->setText(enabled
                          ? QStringLiteral("%1\n\n%2")
                                .arg(services, QYLocalizedString("iCloud sync must be turned off in order to "
                                                                 "change the library location."))
                          : services);
}

// Shows the iCloud package while sync is on, else the local one. Call it after every change of
// location, and after invalidateLocalPackageURL(), or it may show the earlier path.
void QYSyncPrefPaneController::updateLibraryLocationControl() {
    QYDataCenter& store = QYDataCenter::defaultCenter();
    const bool enabled = settings().enableiCloud();
    const QString shown =
        enabled ? CloudStorageManager::shared().ubiquitousPackageURL() : store.localPackageURL();
    m_libraryPathControl->setText(QDir::toNativeSeparators(shown));
    m_libraryPathControl->setToolTip(shown);
    // Resetting makes sense only for a local library that is not yet at the default place, so the
    // button is off when both paths are equal and whenever iCloud is on.
    m_resetToDefaultButton->setEnabled(!enabled &&
                                       QUrl::fromLocalFile(shown).path() !=
                                           QUrl::fromLocalFile(store.defaultLocalPackageURL()).path());
}

// Every status line goes through here. The change is posted to the main queue even when the caller
// is already on the main thread, so the label still has its old text when this returns. The
// QPointer covers a pane that is destroyed before the post runs.
void QYSyncPrefPaneController::applyDetail(const QString& text, bool progress) {
    QPointer<QYSyncPrefPaneController> self(this);
    platform::MainQueue::async([self, text, progress] {
        if (!self)
            return;
        self->m_iCloudDetailText->setText(text);
        self->m_iCloudDetailProgress->setVisible(progress);
    });
}

void QYSyncPrefPaneController::iCloudDetailSetDisabled() {
    applyDetail(QYLocalizedString("iCloud sync is turned off."), false);
}
void QYSyncPrefPaneController::iCloudDetailSetGettingInformation() {
    applyDetail(QYLocalizedString("Getting iCloud status…"), true);
}
void QYSyncPrefPaneController::iCloudDetailSetReady() {
    applyDetail(QYLocalizedString("iCloud is ready."), false);
}
void QYSyncPrefPaneController::iCloudDetailSetDownloading() {
    applyDetail(QYLocalizedString("Downloading library from iCloud…"), true);
}
void QYSyncPrefPaneController::iCloudDetailSetUploading() {
    applyDetail(QYLocalizedString("Uploading library to iCloud…"), true);
}
void QYSyncPrefPaneController::iCloudDetailSetFailed(const QString& text) {
    applyDetail(text, false);
}

// ===== Status polling =====

void QYSyncPrefPaneController::beginUpdatingDetails() {
    // Starting again while a timer exists ends the earlier round first. Otherwise two timers would
    // poll side by side, and only the newer one could still be stopped.
    if (m_checkDetailTimer)
        endUpdatingDetails();
    iCloudDetailSetGettingInformation();
    const QString package = CloudStorageManager::shared().ubiquitousPackageURL();
    // A package that is not in the cloud container has no download state to follow, so the pane
    // says "ready" and starts no timer.
    if (!platform::CloudContainer::isUbiquitousItem(package)) {
        iCloudDetailSetReady();
        return;
    }
    platform::Error error;
    // The download is requested once, before polling; the polls only watch its state. If the
    // request fails, the message stays and no timer is started, so the next attempt comes when the
    // pane is shown again or iCloud is turned on again.
    if (!platform::CloudContainer::startDownloadingUbiquitousItem(package, &error)) {
        const QString description = librarysupport::errorDescription(error);
        QY_LOG(error, library,
               QStringLiteral("Cannot start downloading ubiquitous item. Error: ") + description);
        QString user = userDescription(error);
        iCloudDetailSetFailed(QYLocalizedString("An error occurred when trying to download from iCloud. %@")
                                  .replace(QStringLiteral("%@"), user.isNull() ? QString() : user));
        return;
    }
    // Polls once a second. The first result comes after the first interval, and until then the
    // line reads "Getting iCloud status…".
    m_checkDetailTimer = new QTimer(this);
    m_checkDetailTimer->setInterval(1000);
    connect(m_checkDetailTimer, &QTimer::timeout, this, &QYSyncPrefPaneController::checkDetails);
    m_checkDetailTimer->start();
}

// Can be called at any time, also when no polling is running. The null timer pointer has a second
// role: checkDetails() reads it to drop results that arrive after polling has ended.
void QYSyncPrefPaneController::endUpdatingDetails() {
    if (m_checkDetailTimer) {
        m_checkDetailTimer->stop();
        m_checkDetailTimer->deleteLater();
        m_checkDetailTimer = nullptr;
    }
    // Clearing the cached values makes the first poll of the next round count as a change, so it
    // is logged.
    m_isUploading.reset();
    m_isDownloading.reset();
    m_downloadingStatus.reset();
}

// One poll: the path is read here, the state is queried on a private queue so that slow file
// access does not hold up the window, and the result is posted back to the main queue. The queue
// is made on the first poll and kept until the pane is destroyed.
void QYSyncPrefPaneController::checkDetails() {
    const QString package = CloudStorageManager::shared().ubiquitousPackageURL();
    if (!m_statusQueue)
        m_statusQueue =
            std::make_unique<platform::DispatchQueue>(QStringLiteral("com.Quillery.sync-pane.status"));
    QPointer<QYSyncPrefPaneController> self(this);
    m_statusQueue->async([self, package] {
        platform::Error error;
        const std::optional<platform::CloudContainer::DownloadingStatus> status =
            platform::CloudContainer::downloadingStatus(package, &error);
        // The cloud folder is a plain folder: nothing is ever on its way up or down.
        const bool uploading = false;
        // A failed query leaves the status empty, and an empty optional never equals a value, so
        // this is false then. The failure itself is dealt with on the main queue, before the
        // status is used.
        const bool downloading = status == platform::CloudContainer::DownloadingStatus::NotDownloaded;
        // The cached fields are compared and stored on the main thread only, so a poll that
        // overlaps the end of polling cannot tear them.
        platform::MainQueue::async([self, status, error, uploading, downloading] {
            // Polling may have ended while the query was running. Without the timer check, a late
            // result could replace "iCloud sync is turned off." with an old state.
            if (!self || !self->m_checkDetailTimer)
                return;
            // The timer keeps running after a failed query, so a later poll that succeeds replaces
            // this message.
            if (!status) {
                QY_LOG(error, library,
                       QStringLiteral("Cannot get icloud resource values. Error: ") +
                           librarysupport::errorDescription(error));
                const QString user = userDescription(error);
                self->iCloudDetailSetFailed(
                    QYLocalizedString("An error occurred when getting the iCloud status. %@")
                        .replace(QStringLiteral("%@"), user.isNull() ? QString() : user));
                return;
            }
            const QString statusName = platform::CloudContainer::statusName(*status);
            // Compares with the last poll only to keep the log short: an unchanged state is logged
            // once, not every second. The status line below is set on every poll, changed or not.
            if (self->m_isUploading != uploading || self->m_isDownloading != downloading ||
                self->m_downloadingStatus != statusName) {
                self->m_isUploading = uploading;
                self->m_isDownloading = downloading;
                self->m_downloadingStatus = statusName;
                QY_LOG(
                    debug, library,
                    QStringLiteral(
                        "iCloud Status Update: isUploading = %1, isDownloading = %2, DownloadingStatus = %3")
                        .arg(uploading)
                        .arg(downloading)
                        .arg(statusName));
            }
            if (uploading)
                self->iCloudDetailSetUploading();
            else if (downloading)
                self->iCloudDetailSetDownloading();
            else
                self->iCloudDetailSetReady();
        });
    });
}

// ===== Errors and alerts =====

int QYSyncPrefPaneController::runAlert(QMessageBox* alert) {
    // Runs the alert and takes over its deletion. A caller that needs more than the response, such
    // as a check box, must call m_alertRunner itself and read it before deleting the alert, as
    // turnOffiCloud() does.
    const int response = m_alertRunner(alert);
    alert->deleteLater();
    return response;
}

// Answers true when the caller must stop; the user has been told by then. It is called before any
// setting is changed or any file is written, so a refusal leaves the current library in use.
bool QYSyncPrefPaneController::refuseLibraryOpenElsewhere(const QString& path) {
    if (!QYDataCenter::isLibraryOpenElsewhere(path))
        return false;
    // Two programs writing one library overwrite each other's changes.
    QY_LOG(error, library,
           QStringLiteral("The library [%1] is open in another program; the location stays.").arg(path));
    runAlert(AlertQuillery::warning(
        QYLocalizedString("The library is open in another Quillery program."),
        QYLocalizedString(
            "%1 is open in another Quillery program, and two programs writing one library overwrite "
            "each other’s changes. Quillery keeps using its current library. Quit the other program "
            "first, then try again.")
            .arg(localizedQuoted(QFileInfo(path).fileName())),
        window()));
    return true;
}

// Separates what the user sees from what is logged: `error` is presented, while `logArgument`
// replaces the "%@" in the log text and may hold more technical detail. `fatal` also records the
// time of the error in the ratings defaults; callers pass false when an action is merely refused
// because iCloud is on.
void QYSyncPrefPaneController::fail(const platform::Error& error, const char* logFormat,
                                    const QString& logArgument, bool fatal) {
    if (fatal)
        AppRatingsDefaults::shared().setDateLastFatalError(QDateTime::currentDateTimeUtc());
    QY_LOG(error, library, QString::fromUtf8(logFormat).replace(QStringLiteral("%@"), logArgument));
    m_errorPresenter(error);
}

// Used after forceReloadFromDisk(). The paths that write the current library out, such as "Upload"
// or a reset, do not call it, as they store the library in memory and do not replace it.
void QYSyncPrefPaneController::announceReloadedLibrary() {
    QYMulticastDelegateHandler::globalHandler().noteApplicationLibraryReloaded(this);
}

// Changes the setting and brings the buttons and the polling in line with it. Callers do this
// before they write or reload the store, so that this work already runs under the new setting.
void QYSyncPrefPaneController::setiCloudEnabled(bool enabled) {
    settings().setEnableiCloud(enabled);
    updateiCloudUIWithState(enabled);
    if (enabled) {
        beginUpdatingDetails();
    } else {
        endUpdatingDetails();
        iCloudDetailSetDisabled();
    }
}

// ===== Turning iCloud on and off =====

void QYSyncPrefPaneController::toggleiCloud() {
    if (settings().enableiCloud())
        turnOffiCloud();
    else
        turnOniCloud();
}

void QYSyncPrefPaneController::turnOniCloud() {
    // Stays disabled until setUpiCloudDidFinish(), so a second click cannot queue another setup
    // while one is running.
    m_iCloudToggleButton->setEnabled(false);
    QY_LOG(info, library, QStringLiteral("Toggle iCloud %1").arg(QStringLiteral("On")));
    // The sheet is built on the first use and then kept: done() hides it without deleting it, so
    // later attempts only open it again.
    if (!m_loadingWindow) {
        m_loadingWindow = new QDialog(this, Qt::Sheet);
        m_loadingWindow->setFixedSize(175, 110);
        auto* label = new QLabel(QYLocalizedString("Setting up iCloud…"), m_loadingWindow);
        QFont bold = label->font();
        bold.setBold(true);
        bold.setPointSize(12);
        label->setFont(bold);
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(0, 75, 175, 20);
        auto* spinner = new QProgressBar(m_loadingWindow);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setGeometry(37, 40, 100, 16);
    }
    m_loadingWindow->setWindowModality(Qt::WindowModal);
    // open() returns at once, unlike exec(), so the operation below can be started while the sheet
    // is on screen.
    m_loadingWindow->open();

    if (!m_operationQueue) {
        m_operationQueue =
            std::make_unique<platform::OperationQueue>(QStringLiteral("com.Quillery.sync-pane.setup"));
        m_operationQueue->setMaxConcurrentOperationCount(1);
    }
    // The operation only prepares iCloud. The setting is still off at this point and is turned on
    // in setUpiCloudDidFinish(), after success and, if need be, the user's answer.
    auto operation = std::make_shared<QYSetupiCloudOperation>();
    m_operation = operation;
    QPointer<QYSyncPrefPaneController> self(this);
    // The operation keeps its completion block, so a strong reference to the operation in that
    // block would form a cycle and neither would be freed.
    std::weak_ptr<QYSetupiCloudOperation> weakOperation = operation;
    operation->setCompletionBlock([self, weakOperation] {
        // Widgets may be used on the main thread only, so the result is read and handled there. If
        // the pane or the operation is gone by then, nothing happens.
        platform::MainQueue::async([self, weakOperation] {
            const std::shared_ptr<QYSetupiCloudOperation> finished = weakOperation.lock();
            if (self && finished)
                self->setUpiCloudDidFinish(finished->success(), finished->localizedErrorDescription());
        });
    });
    m_operationQueue->addOperation(operation);
}

// Second half of turnOniCloud(), on the main thread. It has three outcomes: setup failed and
// iCloud stays off, the local library is empty and iCloud is used without asking, or the user
// decides which of the two libraries is kept.
void QYSyncPrefPaneController::setUpiCloudDidFinish(bool success, const QString& errorDescription) {
    // The waiting sheet is closed first, so that it does not lie over the alert or error that may
    // follow.
    if (m_loadingWindow)
        m_loadingWindow->done(QDialog::Accepted);
    m_iCloudToggleButton->setEnabled(true);
    // The setting has not been touched yet, so a failure needs nothing undone besides the button
    // enabled above.
    if (!success) {
        const platform::Error error =
            errorWithCode(182, QYLocalizedString("Couldn’t enable iCloud."), errorDescription);
        fail(error, "Toggle iCloud: Failed to enable iCloud (182). %@", errorDescription, true);
        return;
    }
    QYDataCenter& store = QYDataCenter::defaultCenter();
    // An empty library has nothing that could be lost, so the question about uploading is skipped
    // and the iCloud library is loaded.
    if (store.snippets().isEmpty()) {
        QY_LOG(info, library,
               QStringLiteral(
                   "Toggle iCloud: iCloud enabled. Original local library is empty, automatically use "
                   "iCloud data."));
        setiCloudEnabled(true);
        platform::Error reloadError;
        // A failed reload is reported, but iCloud stays turned on and the announcement below is
        // still sent.
        if (!store.forceReloadFromDisk(&reloadError)) {
            fail(errorWithCode(190, QYLocalizedString("Couldn’t open iCloud library."),
                               userDescription(reloadError), QStringLiteral("forceReloadFromDisk failed"),
                               reloadError),
                 "Toggle iCloud: Failed to open iCloud Library. %@",
                 librarysupport::errorDescription(reloadError), true);
        }
        announceReloadedLibrary();
        return;
    }
    auto* alert = new HelpButtonAlert(window());
    alert->addHelpButton(HelpArticleICloud);
    AlertQuillery::detail::configure(
        alert, QMessageBox::Warning,
        QYLocalizedString("Do you want to upload your current library to iCloud?"),
        QYLocalizedString(
            "Choose “Upload” to replace the iCloud library with your current library. Choose “Don’t "
            "Upload” if you want to open the iCloud library directly (a new library will be created "
            "if there isn’t any)."));
    // The order in which buttons are added decides the response codes tested below: "Upload" is
    // the first, "Don’t Upload" the second. Changing the order here would swap the two actions.
    // Only Cancel is given a key, Escape.
    AlertQuillery::addButton(alert, QYLocalizedString("Upload"), AlertQuillery::KeyEquivalent::None);
    AlertQuillery::addButton(alert, QYLocalizedString("Don’t Upload"), AlertQuillery::KeyEquivalent::None);
    AlertQuillery::addButton(alert, AlertQuillery::cancelButtonTitle(), AlertQuillery::KeyEquivalent::Escape);
    const int response = runAlert(alert);
    if (response == AlertQuillery::FirstButtonReturn) {
        QY_LOG(info, library,
               QStringLiteral(
                   "Toggle iCloud: Original local library is not empty and user chose to use local data to "
                   "replace iCloud data."));
        // The setting comes first, so that the write that follows goes to the iCloud package. The
        // wait blocks until the queued write is done, so the upload choice has been carried out
        // when this method returns.
        setiCloudEnabled(true);
        store.enqueueWriteOperationRegardless();
        store.waitUntilAllOperationsAreFinished();
    } else if (response == AlertQuillery::SecondButtonReturn) {
        QY_LOG(info, library,
               QStringLiteral(
                   "Toggle iCloud: Original local library is not empty and user chose to just load up "
                   "the iCloud data."));
        // Here the store reads instead of writing: the library in memory is replaced by the one in
        // iCloud, and the announcement tells the rest of the program.
        setiCloudEnabled(true);
        platform::Error reloadError;
        if (!store.forceReloadFromDisk(&reloadError)) {
            fail(errorWithCode(189, QYLocalizedString("Couldn’t open iCloud library."),
                               userDescription(reloadError), QString(), reloadError),
                 "Toggle iCloud: Failed to open iCloud Library. %@",
                 librarysupport::errorDescription(reloadError), true);
        }
        announceReloadedLibrary();
    } else {
        // Any other response, Escape included, leaves the setting off. The local library stays in
        // use although the setup operation has succeeded.
        QY_LOG(info, library,
               QStringLiteral("Toggle iCloud: Original local library is not empty and user cancelled."));
    }
}

void QYSyncPrefPaneController::turnOffiCloud() {
    m_iCloudToggleButton->setEnabled(false);
    QY_LOG(info, library, QStringLiteral("Toggle iCloud %1").arg(QStringLiteral("Off")));
    auto* alert = new HelpButtonAlert(window());
    alert->addHelpButton(HelpArticleICloud);
    AlertQuillery::detail::configure(
        alert, QMessageBox::Warning, QYLocalizedString("Are you sure you want to turn off iCloud?"),
        QYLocalizedString("All documents stored in iCloud will be removed from this Mac. "
                          "However, your data will still be available on other devices "
                          "using iCloud."));
    QCheckBox* keepCopy = nullptr;
    // The offer to keep a copy is made only when there is a valid library to copy. Without the
    // check box, `keep` below is false.
    if (QYDataCenter::hasValidLibrary()) {
        keepCopy = new QCheckBox(QYLocalizedString("Keep a copy of my library on this Mac"));
        alert->setCheckBox(keepCopy);
    }
    AlertQuillery::addButton(alert, QYLocalizedString("Turn Off"), AlertQuillery::KeyEquivalent::None);
    AlertQuillery::addButton(alert, AlertQuillery::cancelButtonTitle(), AlertQuillery::KeyEquivalent::Escape);
    // Calls the runner directly and not runAlert(), because the check box belongs to the alert and
    // has to be read before the alert is given up for deletion.
    const int response = m_alertRunner(alert);
    const bool keep = keepCopy && keepCopy->isChecked();
    alert->deleteLater();
    if (response == AlertQuillery::FirstButtonReturn) {
        QYDataCenter& store = QYDataCenter::defaultCenter();
        // Switching off first makes the local package the target of the next step. With `keep`,
        // the library in memory is written there; without it, the library in memory is replaced by
        // what the local package holds.
        setiCloudEnabled(false);
        if (keep) {
            QY_LOG(info, library,
                   QStringLiteral(
                       "Toggle iCloud: User selected to keep a copy of the snippets from icloud on this "
                       "device."));
            store.enqueueWriteOperationRegardless();
            store.waitUntilAllOperationsAreFinished();
        } else {
            QY_LOG(info, library,
                   QStringLiteral(
                       "Toggle iCloud: User selected not to keep a copy of the snippets on this device."));
            platform::Error reloadError;
            if (!store.forceReloadFromDisk(&reloadError)) {
                fail(errorWithCode(186, QYLocalizedString("Couldn’t open Quillery library."),
                                   userDescription(reloadError), QString(), reloadError),
                     "Toggle iCloud: Failed to open library. %@",
                     librarysupport::errorDescription(reloadError), true);
            }
            announceReloadedLibrary();
        }
    } else {
        QY_LOG(info, library, QStringLiteral("Toggle iCloud: User cancelled."));
    }
    // Reached after both answers, so the button disabled at the start is usable again after a
    // cancel too.
    m_iCloudToggleButton->setEnabled(true);
}

// ===== The library's location =====

void QYSyncPrefPaneController::changeLibraryLocation() {
    QYDataCenter& store = QYDataCenter::defaultCenter();
    QString proposed = store.packageFilename();
    // The panel needs some name to start with; the fallback serves a store that has no package
    // name.
    if (proposed.isEmpty())
        proposed = QYLocalizedString("main.quillerylibrary");
    const std::optional<QString> chosen = m_savePanelRunner(window(), proposed);
    if (!chosen)
        return;
    QPointer<QYSyncPrefPaneController> self(this);
    const QString path = *chosen;
    // The work starts from the event loop half a second later, when the panel runner has returned
    // and the panel is gone. Passing `this` as the context also drops the call if the pane is
    // destroyed in the meantime.
    QTimer::singleShot(500, this, [self, path] {
        if (self)
            self->reallyChangeLibraryLocationToURL(path);
    });
}

void QYSyncPrefPaneController::reallyChangeLibraryLocationToURL(const std::optional<QString>& chosen) {
    if (!chosen)
        return;
    // Makes the path absolute and removes detours, so "/a/b/../c.quillerylibrary" is checked and
    // stored as "/a/c.quillerylibrary".
    const QString path = QDir::cleanPath(QFileInfo(*chosen).absoluteFilePath());
    // Checked again although the button is disabled while iCloud is on: the setting may have
    // changed during the delay, and the method can be called without the button.
    if (settings().enableiCloud()) {
        const platform::Error error = errorWithCode(
            184, QString(),
            QYLocalizedString("iCloud sync must be turned off in order to change the library location."));
        fail(error, "Change library location error: %@", userDescription(error), false);
        return;
    }
    QYDataCenter& store = QYDataCenter::defaultCenter();
    // The default place is expressed by having no stored location, so it is left to
    // resetToDefault(), which clears the settings and asks the user first.
    if (isEquivalentPath(path, store.defaultLocalPackageURL())) {
        resetToDefault();
        return;
    }
    if (refuseLibraryOpenElsewhere(path))
        return;
    // The tree is written from the store's file-system queue, between its own changes and saves,
    // so the copy is one state of the library and no save runs while the tree is renamed.
    platform::Error wrapperError;
    // Tests first whether the library can be packaged at all. This gives that failure its own
    // error, 193, apart from 185 for a package that could not be written to the new place.
    if (!store.packageWrapper(&wrapperError)) {
        fail(errorWithCode(193, QString(), userDescription(wrapperError), QString(), wrapperError),
             "Change library location error: Failed to get current package wrapper. %@",
             librarysupport::errorDescription(wrapperError), true);
        return;
    }
    platform::Error writeError;
    const bool written = readPackageOnFileSystemQueue(
        store,
        [&](const platform::FileWrapper::Ptr& tree, platform::Error* error) {
            return tree->writeToPath(path,
                                     platform::FileWrapper::Atomic | platform::FileWrapper::WithNameUpdating,
                                     QString(), error);
        },
        &writeError);
    // The settings still name the old location here, so after a failed write the program goes on
    // with the library where it was.
    if (!written) {
        fail(errorWithCode(185, QString(),
                           QYLocalizedString("Couldn’t write the library to new location.") +
                               QLatin1Char(' ') + userDescription(writeError),
                           urlString(path), writeError),
             "Change library location error: Failed to write to new URL. %@",
             librarysupport::errorDescription(writeError), true);
        return;
    }
    // Our bookmarks are the paths themselves: one can always be made of a folder just written.
    settings().setLibraryURLBookmarkData(QYDataCenter::bookmarkDataForPath(path));
    settings().setDesignatedLibraryPathString(urlString(path));
    // Makes the store work out its location again from the settings just changed; the path field
    // below reads it from there. No reload is needed, since the new package was written from the
    // library already in memory. Nothing here deletes the package at the old place.
    store.invalidateLocalPackageURL();
    updateLibraryLocationControl();
}

void QYSyncPrefPaneController::openLibrary() {
    const std::optional<QString> chosen = m_openPanelRunner(window(), QString());
    if (!chosen)
        return;
    QPointer<QYSyncPrefPaneController> self(this);
    const QString path = *chosen;
    // Delayed in the same way as in changeLibraryLocation(), so that alerts come up after the
    // panel has closed.
    QTimer::singleShot(500, this, [self, path] {
        if (self)
            self->reallyOpenLibraryAtURL(path);
    });
}

// Switches to another library, in contrast to reallyChangeLibraryLocationToURL(), which takes the
// current one along. All checks come before the first settings change, so a refused or invalid
// package leaves the current library in place.
void QYSyncPrefPaneController::reallyOpenLibraryAtURL(const std::optional<QString>& chosen) {
    if (!chosen)
        return;
    const QString path = QDir::cleanPath(QFileInfo(*chosen).absoluteFilePath());
    QY_LOG(info, library, QStringLiteral("Open library at URL: ") + urlString(path));
    if (settings().enableiCloud()) {
        const platform::Error error = errorWithCode(
            180, QString(),
            QYLocalizedString("iCloud sync must be turned off in order to change the library location."));
        fail(error, "Open library at URL error: %@", userDescription(error), false);
        return;
    }
    QYDataCenter& store = QYDataCenter::defaultCenter();
    // Choosing the library that is already in use does nothing. This has to come before the test
    // for the default location, or picking the current default library would bring up the reset
    // question.
    if (isEquivalentPath(path, store.localPackageURL()))
        return;
    if (isEquivalentPath(path, store.defaultLocalPackageURL())) {
        resetToDefault();
        return;
    }
    if (refuseLibraryOpenElsewhere(path))
        return;
    platform::Error validationError;
    // The package is checked while the settings still point to the old library. One that is only
    // partly synchronized is turned down here, and the message advises waiting.
    if (!QYDataCenter::validateFilePackageAtURL(path, &validationError)) {
        fail(errorWithCode(
                 181, QYLocalizedString("The library is incomplete or invalid."),
                 userDescription(validationError) + QLatin1Char(' ') +
                     QYLocalizedString("If you are opening from a shared or remote directory, please wait "
                                       "until the library is fully synchronized before opening it on "
                                       "another Mac."),
                 QString(), validationError),
             "Open library at URL: Library validation failed. %@",
             librarysupport::errorDescription(validationError), true);
        return;
    }
    settings().setLibraryURLBookmarkData(QYDataCenter::bookmarkDataForPath(path));
    settings().setDesignatedLibraryPathString(urlString(path));
    // The stored location must be dropped before the reload, or the store could read the former
    // library again.
    store.invalidateLocalPackageURL();
    platform::Error reloadError;
    if (!store.forceReloadFromDisk(&reloadError)) {
        fail(errorWithCode(188, QYLocalizedString("Couldn’t open the library."), userDescription(reloadError),
                           QStringLiteral("forceReloadFromDisk failed"), reloadError),
             "Open library at URL: Failed to load library package. %@",
             librarysupport::errorDescription(reloadError), true);
    }
    announceReloadedLibrary();
    updateLibraryLocationControl();
}

// Moves the current library to the default place. It is reached from its button and also from the
// move and open actions when the default location is chosen there, so it makes its own iCloud
// check and asks for confirmation itself.
void QYSyncPrefPaneController::resetToDefault() {
    if (settings().enableiCloud()) {
        const platform::Error error = errorWithCode(
            179, QString(),
            QYLocalizedString("iCloud sync must be turned off in order to change the library location."));
        fail(error, "Reset library to default location error: %@", userDescription(error), false);
        return;
    }
    QMessageBox* alert = AlertQuillery::reaffirmWithMessage(
        QYLocalizedString("Are you sure you want to move your current library to the default location?"),
        AlertQuillery::standardCannotUndoText(), QYLocalizedString("Reset to Default"),
        AlertQuillery::cancelButtonTitle(), window());
    if (runAlert(alert) != AlertQuillery::FirstButtonReturn)
        return;
    QYDataCenter& store = QYDataCenter::defaultCenter();
    // Asked after the confirmation and just before the change, so the answer is as fresh as
    // possible when the package is written.
    if (refuseLibraryOpenElsewhere(store.defaultLocalPackageURL()))
        return;
    // Having neither a bookmark nor a path stored stands for the default location, so both are
    // cleared together.
    settings().setLibraryURLBookmarkData(std::nullopt);
    settings().setDesignatedLibraryPathString(std::nullopt);
    store.invalidateLocalPackageURL();
    // The write must follow the invalidation, so that the library in memory goes to the default
    // place and not to the former one. Waiting for it means the path is shown only when the queued
    // write has finished.
    store.enqueueWriteOperationRegardless();
    store.waitUntilAllOperationsAreFinished();
    updateLibraryLocationControl();
}
