#pragma once

#include "QuilleryKit/Errors/QYCustomNSError.h"
#include "backups/BackupFile.h"
#include "backups/BackupSource.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/UserDefaults.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;
namespace platform {
class DispatchQueue;
}

// Keeps the backups of the library: knows the backup folder (a folder the user chose, kept as a
// bookmark, else Backups in the application's data folder), lists the backup packages in it,
// makes manual backups and, while automatic backups are on, an automatic one every 1800 s when the
// library changed since the newest backup, prunes each library's backups, moves the folder, and
// warns when the folder is missing or in the Trash. It never changes the library.
//
// One per process, held by the application session. Everything runs on the main thread, except
// validateBackupFolder(), which start() sends to the utility queue; folderURL() is safe from both.
// Operations that can fail answer false (or nothing) and fill `error`.
class BackupManager {
public:
    enum class BackupError : qint64 {
        invalidFolder = 285,
        invalidProposedURL = 287,
        noSnippets = 288,
    };

    // What the manager asks of the program around it. Each is optional.
    struct Hooks {
        // Runs a block in the background (the session's utility queue); without it the manager
        // uses a queue of its own.
        std::function<void(std::function<void()>)> runOnUtilityQueue;
        // The alerts, on the main thread; without them the warning is only logged.
        std::function<void()> showFolderMissingAlert;
        std::function<void(const QString& folderURLText)> showFolderInTrashAlert;
        // The one-time migration's invitation to choose a custom folder.
        std::function<void()> showCustomizeBackupFolderNotification;
    };

    // The manager of the application session, registered by the session when it makes it; the
    // windows of the backups use it. One of the process's own, made on first use, before that.
    static BackupManager& sessionManager();
    static void setSessionManager(BackupManager* manager);

    BackupManager();
    ~BackupManager();
    BackupManager(const BackupManager&) = delete;
    BackupManager& operator=(const BackupManager&) = delete;

    void setHooks(Hooks hooks);

    int backupOverflowLimit() const { return m_backupOverflowLimit; }
    double autoInterval() const { return m_autoInterval; }
    bool isObservingUserDefaults() const { return m_isObservingUserDefaults; }
    bool hasAutoTimer() const { return m_autoTimer != nullptr; }

    // Once: follows "Preferences EnableAutomaticBackups" (now and on every change) and, for a
    // custom folder, validates it on the utility queue.
    void start();
    // The setting changed (or its first reading): a boolean starts or stops the timer.
    void automaticBackupsSettingChanged(const QVariant& value);

    // The backup folder in force; nothing when a custom folder cannot be resolved or the data
    // folder is unavailable.
    std::optional<QString> folderURL();
    // The default folder, made when missing; computed once per manager.
    std::optional<QString> defaultURL();

    // The backups in the folder, newest first; stores the newest's date and digest as the
    // last-backup settings (clears them for an empty folder).
    std::optional<QList<BackupFile>> backupFiles(platform::Error* error = nullptr);
    // Writes one backup of the current library.
    bool createBackup(BackupSource source, platform::Error* error = nullptr);
    // An automatic backup when automatic backups are on, a library with snippets is loaded and its
    // digest differs from the last backup's.
    bool createAutomaticBackupIfNeeded(platform::Error* error = nullptr);
    // Cuts each library's backups back to the maximum once they exceed it by the overflow limit.
    bool cleanUpIfNeeded(platform::Error* error = nullptr);
    // Changes the folder (nothing = the default one), moving the backups when asked.
    bool moveBackupDirectory(const std::optional<QString>& proposedFolder, bool moveFiles,
                             platform::Error* error = nullptr);
    bool moveBackupFiles(const QString& fromDirectory, const QString& toDirectory,
                         platform::Error* error = nullptr);
    // Warns when the folder is missing or lies in the Trash; any thread.
    void validateBackupFolder();

    void startAutomaticBackups();
    void stopAutomaticBackups();
    // One tick of the automatic-backup timer. Tests call it directly.
    void autoTimerFired();

    // The one-time conversion of backups of the older scheme.
    void migrateIfNeeded();
    // Where the older scheme kept its backups; nothing without a data folder.
    static std::optional<QString> legacyFolderURL();

private:
    void endFolderAccess();
    void runOnUtilityQueue(std::function<void()> block);

    int m_backupOverflowLimit = 5;
    double m_autoInterval = 1800.0;
    QTimer* m_autoTimer = nullptr;
    bool m_isObservingUserDefaults = false;
    platform::UserDefaults::Observation m_settingObservation;

    // folderURL's cache and the default folder, shared with the utility queue.
    std::mutex m_folderMutex;
    std::optional<QString> m_scopedFolderURL;
    bool m_defaultURLComputed = false;
    std::optional<QString> m_defaultURL;

    Hooks m_hooks;
    std::unique_ptr<platform::DispatchQueue> m_ownUtilityQueue;
    std::shared_ptr<bool> m_alive;
};

QString errorMessage(BackupManager::BackupError error);
