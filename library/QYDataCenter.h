#pragma once

#include "library/QYAttachmentFile.h"
#include "library/QYCategoryNode.h"
#include "library/QYSnippet.h"
#include "library/QYTag.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FilePresenter.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/OperationQueue.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTimer;

namespace platform {
class FilePresenterWatcher;
}

// The library store: one object per process that owns the whole library in memory (snippets,
// the folder, shortcut, smart-group and tag lists, the attachment-file records) together with the
// package's file-wrapper tree. Everything reads the library through it and reports every change
// through its mutators; nothing else writes the package.
//
// Threads. Creation, loading, the collections, the look-ups and the mutators belong to the main
// thread. A mutator changes the in-memory lists at once and queues the matching change of the
// tree on the serial file-system queue; every write runs on that queue too, so a write contains
// every change queued before it. The collection getters take a lock, so look-ups from other
// threads (the model's ModelEnvironment hooks) read a consistent list.
//
// Saving. A marked change arms a repeating write timer (30 s); each tick writes the whole tree
// atomically under file coordination with a fresh identifier, and the first tick that finds
// nothing to write stops the timer. A successful save posts QYLibraryDidSaveNotification on the
// main queue; a failed one is remembered and shown once.
//
// The class spans several source files:
//   QYDataCenter.cpp               creation, loading, collections, queries, replacing, importing
//   QYDataCenterChanges.cpp        mutators, the write timer and the write
//   QYDataCenterAttachments.cpp    look-up builders and attachment intake
//   QYDataCenterLocations.cpp      locations, the cloud container, the file presenter
//   QYLibraryRepair.cpp            the repair pass and package validation
class QYDataCenter : public platform::FilePresenter {
public:
    using NodeList = QList<QYCategoryNode::Ptr>;
    using NodeLookup = QHash<QString, QYCategoryNode::Ptr>;
    // One pair per URL given to the attachment intake, in the order given.
    using AttachmentIntakeResult = QList<QPair<QUrl, QYAttachmentFile::Ptr>>;

    // The size limit of one attachment file, in bytes (decimal: 100 MB).
    static constexpr qint64 MaximumAttachmentFileSize = 100000000;
    static constexpr std::chrono::milliseconds DefaultWriteTimerInterval{30000};

    static inline const QString FileSystemQueueName = QStringLiteral("com.Quillery.data-center.file-system");
    static inline const QString PresentationQueueName =
        QStringLiteral("com.Quillery.data-center.presentation");
    static inline const QString CoordinationQueueName =
        QStringLiteral("com.Quillery.data-center.coordination");

    // ===== The store of the process =====

    // Created on the first call (once per process, thread-safe), which loads the library
    // synchronously on the calling thread: the application makes that call on the main thread.
    static QYDataCenter& defaultCenter();
    // Whether the store exists; never creates it.
    static bool defaultCenterInitialized();
    // Whether the store exists and holds a package tree.
    static bool hasValidLibrary();
    // The store when it exists, else nullptr; never creates it.
    static QYDataCenter* existingDefaultCenter();
    // Makes `center` (not owned) what defaultCenter() answers, or restores the normal behaviour
    // with nullptr. For tests, which make stores on packages of their own.
    static void setDefaultCenterForTesting(QYDataCenter* center);

    // Loads the library at the current location (local, user-chosen folder or cloud container).
    QYDataCenter();
    // Loads the package at `packagePath` and keeps it there: the location never changes and the
    // cloud setting is not consulted. For tests and tools.
    explicit QYDataCenter(const QString& packagePath);
    ~QYDataCenter() override;
    QYDataCenter(const QYDataCenter&) = delete;
    QYDataCenter& operator=(const QYDataCenter&) = delete;

    // ===== Reading (main thread) =====

    // The held tree; when none is held, loads the package and keeps it when that worked, else
    // answers nothing with the load error.
    platform::FileWrapper::Ptr packageWrapper(platform::Error* error = nullptr);
    // Whether a tree is held (never loads).
    bool holdsPackageWrapper() const;

    QList<QYSnippet::Ptr> snippets();
    QList<QYAttachmentFile::Ptr> attachments();
    NodeList rootFolderNodes();
    NodeList shortcutNodes();
    NodeList smartGroupNodes();
    QList<QYTag::Ptr> tags();
    // One tag node per tag, in tag order.
    NodeList tagNodes();
    QStringList tagNames();
    NodeLookup foldersLookup();
    NodeLookup smartGroupsLookup();
    NodeLookup tagsLookup();
    // Root folders plus all their descendants.
    qsizetype numberOfFolders();
    bool hasNestedFolders() const;
    QYSnippet::Ptr snippetWithUUID(const QString& UUID);
    // The folder, else the smart group, else the tag node with the shortcut's UUID.
    QYCategoryNode::Ptr nodeForShortcutNode(const QYCategoryNode& shortcut);
    // The localized "Uncategorized", the folder's title, or "(null)" (with a warning).
    QString titleForFolderUUID(const QString& UUID);
    QString defaultLanguageIdentifierForFolderUUID(const QString& UUID);
    // Pinned first, then the newest canonical modification date; 0 means all.
    QList<QYSnippet::Ptr> recentModifiedSnippetsOfLimit(qsizetype limit);
    // True when the package lists its attachment files in an attachments.json that could not be
    // read: the attachment list is then empty although the package has files, and nothing may
    // conclude from it that files or references are unused.
    bool attachmentsIndexUnreadable();
    // The index files (folders.data, shortcuts.data, smart groups.data, tags.data) that are there
    // but could not be read whole. The store never writes over one of them: a change of that
    // collection stays in memory, so what the file still holds is not lost, and every save
    // reports it as not saved until the user repairs the library.
    QStringList incompleteIndexes();
    // Those of them whose collection was changed in memory and is not saved.
    QStringList indexesWithUnsavedChanges() const;
    // Writes each index file of indexesWithUnsavedChanges() anew from its collection in memory,
    // keeping the damaged file beside it ("folders.data.damaged"), and saves. The way out the
    // save error of such a change offers.
    void repairIndexesWithUnsavedChanges();
    // The snippet files that could not be read. They stay in the package as they are; while there
    // is one, nothing may conclude that an attachment file is unused.
    QStringList unreadableSnippetFiles();

    // ===== Loading and replacing =====

    // Reads the package from the current location into a new tree (not kept).
    platform::FileWrapper::Ptr latestPackageWrapper(platform::Error* error = nullptr);
    static platform::FileWrapper::Ptr emptyPackageWrapper();
    // Drops the tree and every collection and loads again from the current location.
    bool forceReloadFromDisk(platform::Error* error = nullptr);
    // Writes the package at `path` to the current location (fresh identifier) and loads it.
    bool replaceCurrentLibraryWithContentsAtURL(const QString& path, platform::Error* error = nullptr);
    // Importers: appends folders, shortcuts and smart groups, replaces the tag list, adds
    // snippets and attachment files, then announces imported content on the bus.
    void addFolderNodes(const NodeList& folderNodes, const NodeList& shortcutNodes,
                        const NodeList& smartGroups, const QList<QYSnippet::Ptr>& snippets,
                        const QList<QYAttachmentFile::Ptr>& attachments,
                        const QList<QYTag::Ptr>& replaceTags);
    // Importers: replaces every list, then announces a reloaded library on the bus.
    void replaceFolderNodes(const NodeList& folderNodes, const NodeList& shortcutNodes,
                            const NodeList& smartGroups, const QList<QYTag::Ptr>& tags,
                            const QList<QYAttachmentFile::Ptr>& attachments,
                            const QList<QYSnippet::Ptr>& snippets);

    // ===== Changes (main thread) =====

    void setRootFolderNodes(const NodeList& nodes);
    void setShortcutNodes(const NodeList& nodes);
    void setSmartGroupNodes(const NodeList& nodes);
    void setTags(const QList<QYTag::Ptr>& tags);
    void setTagNodes(const NodeList& tagNodes);
    void addSnippet(const QYSnippet::Ptr& snippet);
    void addSnippetsFromArray(const QList<QYSnippet::Ptr>& snippets);
    void removeSnippetsFromArray(const QList<QYSnippet::Ptr>& snippets);
    // Re-archives the snippets (they are the live objects, already changed).
    void setSnippetsUpdated(const QList<QYSnippet::Ptr>& snippets);
    void addAttachment(const QYAttachmentFile::Ptr& file);
    void addAttachmentsInArray(const QList<QYAttachmentFile::Ptr>& files);
    void removeAttachmentsInArray(const QList<QYAttachmentFile::Ptr>& files);

    // ===== Saving =====

    // Marks unsaved changes (any thread) and arms the write timer.
    void noteFilePackageContentChanged();
    // One tick of the write timer (main thread). Tests call it directly.
    void timerFireMethod();
    // The write; runs on the file-system queue. True on success.
    bool reallyWriteLibraryToDisk(bool showErrorRegardless = false);
    // Queues a write when there are unsaved changes (quitting, before switching the cloud on).
    void enqueueWriteOperationIfNeeded();
    // Queues a write that shows its error even when one was shown before (Save Library).
    void enqueueWriteOperationAndShowErrorRegardless();
    // Queues a write even when nothing changed (after a location change).
    void enqueueWriteOperationRegardless();
    // Blocks until the file-system queue is empty.
    void waitUntilAllOperationsAreFinished();
    bool hasPendingChanges() const;
    bool isSaveInProgress() const;
    bool needsWrite() const { return m_needsWrite.load(); }
    platform::Error saveError() const;
    void clearSaveError();
    void setSaveError(const platform::Error& error, bool showRegardless);
    bool hasWriteTimer() const { return m_hasWriteTimer.load(); }
    // The write timer's period (30 s unless a test changes it); applies to the next timer.
    void setWriteTimerInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds writeTimerInterval() const;
    // The identifier of the last save or of the last adopted remote change.
    QString lastKnownLibraryIdentifier() const;
    void setLastKnownLibraryIdentifier(const QString& identifier);

    platform::OperationQueue& fileSystemQueue() { return *m_fileSystemQueue; }
    platform::OperationQueue& presentedItemQueue() { return *m_presentedItemQueue; }
    platform::OperationQueue& fileCoordinationQueue() { return *m_fileCoordinationQueue; }
    // Made on first use, with the store as its file presenter.
    platform::FileCoordinator& fileCoordinator();

    // ===== Look-ups and attachment intake =====

    // Every root and every descendant of every root.
    static NodeLookup foldersReverseLookUpDictForRootNodes(const NodeList& rootNodes);
    // Exactly the given nodes.
    static NodeLookup reverseLookUpDictForNodes(const NodeList& nodes);
    static bool hasNestedNodeIn(const NodeList& nodes);
    QSet<QString> attachmentFilenames();
    // Exact comparison: a checksum in upper case finds nothing.
    QYAttachmentFile::Ptr attachmentFileMatchingDigest(const QString& checksum);
    // Turns files chosen or dropped by the user into attachment files of the library: files of
    // at most MaximumAttachmentFileSize bytes, an existing file with the same checksum reused.
    // Errors: CreateAttachmentError (289, 290) or the file's reading error. A failure adds nothing.
    std::optional<AttachmentIntakeResult>
    createAttachmentFiles(const QList<QUrl>& urls, const QYAttachmentFile::AnalyticsSource& source,
                          platform::Error* error = nullptr);

    // ===== Locations and the cloud container (implemented in QYDataCenterLocations.cpp) =====

    static QString defaultFilePackageName();
    // The library the settings name, as the store opens it and as a start locks it.
    struct LibraryLocation {
        enum Kind { Default, Chosen, Cloud };
        Kind kind = Default;
        // The cloud package in the container folder (there or not: a store with cloud sync on
        // opens that one or none), the chosen package (where its bookmark leads, else where it
        // was: a store opens no other in its place), or the default one. Empty only when there
        // is no data folder.
        QString path;
    };
    // Asks nothing of a store, so a start can tell which library it is about to open before it
    // opens it; logs nothing and makes nothing. Its kind is Cloud exactly when the cloud setting
    // is on, as the store's usesCloudStorage() has it.
    static LibraryLocation libraryLocationFromSettings();
    // Whether another program has the library at `path` open, which the program answers (the
    // store knows of no other programs; without an answer, none has). Asked before this program
    // moves its library there or opens that one.
    static void setLibraryOpenElsewhereCheck(std::function<bool(const QString& path)> check);
    static bool isLibraryOpenElsewhere(const QString& path);
    // The cloud package when the cloud setting is on (may be empty), else the local package.
    QString currentLibraryURL();
    QString packageFilename();
    // "main.quillerylibrary" in the application's data folder (made when missing).
    QString defaultLocalPackageURL(platform::Error* error = nullptr);
    // The fixed package of a test store; else the user-chosen package, else the default one.
    QString localPackageURL(platform::Error* error = nullptr);
    void invalidateLocalPackageURL();
    // Our stand-in for location bookmarks: the path itself (implemented in QYDataCenterChanges.cpp).
    static QByteArray bookmarkDataForPath(const QString& path);
    static QString pathFromBookmarkData(const QByteArray& data);
    // Whether loads and saves use the cloud container: the cloud setting, never for a store made
    // on a fixed package.
    bool usesCloudStorage() const;

    // File presenter of the cloud package.
    QString presentedItemURL() const override;
    platform::OperationQueue* presentedItemOperationQueue() const override;
    void relinquishPresentedItemToReader(const std::function<void(Reacquirer)>& accessor) override;
    void relinquishPresentedItemToWriter(const std::function<void(Reacquirer)>& accessor) override;
    void savePresentedItemChanges(const std::function<void(const platform::Error&)>& completion) override;
    void presentedItemDidChange() override;
    // Adopts the current cloud package (a change made on another machine).
    void updateDataWithLatestPackageWrapper();
    // Adds the store to the file presenters when the cloud setting is on and it is not there yet;
    // removes it. The cloud setting's setter calls these on the existing store.
    void registerAsFilePresenterIfNeeded();
    void unregisterAsFilePresenter();

    // ===== Integrity (implemented in QYLibraryRepair.cpp) =====

    // Runs after every successful load; mends structure and model, reports what it did.
    void repairInternalInconsistencyIfNeeded();
    // Checks a package the user chose before it is opened or imported.
    static bool validateFilePackageAtURL(const QString& path, platform::Error* error = nullptr);

private:
    enum class Collection { RootFolders, Shortcuts, SmartGroups, Tags, Snippets, Attachments };

    void commonInit();
    void loadAtCreation();
    // Reads the six collections in the creation order.
    void readAllCollections();
    // Drops the tree (when asked), every collection, derived cache and look-up.
    void dropCollectionsAndLookups();
    // After a failed load: empty lists that stand in for the unreadable library.
    void setPlaceholderCollections();
    // Installs a tree (the tree lock is taken inside).
    void installPackageWrapper(const platform::FileWrapper::Ptr& tree);
    // The held tree without loading.
    platform::FileWrapper::Ptr heldPackageWrapper() const;
    void runNewerFormatCheck(const platform::FileWrapper::Ptr& tree);
    platform::FileWrapper::Ptr readLocalPackage(QString& progress, platform::Error* error);
    platform::FileWrapper::Ptr readCloudPackage(QString& progress, platform::Error* error);

    // The mutators' common path: ensures a tree (else reports `code` and answers false).
    bool ensureTreeForChange(qint64 code);
    // True, with an error logged, when `filename` could not be read whole when it was loaded:
    // then it must not be written over, and `archive` (the collection's new contents) stays in
    // memory; when it differs from what was read, the next save reports the change as not saved.
    bool keepsIncompleteIndex(const QString& filename, const QByteArray& archive);
    // Remembers what an incomplete index file gave when it was read (under the model lock).
    void noteIncompleteIndex(const QString& filename, const QByteArray& archiveOfWhatWasRead);
    // The save error of changes kept in memory by keepsIncompleteIndex, offering the repair.
    platform::Error unsavedIndexChangesError(const QStringList& filenames) const;
    // What the repair pass reports once it has mended something (the report complete but for the
    // library's location).
    void reportRepair(QMap<QString, QString> report);
    // Queues `change` on the file-system queue; it runs with the tree lock held and marks the
    // package changed afterwards.
    void enqueueTreeChange(std::function<void(const platform::FileWrapper::Ptr& tree)> change);
    void setTagsInvalidatingNodes(const QList<QYTag::Ptr>& tags, bool invalidateNodes);
    // Between a load that succeeds after a failed one and the announcement of the reloaded
    // library, callers still build their lists on the empty stand-ins: whole-list setters then
    // keep what the package holds and add what they were given.
    NodeList mergedWithRecoveredNodes(Collection which, const NodeList& given);
    // While attachments.json is unreadable: `list` plus records rebuilt from the files in
    // Database/Attachments that it does not name (minus `excluded`).
    QList<QYAttachmentFile::Ptr> withRecordsOfUnindexedFiles(const QList<QYAttachmentFile::Ptr>& list,
                                                             const QSet<QString>& excluded = {});
    void enqueueWrite(bool onlyIfNeeded, bool showErrorRegardless);
    void stopWriteTimer();
    void startWriteTimerIfNeeded();
    bool writeToLocalLocation(const platform::FileWrapper::Ptr& tree, bool showErrorRegardless);
    // The package the tree was read from (or last written to) is gone from disk, so the files the
    // tree never loaded are gone with it: the library in memory is all that is left. Under the
    // tree lock.
    static bool packageSourceIsGone(const platform::FileWrapper::Ptr& tree);
    // Fills the tree again from the library in memory (the snippets taken on the main thread)
    // and queues a write of it as a new package. Called on the file-system queue.
    void queueRebuildOfMissingPackage(const platform::FileWrapper::Ptr& tree, const QString& location,
                                      bool showErrorRegardless);
    // Makes every file of the tree one whose bytes are in memory: the snippet files from the
    // snippets (copies taken for the save), attachment files from the attachment files that still
    // hold their bytes; what is had from neither is dropped and logged, and the attachment files
    // among it are left out of the tree's attachments.json and out of the snippet files written,
    // and returned. Under the tree lock.
    QList<QYAttachmentFile::Ptr> refillTreeFromMemory(const platform::FileWrapper::Ptr& tree,
                                                      const QList<QYSnippet::Ptr>& snapshots,
                                                      const QList<QYAttachmentFile::Ptr>& attachmentFiles);
    // After a package was written anew from memory: drops the attachment files it could not hold
    // from the library and from the fragments that used them, and tells the user which they
    // were. Main thread.
    void dropAttachmentsLostWithPackage(const QList<QYAttachmentFile::Ptr>& lost, const QString& location);
    void setIdentifierAtLocation(const QString& identifier);
    void setIdentifierOfContent(const QString& identifier);
    // Another writer saved the package at `itemPath` since this store read or wrote it: the tree
    // becomes that package with this store's unsaved changes made again on it. Under the tree lock.
    bool adoptPackageWrittenElsewhere(const platform::FileWrapper::Ptr& tree, const QString& itemPath,
                                      platform::Error* error);
    bool writeToCloudLocation(const platform::FileWrapper::Ptr& tree, bool showErrorRegardless);
    bool failWrite(qint64 code, bool showErrorRegardless, const QString& suggestion, const QString& reason,
                   const platform::Error& underlying);

    // Cloud container access, implemented in QYDataCenterLocations.cpp.
    QString ubiquitousPackageURL() const;
    bool isUbiquitousItemAtURL(const QString& path) const;
    // The downloading status ("NotDownloaded", "Downloaded", "Current"); nothing with `error`
    // filled when it cannot be read.
    std::optional<QString> ubiquitousItemDownloadingStatus(const QString& path, platform::Error* error) const;
    bool startDownloadingUbiquitousItem(const QString& path, platform::Error* error) const;
    // Moves the package at `localPath` into the container at `destinationPath`.
    bool setUbiquitousItem(const QString& localPath, const QString& destinationPath,
                           platform::Error* error) const;
    QString resolveLocalPackageURL(platform::Error* error);

    // --- State ---
    const QString m_fixedPackagePath; // empty unless made on a fixed package

    // The tree's contents and loading it: held by every tree change and for a whole write.
    mutable std::recursive_mutex m_treeMutex;
    // The tree changes made since the tree last matched the package on disk (load or write), in
    // order, so that they can be made again on a package another writer saved meanwhile. Under
    // the tree lock.
    std::vector<std::function<void(const platform::FileWrapper::Ptr& tree)>> m_unsavedTreeChanges;
    // Only the pointer, so that asking whether a tree is held never waits for a write. The
    // pointer changes with both locks held (installPackageWrapper), so either lock reads it.
    mutable std::mutex m_treePointerMutex;
    platform::FileWrapper::Ptr m_packageWrapper;

    mutable std::recursive_mutex m_modelMutex; // collections, caches, look-ups, flags below
    std::optional<QList<QYSnippet::Ptr>> m_snippets;
    std::optional<QList<QYAttachmentFile::Ptr>> m_attachments;
    std::optional<NodeList> m_rootFolderNodes;
    std::optional<NodeList> m_shortcutNodes;
    std::optional<NodeList> m_smartGroupNodes;
    std::optional<QList<QYTag::Ptr>> m_tags;
    std::optional<NodeList> m_tagNodes;
    std::optional<QStringList> m_tagNames;
    std::optional<NodeLookup> m_foldersLookup;
    std::optional<NodeLookup> m_smartGroupsLookup;
    std::optional<NodeLookup> m_tagsLookup;
    bool m_hasNestedFolders = false;
    bool m_collectionsArePlaceholders = false;
    bool m_mergeAfterRecovery = false;
    bool m_attachmentsIndexUnreadable = false;
    QSet<QString> m_incompleteIndexes;
    // The archive of what each incomplete index file gave when it was read, and those whose
    // collection differs from it now (kept in memory, not saved).
    QHash<QString, QByteArray> m_incompleteIndexArchives;
    QSet<QString> m_indexesWithUnsavedChanges;
    QStringList m_unreadableSnippetFiles;

    std::atomic<bool> m_outdatedVersionPrompted{false};
    std::atomic<bool> m_needsWrite{false};
    std::atomic<bool> m_hasWriteTimer{false};

    mutable std::mutex m_saveErrorMutex;
    platform::Error m_saveError;
    mutable std::mutex m_identifierMutex;
    QString m_lastKnownLibraryIdentifier;
    // The identifier of the package at the library's location as this store read or wrote it
    // there (a package taken over from elsewhere does not count until it is written); empty when
    // unknown. A local save compares it with the identifier on disk. Under m_identifierMutex.
    QString m_identifierAtLocation;
    // The identifier of the package the library in memory stands on: the one it loaded, last wrote
    // or took up as a change made elsewhere; empty when unknown. A cloud save sets it while it
    // still holds the package's lock, so that a reader holding the lock finds it matching the
    // package it reads. Under m_identifierMutex.
    QString m_identifierOfContent;

    // A rebuild of a package that disappeared is on its way (queueRebuildOfMissingPackage).
    std::atomic<bool> m_packageRebuildQueued{false};
    // The tree was filled from memory after its package disappeared: the next write makes a whole
    // new package. Under the tree lock.
    bool m_packageRebuiltFromMemory = false;
    // The attachment files that rebuild could not write again. Under the tree lock.
    QList<QYAttachmentFile::Ptr> m_attachmentsLostWithPackage;

    mutable std::mutex m_locationMutex;
    std::optional<QString> m_localPackageURL;
    std::optional<QString> m_defaultLocalPackageURL;

    std::unique_ptr<platform::OperationQueue> m_fileSystemQueue;
    std::unique_ptr<platform::OperationQueue> m_presentedItemQueue;
    std::unique_ptr<platform::OperationQueue> m_fileCoordinationQueue;
    std::once_flag m_fileCoordinatorOnce;
    std::unique_ptr<platform::FileCoordinator> m_fileCoordinator;

    QTimer* m_writeTimer = nullptr; // main thread only
    std::chrono::milliseconds m_writeTimerInterval = DefaultWriteTimerInterval;
    // Shared with blocks queued on the main queue, which may outlive the store.
    std::shared_ptr<std::atomic<bool>> m_alive;

    // File presentation of the cloud package (QYDataCenterLocations.cpp).
    platform::FilePresenterWatcher* m_presenterWatcher = nullptr; // main thread only
    std::mutex m_relinquishMutex;
    int m_relinquishCount = 0; // relinquishments whose reacquirer has not run yet
};
