/*
 * Builds the message boxes and hooks through which the backup manager speaks to the user.
 * installBackupManagerAlerts fills a BackupManager::Hooks with closures and hands it over; when
 * the manager calls one, a sheet opens on the main window and the call returns at once. The user's
 * answer arrives later in the sheet's finished signal, where the preferences callback may run and
 * the sheet then disposes of itself.
 */
#include "backups/UI/BackupManagerAlerts.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "backups/BackupManager.h"
#include "services/NotificationService.h"

#include <QCheckBox>
#include <QMessageBox>

namespace {

QString openPreferencesTitle() {
    return QYLocalizedString("Open Preferences", "alert button title to open the preferences");
}

} // namespace

// Without a main window there is nothing to attach the sheet to, so the call does nothing and the
// callback is not run.
void showBackupFolderMissingAlert(const std::function<void()>& openAdvancedPreferences) {
    QWidget* window = MainWindowProvider::mainWindow();
    if (!window)
        return;
    QMessageBox* alert = AlertQuillery::criticalWithMessage(
        QYLocalizedString("The backup folder does not exist", "alert title"),
        QYLocalizedString("Quillery will be unable to create backups until the issue is fixed.",
                          "alert message"),
        openPreferencesTitle(), AlertQuillery::dismissButtonTitle(), window);
    alert->setWindowModality(Qt::WindowModal);
    // The callback is captured by value because open() returns before the user answers, when the
    // caller's reference may be gone. An empty callback is tested for, since calling an empty
    // std::function throws.
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, openAdvancedPreferences] {
        if (AlertQuillery::alertResponse(alert) == AlertQuillery::FirstButtonReturn &&
            openAdvancedPreferences)
            openAdvancedPreferences();
        alert->deleteLater();
    });
    alert->open();
}

// Suppression goes by the exact folder text: once one folder has been silenced, a different folder
// in the Trash still brings up the alert.
void showBackupFolderInTrashAlert(const QString& folderURLText,
                                  const std::function<void()>& openAdvancedPreferences) {
    SuppressibleAlertDefaults& suppressed = SuppressibleAlertDefaults::shared();
    if (suppressed.backupFolderInTrash().contains(folderURLText))
        return;
    QWidget* window = MainWindowProvider::mainWindow();
    if (!window)
        return;
    QMessageBox* alert = AlertQuillery::informative(
        QYLocalizedString("It looks like the backup folder is in the Trash", "alert title"),
        QYLocalizedString(
            "All existing backups will be deleted when the Trash is emptied. Please consider moving "
            "the backup folder out of Trash.",
            "alert message"),
        openPreferencesTitle(), AlertQuillery::dismissButtonTitle(), window);
    alert->setCheckBox(new QCheckBox(QYLocalizedString("Do not show this message again")));
    alert->setWindowModality(Qt::WindowModal);
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, folderURLText, openAdvancedPreferences] {
        if (AlertQuillery::alertResponse(alert) == AlertQuillery::FirstButtonReturn &&
            openAdvancedPreferences)
            openAdvancedPreferences();
        // The check box counts whichever button closed the alert. The list is read afresh here
        // because it may have changed while the sheet was open.
        if (alert->checkBox() && alert->checkBox()->isChecked()) {
            SuppressibleAlertDefaults& defaults = SuppressibleAlertDefaults::shared();
            QStringList folders = defaults.backupFolderInTrash();
            folders.append(folderURLText);
            defaults.setBackupFolderInTrash(folders);
        }
        // Deleted last, as the check box read above belongs to the alert, and deferred because the
        // alert is still emitting its signal.
        alert->deleteLater();
    });
    alert->open();
}

// Both alert hooks keep their own copy of openAdvancedPreferences, so they stay usable after this
// call returns. runOnUtilityQueue is passed on as given, even when empty.
void installBackupManagerAlerts(BackupManager& manager, std::function<void()> openAdvancedPreferences,
                                std::function<void(std::function<void()>)> runOnUtilityQueue) {
    BackupManager::Hooks hooks;
    hooks.runOnUtilityQueue = std::move(runOnUtilityQueue);
    hooks.showFolderMissingAlert = [openAdvancedPreferences] {
        showBackupFolderMissingAlert(openAdvancedPreferences);
    };
    hooks.showFolderInTrashAlert = [openAdvancedPreferences](const QString& folder) {
        showBackupFolderInTrashAlert(folder, openAdvancedPreferences);
    };
    hooks.showCustomizeBackupFolderNotification = [] {
        NotificationService::shared().showCustomizeBackupFolderNotification();
    };
    manager.setHooks(std::move(hooks));
}
