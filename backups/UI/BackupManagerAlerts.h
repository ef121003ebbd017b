#pragma once

#include <QString>

#include <functional>

class BackupManager;

// Gives the backup manager its alerts (backup folder missing, backup folder in the Trash, both
// as sheets on the main window), the migration's notification and the queue its folder check
// runs on. `openAdvancedPreferences` is what the alerts' "Open Preferences" button does.
void installBackupManagerAlerts(BackupManager& manager, std::function<void()> openAdvancedPreferences,
                                std::function<void(std::function<void()>)> runOnUtilityQueue = {});

// The two alerts, shown now (main thread); nothing without a main window.
void showBackupFolderMissingAlert(const std::function<void()>& openAdvancedPreferences);
void showBackupFolderInTrashAlert(const QString& folderURLText,
                                  const std::function<void()>& openAdvancedPreferences);
