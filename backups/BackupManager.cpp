/*
 * Keeps dated copies of the library package in one backup folder, made on request or by a timer,
 * and thins out the oldest. On a timer tick the package's digest is compared with the hash stored
 * for the last backup; a difference leads to a new backup, and clean-up follows. The settings hold
 * the chosen folder's bookmark and the date and hash of the last backup, which listing rewrites
 * from what it finds on disk. The resolved folder is cached under a mutex until endFolderAccess
 * drops it. Deferred blocks check a shared alive flag, which the destructor clears, before they
 * touch the manager.
 */
#include "backups/BackupManager.h"

#include "QuilleryKit/Categories/FileManagerQuillery.h"
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Categories/URLTrash.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "exchange/AnyEncoder.h"
#include "exchange/ExportedLibrary.h"
#include "backups/BackupFileOperations.h"
#include "backups/FileWrapperContentDigest.h"
#include "backups/PackageSnapshot.h"
#include "backups/WritableBackupFile.h"
#include "library/LibrarySupport.h"
#include "library/QYDataCenter.h"
#include "platform/foundation/DispatchQueue.h"
#include "services/AppRatingsDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <future>
#include <utility>

namespace {

QYUserDefaults& settings() {
    return QYUserDefaults::standardUserDefaults();
}

// Returns false whether or not the caller wants the error, so it can end a failing method in one
// statement.
bool fail(platform::Error* error, const platform::Error& value) {
    if (error)
        *error = value;
    return false;
}

// The folder of backups is gone (moved, renamed or deleted while the program runs): the platform
// would only say "No such file or directory"; the user needs to know which folder, and what to do.
bool failIfFolderIsGone(const QString& folder, bool isDefault, platform::Error* error) {
    // Asks the disk again because folderURL may hand out a cached path whose folder has gone since
    // it was resolved.
    if (QFileInfo(folder).isDir())
        return false;
    // The default folder is created once per manager, when defaultURL first runs, so reopening the
    // program brings it back. A chosen folder is not created here, so its advice is to put it back
    // or choose another.
    const QString advice =
        isDefault
            ? QYLocalizedString("It was moved or deleted while Quillery was open. Choose another backup folder in "
                                "the Advanced settings (Change…), or quit and reopen Quillery to create it again.")
            : QYLocalizedString("It was moved, renamed or deleted. Put it back, or choose another backup folder in "
                                "the Advanced settings (Change…).");
    fail(error, platform::Error(platform::Error::PosixDomain, ENOENT,
                                {{platform::Error::LocalizedDescriptionKey,
                                  QYLocalizedString("The backup folder %1 does not exist.").arg(localizedQuoted(folder))},
                                 {platform::Error::LocalizedRecoverySuggestionKey, advice},
                                 {platform::Error::FilePathKey, folder}}));
    return true;
}

QString describe(const platform::Error& error) {
    return librarysupport::errorDescription(error);
}

void sortNewestFirst(QList<BackupFile>& files) {
    // Stable, so backups with equal dates keep the order in which they were listed.
    std::stable_sort(files.begin(), files.end(), [](const BackupFile& a, const BackupFile& b) {
        return a.meta.dateCreated > b.meta.dateCreated;
    });
}

} // namespace

QString errorMessage(BackupManager::BackupError error) {
    switch (error) {
    case BackupManager::BackupError::invalidFolder:
        return QYLocalizedString("Couldn't determine backup folder location.", "Backup error message.");
    case BackupManager::BackupError::invalidProposedURL:
        return QYLocalizedString("The proposed location is invalid.", "Backup error message.");
    case BackupManager::BackupError::noSnippets:
        return QYLocalizedString("There are no snippets.", "Backup error message.");
    }
    return QString();
}

namespace {
BackupManager* registeredSessionManager = nullptr;
}

BackupManager& BackupManager::sessionManager() {
    if (!registeredSessionManager) {
        // Created on first use and not deleted. A manager registered later takes precedence over
        // it from the next call on.
        static BackupManager* fallback = new BackupManager();
        return *fallback;
    }
    return *registeredSessionManager;
}

void BackupManager::setSessionManager(BackupManager* manager) {
    registeredSessionManager = manager;
}

BackupManager::BackupManager() : m_alive(std::make_shared<bool>(true)) {}

// The flag is cleared before the timer and the observation go, so a block that is still queued and
// runs afterwards finds it false or gone and does nothing.
BackupManager::~BackupManager() {
    // Destroying a manager other than the registered one must leave the registration as it is.
    if (registeredSessionManager == this)
        registeredSessionManager = nullptr;
    *m_alive = false;
    if (m_autoTimer) {
        delete m_autoTimer;
        m_autoTimer = nullptr;
    }
    QY_LOG(info, library, QStringLiteral("BackupManager timer stopped."));
    m_settingObservation.reset();
    // The utility queue of our own waits for a running validation before it goes.
    m_ownUtilityQueue.reset();
}

void BackupManager::setHooks(Hooks hooks) {
    m_hooks = std::move(hooks);
}

void BackupManager::runOnUtilityQueue(std::function<void()> block) {
    // A hook replaces the queue altogether; without one, the manager's own queue is created at the
    // first block.
    if (m_hooks.runOnUtilityQueue) {
        m_hooks.runOnUtilityQueue(std::move(block));
        return;
    }
    if (!m_ownUtilityQueue)
        m_ownUtilityQueue = std::make_unique<platform::DispatchQueue>(
            QStringLiteral("com.Quillery.backup-manager.utility"), platform::DispatchQueue::Kind::Concurrent);
    m_ownUtilityQueue->async(std::move(block));
}

// ===== Timer =====

void BackupManager::start() {
    // A repeated call would otherwise register a second observer and validate the folder again.
    if (m_isObservingUserDefaults)
        return;
    platform::UserDefaults& defaults = settings().userDefaults();
    const QString key = UserDefaultsKey::enableAutomaticBackups;
    // A weak pointer lets the blocks see that the manager is gone without keeping the flag alive
    // themselves. They test both that the flag exists and that it is still true.
    std::weak_ptr<bool> alive = m_alive;
    m_settingObservation = defaults.addObserver(key, [this, alive, &defaults](const QString& changed) {
        if (alive.lock() && *alive.lock())
            automaticBackupsSettingChanged(defaults.objectForKey(changed));
    });
    m_isObservingUserDefaults = true;
    // Applies the present value once, so a setting that is already on starts the timer without
    // waiting for a change.
    automaticBackupsSettingChanged(defaults.objectForKey(key));

    // Only a folder the user chose is validated. The check touches the disk and is therefore
    // handed to the utility queue.
    if (settings().backupURLBookmarkData()) {
        runOnUtilityQueue([this, alive] {
            if (alive.lock() && *alive.lock())
                validateBackupFolder();
        });
    }
}

void BackupManager::automaticBackupsSettingChanged(const QVariant& value) {
    // A value that is not a Bool, including the invalid one of an unset key, leaves the timer in
    // its present state.
    if (value.typeId() != QMetaType::Bool)
        return;
    if (value.toBool())
        startAutomaticBackups();
    else
        stopAutomaticBackups();
}

void BackupManager::startAutomaticBackups() {
    // Keeps a running timer and its current interval when the setting is reported as on again.
    if (m_autoTimer)
        return;
    m_autoTimer = new QTimer();
    // The interval is held in seconds and QTimer takes milliseconds: 60 becomes 60000.
    m_autoTimer->setInterval(int(m_autoInterval * 1000));
    std::weak_ptr<bool> alive = m_alive;
    QObject::connect(m_autoTimer, &QTimer::timeout, [this, alive] {
        const std::shared_ptr<bool> living = alive.lock();
        if (living && *living)
            autoTimerFired();
    });
    m_autoTimer->start();
    QY_LOG(info, library, QStringLiteral("BackupManager timer started."));
}

void BackupManager::stopAutomaticBackups() {
    if (m_autoTimer) {
        m_autoTimer->stop();
        // Stopping ends further ticks at once, while deleteLater lets a timeout handler still on
        // the stack return first. Clearing the pointer lets a later start create a new timer.
        m_autoTimer->deleteLater();
        m_autoTimer = nullptr;
    }
    QY_LOG(info, library, QStringLiteral("BackupManager timer stopped."));
}

void BackupManager::autoTimerFired() {
    if (!QYDataCenter::hasValidLibrary())
        return;
    platform::Error error;
    // Clean-up runs only when the backup step returned true. A rejected backup, for instance one
    // without changes, returns true as well, so old packages are still thinned out then.
    if (!createAutomaticBackupIfNeeded(&error) || !cleanUpIfNeeded(&error))
        QY_LOG(error, library,
               QStringLiteral("Error when running automatic backup timer: ") + describe(error));
}

// ===== The folder =====

std::optional<QString> BackupManager::defaultURL() {
    std::lock_guard lock(m_folderMutex);
    if (!m_defaultURLComputed) {
        // Set before the work, so the location is looked up and the folder created at most once
        // per manager. An unavailable data location is remembered as nothing too.
        m_defaultURLComputed = true;
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (!data.isEmpty()) {
            const QString folder = QDir::cleanPath(data + QStringLiteral("/Quillery/Backups"));
            ensureDirectoryExists(folder);
            m_defaultURL = folder;
        }
    }
    return m_defaultURL;
}

// Looks in the cache first, then at the bookmark, then at the default folder. Only the bookmarked
// folder is cached here, as defaultURL keeps its own result.
std::optional<QString> BackupManager::folderURL() {
    {
        std::lock_guard lock(m_folderMutex);
        if (m_scopedFolderURL)
            return m_scopedFolderURL;
        const std::optional<QByteArray> bookmark = settings().backupURLBookmarkData();
        if (bookmark) {
            // A bookmark is the folder's path: it resolves while a folder is there.
            const QString path = QYDataCenter::pathFromBookmarkData(*bookmark);
            // A chosen folder that is missing gives nothing instead of the default folder, so
            // backups do not quietly land elsewhere. Nothing is cached either, so the next call
            // tries the bookmark again.
            if (path.isEmpty() || !QFileInfo(path).isDir()) {
                const platform::Error error = platform::Error::fromErrno(ENOENT, path);
                QY_LOG(error, library,
                       QStringLiteral("Failed to obtain backup folder url: ") + describe(error));
                return std::nullopt;
            }
            m_scopedFolderURL = QDir::cleanPath(path);
            return m_scopedFolderURL;
        }
    }
    // defaultURL locks the same mutex, so it is called after the block above has released it.
    return defaultURL();
}

// Must follow a change of the bookmark, because folderURL would otherwise go on returning the
// cached folder.
void BackupManager::endFolderAccess() {
    std::lock_guard lock(m_folderMutex);
    m_scopedFolderURL.reset();
}

void BackupManager::validateBackupFolder() {
    const std::optional<QString> folder = folderURL();
    if (!folder) {
        QY_LOG(error, library, QStringLiteral("The backup folder does not exist!"));
        std::weak_ptr<bool> alive = m_alive;
        // Validation can run on the utility queue, so the alert is passed to the main queue. The
        // flag and the hook are tested there, when the block runs, since the manager may have gone
        // in the meantime.
        platform::MainQueue::async([this, alive] {
            if (alive.lock() && *alive.lock() && m_hooks.showFolderMissingAlert)
                m_hooks.showFolderMissingAlert();
        });
        return;
    }
    // A folder in the Trash still exists and stays in use; the user is merely told.
    if (isInTrash(QUrl::fromLocalFile(*folder))) {
        QY_LOG(warning, library, QStringLiteral("The backup folder is in the Trash!"));
        const QString urlText = QUrl::fromLocalFile(*folder + QLatin1Char('/')).toString();
        std::weak_ptr<bool> alive = m_alive;
        platform::MainQueue::async([this, alive, urlText] {
            if (alive.lock() && *alive.lock() && m_hooks.showFolderInTrashAlert)
                m_hooks.showFolderInTrashAlert(urlText);
        });
    }
}

// ===== Listing and backing up =====

std::optional<QList<BackupFile>> BackupManager::backupFiles(platform::Error* error) {
    const std::optional<QString> folder = folderURL();
    if (!folder) {
        fail(error, customError(BackupError::invalidFolder));
        return std::nullopt;
    }
    if (failIfFolderIsGone(*folder, !settings().backupURLBookmarkData(), error))
        return std::nullopt;
    const std::optional<QStringList> entries = backupfiles::visibleEntries(*folder, error);
    if (!entries)
        return std::nullopt;
    QList<BackupFile> files;
    // Entries without a readable record are skipped after a log line, so one damaged package does
    // not spoil the list.
    for (const QString& entry : *entries)
        if (std::optional<BackupFile> file = BackupFile::fromContentsOf(entry))
            files.append(*file);
    sortNewestFirst(files);
    // Listing also brings the stored date and hash into line with the disk. If the newest package
    // was deleted by hand, the next automatic run compares with the newest one left. If none is
    // left, the hash is cleared and that run makes a backup without comparing.
    if (files.isEmpty()) {
        settings().setLastAutomaticBackupDate(std::nullopt);
        settings().setLastAutomaticBackupHash(std::nullopt);
    } else {
        settings().setLastAutomaticBackupDate(files.first().meta.dateCreated);
        settings().setLastAutomaticBackupHash(files.first().meta.hash);
    }
    return files;
}

bool BackupManager::createBackup(BackupSource source, platform::Error* error) {
    const std::optional<QString> folder = folderURL();
    if (!folder)
        return fail(error, customError(BackupError::invalidFolder));
    if (failIfFolderIsGone(*folder, !settings().backupURLBookmarkData(), error))
        return false;
    QYDataCenter& store = QYDataCenter::defaultCenter();
    platform::Error wrapperError;
    // A store that cannot supply its package ends the attempt with its own error, before any
    // export work begins.
    if (!store.packageWrapper(&wrapperError))
        return fail(error, wrapperError);
    // Declared ahead of the future and therefore destroyed after it, which the encoding thread
    // needs because it reads this object by reference.
    const ExportedLibrary exported(store);
    // One instant serves both the package's record and the settings.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An absent count is treated like zero: no backup is made of a library without snippets.
    if (!exported.snippets || *exported.snippets <= 0)
        return fail(error, customError(BackupError::noSnippets));
    // The export is encoded on a thread of its own while the package is copied; the copy asks for
    // the bytes when it is done. The future's end waits for the thread on every way out.
    std::future<std::pair<std::optional<QByteArray>, platform::Error>> encoding =
        std::async(std::launch::async, [&exported] {
            platform::Error encodingError;
            std::optional<QByteArray> json = JSONEncoder().encode(exported, &encodingError);
            return std::make_pair(std::move(json), encodingError);
        });

    // The digest and the copy come from one state of the tree, with no save in between: the copy
    // reads each file once and the digest is computed from those bytes.
    QString digest;
    const bool written = readPackageOnFileSystemQueue(
        store,
        [&](const platform::FileWrapper::Ptr& tree, platform::Error* writeError) {
            BackupMetadata meta;
            meta.filename = tree->preferredFilename();
            meta.snippetsCount = *exported.snippets;
            meta.dateCreated = now;
            meta.source = source;
            // A future gives up its result once, so the writer may ask for the bytes one time at
            // most. The call blocks until the encoding thread has finished.
            const auto encoded = [&](platform::Error* jsonError) {
                auto [json, encodingError] = encoding.get();
                if (!json && jsonError)
                    *jsonError = encodingError;
                return json;
            };
            const std::optional<QString> hash =
                WritableBackupFile{meta, tree, std::nullopt}.writeDigesting(*folder, encoded, writeError);
            // An empty hash means the write failed, with the reason in writeError.
            if (hash)
                digest = *hash;
            return hash.has_value();
        },
        error);
    if (!written)
        return false;

    // Recorded only after a successful write. After a failure the old hash stays, so the next
    // automatic run still sees the library as changed and tries again.
    settings().setLastAutomaticBackupDate(now);
    settings().setLastAutomaticBackupHash(digest);
    if (source == BackupSource::manual)
        AppRatingsDefaults::shared().setDateLastManualBackup(now);
    QY_LOG(info, library,
           QStringLiteral("Backup created (%1) with %2 snippets.")
               .arg(rawValue(source))
               .arg(*exported.snippets));
    return true;
}

// Returns true when no backup is needed as well as when one was made; false is kept for a backup
// that failed.
bool BackupManager::createAutomaticBackupIfNeeded(platform::Error* error) {
    if (!settings().enableAutomaticBackups()) {
        QY_LOG(verbose, library, QStringLiteral("Automatic backup rejected: Disabled."));
        return true;
    }
    if (!QYDataCenter::hasValidLibrary() || QYDataCenter::defaultCenter().snippets().isEmpty()) {
        QY_LOG(verbose, library, QStringLiteral("Automatic backup rejected: Empty library."));
        return true;
    }
    const std::optional<QString> lastHash = settings().lastAutomaticBackupHash();
    // With nothing to compare against, computing a digest would be wasted work.
    if (!lastHash)
        return createBackup(BackupSource::automatic, error);
    QString digest;
    const bool digested = readPackageOnFileSystemQueue(
        QYDataCenter::defaultCenter(), [&](const platform::FileWrapper::Ptr& tree, platform::Error*) {
            digest = contentDigest(*tree);
            return true;
        });
    // Without a tree the backup itself asks again and reports why.
    if (digested && digest == *lastHash) {
        QY_LOG(verbose, library, QStringLiteral("Automatic backup rejected: No changes since last backup."));
        return true;
    }
    return createBackup(BackupSource::automatic, error);
}

bool BackupManager::cleanUpIfNeeded(platform::Error* error) {
    if (!settings().enableAutomaticBackups())
        return true;
    const std::optional<QString> folder = folderURL();
    // Without a folder there is nothing to thin out, so this is not reported as an error.
    if (!folder)
        return true;
    const std::optional<QStringList> entries = backupfiles::visibleEntries(*folder, error);
    if (!entries)
        return false;
    QStringList packages;
    // Other items in the folder are neither counted nor removed.
    for (const QString& entry : *entries)
        if (QFileInfo(entry).suffix() == WritableBackupFile::PathExtension)
            packages.append(entry);
    const qint64 maximum = settings().maximumBackupFiles();
    // The overflow delays clean-up until several packages can go together. With a maximum of 10
    // and an overflow of 5, nothing happens up to 15 packages; at 16 of one library, 6 are removed
    // and 10 stay.
    const qint64 limit = maximum + m_backupOverflowLimit;
    // If all packages together are within the limit, no single library can exceed it, so the
    // records need not be read.
    if (packages.size() <= limit)
        return true;

    // Backups are counted per library file name, so a library with many backups does not push out
    // those of another. QHash has no fixed order, hence the separate list of names. A package with
    // an unreadable record joins no group and is not deleted.
    QHash<QString, QList<BackupFile>> groups;
    QStringList order;
    for (const QString& entry : packages) {
        if (std::optional<BackupFile> file = BackupFile::fromContentsOf(entry)) {
            if (!groups.contains(file->meta.filename))
                order.append(file->meta.filename);
            groups[file->meta.filename].append(*file);
        }
    }
    for (const QString& filename : order) {
        QList<BackupFile> group = groups.value(filename);
        if (group.size() <= limit)
            continue;
        // Oldest first, so the packages to remove are those at the front.
        std::stable_sort(group.begin(), group.end(), [](const BackupFile& a, const BackupFile& b) {
            return a.meta.dateCreated < b.meta.dateCreated;
        });
        const qsizetype excess = group.size() - maximum;
        for (qsizetype index = 0; index < excess; ++index) {
            const BackupFile& backup = group.at(index);
            QY_LOG(debug, library,
                   QStringLiteral("Deleting backup file for library %1 at %2")
                       .arg(filename, QUrl::fromLocalFile(backup.url).toString()));
            // Stops at the first failure. Packages already removed stay removed, and a later run
            // counts afresh.
            if (!backupfiles::removeItem(backup.url, error))
                return false;
        }
        QY_LOG(
            info, library,
            QStringLiteral("Removed %1 oldest backup files for library named %2.").arg(excess).arg(filename));
    }
    return true;
}

// ===== Moving the folder =====

bool BackupManager::moveBackupDirectory(const std::optional<QString>& proposedFolder, bool moveFiles,
                                        platform::Error* error) {
    // Paths are cleaned so that "/a/b/" and "/a/b" compare as equal below. No proposed folder
    // means going back to the default one.
    const std::optional<QString> target =
        proposedFolder ? std::optional<QString>(QDir::cleanPath(*proposedFolder)) : defaultURL();
    if (!target)
        return fail(error, customError(BackupError::invalidProposedURL));
    // Read before the bookmark changes, because it is the folder the files have to be moved from.
    const std::optional<QString> current = folderURL();
    if (current && *current == *target) {
        QY_LOG(warning, library,
               QStringLiteral("Attempting to set backup folder to the same url. This is a no-op."));
        return true;
    }
    if (!proposedFolder) {
        // Without a bookmark, folderURL resolves to the default folder.
        settings().setBackupURLBookmarkData(std::nullopt);
    } else {
        // A bookmark can only be made of a folder that is there.
        if (!QFileInfo(*target).isDir()) {
            // The stored bookmark is still the earlier one here; just the cached path is dropped.
            endFolderAccess();
            return fail(error, platform::Error::fromErrno(ENOENT, *target));
        }
        settings().setBackupURLBookmarkData(QYDataCenter::bookmarkDataForPath(*target));
    }
    // When the current folder cannot be resolved there is nothing to move, and the change of
    // folder still succeeds.
    if (moveFiles && current && !moveBackupFiles(*current, *target, error)) {
        endFolderAccess();
        return false;
    }
    endFolderAccess();
    return true;
}

bool BackupManager::moveBackupFiles(const QString& fromDirectory, const QString& toDirectory,
                                    platform::Error* error) {
    const std::optional<QStringList> entries = backupfiles::visibleEntries(fromDirectory, error);
    if (!entries)
        return false;
    QStringList urls;
    for (const QString& entry : *entries)
        urls.append(QUrl::fromLocalFile(entry).toString());
    // The log names all visible entries, including those the loop below leaves where they are.
    QY_LOG(debug, library,
           QStringLiteral("Moving backup files: (") + urls.join(QStringLiteral(", ")) + QLatin1Char(')'));
    for (const QString& entry : *entries) {
        const QFileInfo info(entry);
        if (info.suffix() != WritableBackupFile::PathExtension)
            continue;
        // moveItem refuses an existing destination, so a package of the same name in the new
        // folder ends the move instead of being overwritten. Packages moved before that stay in
        // the new folder.
        if (!backupfiles::moveItem(entry, toDirectory + QLatin1Char('/') + info.fileName(), error))
            return false;
    }
    return true;
}

// Builds the path without creating the folder or checking that it exists.
std::optional<QString> BackupManager::legacyFolderURL() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(data + QStringLiteral("/Quillery/Quillery_Backups"));
}
