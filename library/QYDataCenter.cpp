/*
 * Loads the library package into memory and answers for its contents as lists and UUID look-ups.
 * packageWrapper() obtains the file tree from local or cloud storage and holds it; each collection
 * getter then decodes its own part of that tree on first use and keeps the result in an optional
 * until dropCollectionsAndLookups() clears it. m_treeMutex covers work on the tree,
 * m_treePointerMutex the pointer to it, m_modelMutex the collections and their flags; where tree
 * and model locks are held together, the tree lock comes first. When creation or a forced reload
 * fails, empty placeholder lists fill the optionals, and a later successful load replaces them.
 */
#include "library/QYDataCenter.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "library/LibraryPackage.h"
#include "library/LibrarySupport.h"
#include "library/ModelEnvironment.h"
#include "platform/foundation/DispatchQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

using platform::Error;
using platform::FileWrapper;

namespace {

// Guards both pointers below. The testing store, when set, wins over the created one in
// defaultCenter() and existingDefaultCenter().
std::mutex defaultCenterMutex;
QYDataCenter* createdDefaultCenter = nullptr;
QYDataCenter* testingDefaultCenter = nullptr;

// Makes the path independent of later changes of the working directory and folds "." and ".."
// segments: with /home as the working directory, "a/../b" becomes "/home/b".
QString absolutePath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// ===== Reading a package under its coordination =====
//
// The tree keeps, for each file, its name, size and stamp, not its bytes. What a load needs of
// the files is read while the package is read, under the same coordination, so that another
// program's save cannot land between the two: the bytes of the package's small files, kept in
// the tree, and the snippets, decoded (on several threads) and handed to the first snippets() of
// the store that keeps the tree.

struct SnippetsReadWithTree {
    // Weak, so that a waiting entry does not keep a tree alive that the store has already let go.
    // Entries whose tree is gone are swept out by the next readPackageForLoading().
    std::weak_ptr<platform::FileWrapper> tree;
    QList<QYSnippet::Ptr> snippets;
    QStringList unreadable;
};

// Must be held for as long as the list returned below is in use; the function hands out a
// reference and does not lock by itself.
std::mutex snippetsReadWithTreesMutex;
std::vector<SnippetsReadWithTree>& snippetsReadWithTrees() {
    static std::vector<SnippetsReadWithTree> list;
    return list;
}

// Goes exactly one level down: files at the top of the package and files directly in the database
// folder are read. At depth 1 no subfolder is entered, so the snippets folder inside the database
// is left to LibraryPackage::readSnippets().
void loadSmallFiles(const FileWrapper::Ptr& folder, int depth) {
    for (const FileWrapper::Ptr& entry : folder->children()) {
        if (entry->isRegularFile()) {
            // Called for its effect alone: it makes the lazily read tree fetch the bytes now,
            // while the coordinated read still lasts.
            entry->regularFileContents();
        } else if (entry->isDirectory() && depth == 0 &&
                   entry->filename() == LibraryPackage::DatabaseFolder) {
            loadSmallFiles(entry, depth + 1);
        }
    }
}

// Reads the package at `path` as a load needs it; runs inside a coordinated read.
FileWrapper::Ptr readPackageForLoading(const QString& path, Error* error) {
    FileWrapper::Ptr tree = FileWrapper::readFromPath(path, FileWrapper::ReadLazily, error);
    // A null tree and a tree that is a plain file both go back as they are, with nothing queued
    // for snippets(). The caller tells failure from success by the pointer and the error.
    if (!tree || !tree->isDirectory())
        return tree;
    loadSmallFiles(tree, 0);
    SnippetsReadWithTree read{tree, {}, {}};
    // The decoding is done before the list's mutex is taken, so that another load or a take does
    // not have to wait for it.
    read.snippets = LibraryPackage::readSnippets(tree, &read.unreadable);
    std::lock_guard lock(snippetsReadWithTreesMutex);
    std::vector<SnippetsReadWithTree>& list = snippetsReadWithTrees();
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& item) { return item.tree.expired(); }),
               list.end());
    list.push_back(std::move(read));
    return tree;
}

// The snippets read with `tree`, once.
std::optional<SnippetsReadWithTree> takeSnippetsReadWithTree(const FileWrapper::Ptr& tree) {
    std::lock_guard lock(snippetsReadWithTreesMutex);
    std::vector<SnippetsReadWithTree>& list = snippetsReadWithTrees();
    for (auto it = list.begin(); it != list.end(); ++it) {
        // Matches by identity of the tree object, not by path or content. An expired entry locks
        // to null and cannot match, provided the caller passes a tree that is not null, as
        // snippets() does.
        if (it->tree.lock() == tree) {
            SnippetsReadWithTree read = std::move(*it);
            // Removing the entry is what makes the hand-over happen once. A later request for the
            // same tree gets nothing, and snippets() then decodes from the tree itself.
            list.erase(it);
            return read;
        }
    }
    return std::nullopt;
}

// Only a path that names nothing is "nothing there"; an item we cannot look at is there, and
// reading it reports why, instead of passing for an empty library.
bool itemExistsAtPath(const QString& path) {
    struct stat info {};
    // lstat() looks at the link and does not follow it, so a symbolic link whose target is missing
    // still counts as an existing item.
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return true;
    // ENOENT and ENOTDIR mean that the path names nothing. With EACCES, for example, the answer is
    // true, and the read that follows gets the chance to report the real reason.
    return errno != ENOENT && errno != ENOTDIR;
}

// A package path that is a symbolic link is read and written where the link points, so that a
// save replaces the package and not the link.
QString resolvedPackagePath(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        // canonicalFilePath() follows the whole chain of links and is empty when the final target
        // does not exist. In that case the link's own path is returned.
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
    }
    return path;
}

QString urlString(const QString& path) {
    return QUrl::fromLocalFile(path).toString();
}

} // namespace

// ===== The store of the process =====

QYDataCenter& QYDataCenter::defaultCenter() {
    {
        // This lock sits in its own scope because the initialiser below takes the same mutex on
        // the same thread; holding it any longer would deadlock the first call.
        std::lock_guard lock(defaultCenterMutex);
        if (testingDefaultCenter)
            return *testingDefaultCenter;
    }
    // Made once and kept for the life of the process: tearing it down at exit would race with
    // the last saves of other objects' destructors.
    static QYDataCenter* center = [] {
        // The constructor loads the whole library, and it runs before the mutex is taken. Until it
        // has finished, existingDefaultCenter() answers null instead of blocking or showing a
        // half-made store.
        auto* made = new QYDataCenter();
        std::lock_guard lock(defaultCenterMutex);
        createdDefaultCenter = made;
        return made;
    }();
    return *center;
}

bool QYDataCenter::defaultCenterInitialized() {
    return existingDefaultCenter() != nullptr;
}

// Asks without creating a store or starting a load: with no store yet, or with one whose package
// could not be read, the answer is false.
bool QYDataCenter::hasValidLibrary() {
    QYDataCenter* center = existingDefaultCenter();
    return center && center->holdsPackageWrapper();
}

QYDataCenter* QYDataCenter::existingDefaultCenter() {
    std::lock_guard lock(defaultCenterMutex);
    return testingDefaultCenter ? testingDefaultCenter : createdDefaultCenter;
}

// Passing null brings back the store of the process, if one was made. Ownership is not taken here:
// the pointer must stay valid while it is set, and the destructor clears it if it still refers to
// the store being destroyed.
void QYDataCenter::setDefaultCenterForTesting(QYDataCenter* center) {
    std::lock_guard lock(defaultCenterMutex);
    testingDefaultCenter = center;
}

QYDataCenter::QYDataCenter() {
    commonInit();
    loadAtCreation();
}

// A fixed path takes the cloud and the location settings out of play: usesCloudStorage() is then
// false, and localPackageURL() returns this path before looking at anything else.
QYDataCenter::QYDataCenter(const QString& packagePath) : m_fixedPackagePath(absolutePath(packagePath)) {
    commonInit();
    loadAtCreation();
}

// The alive flag is cleared before anything is torn down. Blocks waiting on the main queue, such
// as the one packageWrapper() posts after a recovery, hold their own reference to the flag and
// return when they find it false.
QYDataCenter::~QYDataCenter() {
    *m_alive = false;
    unregisterAsFilePresenter();
    // Queued work refers to the store; the queues drop what has not started and wait for what
    // runs before the rest of the store goes away.
    m_fileCoordinationQueue.reset();
    m_presentedItemQueue.reset();
    m_fileSystemQueue.reset();
    // A timer may only be deleted directly in the thread it lives in. From elsewhere,
    // deleteLater() leaves the deletion to that thread's event loop.
    if (m_writeTimer) {
        if (platform::MainQueue::isCurrent())
            delete m_writeTimer;
        else
            m_writeTimer->deleteLater();
        m_writeTimer = nullptr;
    }
    std::lock_guard lock(defaultCenterMutex);
    if (testingDefaultCenter == this)
        testingDefaultCenter = nullptr;
}

void QYDataCenter::commonInit() {
    // Has to exist before the first load, since packageWrapper() copies this pointer. For the same
    // reason of order, both constructors call commonInit() before loadAtCreation(): the model's
    // archive classes are registered and the queues made before anything is read.
    m_alive = std::make_shared<std::atomic<bool>>(true);
    librarysupport::registerModelArchiveClasses();
    auto makeQueue = [](const QString& name) {
        auto queue = std::make_unique<platform::OperationQueue>(name);
        // One operation at a time makes each queue serial, so operations on the same queue never
        // overlap. Operations on two different queues still can, and shared state needs its mutex.
        queue->setMaxConcurrentOperationCount(1);
        queue->setQualityOfService(platform::QualityOfService::UserInitiated);
        return queue;
    };
    m_fileSystemQueue = makeQueue(FileSystemQueueName);
    m_presentedItemQueue = makeQueue(PresentationQueueName);
    m_fileCoordinationQueue = makeQueue(CoordinationQueueName);
}

void QYDataCenter::loadAtCreation() {
    if (usesCloudStorage())
        registerAsFilePresenterIfNeeded();

    Error loadError;
    // Both outcomes leave a store whose getters answer. On success the collections are read and
    // repaired at once; on failure the placeholder lists are installed and the error is reported.
    if (packageWrapper(&loadError)) {
        readAllCollections();
        repairInternalInconsistencyIfNeeded();
        qsizetype folders = 0, smartGroups = 0, tagCount = 0, shortcuts = 0, snippetCount = 0,
                  attachmentCount = 0;
        {
            // The sizes are copied under the lock and logged after it is released. The folder
            // count covers root folders alone; numberOfFolders() is the one that includes nested
            // folders.
            std::lock_guard lock(m_modelMutex);
            folders = m_rootFolderNodes ? m_rootFolderNodes->size() : 0;
            smartGroups = m_smartGroupNodes ? m_smartGroupNodes->size() : 0;
            tagCount = m_tags ? m_tags->size() : 0;
            shortcuts = m_shortcutNodes ? m_shortcutNodes->size() : 0;
            snippetCount = m_snippets ? m_snippets->size() : 0;
            attachmentCount = m_attachments ? m_attachments->size() : 0;
        }
        QY_LOG(info, library,
               QStringLiteral("DataCenter initialized with %1 root folders, %2 smart groups, %3 tags, %4 "
                              "shortcuts, %5 snippets, and %6 attachments.")
                   .arg(folders)
                   .arg(smartGroups)
                   .arg(tagCount)
                   .arg(shortcuts)
                   .arg(snippetCount)
                   .arg(attachmentCount));
        return;
    }

    ModelEnvironment::current()->noteFatalError();
    setPlaceholderCollections();
    const Error error = librarysupport::quilleryError(104, QStringLiteral("Unable to load the library."),
                                                      userDescription(loadError),
                                                      QStringLiteral("packageWrapper is nil"), loadError);
    QY_LOG(error, library,
           QStringLiteral("Unable to load the library. %1").arg(librarysupport::errorDescription(error)));
    // The block captures the error by value and not the store, so it can still run if the store is
    // destroyed within the half second.
    platform::MainQueue::asyncAfter(std::chrono::milliseconds(500), [error] {
        ModelEnvironment::current()->presentErrorOnMainWindow(error);
    });
}

// The getters are called for their side effect of filling the optionals. Tag nodes, tag names and
// the UUID look-ups are not built by this call; they are derived when first asked for.
void QYDataCenter::readAllCollections() {
    rootFolderNodes();
    shortcutNodes();
    snippets();
    attachments();
    tags();
    smartGroupNodes();
}

// An empty optional means "not read yet", so the next getter goes back to the package. The
// placeholder flag and m_hasNestedFolders are left alone here: callers that need the flag cleared
// do it themselves, and the nesting answer stays as it was until the folders are read again.
void QYDataCenter::dropCollectionsAndLookups() {
    std::lock_guard lock(m_modelMutex);
    m_shortcutNodes.reset();
    m_rootFolderNodes.reset();
    m_smartGroupNodes.reset();
    m_tags.reset();
    m_tagNodes.reset();
    m_tagNames.reset();
    m_snippets.reset();
    m_attachments.reset();
    m_foldersLookup.reset();
    m_smartGroupsLookup.reset();
    m_tagsLookup.reset();
    m_attachmentsIndexUnreadable = false;
    m_incompleteIndexes.clear();
    m_incompleteIndexArchives.clear();
    m_indexesWithUnsavedChanges.clear();
    m_unreadableSnippetFiles.clear();
}

void QYDataCenter::setPlaceholderCollections() {
    std::lock_guard lock(m_modelMutex);
    // An optional that holds an empty list counts as already read, so the getters return it
    // without trying the package again. This is the difference from dropCollectionsAndLookups(),
    // where the optionals hold nothing.
    m_shortcutNodes = NodeList();
    m_rootFolderNodes = NodeList();
    m_smartGroupNodes = NodeList();
    m_tags = QList<QYTag::Ptr>();
    m_tagNodes = NodeList();
    m_tagNames = QStringList();
    m_snippets = QList<QYSnippet::Ptr>();
    m_attachments = QList<QYAttachmentFile::Ptr>();
    m_foldersLookup = NodeLookup();
    m_smartGroupsLookup = NodeLookup();
    m_tagsLookup = NodeLookup();
    m_attachmentsIndexUnreadable = false;
    m_incompleteIndexes.clear();
    m_incompleteIndexArchives.clear();
    m_indexesWithUnsavedChanges.clear();
    m_unreadableSnippetFiles.clear();
    // These lists say nothing about the package: a change made while they stand in must not
    // replace what the package really holds once it can be read again.
    m_collectionsArePlaceholders = true;
}

void QYDataCenter::installPackageWrapper(const FileWrapper::Ptr& tree) {
    // Callers such as packageWrapper() and replaceCurrentLibraryWithContentsAtURL() already hold
    // m_treeMutex here, so that mutex has to allow locking again by the same thread. A null tree
    // is allowed and makes the next packageWrapper() read from disk.
    std::lock_guard treeLock(m_treeMutex);
    std::lock_guard lock(m_treePointerMutex);
    m_packageWrapper = tree;
    // A new tree matches what it was read from: nothing of it is unsaved.
    m_unsavedTreeChanges.clear();
}

FileWrapper::Ptr QYDataCenter::heldPackageWrapper() const {
    // The pointer has a mutex of its own so that asking for the held tree does not wait for a long
    // read or save under m_treeMutex. The returned shared pointer keeps that tree alive even if
    // another one is installed meanwhile.
    std::lock_guard lock(m_treePointerMutex);
    return m_packageWrapper;
}

bool QYDataCenter::holdsPackageWrapper() const {
    return heldPackageWrapper() != nullptr;
}

// ===== Loading =====

FileWrapper::Ptr QYDataCenter::packageWrapper(Error* error) {
    // Checked once without the tree lock, for the usual case, and once more with it: another
    // thread may have finished loading while this one waited, and a second read would replace the
    // tree that thread is already using.
    if (FileWrapper::Ptr held = heldPackageWrapper())
        return held;
    std::lock_guard treeLock(m_treeMutex);
    if (FileWrapper::Ptr held = heldPackageWrapper())
        return held;

    Error loadError;
    FileWrapper::Ptr tree = latestPackageWrapper(&loadError);
    // A failure is not remembered, so the next call tries the disk again. That retry is how a
    // store showing placeholder lists can recover.
    if (!tree) {
        if (error)
            *error = loadError;
        return nullptr;
    }
    installPackageWrapper(tree);
    setIdentifierAtLocation(LibraryPackage::readIdentifier(tree));
    setIdentifierOfContent(LibraryPackage::readIdentifier(tree));

    bool recovered = false;
    {
        // The flag is tested and cleared in one step under the lock, so a recovery is announced
        // once. m_mergeAfterRecovery is set here and cleared by the block posted below, just
        // before that block reads the collections.
        std::lock_guard lock(m_modelMutex);
        if (m_collectionsArePlaceholders) {
            recovered = true;
            m_collectionsArePlaceholders = false;
            m_mergeAfterRecovery = true;
        }
    }
    if (recovered) {
        // The library could not be read before and now can: the empty stand-ins give way to what
        // the package holds, and everyone who shows the library hears that it changed.
        dropCollectionsAndLookups();
        QY_LOG(info, library, QStringLiteral("The library could be loaded after an earlier failure."));
        // The copy keeps the flag itself alive after the store is gone, so the block can test it
        // before touching any member.
        std::shared_ptr<std::atomic<bool>> alive = m_alive;
        // The re-reading and the notice are posted and not done here, because this thread still
        // holds m_treeMutex and may not be the main thread. The caller gets its tree without
        // waiting for either.
        platform::MainQueue::async([this, alive] {
            if (!*alive)
                return;
            {
                std::lock_guard lock(m_modelMutex);
                m_mergeAfterRecovery = false;
            }
            readAllCollections();
            repairInternalInconsistencyIfNeeded();
            QYMulticastDelegateHandler::globalHandler().noteApplicationLibraryReloaded(this);
        });
    }
    return tree;
}

FileWrapper::Ptr QYDataCenter::latestPackageWrapper(Error* error) {
    QString progress = QStringLiteral("Loading library...");
    // The readers append to the progress text as they go. It is logged here as one entry on
    // success; a reader that fails adds its reason to the text or fills the error, and returns
    // null.
    FileWrapper::Ptr tree =
        usesCloudStorage() ? readCloudPackage(progress, error) : readLocalPackage(progress, error);
    if (!tree)
        return nullptr;

    QY_LOG(info, library, progress);
    runNewerFormatCheck(tree);
    // Counts the entries of the snippets folder, not decoded snippets, so a file that cannot be
    // decoded is included and the number can exceed what snippets() returns.
    qsizetype snippetEntries = 0;
    if (FileWrapper::Ptr database = LibraryPackage::databaseWrapper(tree)) {
        FileWrapper::Ptr folder = database->childNamed(LibraryPackage::SnippetsFolder);
        if (folder && folder->isDirectory())
            snippetEntries = folder->childCount();
    }
    QY_LOG(info, library,
           QStringLiteral("Completed loading library with %1 snippets found.").arg(snippetEntries));
    return tree;
}

FileWrapper::Ptr QYDataCenter::readLocalPackage(QString& progress, Error* error) {
    progress += QStringLiteral(" iCloud is not enabled.");
    Error lookupError;
    // The three outcomes must stay apart: a tree when the package was read, an empty package when
    // nothing exists at the path, and null with an error for everything else.
    const QString url = localPackageURL(&lookupError);
    if (url.isEmpty()) {
        const Error failure =
            librarysupport::quilleryError(112, userDescription(lookupError), QString(),
                                          QStringLiteral("localPackageURL is nil"), lookupError);
        if (error)
            *error = failure;
        progress += QStringLiteral(" Cannot locate local library URL: %1")
                        .arg(librarysupport::errorDescription(failure));
        QY_LOG(error, library, progress);
        return nullptr;
    }

    const QString path = resolvedPackagePath(url);
    FileWrapper::Ptr tree;
    Error readError;
    platform::FileCoordinator coordinator;
    // A save that was interrupted is finished (or dropped) before the package is read, so that
    // the read sees one whole library and nothing stays beside it; only a writer may do that.
    if (FileWrapper::hasAtomicWriteLeftovers(path))
        coordinator.coordinateWritingItemAtURL(
            path, platform::FileCoordinator::WritingNormally,
            [](const QString& itemPath) { FileWrapper::removeAtomicWriteLeftovers(itemPath); });
    // Other instances of the program save this package too; reading under the shared lock keeps
    // their rename from landing in the middle of our read.
    const bool coordinated = coordinator.coordinateReadingItemAtURL(
        path, platform::FileCoordinator::ReadingWithoutChanges,
        [&](const QString& itemPath) {
            // An interrupted save can leave nothing under the package's own name. Recovery gets
            // its chance first, and only if the path is still empty afterwards does the library
            // count as missing.
            if (!itemExistsAtPath(itemPath))
                FileWrapper::recoverInterruptedAtomicWrite(itemPath);
            if (!itemExistsAtPath(itemPath))
                return;
            tree = readPackageForLoading(itemPath, &readError);
            // Without this error a failed read would look just like a missing package to the test
            // after the coordination. The store would then start with an empty library and could
            // later save it over the real one.
            if (!tree && readError.isNull())
                readError = Error::fromErrno(EIO, itemPath);
        },
        &readError);

    // All three conditions are needed: access was granted, no tree came back, and no error was
    // reported. A refused coordination or a failed read goes on to error 110 instead.
    if (coordinated && !tree && readError.isNull()) {
        progress += QStringLiteral(" Library not found; will return empty library.");
        return emptyPackageWrapper();
    }
    progress += QStringLiteral(" Library found");
    if (!tree) {
        const Error failure = librarysupport::quilleryError(
            110, userDescription(readError), QString(),
            QStringLiteral("Failed to initialize NSFileWrapper using localURL"), readError);
        if (error)
            *error = failure;
        progress += QStringLiteral(" Cannot initialize file wrapper: %1")
                        .arg(librarysupport::errorDescription(failure));
        QY_LOG(error, library, progress);
        return nullptr;
    }
    return tree;
}

FileWrapper::Ptr QYDataCenter::readCloudPackage(QString& progress, Error* error) {
    progress += QStringLiteral(" iCloud enabled.");
    const QString url = ubiquitousPackageURL();
    if (url.isEmpty()) {
        if (error)
            *error = librarysupport::quilleryError(
                146,
                QStringLiteral(
                    "The iCloud service is unavailable because there is no logged-in user or iCloud "
                    "Drive is not enabled. Please review your settings."),
                QStringLiteral("If problem persists, reboot your system."),
                QStringLiteral("self.ubiquitousPackageURL is nil"));
        return nullptr;
    }
    if (!isUbiquitousItemAtURL(url)) {
        // The cloud folder holds no library yet. The library used so far goes there with the
        // first save (written where it is, then moved); an empty one in its place would be written
        // over it.
        const QString local = localPackageURL(nullptr);
        // If a local library exists but cannot be read, the result is null with its error and not
        // an empty package; an empty one would hide that library and be the thing saved to the
        // cloud.
        if (!local.isEmpty() && itemExistsAtPath(resolvedPackagePath(local))) {
            // Keeps the local reader's wording, such as "iCloud is not enabled.", out of the cloud
            // progress text.
            QString localProgress;
            FileWrapper::Ptr tree = readLocalPackage(localProgress, error);
            progress +=
                tree ? QStringLiteral(" Library not found in iCloud; the local library moves there.")
                     : QStringLiteral(" Library not found in iCloud, and the local library cannot be read.");
            return tree;
        }
        progress += QStringLiteral(" Library not found in iCloud, use empty library instead.");
        return emptyPackageWrapper();
    }

    progress += QStringLiteral(" Library found at %1").arg(urlString(url));
    Error statusError;
    // The download status is advisory. Failing to get it, or failing to start the download, is
    // logged and the coordinated read is tried all the same; only that read decides the outcome.
    if (const std::optional<QString> status = ubiquitousItemDownloadingStatus(url, &statusError)) {
        progress += QStringLiteral(" Download status: %1.").arg(*status);
        if (*status == QStringLiteral("NotDownloaded")) {
            Error downloadError;
            if (!startDownloadingUbiquitousItem(url, &downloadError))
                QY_LOG(error, library,
                       QStringLiteral("Cannot Start Download Ubiquitous Item: %1")
                           .arg(librarysupport::errorDescription(downloadError)));
        }
    } else {
        QY_LOG(error, library,
               QStringLiteral("Cannot Get Ubiquitous Item Download Status: %1")
                   .arg(librarysupport::errorDescription(statusError)));
    }

    const QString suggestion = QStringLiteral(
        "Please make sure you have logged into iCloud and enabled iCloud Drive. If problem persists, reboot "
        "the system and try again.");
    FileWrapper::Ptr tree;
    Error readError;
    Error coordinationError;
    // Separates two failures: the accessor never ran, which becomes error 337, or it ran and gave
    // no tree, which becomes error 338.
    bool accessorRan = false;
    QString accessorURL;
    if (FileWrapper::hasAtomicWriteLeftovers(url))
        fileCoordinator().coordinateWritingItemAtURL(
            url, platform::FileCoordinator::WritingNormally,
            [](const QString& itemPath) { FileWrapper::removeAtomicWriteLeftovers(itemPath); });
    // The accessor writes to the locals above by reference, and they are examined right after the
    // call, so it must have finished by the time the call returns. Snippets are not decoded in
    // here; snippets() does that later from the bytes the tree holds.
    fileCoordinator().coordinateReadingItemAtURL(
        url, platform::FileCoordinator::ReadingWithoutChanges,
        [&](const QString& itemPath) {
            accessorRan = true;
            accessorURL = urlString(itemPath);
            // Other machines replace the cloud package under the store: its tree keeps the bytes
            // it read, so that a save never mixes in files of a package it did not read.
            tree = FileWrapper::readFromPath(itemPath, FileWrapper::ReadImmediately, &readError);
        },
        &coordinationError);

    if (!accessorRan) {
        const QString text = coordinationError.localizedDescription();
        const Error failure = librarysupport::quilleryError(
            337,
            text.trimmed().isEmpty() ? QStringLiteral("Failed to gain read access to the library.") : text,
            suggestion, QStringLiteral("coordinateReadingItemAtURL failed"), coordinationError);
        if (error)
            *error = failure;
        progress += QStringLiteral(" Failed to coordinate reading: %1")
                        .arg(librarysupport::errorDescription(failure));
        QY_LOG(error, library, progress);
        return nullptr;
    }
    if (!tree) {
        const QString text = readError.isNull() ? QString() : readError.localizedDescription();
        const Error failure = librarysupport::quilleryError(
            338, text.trimmed().isEmpty() ? QStringLiteral("Failed to read the library.") : text, suggestion,
            QStringLiteral(
                "Failed to initialize NSFileWrapper with URL returned by -coordinateReadingItemAtURL [%1]")
                .arg(accessorURL),
            readError);
        if (error)
            *error = failure;
        progress += QStringLiteral(" Failed to read file wrapper. %1.")
                        .arg(librarysupport::errorDescription(failure));
        QY_LOG(error, library, progress);
        return nullptr;
    }
    progress += QStringLiteral(" File wrapper initialized.");
    return tree;
}

void QYDataCenter::runNewerFormatCheck(const FileWrapper::Ptr& tree) {
    const QString stored = LibraryPackage::readVersionString(tree);
    if (!LibraryPackage::isNewerVersion(stored))
        return;
    // exchange() returns the earlier value, so the first caller to find a newer format sees false
    // and goes on to ask, and later ones return. Loads that find no newer format leave the flag
    // untouched.
    if (m_outdatedVersionPrompted.exchange(true))
        return;
    QY_LOG(error, library, QStringLiteral("Current application version is outdated."));
    // Captures the version text alone and not the store, because it may run later on the main
    // queue. When posted from another thread, the load carries on without waiting for the answer.
    auto ask = [stored] {
        std::shared_ptr<ModelEnvironment> environment = ModelEnvironment::current();
        if (environment->continueWithNewerLibraryVersion(stored, Environment::appVersion().asString())) {
            QY_LOG(
                warning, library,
                QStringLiteral("User chose to continue using the outdated app version after being warned of "
                               "possible loss of data."));
        } else {
            environment->terminateWithoutSaving();
        }
    };
    if (platform::MainQueue::isCurrent())
        ask();
    else
        platform::MainQueue::async(ask);
}

FileWrapper::Ptr QYDataCenter::emptyPackageWrapper() {
    return LibraryPackage::emptyPackageWrapper();
}

bool QYDataCenter::forceReloadFromDisk(Error* error) {
    // Letting the tree go first is what makes packageWrapper() read the disk again. The record of
    // unsaved tree changes is cleared with it, so whatever must survive the reload has to be saved
    // beforehand.
    installPackageWrapper(nullptr);
    dropCollectionsAndLookups();
    {
        std::lock_guard lock(m_modelMutex);
        // Cleared before loading, so that packageWrapper() does not take this for a recovery and
        // post a second read and a reload notice on top of the work done here.
        m_collectionsArePlaceholders = false;
    }
    Error loadError;
    if (packageWrapper(&loadError)) {
        readAllCollections();
        repairInternalInconsistencyIfNeeded();
        return true;
    }
    if (error)
        *error = librarysupport::quilleryError(135, userDescription(loadError), QString(),
                                               QStringLiteral("packageWrapper is nil"), loadError);
    setPlaceholderCollections();
    return false;
}

bool QYDataCenter::replaceCurrentLibraryWithContentsAtURL(const QString& path, Error* error) {
    QY_LOG(info, library,
           QStringLiteral("Replace current library with contents at URL: %1").arg(urlString(path)));
    if (!itemExistsAtPath(path)) {
        if (error)
            *error = librarysupport::quilleryError(138, QStringLiteral("File not found."),
                                                   librarysupport::localized("The file %@ does not exist.")
                                                       .replace(QStringLiteral("%@"), localizedQuoted(path)),
                                                   path);
        return false;
    }
    Error readError;
    // The bytes are read at once, so the tree can be written out without going back to the source
    // files.
    FileWrapper::Ptr replacement = FileWrapper::readFromPath(path, FileWrapper::ReadImmediately, &readError);
    if (!replacement) {
        if (error)
            *error = librarysupport::quilleryError(
                151, QStringLiteral("An error occurred when reading the library."),
                userDescription(readError), urlString(path), readError);
        return false;
    }
    // Checked before anything is queued: an operation on a suspended queue does not start, and the
    // wait below would block this thread until the queue resumes.
    if (m_fileSystemQueue->isSuspended()) {
        if (error)
            *error = librarysupport::quilleryError(
                1369, QStringLiteral("iCloud is currently making changes to your library."),
                QStringLiteral("Please try again later."));
        return false;
    }

    // The operation sets this local by reference, which works because waitUntilFinished() keeps
    // this frame in place until it is done. The queue is serial, so calling this method from one
    // of its own operations would wait for itself.
    bool written = false;
    m_fileSystemQueue
        ->addOperation([this, replacement, &written] {
            // Held across the swap, the write and a possible swap back, so that threads which take
            // m_treeMutex do not work on a tree that may yet be withdrawn.
            std::lock_guard lock(m_treeMutex);
            const FileWrapper::Ptr previous = heldPackageWrapper();
            installPackageWrapper(replacement);
            written = reallyWriteLibraryToDisk(false);
            if (written)
                m_needsWrite = false;
            else
                installPackageWrapper(previous);
        })
        ->waitUntilFinished();

    if (!written) {
        if (error)
            *error = librarysupport::quilleryError(136, QStringLiteral("Unable to save the new library."));
        return false;
    }
    // The old collections are dropped only after the write succeeded. On the failure path above,
    // the previous tree is back in place and the lists in memory still belong to it.
    dropCollectionsAndLookups();
    {
        std::lock_guard lock(m_modelMutex);
        m_collectionsArePlaceholders = false;
    }
    readAllCollections();
    repairInternalInconsistencyIfNeeded();
    return true;
}

// ===== Importing =====

void QYDataCenter::addFolderNodes(const NodeList& folderNodes, const NodeList& shortcutNodes,
                                  const NodeList& smartGroups, const QList<QYSnippet::Ptr>& snippets,
                                  const QList<QYAttachmentFile::Ptr>& attachments,
                                  const QList<QYTag::Ptr>& replaceTags) {
    // Folders, shortcuts and smart groups are appended to what is there, but the tags are
    // replaced: replaceTags becomes the whole list, so it must also contain the existing tags that
    // should stay.
    setRootFolderNodes(rootFolderNodes() + folderNodes);
    setShortcutNodes(this->shortcutNodes() + shortcutNodes);
    setSmartGroupNodes(smartGroupNodes() + smartGroups);
    setTags(replaceTags);
    addSnippetsFromArray(snippets);
    if (!attachments.isEmpty())
        addAttachmentsInArray(attachments);
    // Sent last, so that listeners which query the store find the imported folders, tags, snippets
    // and attachments already in place.
    QYMulticastDelegateHandler::globalHandler().noteApplicationImportedContent(this);
}

void QYDataCenter::replaceFolderNodes(const NodeList& folderNodes, const NodeList& shortcutNodes,
                                      const NodeList& smartGroups, const QList<QYTag::Ptr>& tags,
                                      const QList<QYAttachmentFile::Ptr>& attachments,
                                      const QList<QYSnippet::Ptr>& snippets) {
    setRootFolderNodes(folderNodes);
    setShortcutNodes(shortcutNodes);
    setSmartGroupNodes(smartGroups);
    setTags(tags);
    // The parameter hides the member function of the same name, hence the explicit this. The old
    // snippets go before the new ones are added, so the removal cannot touch the new ones.
    removeSnippetsFromArray(this->snippets());
    addSnippetsFromArray(snippets);
    const QList<QYAttachmentFile::Ptr> current = this->attachments();
    if (!current.isEmpty())
        removeAttachmentsInArray(current);
    if (!attachments.isEmpty())
        addAttachmentsInArray(attachments);
    QYMulticastDelegateHandler::globalHandler().noteApplicationLibraryReloaded(this);
}

// ===== Collections =====

QList<QYSnippet::Ptr> QYDataCenter::snippets() {
    {
        // The collection getters share this pattern: look under m_modelMutex, release it, load,
        // then lock again to store. Holding it while loading would reverse the lock order of
        // packageWrapper(), which takes m_modelMutex while it holds m_treeMutex.
        std::lock_guard lock(m_modelMutex);
        if (m_snippets)
            return *m_snippets;
    }
    QList<QYSnippet::Ptr> loaded;
    QStringList unreadable;
    if (FileWrapper::Ptr tree = packageWrapper(nullptr)) {
        std::lock_guard treeLock(m_treeMutex);
        FileWrapper::Ptr database =
            tree->isDirectory() ? tree->childNamed(LibraryPackage::DatabaseFolder) : nullptr;
        FileWrapper::Ptr folder = database && database->isDirectory()
                                      ? database->childNamed(LibraryPackage::SnippetsFolder)
                                      : nullptr;
        // A missing or misshapen level of the package is logged and leaves the list empty; no
        // error reaches the caller.
        if (!tree->isDirectory())
            QY_LOG(error, library, QStringLiteral("Main package wrapper is not a dictionary!"));
        else if (!database || !database->isDirectory())
            QY_LOG(error, library, QStringLiteral("Database file wrapper is not a dictionary!"));
        else if (!folder || !folder->isDirectory())
            QY_LOG(error, library, QStringLiteral("Snippets file wrapper is not a dictionary!"));
        else if (std::optional<SnippetsReadWithTree> read = takeSnippetsReadWithTree(tree)) {
            loaded = std::move(read->snippets);
            unreadable = std::move(read->unreadable);
        } else
            loaded = LibraryPackage::readSnippets(tree, &unreadable);
    }
    std::lock_guard lock(m_modelMutex);
    // Two threads may have loaded at the same time. The first result is kept and the other thrown
    // away, so that callers share the same snippet objects; the list of unreadable files is stored
    // in the same step to match the kept result.
    if (!m_snippets) {
        m_snippets = loaded;
        m_unreadableSnippetFiles = unreadable;
    }
    return *m_snippets;
}

QList<QYAttachmentFile::Ptr> QYDataCenter::attachments() {
    {
        std::lock_guard lock(m_modelMutex);
        if (m_attachments)
            return *m_attachments;
    }
    QList<QYAttachmentFile::Ptr> loaded;
    bool unreadable = false;
    if (FileWrapper::Ptr tree = packageWrapper(nullptr)) {
        std::lock_guard treeLock(m_treeMutex);
        loaded = LibraryPackage::readAttachmentFiles(tree, &unreadable);
    }
    std::lock_guard lock(m_modelMutex);
    // The unreadable flag is stored together with the list it describes, and only by the thread
    // whose list is kept.
    if (!m_attachments) {
        m_attachments = loaded;
        m_attachmentsIndexUnreadable = unreadable;
    }
    return *m_attachments;
}

QStringList QYDataCenter::incompleteIndexes() {
    // The incomplete marks are made while the indexes are read, so the four getters run first.
    // They must run before the lock is taken here, because each of them locks m_modelMutex itself.
    rootFolderNodes();
    shortcutNodes();
    smartGroupNodes();
    tags();
    std::lock_guard lock(m_modelMutex);
    QStringList names(m_incompleteIndexes.cbegin(), m_incompleteIndexes.cend());
    names.sort();
    return names;
}

// Does not lock: the caller must already hold m_modelMutex, as the node and tag getters do. Noting
// the same file again replaces the archive kept for it.
void QYDataCenter::noteIncompleteIndex(const QString& filename, const QByteArray& archiveOfWhatWasRead) {
    m_incompleteIndexes.insert(filename);
    m_incompleteIndexArchives.insert(filename, archiveOfWhatWasRead);
}

// Reports what is recorded at the moment and reads nothing from the package, unlike
// incompleteIndexes(). Sorting gives the names a fixed order.
QStringList QYDataCenter::indexesWithUnsavedChanges() const {
    std::lock_guard lock(m_modelMutex);
    QStringList names(m_indexesWithUnsavedChanges.cbegin(), m_indexesWithUnsavedChanges.cend());
    names.sort();
    return names;
}

QStringList QYDataCenter::unreadableSnippetFiles() {
    snippets();
    std::lock_guard lock(m_modelMutex);
    return m_unreadableSnippetFiles;
}

bool QYDataCenter::attachmentsIndexUnreadable() {
    attachments();
    std::lock_guard lock(m_modelMutex);
    return m_attachmentsIndexUnreadable;
}

QYDataCenter::NodeList QYDataCenter::rootFolderNodes() {
    {
        std::lock_guard lock(m_modelMutex);
        if (m_rootFolderNodes)
            return *m_rootFolderNodes;
    }
    NodeList loaded;
    bool incomplete = false;
    if (FileWrapper::Ptr tree = packageWrapper(nullptr)) {
        std::lock_guard treeLock(m_treeMutex);
        loaded = LibraryPackage::readNodes(tree, LibraryPackage::FoldersFilename, &incomplete);
    }
    std::lock_guard lock(m_modelMutex);
    // Tested before the list is assigned, because both steps depend on the optional still being
    // empty. A thread that lost the race therefore records nothing about a list that was thrown
    // away.
    if (!m_rootFolderNodes && incomplete)
        noteIncompleteIndex(LibraryPackage::FoldersFilename, LibraryPackage::nodesArchive(loaded));
    if (!m_rootFolderNodes) {
        m_rootFolderNodes = loaded;
        // Known from the start, not only after the first change of the folders, so that the
        // sidebar lays out nested folders right after launch.
        m_hasNestedFolders = hasNestedNodeIn(loaded);
    }
    return *m_rootFolderNodes;
}

QYDataCenter::NodeList QYDataCenter::shortcutNodes() {
    {
        std::lock_guard lock(m_modelMutex);
        if (m_shortcutNodes)
            return *m_shortcutNodes;
    }
    NodeList loaded;
    bool incomplete = false;
    if (FileWrapper::Ptr tree = packageWrapper(nullptr)) {
        std::lock_guard treeLock(m_treeMutex);
        loaded = LibraryPackage::readNodes(tree, LibraryPackage::ShortcutsFilename, &incomplete);
    }
    std::lock_guard lock(m_modelMutex);
    if (!m_shortcutNodes && incomplete)
        noteIncompleteIndex(LibraryPackage::ShortcutsFilename, LibraryPackage::nodesArchive(loaded));
    if (!m_shortcutNodes)
        m_shortcutNodes = loaded;
    return *m_shortcutNodes;
}

QYDataCenter::NodeList QYDataCenter::smartGroupNodes() {
    {
        std::lock_guard lock(m_modelMutex);
        if (m_smartGroupNodes)
            return *m_smartGroupNodes;
    }
    NodeList loaded;
    bool incomplete = false;
    if (FileWrapper::Ptr tree = packageWrapper(nullptr)) {
        std::lock_guard treeLock(m_treeMutex);
        loaded = LibraryPackage::readNodes(tree, LibraryPackage::SmartGroupsFilename, &incomplete);
    }
    std::lock_guard lock(m_modelMutex);
    if (!m_smartGroupNodes && incomplete)
        noteIncompleteIndex(LibraryPackage::SmartGroupsFilename, LibraryPackage::nodesArchive(loaded));
    if (!m_smartGroupNodes)
        m_smartGroupNodes = loaded;
    return *m_smartGroupNodes;
}

QList<QYTag::Ptr> QYDataCenter::tags() {
    {
        std::lock_guard lock(m_modelMutex);
        if (m_tags)
            return *m_tags;
    }
    QList<QYTag::Ptr> loaded;
    bool incomplete = false;
    if (FileWrapper::Ptr tree = packageWrapper(nullptr)) {
        std::lock_guard treeLock(m_treeMutex);
        loaded = LibraryPackage::readTags(tree, &incomplete);
    }
    std::lock_guard lock(m_modelMutex);
    // The tag index has its own archive format, so the record of what was read is made with
    // tagsArchive() and not with nodesArchive() as for the node indexes.
    if (!m_tags && incomplete)
        noteIncompleteIndex(LibraryPackage::TagsFilename, LibraryPackage::tagsArchive(loaded));
    if (!m_tags)
        m_tags = loaded;
    return *m_tags;
}

QYDataCenter::NodeList QYDataCenter::tagNodes() {
    // tags() locks m_modelMutex, so it has to be called before the lock below; the derived getters
    // that follow fetch their source list first for the same reason.
    const QList<QYTag::Ptr> tagList = tags();
    std::lock_guard lock(m_modelMutex);
    if (!m_tagNodes) {
        NodeList nodes;
        nodes.reserve(tagList.size());
        // Each node takes over the tag's UUID, which lets tagsLookup() find it for a shortcut. The
        // title is copied, so a tag renamed later shows its new name here only once m_tagNodes has
        // been reset.
        for (const QYTag::Ptr& tag : tagList)
            nodes.append(QYCategoryNode::tagNodeWithTitle(tag->title(), tag->UUID()));
        m_tagNodes = nodes;
    }
    return *m_tagNodes;
}

QStringList QYDataCenter::tagNames() {
    const QList<QYTag::Ptr> tagList = tags();
    std::lock_guard lock(m_modelMutex);
    if (!m_tagNames) {
        QStringList names;
        names.reserve(tagList.size());
        for (const QYTag::Ptr& tag : tagList)
            names.append(tag->title());
        m_tagNames = names;
    }
    return *m_tagNames;
}

QYDataCenter::NodeLookup QYDataCenter::foldersLookup() {
    const NodeList roots = rootFolderNodes();
    std::lock_guard lock(m_modelMutex);
    if (!m_foldersLookup)
        m_foldersLookup = foldersReverseLookUpDictForRootNodes(roots);
    return *m_foldersLookup;
}

QYDataCenter::NodeLookup QYDataCenter::smartGroupsLookup() {
    const NodeList groups = smartGroupNodes();
    std::lock_guard lock(m_modelMutex);
    if (!m_smartGroupsLookup)
        m_smartGroupsLookup = reverseLookUpDictForNodes(groups);
    return *m_smartGroupsLookup;
}

QYDataCenter::NodeLookup QYDataCenter::tagsLookup() {
    const NodeList nodes = tagNodes();
    std::lock_guard lock(m_modelMutex);
    if (!m_tagsLookup)
        m_tagsLookup = reverseLookUpDictForNodes(nodes);
    return *m_tagsLookup;
}

qsizetype QYDataCenter::numberOfFolders() {
    qsizetype count = 0;
    // The traversal leaves out the node it starts from, so each root is counted separately. Two
    // roots, one of them with three folders below it, give 2 + 3 = 5.
    for (const QYCategoryNode::Ptr& root : rootFolderNodes()) {
        ++count;
        root->traverseSubNodesWithBlock([&count](const QYCategoryNode::Ptr&) { ++count; });
    }
    return count;
}

bool QYDataCenter::hasNestedFolders() const {
    // Answers from the stored flag and does not load the folders, so the value is meaningful only
    // after rootFolderNodes() has run once.
    std::lock_guard lock(m_modelMutex);
    return m_hasNestedFolders;
}

// ===== Queries =====

QYSnippet::Ptr QYDataCenter::snippetWithUUID(const QString& UUID) {
    // Qt treats a null string and an empty one as equal, so without this test a null UUID would
    // match a snippet whose UUID is empty.
    if (UUID.isNull())
        return nullptr;
    for (const QYSnippet::Ptr& snippet : snippets()) {
        if (snippet->UUID() == UUID)
            return snippet;
    }
    return nullptr;
}

QYCategoryNode::Ptr QYDataCenter::nodeForShortcutNode(const QYCategoryNode& shortcut) {
    if (!shortcut.isShortcut())
        return nullptr;
    // A shortcut has no separate target field: its own UUID is the UUID of the node it points at.
    // Folders are tried first, then smart groups, then tags, and a UUID found in none of them
    // gives null.
    const QString uuid = shortcut.UUID();
    if (QYCategoryNode::Ptr folder = foldersLookup().value(uuid))
        return folder;
    if (QYCategoryNode::Ptr group = smartGroupsLookup().value(uuid))
        return group;
    return tagsLookup().value(uuid);
}

QString QYDataCenter::titleForFolderUUID(const QString& UUID) {
    // The fixed Uncategorized UUID is answered with localized text before the folder look-up is
    // consulted.
    if (UUID == QYCategoryNode::UncategorizedUUID)
        return librarysupport::localized("Uncategorized");
    if (QYCategoryNode::Ptr folder = foldersLookup().value(UUID))
        return folder->title();
    QY_LOG(warning, library,
           QStringLiteral("-titleForFolderUUID encountered a unknown UUID: %1")
               .arg(UUID.isNull() ? QStringLiteral("(null)") : UUID));
    // An unknown folder yields this literal text and not a null string, so callers cannot detect
    // the case with isNull().
    return QStringLiteral("(null)");
}

QString QYDataCenter::defaultLanguageIdentifierForFolderUUID(const QString& UUID) {
    if (UUID.isNull())
        return QString();
    QYCategoryNode::Ptr folder = foldersLookup().value(UUID);
    return folder ? folder->defaultLanguageIdentifier() : QString();
}

QList<QYSnippet::Ptr> QYDataCenter::recentModifiedSnippetsOfLimit(qsizetype limit) {
    struct Entry {
        QYSnippet::Ptr snippet;
        QDateTime modified;
    };
    QList<Entry> entries;
    // Each date is taken once, before sorting. The comparison then works on fixed values and does
    // not ask for the date again at every step.
    for (const QYSnippet::Ptr& snippet : snippets())
        entries.append({snippet, snippet->canonicalDateModified()});
    const QYSnippet::SortComparator pinOrder = QYSnippet::pinSortDescriptor();
    // Pin order decides first, and the later date wins between snippets that tie on it. The stable
    // sort keeps library order when both are equal.
    std::stable_sort(entries.begin(), entries.end(), [&pinOrder](const Entry& a, const Entry& b) {
        const int pinned = pinOrder(*a.snippet, *b.snippet);
        if (pinned != 0)
            return pinned < 0;
        return a.modified > b.modified;
    });
    // Zero or a negative limit means no limit. With 5 snippets, a limit of 2 gives 2, a limit of
    // 10 gives 5 and a limit of 0 gives 5.
    const qsizetype count = limit <= 0 ? entries.size() : std::min(limit, entries.size());
    QList<QYSnippet::Ptr> result;
    result.reserve(count);
    for (qsizetype index = 0; index < count; ++index)
        result.append(entries.at(index).snippet);
    return result;
}

// ===== Locations shared with the location code =====

QString QYDataCenter::defaultFilePackageName() {
    return LibraryPackage::DefaultPackageName;
}

bool QYDataCenter::usesCloudStorage() const {
    // The same test as libraryLocationFromSettings() makes for the cloud library, without
    // resolving the chosen package's bookmark on every load, save and attachment lookup.
    return m_fixedPackagePath.isEmpty() && QYUserDefaults::standardUserDefaults().enableiCloud();
}

QString QYDataCenter::localPackageURL(Error* error) {
    // Despite the name, the result is a plain file path, and it is empty when the location cannot
    // be resolved.
    if (!m_fixedPackagePath.isEmpty())
        return m_fixedPackagePath;
    {
        std::lock_guard lock(m_locationMutex);
        if (m_localPackageURL)
            return *m_localPackageURL;
    }
    // Resolved without holding the lock, so two threads may both do the work and the later one's
    // result stays. An empty result is not cached, so the next call tries again and can report its
    // error.
    const QString resolved = resolveLocalPackageURL(error);
    if (!resolved.isEmpty()) {
        std::lock_guard lock(m_locationMutex);
        m_localPackageURL = resolved;
    }
    return resolved;
}

platform::FileCoordinator& QYDataCenter::fileCoordinator() {
    // Made on first use, with the store passed in as its presenter. call_once lets threads that
    // arrive together share a single coordinator, and the returned reference is valid only as long
    // as the store.
    std::call_once(m_fileCoordinatorOnce,
                   [this] { m_fileCoordinator = std::make_unique<platform::FileCoordinator>(this); });
    return *m_fileCoordinator;
}
