// The library store's locations (the application's data folder, a folder the user chose, the
// cloud container) and its file presentation of the cloud package: stepping aside for other
// parties, saving for them, and adopting a package that another machine saved.
#include "library/QYDataCenter.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "library/CloudStorageManager.h"
#include "library/LibraryPackage.h"
#include "library/LibrarySupport.h"
#include "library/ModelEnvironment.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FilePresenterWatcher.h"
#include "platform/system/CloudContainer.h"
#include "platform/system/SecurityScopedBookmark.h"
#include "services/AnalyticsName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>

using platform::ArchiveValue;
using platform::CloudContainer;
using platform::Error;
using platform::FileWrapper;
using platform::SecurityScopedBookmark;

namespace {

QString urlString(const QString& path) {
    return QUrl::fromLocalFile(path).toString();
}

// Makes the folder and its missing parents; answers the failure of the first one that could
// not be made.
bool makePath(const QString& path, Error* error) {
    // Cleaning removes a trailing slash. Without that, the parent of /a/b/ would come out as /a/b,
    // the folder itself, and the recursion would not climb.
    const QString clean = QDir::cleanPath(path);
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    // Parents come first because mkdir makes one level only. With /home/a present, /home/a/x/y
    // climbs to /home/a, then makes x, then y. The comparison with the parent ends the climb at a
    // root, which is its own parent.
    if (parent != clean && !makePath(parent, error))
        return false;
    // Someone else may make the folder between the test above and this call. An existing entry is
    // therefore a success when it is a folder, and a failure when it is a file of that name.
    if (::mkdir(QFile::encodeName(clean).constData(), 0755) == 0 ||
        (errno == EEXIST && QFileInfo(clean).isDir()))
        return true;
    if (error)
        *error = Error::fromErrno(errno, clean);
    return false;
}

// Text of nothing but white space becomes a null string, so callers can choose their fallback with
// isNull(). Other text is returned untrimmed.
QString nonBlank(const QString& text) {
    return text.trimmed().isEmpty() ? QString() : text;
}

// Steps the store's file-system queue aside until every reacquirer handed out has run; a
// reacquirer called twice counts once.
void relinquish(std::mutex& mutex, int& count, platform::OperationQueue& queue,
                const std::shared_ptr<std::atomic<bool>>& alive,
                const std::function<void(platform::FilePresenter::Reacquirer)>& accessor) {
    {
        std::lock_guard lock(mutex);
        // Parties may overlap, so only the step from 0 to 1 suspends the queue. With two of them
        // the count goes 0, 1, 2 and back, and the queue resumes when the second reacquirer brings
        // it to 0.
        if (count++ == 0)
            queue.setSuspended(true);
    }
    // The flag is shared because a std::function may be copied: all copies of one reacquirer see
    // the same flag, while another call of relinquish gets its own.
    auto reacquired = std::make_shared<std::atomic<bool>>(false);
    accessor([&mutex, &count, &queue, alive, reacquired] {
        // The mutex, count and queue are references into the store, and a reacquirer may be kept
        // longer than the store lives. The alive flag is held by value and has to be tested before
        // any of them is touched.
        if (reacquired->exchange(true) || !*alive)
            return;
        std::lock_guard lock(mutex);
        if (--count == 0)
            queue.setSuspended(false);
    });
}

} // namespace

// ===== Locations =====

QYDataCenter::LibraryLocation QYDataCenter::libraryLocationFromSettings() {
    // This works from the settings alone: no folder is made and no scoped access is started,
    // unlike in resolveLocalPackageURL. The cloud switch wins over a chosen folder, and a chosen
    // folder wins over the default.
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    if (defaults.enableiCloud())
        return {LibraryLocation::Cloud,
                QDir::cleanPath(CloudContainer::folderPath() + QLatin1Char('/') + defaultFilePackageName())};
    const std::optional<QByteArray> bookmark = defaults.libraryURLBookmarkData();
    if (bookmark && !bookmark->isEmpty()) {
        // A bookmark that does not resolve still counts as the user's choice. The path is then
        // taken from the bookmark data, so the kind stays Chosen and does not slip to Default.
        const QString chosen = SecurityScopedBookmark::resolve(*bookmark, nullptr, nullptr);
        return {LibraryLocation::Chosen, chosen.isEmpty() ? pathFromBookmarkData(*bookmark) : chosen};
    }
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty path with the kind Default means that the system names no data folder.
    if (data.isEmpty())
        return {LibraryLocation::Default, QString()};
    return {LibraryLocation::Default,
            QDir::cleanPath(data + QStringLiteral("/Quillery/") + defaultFilePackageName())};
}

namespace {
std::function<bool(const QString&)>& libraryOpenElsewhereCheck() {
    // A static inside the function is built on first use, so the check can be set even while other
    // static objects are still being initialised. It starts out empty.
    static std::function<bool(const QString&)> check;
    return check;
}
} // namespace

void QYDataCenter::setLibraryOpenElsewhereCheck(std::function<bool(const QString& path)> check) {
    // This replaces any earlier check, and an empty function turns checking off. No lock guards
    // the slot, so set it before other threads can ask.
    libraryOpenElsewhereCheck() = std::move(check);
}

bool QYDataCenter::isLibraryOpenElsewhere(const QString& path) {
    const std::function<bool(const QString&)>& check = libraryOpenElsewhereCheck();
    // With no check installed, the answer is that the library is not open elsewhere.
    return check && check(path);
}

QString QYDataCenter::currentLibraryURL() {
    return usesCloudStorage() ? ubiquitousPackageURL() : localPackageURL(nullptr);
}

QString QYDataCenter::packageFilename() {
    if (usesCloudStorage())
        return defaultFilePackageName();
    return QFileInfo(localPackageURL(nullptr)).fileName();
}

QString QYDataCenter::defaultLocalPackageURL(Error* error) {
    {
        // The lock covers the cache only, not the folder work below. Failures are not cached, so a
        // later call tries again from the start.
        std::lock_guard lock(m_locationMutex);
        if (m_defaultLocalPackageURL)
            return *m_defaultLocalPackageURL;
    }
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) {
        if (error)
            *error = errorWithCode(
                118, librarysupport::localized("Cannot access application support directory path."),
                librarysupport::localized("Reboot your system and try again."),
                QStringLiteral(
                    "NSSearchPathForDirectoriesInDomains for NSApplicationSupportDirectory returns nil."));
        return QString();
    }
    const QString support = QDir::cleanPath(data + QStringLiteral("/Quillery"));
    Error createError;
    // Only the folder that holds the package is made here. The package itself may not exist yet
    // when its path is returned.
    if (!makePath(support, &createError)) {
        if (error)
            *error =
                errorWithCode(106, librarysupport::localized("Cannot access application support directory."),
                              librarysupport::localized("Reboot your system and try again."),
                              QStringLiteral("createDirectoryAtPath failed"), createError);
        return QString();
    }
    const QString url = support + QLatin1Char('/') + defaultFilePackageName();
    // Two threads may both get this far on a first call. They derive the path from the same data
    // folder and package name, so the later store normally writes the same value.
    std::lock_guard lock(m_locationMutex);
    m_defaultLocalPackageURL = url;
    return url;
}

QString QYDataCenter::resolveLocalPackageURL(Error* error) {
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    const std::optional<QByteArray> bookmark = defaults.libraryURLBookmarkData();
    // Empty bookmark data is treated like no bookmark at all: the user chose no folder and the
    // default location applies.
    if (!bookmark || bookmark->isEmpty()) {
        Error defaultError;
        const QString url = defaultLocalPackageURL(&defaultError);
        if (url.isEmpty()) {
            if (error)
                *error = errorWithCode(107, userDescription(defaultError), QString(),
                                       QStringLiteral("defaultLocalPackageURL is nil."), defaultError);
            return QString();
        }
        QY_LOG(info, library,
               QStringLiteral("Bookmark data is empty, using default local library URL [%1].")
                   .arg(QUrl(urlString(url)).fileName()));
        return url;
    }

    bool stale = false;
    Error resolveError;
    const QString url = SecurityScopedBookmark::resolve(*bookmark, &stale, &resolveError);
    // A chosen folder that cannot be resolved is reported as an error. Falling back to the default
    // location here would quietly open a different library.
    if (url.isEmpty()) {
        const QString description = nonBlank(resolveError.localizedDescription());
        const std::optional<QString> designated = defaults.designatedLibraryPathString();
        // The resolver's own words are preferred. If its description is blank, nonBlank has made
        // it null and the general sentence is used. The original error goes along as the
        // underlying one.
        if (error)
            *error = errorWithCode(108,
                                   description.isNull()
                                       ? librarysupport::localized("Failed to resolve library location.")
                                       : description,
                                   nonBlank(resolveError.localizedRecoverySuggestion()),
                                   QStringLiteral("URLByResolvingBookmarkData returns nil for [%1]")
                                       .arg(designated ? *designated : QStringLiteral("(null)")),
                                   resolveError);
        return QString();
    }

    // A refusal is only logged and the path is still returned. Access is requested before a stale
    // bookmark is renewed from the same path.
    if (!SecurityScopedBookmark::startAccessingSecurityScopedResource(url))
        QY_LOG(error, library, QStringLiteral("Failed to start accessing security scoped resource!"));
    // Stale data has still led to a usable path, so it is no failure. The bookmark and the
    // designated path are renewed together, which keeps the path named in later error messages in
    // step with the bookmark. If no fresh data can be made, both settings keep their old values.
    if (stale) {
        Error bookmarkError;
        const QByteArray fresh = SecurityScopedBookmark::bookmarkData(url, &bookmarkError);
        if (!fresh.isEmpty()) {
            defaults.setLibraryURLBookmarkData(fresh);
            defaults.setDesignatedLibraryPathString(urlString(url));
            QY_LOG(info, library,
                   QStringLiteral("Stale bookmark data successfully refreshed. New location is [%1].")
                       .arg(urlString(url)));
        } else {
            const std::optional<QString> designated = defaults.designatedLibraryPathString();
            QY_LOG(error, library,
                   QStringLiteral("Cannot Generate Bookmark Data. Error: %1, Scoped URL: %2, Path: %3")
                       .arg(librarysupport::errorDescription(bookmarkError), urlString(url),
                            designated ? *designated : QStringLiteral("(null)")));
        }
    } else {
        QY_LOG(info, library,
               QStringLiteral("Bookmark data is fresh, scoped URL is [%1].").arg(urlString(url)));
    }
    return url;
}

void QYDataCenter::invalidateLocalPackageURL() {
    std::lock_guard lock(m_locationMutex);
    // Only the resolved location is forgotten. The cached default path stays, since it does not
    // depend on which folder the user chose.
    m_localPackageURL.reset();
}

// ===== The cloud container =====

QString QYDataCenter::ubiquitousPackageURL() const {
    return CloudStorageManager::shared().ubiquitousPackageURL();
}

bool QYDataCenter::isUbiquitousItemAtURL(const QString& path) const {
    return CloudContainer::isUbiquitousItem(path);
}

std::optional<QString> QYDataCenter::ubiquitousItemDownloadingStatus(const QString& path,
                                                                     Error* error) const {
    const std::optional<CloudContainer::DownloadingStatus> status =
        CloudContainer::downloadingStatus(path, error);
    // No value means that the status could not be read, and the reason is in error. It is not the
    // same as NotDownloaded, which is a status that was read.
    if (!status)
        return std::nullopt;
    switch (*status) {
    case CloudContainer::DownloadingStatus::NotDownloaded:
        return QStringLiteral("NotDownloaded");
    case CloudContainer::DownloadingStatus::Downloaded:
        return QStringLiteral("Downloaded");
    case CloudContainer::DownloadingStatus::Current:
        return QStringLiteral("Current");
    }
    return std::nullopt;
}

bool QYDataCenter::startDownloadingUbiquitousItem(const QString& path, Error* error) const {
    return CloudContainer::startDownloadingUbiquitousItem(path, error);
}

bool QYDataCenter::setUbiquitousItem(const QString& localPath, const QString& destinationPath,
                                     Error* error) const {
    return CloudContainer::setUbiquitous(true, localPath, destinationPath, error);
}

// ===== File presentation =====

void QYDataCenter::registerAsFilePresenterIfNeeded() {
    // A store on a fixed package never follows the cloud copy.
    if (!m_fixedPackagePath.isEmpty())
        return;
    // The store may be registered again at any time: this test prevents a second entry, and the
    // steps below then just rearm the watcher that exists.
    if (!platform::FileCoordinator::isFilePresenterRegistered(this))
        platform::FileCoordinator::addFilePresenter(this);
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    auto watch = [this, alive] {
        // This may run later, from the main queue. The store can be gone by then, or unregistered
        // again, and in neither case may a watcher be made. The alive flag comes first because the
        // second test uses this.
        if (!*alive || !platform::FileCoordinator::isFilePresenterRegistered(this))
            return;
        if (m_presenterWatcher)
            m_presenterWatcher->rearm();
        else
            m_presenterWatcher = new platform::FilePresenterWatcher(this);
    };
    if (platform::MainQueue::isCurrent())
        watch();
    else
        platform::MainQueue::async(watch);
}

void QYDataCenter::unregisterAsFilePresenter() {
    // Removal comes before the watcher is stopped, so a watch step still waiting on the main queue
    // finds the store unregistered and makes no new watcher.
    platform::FileCoordinator::removeFilePresenter(this);
    auto stop = [this] {
        delete m_presenterWatcher;
        m_presenterWatcher = nullptr;
    };
    if (platform::MainQueue::isCurrent()) {
        stop();
    } else if (m_presenterWatcher) {
        // The watcher lives on the main thread; once the store is no presenter it calls nobody.
        m_presenterWatcher->deleteLater();
        m_presenterWatcher = nullptr;
    }
}

QString QYDataCenter::presentedItemURL() const {
    return ubiquitousPackageURL();
}

platform::OperationQueue* QYDataCenter::presentedItemOperationQueue() const {
    // The store keeps ownership of the queue; the caller gets a plain pointer that must not
    // outlive the store.
    return m_presentedItemQueue.get();
}

void QYDataCenter::relinquishPresentedItemToReader(const std::function<void(Reacquirer)>& accessor) {
    // Readers and writers share one count. If a reader and a writer overlap, the file-system queue
    // stays suspended until both have reacquired.
    relinquish(m_relinquishMutex, m_relinquishCount, *m_fileSystemQueue, m_alive, accessor);
}

void QYDataCenter::relinquishPresentedItemToWriter(const std::function<void(Reacquirer)>& accessor) {
    relinquish(m_relinquishMutex, m_relinquishCount, *m_fileSystemQueue, m_alive, accessor);
}

void QYDataCenter::savePresentedItemChanges(const std::function<void(const Error&)>& completion) {
    if (m_needsWrite) {
        // The other party waits for the package on disk: lift a relinquishment just for this one
        // write.
        const bool wasSuspended = m_fileSystemQueue->isSuspended();
        // A suspended queue starts no operations, so without this the wait below would never end.
        if (wasSuspended)
            m_fileSystemQueue->setSuspended(false);
        m_fileSystemQueue
            ->addOperation([this] {
                // The flag is cleared only after a successful write, so a failed one stays pending
                // for a later save.
                if (reallyWriteLibraryToDisk(false))
                    m_needsWrite = false;
            })
            ->waitUntilFinished();
        // The relinquishment is still in force, so the suspension it set is put back. The count
        // was not touched, and the last reacquirer still resumes the queue.
        if (wasSuspended)
            m_fileSystemQueue->setSuspended(true);
    }
    if (completion)
        completion(Error());
}

void QYDataCenter::presentedItemDidChange() {
    QY_LOG(debug, library, QStringLiteral("%1 called!").arg(QStringLiteral("presentedItemDidChange")));
    if (!holdsPackageWrapper()) {
        QY_LOG(warning, library,
               QStringLiteral("A %1 message was discarded because the library is not loaded yet.")
                   .arg(QStringLiteral("presentedItemDidChange")));
        return;
    }

    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    // The coordinated read may have to wait for other parties, so it is moved to its own queue and
    // the notification returns at once.
    m_fileCoordinationQueue->addOperation([this, alive] {
        if (!*alive)
            return;
        // Only the identifier tells whether this is news; the whole package is read again below
        // when it is, so a change we made ourselves costs one small read.
        const QString url = ubiquitousPackageURL();
        bool havePackage = false;
        bool alreadyHeld = false;
        std::optional<QString> identifier;
        if (!url.isEmpty()) {
            Error coordinationError;
            // The callback writes to local variables by reference and has to finish before this
            // call returns. If access is not granted it does not run, havePackage stays false, and
            // the message ends in the warning below.
            fileCoordinator().coordinateReadingItemAtURL(
                url, platform::FileCoordinator::ReadingWithoutChanges,
                [&](const QString& itemPath) {
                    const FileWrapper::Ptr identifierFile = FileWrapper::readFromPath(
                        itemPath + QLatin1Char('/') + LibraryPackage::IdentifierFilename,
                        FileWrapper::ReadImmediately);
                    havePackage = QFileInfo(itemPath).isDir();
                    // A package folder without a usable identifier file leaves identifier unset
                    // while havePackage is true. That case is treated as news further down,
                    // because there is nothing to compare.
                    if (!havePackage || !identifierFile || !identifierFile->isRegularFile())
                        return;
                    const ArchiveValue root = temp_unarchiveObjectWithData(
                        identifierFile->regularFileContents().value_or(QByteArray()));
                    // A root that is not a string gives an empty identifier, which is a value and
                    // so differs from having no identifier file.
                    identifier = root.isString() ? root.toString() : QString();
                    // Compared while the lock is held, so that no save of ours lands in between:
                    // a save waiting for the lock (or one that failed to get it) has named its new
                    // identifier already, but the package read here is still the one the library
                    // stands on, and that is no news. Any other package is one the library stands
                    // on from now: one this store saved, or one it takes up below.
                    std::lock_guard lock(m_identifierMutex);
                    // If the library stands on A and A is read, this is no news. If B is read, B
                    // is noted, and a repeated message for B is then discarded. Two empty
                    // identifiers do not count as a match here.
                    alreadyHeld = !m_identifierOfContent.isEmpty() && *identifier == m_identifierOfContent;
                    m_identifierOfContent = *identifier;
                },
                &coordinationError);
        }
        if (!havePackage) {
            QY_LOG(warning, library,
                   QStringLiteral("%1 called but the app failed to get a valid package wrapper.")
                       .arg(QStringLiteral("presentedItemDidChange")));
            return;
        }
        if (identifier) {
            // Until this store saves or adopts a change, what it knows is the package it loaded.
            QString known = lastKnownLibraryIdentifier();
            if (known.isEmpty()) {
                std::lock_guard lock(m_treeMutex);
                known = LibraryPackage::readIdentifier(m_packageWrapper);
            }
            if (alreadyHeld || *identifier == known) {
                QY_LOG(
                    debug, library,
                    QStringLiteral("A %1 message was discarded because the library identifier is the same.")
                        .arg(QStringLiteral("presentedItemDidChange")));
                return;
            }
            // This has to come before updateDataWithLatestPackageWrapper, which takes this value
            // as the name of what it adopts and later checks that it has not changed.
            setLastKnownLibraryIdentifier(*identifier);
        } else {
            QY_LOG(warning, library, QStringLiteral("The library does not have an identifier file!"));
        }

        ModelEnvironment::current()->trackUsageEvent(rawValue(AnalyticsName::iCloudUpdateReceived), QString(),
                                                     {});
        QY_LOG(info, library, QStringLiteral("Received valid iCloud content update."));
        // Off the main thread this only reads the package and queues its installation. The note to
        // the model environment below may therefore come before the new tree is in place.
        updateDataWithLatestPackageWrapper();
        ModelEnvironment::current()->noteRemoteLibraryUpdate();
    });
}

void QYDataCenter::updateDataWithLatestPackageWrapper() {
    Error loadError;
    const FileWrapper::Ptr tree = latestPackageWrapper(&loadError);
    // If the package cannot be read, the library in memory stays as it is.
    if (!tree)
        return;
    // What the adopted package is, as far as this store knows: a save of ours that lands before
    // the main thread installs the tree changes it, and then the package on disk is that save.
    const QString adopted = lastKnownLibraryIdentifier();

    // The model belongs to the main thread, which reads the collections and look-ups without
    // holding any lock across calls: the tree is installed and the caches dropped there, between
    // two of its turns.
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    auto install = [this, alive, tree, adopted] {
        if (!*alive)
            return;
        // Say B is being adopted and a save names C before this turn of the main thread: C differs
        // from B, so the tree read for B is dropped. Installing it would put the older content
        // over the saved one.
        if (lastKnownLibraryIdentifier() != adopted) {
            QY_LOG(info, library,
                   QStringLiteral(
                       "The library was saved while a change made elsewhere was being read; the saved "
                       "library stays."));
            return;
        }
        // The tree goes in before the caches are dropped, so whatever is rebuilt afterwards comes
        // from the new package and not from the old one.
        installPackageWrapper(tree);
        setIdentifierAtLocation(LibraryPackage::readIdentifier(tree));
        dropCollectionsAndLookups();
        {
            // The lock ends with this block, before listeners are told, so a listener that reads
            // the model can take the same mutex.
            std::lock_guard lock(m_modelMutex);
            m_collectionsArePlaceholders = false;
        }
        // Listeners are told last, when tree, identifier and caches all belong to the adopted
        // package.
        QYMulticastDelegateHandler::globalHandler().noteApplicationLibraryReloaded(this);
    };
    if (platform::MainQueue::isCurrent())
        install();
    else
        platform::MainQueue::async(install);
}
