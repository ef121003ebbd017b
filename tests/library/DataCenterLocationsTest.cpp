#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "library/CloudStorageManager.h"
#include "library/LibraryPackage.h"
#include "library/ModelEnvironment.h"
#include "library/QYDataCenter.h"
#include "library/QYSetupiCloudOperation.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/CloudContainer.h"
#include "platform/system/SecurityScopedBookmark.h"
#include "tests/common/TestSupport.h"
#include "tests/library/LibraryStoreTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

using platform::CloudContainer;

using storetest::readFile;

namespace {

QString fixture() {
    return testsupport::fixturePath(QStringLiteral("library/Fixture.quillerylibrary"));
}

// The bytes are flushed when the QFile goes out of scope, so the file is complete once the
// function returns. A failed open is recorded and ends this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

// Reads the file itself and does not ask the store, so that the two can be compared.
QString identifierOnDisk(const QString& package) {
    return temp_unarchiveObjectWithData(readFile(package + QStringLiteral("/identifier"))).toString();
}

// The logger is synchronized before it is read, so that a message logged just before the call is
// not missed.
QString loggedText() {
    Logger::shared().synchronize();
    return Logger::shared().logsString();
}

// Waits for the queues and then runs the event loop, twice, because a finished operation may post
// work to the main thread, and that work may queue another operation. A single round could return
// between the two.
void settle(QYDataCenter& store) {
    for (int round = 0; round < 2; ++round) {
        store.waitUntilAllOperationsAreFinished();
        testsupport::processEvents(std::chrono::milliseconds(20));
    }
}

bool holdsSnippetTitled(QYDataCenter& store, const QString& title) {
    const QList<QYSnippet::Ptr> snippets = store.snippets();
    return std::any_of(snippets.begin(), snippets.end(),
                       [&](const QYSnippet::Ptr& snippet) { return snippet && snippet->title() == title; });
}

// Another process of the program at a package: it holds the package's lock, shared while it
// reads, exclusive while it writes.
class OtherProcessLock {
public:
    // flock ties a lock to the open file description, so this separate open conflicts with the
    // store's own even though both are in one process. Unless the operation includes LOCK_NB, the
    // constructor blocks until the lock is free. Check held() before relying on it.
    OtherProcessLock(const QString& package, int operation)
        : m_fd(::open(qPrintable(platform::FileCoordinator::lockFilePathForItem(package)),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        m_held = m_fd >= 0 && ::flock(m_fd, operation) == 0;
    }
    ~OtherProcessLock() { release(); }
    bool held() const { return m_held; }
    // May be called more than once: the descriptor is set to -1, so the destructor does nothing
    // after an explicit release.
    void release() {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
        m_fd = -1;
        m_held = false;
    }

private:
    int m_fd;
    bool m_held = false;
};

// What the store told the rest of the program.
class RecordingEnvironment : public ModelEnvironment {
public:
    // The store may report from its background queues while the test reads on the main thread, so
    // each method takes this lock. The members are mutable because the interface's methods are
    // const.
    mutable std::mutex mutex;
    mutable QStringList events;
    // Keeps the properties of the latest event of each name, whereas events keeps every occurrence
    // and can be counted.
    mutable QMap<QString, QMap<QString, QString>> eventProperties;
    mutable QList<qint64> trackedErrorCodes;
    mutable QStringList customErrors;
    mutable int fatalErrors = 0;
    // Empty until the store notes its first remote update. Tests use that to tell whether one was
    // adopted.
    mutable std::optional<QDateTime> remoteUpdate;

    void trackUsageEvent(const QString& name, const QString&,
                         const QMap<QString, QString>& properties) const override {
        std::lock_guard lock(mutex);
        events.append(name);
        eventProperties.insert(name, properties);
    }
    void trackError(const platform::Error& error, const QString&,
                    const QMap<QString, QString>&) const override {
        std::lock_guard lock(mutex);
        trackedErrorCodes.append(error.code());
    }
    void trackCustomError(const QString& type, const QString& message) const override {
        std::lock_guard lock(mutex);
        customErrors.append(type + QStringLiteral(": ") + message);
    }
    void noteFatalError() const override {
        std::lock_guard lock(mutex);
        ++fatalErrors;
    }
    void noteRemoteLibraryUpdate() const override {
        std::lock_guard lock(mutex);
        remoteUpdate = QDateTime::currentDateTimeUtc();
    }
    std::optional<QDateTime> lastRemoteLibraryUpdateDate() const override {
        std::lock_guard lock(mutex);
        return remoteUpdate;
    }
    int count(const QString& event) const {
        std::lock_guard lock(mutex);
        return events.count(event);
    }
};

// Every test starts with cloud sync off, no chosen location, an empty cloud folder of its own and
// nothing in the application's data folder.
class LocationsTest : public ::testing::Test {
protected:
    // The environment goes in first, so that anything reported during the rest of the setup
    // already reaches the recorder.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_environment = std::make_shared<RecordingEnvironment>();
        ModelEnvironment::install(m_environment);
        QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
        defaults.setEnableiCloud(false);
        defaults.setLibraryURLBookmarkData(std::nullopt);
        defaults.setDesignatedLibraryPathString(std::nullopt);
        defaults.userDefaults().removeObjectForKey(QYSetupiCloudOperation::IdentityTokenDefaultsKey);
        // The path is set but the folder is not created. A missing folder stands for a user who is
        // not signed in, and switchCloudOn creates it when a test needs the cloud.
        m_cloud = m_dir.filePath(QStringLiteral("Cloud"));
        CloudContainer::setFolderPath(m_cloud);
        CloudStorageManager::shared().setUbiquityContainerURL(QString());
        // The default package lies outside the temporary folder, so nothing else would remove what
        // an earlier test saved there, and the next store would load it.
        QDir(defaultPackage()).removeRecursively();
    }
    // Puts the process-wide settings back, so that a store in a later test neither looks for this
    // test's temporary folder nor reports to its recorder.
    void TearDown() override {
        CloudContainer::setStatusProviderForTesting({});
        CloudContainer::setFolderPath(QString());
        QYUserDefaults::standardUserDefaults().setEnableiCloud(false);
        QYUserDefaults::standardUserDefaults().setLibraryURLBookmarkData(std::nullopt);
        ModelEnvironment::install(nullptr);
    }

    // Spelled out here independently of the store, so that the expected path does not come from
    // the code under test.
    static QString defaultPackage() {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/Quillery/main.quillerylibrary");
    }
    QString cloudPackage() const { return m_cloud + QStringLiteral("/main.quillerylibrary"); }
    // How often the library has taken in a package saved elsewhere.
    int adoptedUpdates() const { return m_environment->count(QStringLiteral("iCloud Update Received")); }
    // Adds a snippet and lets the store's timer start its save.
    static void addSnippetAndSave(QYDataCenter& store, const QString& title) {
        // The change has to reach the store's package before the timer method runs, hence the
        // settle in between. The method is called directly to avoid waiting for the real timer.
        // The save may still be running on return, and callers wait for it themselves.
        store.addSnippet(std::make_shared<QYSnippet>(title, QYCategoryNode::UncategorizedUUID));
        settle(store);
        store.timerFireMethod();
    }

    // Signs in to an empty cloud folder and switches sync on, as the Sync pane does.
    void switchCloudOn() {
        // The folder must exist before the container is set up, since a missing one reads as
        // signed out and yields no URL.
        ASSERT_TRUE(QDir().mkpath(m_cloud));
        ASSERT_FALSE(CloudStorageManager::shared().setUpUbiquityContainerURL().isEmpty());
        QYUserDefaults::standardUserDefaults().setEnableiCloud(true);
    }

    // Another machine's save arriving through the sync tool: a whole package renamed into place.
    void otherMachineSaves(const QString& identifier, int extraSnippets = 0) {
        // Staging lies in the same temporary folder as the cloud package, so the final rename
        // stays on one file system and shows watchers a complete package. The random suffix allows
        // several calls in one test.
        const QString staging =
            m_dir.filePath(QStringLiteral("staging-") + QUuid::createUuid().toString(QUuid::Id128));
        copyTree(fixture(), staging);
        // A null identifier stands for a package without an identifier file, so the fixture's own
        // file is removed.
        if (identifier.isNull())
            QFile::remove(staging + QStringLiteral("/identifier"));
        else
            writeFile(staging + QStringLiteral("/identifier"), LibraryPackage::identifierArchive(identifier));
        // Each call starts from a fresh copy of the fixture, so extras do not pile up: the result
        // holds 3 + extraSnippets snippets, whatever an earlier call added.
        for (int index = 0; index < extraSnippets; ++index) {
            QYSnippet extra(QStringLiteral("remote %1").arg(index), QYCategoryNode::UncategorizedUUID);
            writeFile(staging + QStringLiteral("/Database/Snippets/") +
                          LibraryPackage::snippetFilename(extra.UUID()),
                      LibraryPackage::snippetArchive(extra));
        }
        const QString old =
            m_dir.filePath(QStringLiteral("old-") + QUuid::createUuid().toString(QUuid::Id128));
        // rename cannot replace a folder that has content, so the current package is moved aside
        // first. For a moment no package exists at the cloud path.
        if (QFileInfo::exists(cloudPackage())) {
            ASSERT_EQ(::rename(qPrintable(cloudPackage()), qPrintable(old)), 0);
        }
        ASSERT_EQ(::rename(qPrintable(staging), qPrintable(cloudPackage())), 0);
    }

    QTemporaryDir m_dir;
    QString m_cloud;
    std::shared_ptr<RecordingEnvironment> m_environment;
};

} // namespace

// ===== Locations =====

TEST_F(LocationsTest, WithoutAChosenFolderTheLibraryLivesInTheDataFolder) {
    // Removes the parent folder as well, which SetUp leaves alone, so that its presence below
    // proves that the store makes it.
    QDir(QFileInfo(defaultPackage()).absolutePath()).removeRecursively();
    QYDataCenter store;
    EXPECT_EQ(store.defaultLocalPackageURL(), defaultPackage());
    EXPECT_TRUE(QFileInfo(QFileInfo(defaultPackage()).absolutePath()).isDir()) << "made when missing";
    EXPECT_EQ(store.localPackageURL(), defaultPackage());
    EXPECT_EQ(store.currentLibraryURL(), defaultPackage());
    EXPECT_EQ(store.packageFilename(), QStringLiteral("main.quillerylibrary"));
    EXPECT_TRUE(store.snippets().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(defaultPackage())) << "nothing is written before a change";
    EXPECT_TRUE(
        loggedText().contains(QStringLiteral("Bookmark data is empty, using default local library URL "
                                             "[main.quillerylibrary].")));
}

TEST_F(LocationsTest, AChosenPackageIsFoundThroughItsBookmark) {
    const QString chosen = m_dir.filePath(QStringLiteral("Chosen.quillerylibrary"));
    copyTree(fixture(), chosen);
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    defaults.setLibraryURLBookmarkData(platform::SecurityScopedBookmark::bookmarkData(chosen));
    defaults.setDesignatedLibraryPathString(QUrl::fromLocalFile(chosen).toString());

    QYDataCenter store;
    // The resolved location is a canonical path. The temporary folder may itself be reached
    // through a symbolic link, so the plain path might not match.
    EXPECT_EQ(store.localPackageURL(), QFileInfo(chosen).canonicalFilePath());
    EXPECT_EQ(store.packageFilename(), QStringLiteral("Chosen.quillerylibrary"));
    EXPECT_EQ(store.snippets().size(), 3);

    // After invalidation the bookmark is resolved again: a different one now.
    const QString other = m_dir.filePath(QStringLiteral("Other.quillerylibrary"));
    // An empty folder is enough here, because the test asks for the location and does not load the
    // package.
    ASSERT_TRUE(QDir().mkpath(other));
    defaults.setLibraryURLBookmarkData(platform::SecurityScopedBookmark::bookmarkData(other));
    // Changing the setting does not move a running store. The old location holds until
    // invalidateLocalPackageURL drops the cached one.
    EXPECT_EQ(store.localPackageURL(), QFileInfo(chosen).canonicalFilePath()) << "cached";
    store.invalidateLocalPackageURL();
    EXPECT_EQ(store.localPackageURL(), QFileInfo(other).canonicalFilePath());
}

TEST_F(LocationsTest, AStaleBookmarkIsRefreshedOnce) {
    const QString real = m_dir.filePath(QStringLiteral("real"));
    copyTree(fixture(), real + QStringLiteral("/Lib.quillerylibrary"));
    const QString link = m_dir.filePath(QStringLiteral("link"));
    // The bookmark is made through a link and resolves to the real folder behind it. This
    // difference between stored and resolved path is what makes it stale.
    ASSERT_EQ(::symlink(qPrintable(real), qPrintable(link)), 0);
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    defaults.setLibraryURLBookmarkData(
        platform::SecurityScopedBookmark::bookmarkData(link + QStringLiteral("/Lib.quillerylibrary")));

    QYDataCenter store;
    const QString canonical = QFileInfo(real + QStringLiteral("/Lib.quillerylibrary")).canonicalFilePath();
    EXPECT_EQ(store.localPackageURL(), canonical);
    // Resolving writes the canonical path back into both settings, the bookmark and the readable
    // path string.
    EXPECT_EQ(defaults.libraryURLBookmarkData(), canonical.toUtf8());
    EXPECT_EQ(defaults.designatedLibraryPathString(), QUrl::fromLocalFile(canonical).toString());
    EXPECT_TRUE(loggedText().contains(QStringLiteral("Stale bookmark data successfully refreshed.")));

    // Drops the cached location so that the bookmark is resolved a second time. It now names the
    // canonical path and counts as fresh, with no further refresh.
    store.invalidateLocalPackageURL();
    EXPECT_EQ(store.localPackageURL(), canonical);
    EXPECT_TRUE(loggedText().contains(QStringLiteral("Bookmark data is fresh, scoped URL is [")));
}

TEST_F(LocationsTest, AVanishedChosenPackageFailsInsteadOfStartingEmpty) {
    const QString gone = m_dir.filePath(QStringLiteral("Gone.quillerylibrary"));
    copyTree(fixture(), gone);
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    defaults.setLibraryURLBookmarkData(platform::SecurityScopedBookmark::bookmarkData(gone));
    defaults.setDesignatedLibraryPathString(QUrl::fromLocalFile(gone).toString());
    // The bookmark was made while the package existed, so the settings are valid and only the
    // package is gone.
    ASSERT_TRUE(QDir(gone).removeRecursively());

    QYDataCenter store;
    // The store must not fall back to an empty library: the user's data may be on a drive that is
    // not mounted, and a new package there would hide it.
    EXPECT_FALSE(store.holdsPackageWrapper());
    platform::Error error;
    EXPECT_TRUE(store.localPackageURL(&error).isEmpty());
    EXPECT_EQ(error.code(), 108);
    EXPECT_EQ(error.localizedFailureReason(),
              QStringLiteral("URLByResolvingBookmarkData returns nil for [%1]")
                  .arg(QUrl::fromLocalFile(gone).toString()));
    EXPECT_FALSE(QFileInfo::exists(gone)) << "no empty library appears in its place";

    // The path string serves the message and not the look-up: without it the failure is the same,
    // and the text shows "(null)" in its place.
    defaults.setDesignatedLibraryPathString(std::nullopt);
    store.localPackageURL(&error);
    EXPECT_EQ(error.localizedFailureReason(),
              QStringLiteral("URLByResolvingBookmarkData returns nil for [(null)]"));
}

// What a start locks is the library the store opens, for every way the settings name one: the
// cloud package (its folder there or not), a chosen package (found or gone) and the default one.
TEST_F(LocationsTest, TheLibraryNamedByTheSettingsIsTheOneTheStoreOpens) {
    const QString chosen = m_dir.filePath(QStringLiteral("Chosen.quillerylibrary"));
    const QString gone = m_dir.filePath(QStringLiteral("Gone.quillerylibrary"));
    using Location = QYDataCenter::LibraryLocation;
    // The expected paths are computed while the table is built, before any arrange step has run.
    // canonicalFilePath returns an empty string for a file that does not exist, so the temporary
    // folder is made canonical and the package name appended.
    const struct {
        const char* what;
        std::function<void()> arrange;
        Location::Kind kind;
        QString path;
    } cases[] = {
        {"the default library", [] {}, Location::Default, defaultPackage()},
        {"a chosen library",
         [&] {
             copyTree(fixture(), chosen);
             QYUserDefaults::standardUserDefaults().setLibraryURLBookmarkData(
                 platform::SecurityScopedBookmark::bookmarkData(chosen));
         },
         Location::Chosen,
         QFileInfo(m_dir.path()).canonicalFilePath() + QStringLiteral("/Chosen.quillerylibrary")},
        {"a chosen library that is gone",
         [&] {
             copyTree(fixture(), gone);
             QYUserDefaults::standardUserDefaults().setLibraryURLBookmarkData(
                 platform::SecurityScopedBookmark::bookmarkData(gone));
             // Removed after the bookmark is made, which leaves a setting that names a package no
             // longer there.
             QDir(gone).removeRecursively();
         },
         Location::Chosen,
         QFileInfo(m_dir.path()).canonicalFilePath() + QStringLiteral("/Gone.quillerylibrary")},
        {"cloud sync on", [&] { switchCloudOn(); }, Location::Cloud, cloudPackage()},
        {"cloud sync on, its folder missing",
         [&] {
             // Does not use switchCloudOn, which would create the folder. The case before this one
             // did create it, so it is removed here.
             QYUserDefaults::standardUserDefaults().setEnableiCloud(true);
             QDir(m_cloud).removeRecursively();
         },
         Location::Cloud, cloudPackage()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings outlast an iteration. Without this reset the bookmark or the sync switch of
        // one case would decide the location in the next.
        QYUserDefaults::standardUserDefaults().setEnableiCloud(false);
        QYUserDefaults::standardUserDefaults().setLibraryURLBookmarkData(std::nullopt);
        c.arrange();
        // Asked before the store exists, because a start has to lock the library before opening
        // it.
        const Location location = QYDataCenter::libraryLocationFromSettings();
        EXPECT_EQ(location.kind, c.kind);
        EXPECT_EQ(location.path, c.path);
        QYDataCenter store;
        EXPECT_EQ(store.usesCloudStorage(), c.kind == Location::Cloud);
        // The store opens that library or, where it is missing, none in its place.
        if (store.holdsPackageWrapper() && !store.usesCloudStorage())
            EXPECT_EQ(store.localPackageURL(), location.path);
        // A vanished package is still reported as the chosen one. Falling back to the default
        // location here would lock one library and fail on another.
        if (c.kind == Location::Chosen && location.path.endsWith(QStringLiteral("Gone.quillerylibrary")))
            EXPECT_FALSE(store.holdsPackageWrapper());
        settle(store);
    }
}

// ===== The cloud container =====

TEST_F(LocationsTest, TheContainerLookupAnswersOnTheMainQueue) {
    // The optional tells "no answer yet" from the null string that a signed-out user gets as the
    // answer.
    std::optional<QString> answer;
    CloudStorageManager::shared().startWithCompletion([&](const QString& url) {
        EXPECT_TRUE(platform::MainQueue::isCurrent());
        answer = url;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->isNull()) << "signed out";
    EXPECT_TRUE(CloudStorageManager::shared().ubiquitousPackageURL().isNull());

    ASSERT_TRUE(QDir().mkpath(m_cloud));
    // Cleared so that the next wait cannot be satisfied by the first answer.
    answer.reset();
    CloudStorageManager::shared().startWithCompletion([&](const QString& url) { answer = url; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, m_cloud);
    EXPECT_EQ(CloudStorageManager::shared().ubiquitousPackageURL(), cloudPackage());
}

// The library starts out empty because neither the cloud folder nor the data folder holds one. The
// first save then has to put the package into the cloud folder and leave nothing at the local
// path.
TEST_F(LocationsTest, TheFirstCloudSaveMovesTheLibraryIntoTheContainer) {
    switchCloudOn();
    QYDataCenter store;
    ASSERT_TRUE(store.holdsPackageWrapper()) << "an empty container gives an empty library";
    EXPECT_EQ(store.currentLibraryURL(), cloudPackage());
    store.addSnippet(std::make_shared<QYSnippet>(QStringLiteral("first"), QYCategoryNode::UncategorizedUUID));
    settle(store);
    // Starts the save at once instead of waiting for the write timer. The settle before it lets
    // the new snippet reach the package first.
    store.enqueueWriteOperationIfNeeded();
    settle(store);
    EXPECT_TRUE(QFileInfo(cloudPackage() + QStringLiteral("/Database/Snippets")).isDir());
    EXPECT_FALSE(QFileInfo::exists(defaultPackage())) << "the package left the local folder";
    EXPECT_EQ(identifierOnDisk(cloudPackage()), store.lastKnownLibraryIdentifier());
}

// Two stores in one process share the cloud package. Both are told about each save, and the
// identifier written with it lets the saving store recognise its own work while the other one
// adopts it.
TEST_F(LocationsTest, AChangeSavedByAnotherInstanceIsAdoptedAndOurOwnIsNot) {
    switchCloudOn();
    auto first = std::make_unique<QYDataCenter>();
    first->addSnippet(std::make_shared<QYSnippet>(QStringLiteral("one"), QYCategoryNode::UncategorizedUUID));
    settle(*first);
    first->enqueueWriteOperationIfNeeded();
    settle(*first);

    auto second = std::make_unique<QYDataCenter>();
    ASSERT_EQ(second->snippets().size(), 1);
    testsupport::processEvents(std::chrono::milliseconds(700)); // the watchers settle on what came before
    // Kept as a pointer on purpose: adopting a package builds new snippet objects, so the same
    // pointer at the end proves that the first store did not reload.
    const QYSnippet::Ptr firstsOwn = first->snippets().first();
    const int adoptedBefore = adoptedUpdates();

    first->addSnippet(std::make_shared<QYSnippet>(QStringLiteral("two"), QYCategoryNode::UncategorizedUUID));
    settle(*first);
    first->enqueueWriteOperationIfNeeded();
    settle(*first);
    // Nothing calls the second store here. It has to notice the change through its own watching of
    // the package.
    ASSERT_TRUE(testsupport::waitUntil([&] { return second->snippets().size() == 2; }));
    EXPECT_EQ(second->lastKnownLibraryIdentifier(), first->lastKnownLibraryIdentifier());
    EXPECT_TRUE(m_environment->lastRemoteLibraryUpdateDate().has_value());

    // Let every watcher and presenter call that save caused run out.
    testsupport::processEvents(std::chrono::milliseconds(1500));
    settle(*first);
    settle(*second);
    // Exactly one more adoption between the two stores. A count of two would mean that the first
    // store took in its own save or that the second one adopted the same package twice.
    EXPECT_EQ(adoptedUpdates(), adoptedBefore + 1) << "only the other instance adopts a save";
    EXPECT_EQ(first->snippets().first(), firstsOwn) << "the saving instance keeps its model";
}

TEST_F(LocationsTest, AnotherMachinesSaveIsAdoptedWithOrWithoutAnIdentifier) {
    switchCloudOn();
    // Put in place before the store opens, so this package is what it loads at the start and not a
    // change.
    otherMachineSaves(QStringLiteral("MACHINE-B-1"));
    QYDataCenter store;
    ASSERT_EQ(store.snippets().size(), 3);
    testsupport::processEvents(std::chrono::milliseconds(700));

    otherMachineSaves(QStringLiteral("MACHINE-B-2"), 1);
    // The fixture's 3 snippets and one extra make 4.
    ASSERT_TRUE(testsupport::waitUntil([&] { return store.snippets().size() == 4; }));
    EXPECT_EQ(store.lastKnownLibraryIdentifier(), QStringLiteral("MACHINE-B-2"));

    // Without an identifier there is nothing to compare, and the package must still be adopted.
    // The count is 3 + 2 = 5, since this save replaces the previous one and its extra snippet.
    otherMachineSaves(QString(), 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return store.snippets().size() == 5; }));
    EXPECT_TRUE(loggedText().contains(QStringLiteral("The library does not have an identifier file!")));
}

// Adopting has two halves: a background operation reads the package and notes its identifier, then
// the main thread swaps in the new lists. The test stops between them by waiting for the queue
// without running the event loop.
TEST_F(LocationsTest, ARemoteChangeIsInstalledOnTheMainThreadOnly) {
    switchCloudOn();
    otherMachineSaves(QStringLiteral("MACHINE-B-1"));
    QYDataCenter store;
    testsupport::processEvents(std::chrono::milliseconds(700));
    const QList<QYSnippet::Ptr> before = store.snippets();
    ASSERT_EQ(before.size(), 3);

    otherMachineSaves(QStringLiteral("MACHINE-B-2"), 1);
    // Called directly so that the moment of the notice is known and does not depend on the file
    // watcher.
    store.presentedItemDidChange();
    // The background half has read the new package; without a turn of the main loop nothing of
    // what the main thread reads may have changed.
    store.fileCoordinationQueue().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(store.lastKnownLibraryIdentifier(), QStringLiteral("MACHINE-B-2"));
    // The identifier is already the new one while the lists are the old ones. Code that runs
    // between the halves must not take a known identifier as a sign that the model matches it.
    EXPECT_EQ(store.snippets(), before) << store.snippets().size();
    ASSERT_TRUE(testsupport::waitUntil([&] { return store.snippets().size() == 4; }));
}

TEST_F(LocationsTest, OurSaveLandingBeforeTheInstallWins) {
    switchCloudOn();
    otherMachineSaves(QStringLiteral("MACHINE-B-1"));
    QYDataCenter store;
    testsupport::processEvents(std::chrono::milliseconds(700));
    const QList<QYSnippet::Ptr> before = store.snippets();

    otherMachineSaves(QStringLiteral("MACHINE-B-2"), 1);
    // Brings the store to the point where the new package has been read and its installation waits
    // for the event loop.
    store.presentedItemDidChange();
    store.fileCoordinationQueue().waitUntilAllOperationsAreFinished();
    // Our save replaces the other machine's package before the main thread gets to install it.
    store.enqueueWriteOperationRegardless();
    // Waits without turning the event loop, unlike settle, so the pending installation cannot slip
    // in before the save is on disk.
    store.waitUntilAllOperationsAreFinished();
    testsupport::processEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(store.snippets(), before) << "the model stays what is on disk";
    EXPECT_EQ(identifierOnDisk(cloudPackage()), store.lastKnownLibraryIdentifier());
    // QDir::count includes "." and "..", hence the 2 taken off: 5 entries are 3 snippet files. The
    // other machine's fourth snippet went with the package that our save replaced.
    EXPECT_EQ(QDir(cloudPackage() + QStringLiteral("/Database/Snippets")).count() - 2, 3u);
}

// A store that failed to load has no package to compare a notice with, so it queues no reading at
// all and logs that the message was dropped.
TEST_F(LocationsTest, WithoutALibraryAChangeIsDiscarded) {
    // Sync on, but signed out: the library cannot load.
    QYUserDefaults::standardUserDefaults().setEnableiCloud(true);
    QYDataCenter store;
    ASSERT_FALSE(store.holdsPackageWrapper());
    store.presentedItemDidChange();
    EXPECT_EQ(store.fileCoordinationQueue().operationCount(), 0);
    EXPECT_TRUE(loggedText().contains(QStringLiteral(
        "A presentedItemDidChange message was discarded because the library is not loaded yet.")));
}

// Sends a notice when nothing has changed, first after loading and then after a save by the same
// store. In both cases the first snippet must remain the same object, since a reload would replace
// it by an equal one.
TEST_F(LocationsTest, TheLoadedPackageAndOurOwnSavesAreNoNews) {
    switchCloudOn();
    otherMachineSaves(QStringLiteral("MACHINE-B-1"));
    QYDataCenter store;
    const QYSnippet::Ptr loaded = store.snippets().first();
    store.presentedItemDidChange();
    store.fileCoordinationQueue().waitUntilAllOperationsAreFinished();
    // Gives an installation, if one was wrongly posted, the chance to run before the check.
    testsupport::processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(store.snippets().first(), loaded);

    store.addSnippet(std::make_shared<QYSnippet>(QStringLiteral("mine"), QYCategoryNode::UncategorizedUUID));
    settle(store);
    store.enqueueWriteOperationIfNeeded();
    settle(store);
    const QYSnippet::Ptr mine = store.snippets().first();

    store.presentedItemDidChange();
    // The presenter queue is emptied before the coordination queue, so that work the first passes
    // on to the second is waited for as well.
    store.presentedItemQueue().waitUntilAllOperationsAreFinished();
    store.fileCoordinationQueue().waitUntilAllOperationsAreFinished();
    testsupport::processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(store.snippets().first(), mine);
}

TEST_F(LocationsTest, ASaveWaitsWhileAnotherProcessHoldsThePackage) {
    switchCloudOn();
    otherMachineSaves(QStringLiteral("MACHINE-B-1"));
    QYDataCenter store;
    ASSERT_TRUE(store.holdsPackageWrapper());

    // An exclusive lock keeps out readers and writers alike, so the store has to be loaded before
    // this point.
    OtherProcessLock writer(cloudPackage(), LOCK_EX);
    ASSERT_TRUE(writer.held());

    addSnippetAndSave(store, QStringLiteral("waiting"));
    testsupport::processEvents(std::chrono::milliseconds(300));
    // The save has started and is waiting, neither failed nor finished, and the disk still shows
    // the other machine's identifier.
    EXPECT_TRUE(store.isSaveInProgress());
    EXPECT_EQ(identifierOnDisk(cloudPackage()), QStringLiteral("MACHINE-B-1"));

    writer.release();
    // Nobody starts the save again: releasing the lock is enough for the waiting one to complete.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !store.isSaveInProgress(); }));
    EXPECT_EQ(identifierOnDisk(cloudPackage()), store.lastKnownLibraryIdentifier());
    EXPECT_FALSE(store.needsWrite());
}

// A save names its new identifier before it has the package's lock. A change notice read before
// the save lands finds the package the library stands on: no news, though the identifier last
// known is the save's by then. Taken for a change made elsewhere, it would put the library back
// as it was before the change being saved.
TEST_F(LocationsTest, ANoticeReadBeforeOurWaitingSaveLandsIsNoNews) {
    // The order is the point of this test: the save names its identifier, the notice is read, the
    // save lands. The shared lock makes it possible, because it holds up our exclusive lock while
    // other shared ones are granted.
    switchCloudOn();
    otherMachineSaves(QStringLiteral("MACHINE-B-1"));
    QYDataCenter store;
    ASSERT_TRUE(store.holdsPackageWrapper());
    const int adoptedBefore = adoptedUpdates();

    // Another process reading the package: our save waits for it, our own reading does not.
    OtherProcessLock reader(cloudPackage(), LOCK_SH);
    ASSERT_TRUE(reader.held());
    addSnippetAndSave(store, QStringLiteral("waiting"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !store.lastKnownLibraryIdentifier().isEmpty(); }));
    const QString ours = store.lastKnownLibraryIdentifier();
    // At this moment the disk has the loaded package's identifier and the store already knows its
    // own new one. They differ, yet nothing was changed elsewhere.
    store.presentedItemDidChange();
    store.fileCoordinationQueue().waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(store.isSaveInProgress());
    EXPECT_EQ(store.lastKnownLibraryIdentifier(), ours);

    reader.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !store.isSaveInProgress(); }));
    settle(store);
    EXPECT_EQ(identifierOnDisk(cloudPackage()), ours);
    EXPECT_EQ(store.lastKnownLibraryIdentifier(), ours);
    // An adoption would have brought back the loaded package and lost the snippet "waiting", so
    // the count and the snippet are checked together.
    EXPECT_EQ(adoptedUpdates(), adoptedBefore);
    EXPECT_TRUE(holdsSnippetTitled(store, QStringLiteral("waiting")));
}

// A save that could not get the package's lock has named an identifier that never reached the
// disk; the package there is still the one the library stands on, and its unsaved change stays.
TEST_F(LocationsTest, AfterASaveThatFoundThePackageLockedTheUnchangedPackageIsNoNews) {
    switchCloudOn();
    otherMachineSaves(QStringLiteral("MACHINE-B-1"));
    QYDataCenter store;
    ASSERT_TRUE(store.holdsPackageWrapper());
    const int adoptedBefore = adoptedUpdates();

    const std::chrono::milliseconds lockTimeout = platform::FileCoordinator::lockTimeout();
    // Restores the timeout even when an ASSERT leaves the test early. It is a process-wide
    // setting, and 50 ms would make saves in later tests give up too soon.
    const auto restore = qScopeGuard([&] { platform::FileCoordinator::setLockTimeout(lockTimeout); });
    platform::FileCoordinator::setLockTimeout(std::chrono::milliseconds(50));
    OtherProcessLock writer(cloudPackage(), LOCK_EX);
    ASSERT_TRUE(writer.held());
    addSnippetAndSave(store, QStringLiteral("unsaved"));
    // The error shows that the save gave up, and the next wait that it has ended. Releasing the
    // lock earlier could let it succeed after all.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !store.saveError().isNull(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !store.isSaveInProgress(); }));
    writer.release();
    // Set back by hand as well, since the guard acts at the end of the test and the second save
    // below should run with the normal timeout.
    platform::FileCoordinator::setLockTimeout(lockTimeout);
    // A failed save leaves the package marked as changed; otherwise the timer below would find
    // nothing to write.
    ASSERT_TRUE(store.needsWrite());

    store.presentedItemDidChange();
    store.fileCoordinationQueue().waitUntilAllOperationsAreFinished();
    settle(store);
    EXPECT_EQ(adoptedUpdates(), adoptedBefore);
    EXPECT_TRUE(holdsSnippetTitled(store, QStringLiteral("unsaved")));

    store.timerFireMethod();
    settle(store);
    EXPECT_TRUE(store.saveError().isNull());
    EXPECT_EQ(identifierOnDisk(cloudPackage()), store.lastKnownLibraryIdentifier());
    // The fixture's 3 snippets and the one from the failed save, with "." and ".." taken off the
    // count.
    EXPECT_EQ(QDir(cloudPackage() + QStringLiteral("/Database/Snippets")).count() - 2, 4u)
        << "the change reaches the disk with the next save";
}

// Stepping aside means suspending the file system queue: the store is asked before another writer
// in the process gets the package, and is handed back control afterwards.
TEST_F(LocationsTest, TheStoreStepsAsideForACoordinatedWriterOfThisProcess) {
    switchCloudOn();
    otherMachineSaves(QStringLiteral("MACHINE-B-1"));
    QYDataCenter store;
    ASSERT_TRUE(platform::FileCoordinator::isFilePresenterRegistered(&store));

    bool suspendedDuringAccess = false;
    platform::FileCoordinator coordinator;
    // The block runs while the access is granted, so the flag set inside it shows the queue's
    // state at that very time.
    ASSERT_TRUE(coordinator.coordinateWritingItemAtURL(
        cloudPackage(), platform::FileCoordinator::WritingNormally,
        [&](const QString&) { suspendedDuringAccess = store.fileSystemQueue().isSuspended(); }));
    EXPECT_TRUE(suspendedDuringAccess);
    EXPECT_FALSE(store.fileSystemQueue().isSuspended());

    // Two overlapping relinquishments: the queue resumes only after both reacquirers.
    platform::FilePresenter::Reacquirer reader, writer;
    store.relinquishPresentedItemToReader([&](platform::FilePresenter::Reacquirer r) { reader = r; });
    store.relinquishPresentedItemToWriter([&](platform::FilePresenter::Reacquirer r) { writer = r; });
    reader();
    // The second call of the same reacquirer must not count. If it did, it would use up the
    // writer's hold and resume the queue while the writer is still at work.
    reader();
    EXPECT_TRUE(store.fileSystemQueue().isSuspended());
    writer();
    EXPECT_FALSE(store.fileSystemQueue().isSuspended());

    store.unregisterAsFilePresenter();
    EXPECT_FALSE(platform::FileCoordinator::isFilePresenterRegistered(&store));
}

TEST_F(LocationsTest, SavingForAnotherPartyWritesEvenWhileSteppedAside) {
    switchCloudOn();
    otherMachineSaves(QStringLiteral("MACHINE-B-1"));
    QYDataCenter store;
    platform::FilePresenter::Reacquirer reacquire;
    // The reacquirer is kept and not called, which leaves the store stepped aside until the end of
    // the test.
    store.relinquishPresentedItemToWriter([&](platform::FilePresenter::Reacquirer r) { reacquire = r; });
    // The change waits on the stepped-aside queue; the package is marked changed all the same.
    store.addSnippet(
        std::make_shared<QYSnippet>(QStringLiteral("unsaved"), QYCategoryNode::UncategorizedUUID));
    store.noteFilePackageContentChanged();
    ASSERT_TRUE(testsupport::waitUntil([&] { return store.needsWrite(); }));

    std::optional<platform::Error> answer;
    store.savePresentedItemChanges([&](const platform::Error& error) { answer = error; });
    // Checked without waiting: the answer has to be there when savePresentedItemChanges returns,
    // although the queue is suspended and would run nothing.
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isNull());
    EXPECT_NE(store.lastKnownLibraryIdentifier(), QStringLiteral("MACHINE-B-1"));
    EXPECT_EQ(identifierOnDisk(cloudPackage()), store.lastKnownLibraryIdentifier());
    EXPECT_EQ(QDir(cloudPackage() + QStringLiteral("/Database/Snippets")).count() - 2, 4u)
        << "with the waiting change";
    EXPECT_FALSE(store.needsWrite());
    // Saving on request does not end the stepping aside. The queue resumes when the other party
    // calls its reacquirer.
    EXPECT_TRUE(store.fileSystemQueue().isSuspended()) << "still stepped aside";
    reacquire();
    EXPECT_FALSE(store.fileSystemQueue().isSuspended());
}

// ===== Preparing cloud sync =====

TEST_F(LocationsTest, PreparingCloudSync) {
    // start() is called directly and not through a queue, so the results can be read as soon as it
    // returns. Each run uses a new operation.
    auto run = [] {
        auto operation = std::make_shared<QYSetupiCloudOperation>();
        operation->start();
        return operation;
    };
    const QString key = QYSetupiCloudOperation::IdentityTokenDefaultsKey;

    // SetUp leaves the cloud folder missing, which is the signed-out state. A failed preparation
    // must not store an identity token.
    auto signedOut = run();
    EXPECT_FALSE(signedOut->success());
    EXPECT_TRUE(signedOut->localizedErrorDescription().startsWith(
        QStringLiteral("The iCloud service is unavailable. There is no logged-in user")));
    EXPECT_FALSE(QYUserDefaults::standardUserDefaults().userDefaults().dataForKey(key));

    ASSERT_TRUE(QDir().mkpath(m_cloud));
    auto empty = run();
    EXPECT_TRUE(empty->success());
    const std::optional<QByteArray> token =
        QYUserDefaults::standardUserDefaults().userDefaults().dataForKey(key);
    ASSERT_TRUE(token);
    // The token is stored as an archive, so it is unarchived before it is compared with the
    // container's current one.
    EXPECT_EQ(temp_unarchiveObjectWithData(*token).toString(), CloudContainer::ubiquityIdentityToken());
    EXPECT_EQ(CloudStorageManager::shared().ubiquityContainerURL(), m_cloud);

    otherMachineSaves(QStringLiteral("MACHINE-B-1"));
    // Pretends that the package, which is really there, has not been downloaded. The operation
    // must then fail and ask for a later try instead of going on with an incomplete library.
    CloudContainer::setStatusProviderForTesting(
        [](const QString&) { return CloudContainer::DownloadingStatus::NotDownloaded; });
    auto downloading = run();
    EXPECT_FALSE(downloading->success());
    EXPECT_EQ(downloading->localizedErrorDescription(),
              QStringLiteral("The iCloud library is being downloaded, please try again later."));

    // An empty provider ends the pretence. The same package now passes, so the failure above was
    // due to the status alone.
    CloudContainer::setStatusProviderForTesting({});
    EXPECT_TRUE(run()->success());
}

// Switching sync on with a cloud folder that holds no library takes the library used so far
// there; it is never replaced by an empty one.
TEST_F(LocationsTest, SwitchingToAnEmptyCloudFolderMovesTheLibraryThere) {
    // SetUp removes the package but does not make its parent folder, which may be missing when
    // this test runs first.
    QDir().mkpath(QFileInfo(defaultPackage()).absolutePath());
    copyTree(fixture(), defaultPackage());
    qsizetype local = 0;
    {
        // Lives in its own block so that it is gone before sync is switched on, as if the program
        // had been restarted.
        QYDataCenter store;
        local = store.snippets().size();
    }
    // Without this check an empty fixture would let the comparison below pass as 0 against 0.
    ASSERT_GT(local, 0);

    switchCloudOn();
    QYDataCenter store;
    // The cloud folder is empty, yet the store opens with the local snippets. The package itself
    // moves with the next save, which the added snippet brings about.
    ASSERT_EQ(store.snippets().size(), local) << "the local library, not an empty one";
    store.addSnippet(std::make_shared<QYSnippet>(QStringLiteral("after"), QYCategoryNode::UncategorizedUUID));
    settle(store);
    store.enqueueWriteOperationIfNeeded();
    settle(store);
    EXPECT_FALSE(QFileInfo::exists(defaultPackage())) << "the package left the local folder";
    const auto tree =
        platform::FileWrapper::readFromPath(cloudPackage(), platform::FileWrapper::ReadImmediately);
    // Read from the cloud folder and not from the store: the moved snippets and the one added
    // after the switch have to be in the same package.
    EXPECT_EQ(LibraryPackage::readSnippets(tree).size(), local + 1);
}
