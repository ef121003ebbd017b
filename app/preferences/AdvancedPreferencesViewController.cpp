/*
 * Builds the Advanced settings pane and runs its backup commands. The pane does no backup work
 * itself: commands go through the table of functions in m_backups, which the constructor fills
 * with defaults and setBackups can replace. Moving and resetting the folder each ask in a sheet
 * first and then meet in performMoveBackupFolder. The folder and the last backup date are not kept
 * as state here; they are read again from the table and the settings after a command.
 */
#include "app/preferences/AdvancedPreferencesViewController.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "app/preferences/SettingsBindings.h"
#include "backups/UI/LastBackupDateView.h"
#include "platform/appkit/SheetQueue.h"
#include "platform/system/SecurityScopedBookmark.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>

namespace K = UserDefaultsKey;

// The generic data location is shared by all of the user's programs, hence the program's own
// folder name in the path. This only composes the path; the folder is created by the caller in
// defaultBackups.
QString AdvancedPreferencesViewController::defaultBackupFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quillery/Backups");
}

AdvancedPreferencesViewController::Backups AdvancedPreferencesViewController::defaultBackups() {
    // Until the backup manager offers these operations, the pane shows the folder the settings
    // name and reports the rest as unavailable.
    Backups backups;
    backups.folderURL = [] {
        // A stored bookmark takes precedence. One that resolves to an empty path falls through to
        // the default folder, so a lost custom folder does not leave the pane without a path.
        if (const auto bookmark = QYUserDefaults::standardUserDefaults().backupURLBookmarkData()) {
            const QString folder = platform::SecurityScopedBookmark::resolve(*bookmark);
            if (!folder.isEmpty())
                return folder;
        }
        const QString folder = defaultBackupFolder();
        // mkpath also answers true when the folder already exists, so the result is empty only
        // when the folder cannot be created. Asking for the folder can therefore create it.
        return QDir().mkpath(folder) ? folder : QString();
    };
    const auto unavailable = [] {
        return errorWithCode(0, QYLocalizedString("Backups are not available."),
                             QYLocalizedString("This build has no backup manager."));
    };
    backups.createManualBackup = unavailable;
    backups.moveBackupDirectory = [unavailable](const QString&, bool) { return unavailable(); };
    // makeBrowser is left empty on purpose of the table's contract: browseBackups tests for it and
    // returns without opening anything.
    backups.refreshBackupFiles = [] {};
    return backups;
}

AdvancedPreferencesViewController::AdvancedPreferencesViewController(QWidget* parent)
    : QWidget(parent), m_backups(defaultBackups()) {
    setObjectName(QStringLiteral("AdvancedPreferencesViewController"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(40, 24, 40, 24);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    // The row is shared with addLabel by reference. A label goes into the current row without
    // advancing it, and the control added after it advances with row++. The label must therefore
    // come first, or it would land one row below its control.
    int row = 0;
    auto addLabel = [&](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, row, 0);
        return label;
    };

    addLabel(QYLocalizedString("Analytics:"));
    m_consentToggle = new QCheckBox(QYLocalizedString("Share anonymous usage data"), this);
    m_consentToggle->setObjectName(QStringLiteral("consentToggle"));
    SettingsBindings::bindCheckBox(m_consentToggle, QString(K::sendDiagnosticInformation),
                                   QYUserDefaults::standardUserDefaults().userDefaults());
    grid->addWidget(m_consentToggle, row++, 1, 1, 2);
    m_consentLabel = new QLabel(
        QYLocalizedString("Helps us decide which features to improve. No personal information or snippet "
                          "content is ever collected."),
        this);
    m_consentLabel->setWordWrap(true);
    m_consentLabel->setMaximumWidth(380);
    QFont small = m_consentLabel->font();
    // Nine tenths of the normal size: a 10 point font becomes 9 point.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_consentLabel->setFont(small);
    grid->addWidget(m_consentLabel, row++, 1, 1, 2);

    m_lastBackupLabel = addLabel(QYLocalizedString("Last backup:"));
    m_lastBackupLabel->setObjectName(QStringLiteral("lastBackupLabel"));
    auto* lastLine = new QHBoxLayout();
    lastLine->setSpacing(8);
    // Starts without a date; refreshLastBackupView at the end of the constructor fills it in.
    m_lastBackupHostingView = new LastBackupDateView(std::nullopt, this);
    m_lastBackupHostingView->setObjectName(QStringLiteral("lastBackupDateView"));
    lastLine->addWidget(m_lastBackupHostingView, 1);
    auto* backUpButton = new QPushButton(QYLocalizedString("Back Up Now"), this);
    backUpButton->setObjectName(QStringLiteral("backUpNowButton"));
    connect(backUpButton, &QPushButton::clicked, this, [this] { backUpNow(); });
    lastLine->addWidget(backUpButton);
    grid->addLayout(lastLine, row++, 1, 1, 2);

    addLabel(QYLocalizedString("Backup folder:"));
    auto* folderLine = new QHBoxLayout();
    m_pathControl = new QLineEdit(this);
    m_pathControl->setObjectName(QStringLiteral("pathControl"));
    // The folder changes only through the menu beside the field, where the move can be confirmed
    // and can fail; typed text would bypass both.
    m_pathControl->setReadOnly(true);
    m_pathControl->setMinimumWidth(300);
    folderLine->addWidget(m_pathControl, 1);
    auto* folderMenuButton = new QToolButton(this);
    folderMenuButton->setObjectName(QStringLiteral("backupFolderMenuButton"));
    folderMenuButton->setText(QYLocalizedString("Change…"));
    // The button has no action of its own, so a plain click has to open the menu.
    folderMenuButton->setPopupMode(QToolButton::InstantPopup);
    auto* folderMenu = new QMenu(folderMenuButton);
    connect(folderMenu->addAction(QYLocalizedString("Choose Backup Folder…")), &QAction::triggered, this,
            [this] { moveBackupFolder(); });
    m_resetToDefaultButton = folderMenu->addAction(QYLocalizedString("Reset to Default Location…"));
    m_resetToDefaultButton->setObjectName(QStringLiteral("resetToDefaultButton"));
    connect(m_resetToDefaultButton, &QAction::triggered, this, [this] { resetBackupFolder(); });
    folderMenu->addSeparator();
    connect(folderMenu->addAction(QYLocalizedString("Show in File Manager")), &QAction::triggered, this,
            [this] { revealBackupsInFinder(); });
    folderMenuButton->setMenu(folderMenu);
    folderLine->addWidget(folderMenuButton);
    grid->addLayout(folderLine, row++, 1, 1, 2);

    auto* browseButton = new QPushButton(QYLocalizedString("Browse Backups…"), this);
    browseButton->setObjectName(QStringLiteral("browseBackupsButton"));
    connect(browseButton, &QPushButton::clicked, this, [this] { browseBackups(); });
    grid->addWidget(browseButton, row++, 1, Qt::AlignLeft);
    // After five rows of controls (0 to 4) row is 5, an empty row. Giving it the stretch keeps the
    // controls together at the top when the window is taller.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(2, 1);

    // These two come last because they write to the date view, the path field and the reset
    // action, all of which must exist by now.
    refreshLastBackupView();
    refreshFolderDisplay();
}

AdvancedPreferencesViewController::~AdvancedPreferencesViewController() = default;

QString AdvancedPreferencesViewController::toolbarItemLabel() const {
    return QYLocalizedString("Advanced");
}

QIcon AdvancedPreferencesViewController::toolbarItemImage() const {
    return SymbolImage::icon(QStringLiteral("gearshape.2"), palette().color(QPalette::WindowText));
}

// The new table may name another folder, so the display is read again. A browser already made from
// the earlier table is kept.
void AdvancedPreferencesViewController::setBackups(Backups backups) {
    m_backups = std::move(backups);
    refreshLastBackupView();
    refreshFolderDisplay();
}

// The date comes from the settings and not from m_backups, so a new backup shows here only once
// its date has been stored.
void AdvancedPreferencesViewController::refreshLastBackupView() {
    m_lastBackupHostingView->setDate(QYUserDefaults::standardUserDefaults().lastAutomaticBackupDate());
}

void AdvancedPreferencesViewController::refreshFolderDisplay() {
    const QString folder = m_backups.folderURL ? m_backups.folderURL() : QString();
    m_pathControl->setText(QDir::toNativeSeparators(folder));
    m_pathControl->setToolTip(folder);
    // Resetting makes sense only while a custom folder is stored. The test is whether a bookmark
    // exists, not whether it still resolves, so a bookmark to a vanished folder can still be
    // reset.
    m_resetToDefaultButton->setEnabled(QYUserDefaults::standardUserDefaults().backupURLBookmarkData().has_value());
}

void AdvancedPreferencesViewController::backUpNow(QObject*) {
    // An empty function gives a default error, which is handled like success: nothing is reported
    // and the date is read again.
    const platform::Error error = m_backups.createManualBackup ? m_backups.createManualBackup() : platform::Error();
    if (error.isNull())
        refreshLastBackupView();
    else
        presentModalForWindow(error, window());
}

void AdvancedPreferencesViewController::revealBackupsInFinder(QObject*) {
    const QString folder = m_backups.folderURL ? m_backups.folderURL() : QString();
    if (!folder.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void AdvancedPreferencesViewController::moveBackupFolder(QObject*) {
    // A widget that is its own window has not been placed in a preferences window, so there is
    // nothing to attach the sheet to.
    if (window() == this)
        return;
    auto* panel = new QFileDialog(window());
    panel->setObjectName(QStringLiteral("chooseBackupFolderPanel"));
    // Only Qt's own dialog has a widget layout that the label and check box below can be added to.
    // The option must be set before that layout is asked for.
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setFileMode(QFileDialog::Directory);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setWindowTitle(QYLocalizedString("Choose Backup Folder"));
    panel->setLabelText(QFileDialog::Accept, QYLocalizedString("Choose Backup Folder"));
    // The message and the migrate option sit under the file list.
    auto* migrate = new QCheckBox(QYLocalizedString("Migrate existing backup files"), panel);
    migrate->setObjectName(QStringLiteral("migrateExistingBackupFilesCheckBox"));
    migrate->setChecked(true);
    // rowCount is the first free row: with 4 rows, the label goes to row 4 and the check box to
    // row 5, both across the full width. Without a grid layout the check box is not placed but
    // stays checked, so files are migrated.
    if (auto* layout = qobject_cast<QGridLayout*>(panel->layout())) {
        const int last = layout->rowCount();
        layout->addWidget(new QLabel(QYLocalizedString("Choose a new location for automatic backups."), panel),
                          last, 0, 1, layout->columnCount());
        layout->addWidget(migrate, last + 1, 0, 1, layout->columnCount());
    }
    // The answer comes after this method has returned, and the pane may be gone by then. The
    // guarded pointer turns null in that case and the answer is dropped.
    QPointer<AdvancedPreferencesViewController> self(this);
    platform::SheetQueue::present(panel, window(), [self, panel, migrate] {
        if (!self || panel->result() != QDialog::Accepted)
            return;
        const QStringList chosen = panel->selectedFiles();
        // An empty name must stop here, because performMoveBackupFolder takes an empty folder to
        // mean the default location and would move the backups there.
        if (chosen.isEmpty() || chosen.first().isEmpty()) {
            QY_LOG(error, general, QStringLiteral("No urls selected!"));
            QApplication::beep();
            return;
        }
        self->performMoveBackupFolder(chosen.first(), migrate->isChecked());
    });
}

void AdvancedPreferencesViewController::resetBackupFolder(QObject*) {
    if (window() == this)
        return;
    QMessageBox* alert = AlertQuillery::reaffirmWithMessage(
        QYLocalizedString("Are you sure you want to reset the backup folder to the default location?"),
        QYLocalizedString("It’s recommended to set a custom backup location to prevent the data from being "
                          "affected by the system and any third party applications."),
        QYLocalizedString("Reset Backup Folder"), AlertQuillery::cancelButtonTitle(), window());
    alert->setObjectName(QStringLiteral("resetBackupFolderAlert"));
    auto* migrate = new QCheckBox(QYLocalizedString("Migrate existing backup files"), alert);
    migrate->setChecked(true);
    alert->setCheckBox(migrate);
    QPointer<AdvancedPreferencesViewController> self(this);
    platform::SheetQueue::present(alert, window(), [self, alert, migrate] {
        // The pane is tested before the answer, and any answer but the first button changes
        // nothing. The empty folder name passed on stands for the default location.
        if (self && AlertQuillery::alertResponse(alert) == AlertQuillery::FirstButtonReturn)
            self->performMoveBackupFolder(QString(), migrate->isChecked());
    });
}

void AdvancedPreferencesViewController::performMoveBackupFolder(const QString& folder, bool moveFiles) {
    // Both texts go in with one arg call. With two chained calls, an encoded character in the
    // path, such as the %20 of a space, could be taken for a place marker.
    QY_LOG(info, general,
           QStringLiteral("Moving backup folder to %1; move files: %2.")
               .arg(folder.isEmpty() ? QStringLiteral("the default location")
                                     : QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded),
                    moveFiles ? QStringLiteral("true") : QStringLiteral("false")));
    const platform::Error error =
        m_backups.moveBackupDirectory ? m_backups.moveBackupDirectory(folder, moveFiles) : platform::Error();
    // A failure is reported but does not end the method: the refreshes below run either way, so
    // the pane shows the folder in force whatever the outcome.
    if (!error.isNull())
        presentModalForWindow(error, window());
    // Runs before refreshLastBackupView, since listing the backups may change the stored date that
    // it reads.
    if (m_backups.refreshBackupFiles)
        m_backups.refreshBackupFiles();
    refreshFolderDisplay();
    refreshLastBackupView();
}

void AdvancedPreferencesViewController::browseBackups(QObject*) {
    if (window() == this || !m_backups.makeBrowser)
        return;
    // One browser is reused for later calls. The guarded pointer turns null if the dialog is
    // deleted, and the next call then makes a new one.
    if (!m_browseWindowController)
        m_browseWindowController = m_backups.makeBrowser(window());
    if (m_browseWindowController) {
        // Modality has to be set before show, as changing it on a visible window has no effect.
        m_browseWindowController->setWindowModality(Qt::WindowModal);
        m_browseWindowController->show();
    }
}
