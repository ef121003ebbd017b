/*
 * Checks how QYDataCenter loads, reloads and replaces a library package on disk, and what it does
 * when the package is missing, unreadable or written by a newer version. The tests that need a
 * package copy a fixture into a temporary folder or name a path that does not exist yet, build a
 * store on it and compare the store with the files. Saves are driven by hand: settle lets queued
 * work finish, then tick lets the store write, and the result is read back from disk. The model
 * environment is shared by the whole process, so a store test sets up its environment before
 * building the store.
 */
#include "tests/library/LibraryStoreTestSupport.h"
#include "tests/library/TestModelEnvironment.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "library/DataCenterModelEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using platform::FileWrapper;
using namespace storetest;

namespace {

const QString kSnippetA = QStringLiteral("A1A1A1A1-0000-4000-8000-000000000001");

// A folder chain deeper than any path may be long: reading the package then fails on it, as on
// any unreadable entry (permissions cannot stand in: the tests may run as root).
const char kDeepName[] =
    "deep-deep-deep-deep-deep-deep-deep-deep-deep-deep-deep-deep-deep-deep-deep-deep-deep-"
    "deep-deep-deep-deep-deep-deep-deep-deep-deep-deep-deep-deep-deep-deep-deep-deep-deep";

// Each name is more than 150 bytes, which a single path component allows, but forty of them come
// to over 6000 bytes and pass the 4096-byte path limit of Linux. Creating and opening go through
// the parent's descriptor, so no call here needs the full path. The package must already have a
// Database folder.
void makePackageUnreadable(const QString& packagePath) {
    int fd = ::open(QFile::encodeName(packagePath + QStringLiteral("/Database")).constData(),
                    O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < 40; ++level) {
        ASSERT_EQ(::mkdirat(fd, kDeepName, 0755), 0);
        // The child is opened before the parent is closed, because the parent's descriptor is the
        // one way to reach it. At most two levels are open at a time.
        const int next = ::openat(fd, kDeepName, O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(fd);
}

// Works by descriptor for the same reason as the creation: the inner folders cannot be named by a
// full path. Each of the forty levels holds one descriptor open until the recursion returns.
void removeDeepChain(int parent) {
    const int fd = ::openat(parent, kDeepName, O_RDONLY | O_DIRECTORY);
    // Ends the recursion: the innermost folder has no child of this name. A chain that was never
    // made ends here too, with nothing removed.
    if (fd < 0)
        return;
    // The inner levels go first, since AT_REMOVEDIR removes a folder only when it is empty.
    removeDeepChain(fd);
    ::close(fd);
    ::unlinkat(parent, kDeepName, AT_REMOVEDIR);
}

void makePackageReadableAgain(const QString& packagePath) {
    const int fd = ::open(QFile::encodeName(packagePath + QStringLiteral("/Database")).constData(),
                          O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    removeDeepChain(fd);
    ::close(fd);
    // Looks at the outermost folder only, whose path is still short enough to query. If any inner
    // level had survived, this one could not have been removed either.
    ASSERT_FALSE(QFileInfo::exists(packagePath + QStringLiteral("/Database/") + QLatin1String(kDeepName)));
}

} // namespace

// The expected numbers come from the fixture: 2 root folders, 1 smart group, 3 tags, 2 shortcuts,
// 3 snippets and 1 attachment. Changing the fixture means changing them here and in the other
// tests that count on it.
TEST(DataCenterLoading, APackageFromAnIndependentWriterLoadsWithItsCounts) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    // Taken before the store exists, so that the comparison at the end also covers whatever the
    // constructor does to the files.
    const auto before = snapshotTree(path);

    QYDataCenter store(path);
    ASSERT_TRUE(store.holdsPackageWrapper());
    EXPECT_TRUE(loggedText().contains(QStringLiteral(
        "DataCenter initialized with 2 root folders, 1 smart groups, 3 tags, 2 shortcuts, 3 snippets, and 1 "
        "attachments.")));
    EXPECT_TRUE(loggedText().contains(QStringLiteral("Completed loading library with 3 snippets found.")));
    EXPECT_EQ(store.tagNames(),
              QStringList({QStringLiteral("swift"), QStringLiteral("ios"), QStringLiteral("café")}));
    EXPECT_EQ(store.tagNodes().size(), 3);
    EXPECT_TRUE(store.tagNodes().first()->isTag());

    // Folders nest: the look-up and the count hold every level, and the flag is known at once.
    EXPECT_TRUE(store.hasNestedFolders());
    EXPECT_EQ(store.numberOfFolders(), store.foldersLookup().size());
    // The fixture has two root folders, so a count above 2 shows that nested folders are included.
    // Equality with the look-up alone would also hold if both left them out.
    EXPECT_GT(store.numberOfFolders(), 2);
    const auto shortcuts = store.shortcutNodes();
    ASSERT_EQ(shortcuts.size(), 2);
    // The order of the shortcuts matters here: the first one in the fixture points at a folder,
    // the second at a smart group.
    QYCategoryNode::Ptr folderTarget = store.nodeForShortcutNode(*shortcuts[0]);
    ASSERT_TRUE(folderTarget);
    EXPECT_TRUE(folderTarget->isFolder());
    EXPECT_EQ(store.titleForFolderUUID(folderTarget->UUID()), folderTarget->title());
    QYCategoryNode::Ptr groupTarget = store.nodeForShortcutNode(*shortcuts[1]);
    ASSERT_TRUE(groupTarget);
    EXPECT_TRUE(groupTarget->isSmartGroup());
    EXPECT_FALSE(store.nodeForShortcutNode(*folderTarget)); // not a shortcut

    EXPECT_EQ(store.titleForFolderUUID(QYCategoryNode::UncategorizedUUID), QStringLiteral("Uncategorized"));
    // An unknown UUID gives the literal text "(null)" and a log line, not an empty string. Callers
    // cannot detect a miss by testing for emptiness.
    EXPECT_EQ(store.titleForFolderUUID(QStringLiteral("nowhere")), QStringLiteral("(null)"));
    EXPECT_TRUE(
        loggedText().contains(QStringLiteral("-titleForFolderUUID encountered a unknown UUID: nowhere")));
    // isNull is stricter than isEmpty: a QString can be empty without being null, and the caller
    // is to get the null one.
    EXPECT_TRUE(store.defaultLanguageIdentifierForFolderUUID(QString()).isNull());
    EXPECT_TRUE(store.snippetWithUUID(kSnippetA));
    EXPECT_FALSE(store.snippetWithUUID(QString()));

    const QString checksum = store.attachments().first()->checksum();
    EXPECT_EQ(store.attachmentFileMatchingDigest(checksum), store.attachments().first());
    // Digests are matched case-sensitively. The check works because the fixture's checksum
    // contains lower-case letters, which makes the upper-case form a different string.
    EXPECT_FALSE(store.attachmentFileMatchingDigest(checksum.toUpper()));
    EXPECT_EQ(store.attachmentFilenames(), QSet<QString>({store.attachments().first()->filename()}));
    EXPECT_FALSE(store.attachmentsIndexUnreadable());

    // Loading writes nothing and arms no timer.
    settle(store);
    EXPECT_FALSE(store.hasWriteTimer());
    EXPECT_FALSE(store.hasPendingChanges());
    EXPECT_EQ(snapshotTree(path), before);
}

// Follows one path from absent to written: opening the store leaves the disk alone, and the first
// change creates a complete, valid package with the current version string.
TEST(DataCenterLoading, AMissingPackageIsAnEmptyLibraryWrittenOnlyAfterAChange) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("main.quillerylibrary"));
    QYDataCenter store(path);
    // A missing package still counts as a loaded, empty one. This is what separates it from a
    // package that exists but cannot be read, where the same call returns false and changes are
    // refused.
    ASSERT_TRUE(store.holdsPackageWrapper());
    EXPECT_TRUE(store.snippets().isEmpty());
    EXPECT_TRUE(store.rootFolderNodes().isEmpty());
    settle(store);
    EXPECT_FALSE(QFileInfo::exists(path));

    store.addSnippet(std::make_shared<QYSnippet>(QStringLiteral("first"), QYCategoryNode::UncategorizedUUID));
    settle(store);
    tick(store);
    const FileWrapper::Ptr written = readPackage(path);
    ASSERT_TRUE(written);
    EXPECT_TRUE(LibraryPackage::validity(written).isValid());
    EXPECT_EQ(LibraryPackage::readSnippets(written).size(), 1);
    EXPECT_EQ(LibraryPackage::readVersionString(written), LibraryPackage::currentVersionString());
}

// Goes through three stages with one store: the load fails, a change is refused while the package
// stays unreadable, and later changes are merged into the package once it can be read again. The
// same store must live through all three, since the merging depends on its having started without
// a package.
TEST(DataCenterLoading, AFailedLoadShowsOneSheetAndNeverOverwritesTheRealLists) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    makePackageUnreadable(path);

    QYDataCenter store(path);
    EXPECT_FALSE(store.holdsPackageWrapper());
    EXPECT_TRUE(store.snippets().isEmpty());
    EXPECT_TRUE(store.tags().isEmpty());
    EXPECT_TRUE(store.foldersLookup().isEmpty());
    EXPECT_TRUE(loggedText().contains(QStringLiteral("Unable to load the library.")));
    // The sheet arrives through the event loop, so the test waits for it. The further 100 ms give
    // a second sheet time to show up before the count is checked again.
    ASSERT_TRUE(testsupport::waitUntil([&] { return environment->sheetCount() == 1; }));
    testsupport::processEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(environment->sheetCount(), 1);
    EXPECT_EQ(environment->sheets.first().code(), 104);
    EXPECT_EQ(environment->sheets.first().localizedDescription(),
              QStringLiteral("Unable to load the library."));
    EXPECT_EQ(environment->fatalErrors, 1);

    // While the package stays unreadable, a change is refused with the mutator's own code.
    store.setTags({std::make_shared<QYTag>(QStringLiteral("lost"))});
    // The list held nothing until now, so a size of 1 also shows that the failed load was reported
    // through the sheet and not through presentedErrors.
    ASSERT_EQ(environment->presentedErrors.size(), 1);
    EXPECT_EQ(environment->presentedErrors.first().code(), 200);

    // The package becomes readable; the interface still shows the empty stand-ins and builds
    // its changes on them. The package keeps everything it had, plus the changes.
    makePackageReadableAgain(path);
    const auto folder = QYCategoryNode::folderNodeWithTitle(QStringLiteral("New"));
    const auto tag = std::make_shared<QYTag>(QStringLiteral("new tag"));
    // The setters take a whole list, and these lists hold just the new item, as an interface
    // showing an empty library would pass them. Taken literally, they would delete everything
    // stored in the package.
    store.setRootFolderNodes({folder});
    store.setTags({tag});
    store.addAttachment(
        QYAttachmentFile::create(QStringLiteral("B0000000-0000-4000-8000-0000000000B0.txt"), "note"));
    // Stored and new items add up: 2 + 1 root folders, 3 + 1 tags, 1 + 1 attachments, and the 3
    // snippets that nobody touched. Four tags, not five, also means that the refused tag "lost"
    // did not come back.
    EXPECT_EQ(store.rootFolderNodes().size(), 3);
    EXPECT_EQ(store.tags().size(), 4);
    EXPECT_EQ(store.attachments().size(), 2);
    EXPECT_EQ(store.snippets().size(), 3);
    settle(store);
    tick(store);

    const FileWrapper::Ptr saved = readPackage(path);
    ASSERT_TRUE(saved);
    const auto folders = LibraryPackage::readNodes(saved, LibraryPackage::FoldersFilename);
    ASSERT_EQ(folders.size(), 3);
    // The merge puts the new folder behind the stored ones.
    EXPECT_EQ(folders.last()->UUID(), folder->UUID());
    EXPECT_EQ(LibraryPackage::readTags(saved).size(), 4);
    EXPECT_EQ(LibraryPackage::readAttachmentFiles(saved).size(), 2);
    EXPECT_EQ(LibraryPackage::readSnippets(saved).size(), 3);
}

// A failed reload must not leave the old lists in place: a store without a package shows nothing,
// and a later reload on the repaired package brings the three snippets back.
TEST(DataCenterLoading, ReloadingAfterTheLocationBreaksFailsWithEmptyLists) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    QYDataCenter store(path);
    ASSERT_EQ(store.snippets().size(), 3);

    makePackageUnreadable(path);
    platform::Error error;
    EXPECT_FALSE(store.forceReloadFromDisk(&error));
    EXPECT_EQ(error.code(), 135);
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("packageWrapper is nil"));
    EXPECT_FALSE(store.holdsPackageWrapper());
    EXPECT_TRUE(store.snippets().isEmpty());
    EXPECT_TRUE(store.shortcutNodes().isEmpty());

    makePackageReadableAgain(path);
    EXPECT_TRUE(store.forceReloadFromDisk(&error));
    EXPECT_EQ(store.snippets().size(), 3);
}

// Covers which stored versions count as newer and how often the user is asked. "2.3" is newer but
// "2.10" is not, so the part after the dot is not compared as a whole number: 10 is more than 3
// and would make "2.10" the newer one.
TEST(DataCenterLoading, ALibraryFromANewerProgramWarnsOncePerStore) {
    struct Case {
        const char* stored;
        bool newer;
    };
    for (const Case c : {Case{"3.0", true}, Case{"2.3", true}, Case{"2.10", false}, Case{"2.1", false}}) {
        SCOPED_TRACE(c.stored);
        // A new environment for each case starts the question and termination counters at zero.
        ScopedTestEnvironment environment;
        QTemporaryDir dir;
        const QString path = copyFixture(dir);
        QFile version(path + QStringLiteral("/version.plist"));
        ASSERT_TRUE(version.open(QIODevice::WriteOnly | QIODevice::Truncate));
        version.write(LibraryPackage::versionArchive(QString::fromLatin1(c.stored)));
        // Closing flushes the buffered bytes. The store built next would otherwise read a
        // truncated version file.
        version.close();

        QYDataCenter store(path);
        EXPECT_TRUE(store.holdsPackageWrapper());
        EXPECT_EQ(environment->versionQuestions, c.newer ? 1 : 0);
        // The reload meets the same version file again, yet the count stays at 1: the store
        // remembers that it has asked.
        EXPECT_TRUE(store.forceReloadFromDisk());
        EXPECT_EQ(environment->versionQuestions, c.newer ? 1 : 0);
        EXPECT_EQ(environment->terminations, 0);
    }

    // "Close Quillery" ends the process without saving.
    ScopedTestEnvironment environment;
    // Has to be set before the store is built, because the question comes up while the constructor
    // loads the package.
    environment->continueWithNewerVersion = false;
    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    QFile version(path + QStringLiteral("/version.plist"));
    ASSERT_TRUE(version.open(QIODevice::WriteOnly | QIODevice::Truncate));
    version.write(LibraryPackage::versionArchive(QStringLiteral("9.0")));
    version.close();
    QYDataCenter store(path);
    // The environment counts the termination instead of ending the process, so the test goes on.
    EXPECT_EQ(environment->terminations, 1);
}

TEST(DataCenterLoading, ReplacingTheLibraryWritesTheOtherPackageHereFirst) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("main.quillerylibrary"));
    QYDataCenter store(path);
    store.addSnippet(std::make_shared<QYSnippet>(QStringLiteral("mine"), QYCategoryNode::UncategorizedUUID));
    settle(store);
    tick(store);

    platform::Error error;
    // A path with nothing behind it is refused, and the current library stays as it was.
    EXPECT_FALSE(
        store.replaceCurrentLibraryWithContentsAtURL(dir.filePath(QStringLiteral("nothing")), &error));
    EXPECT_EQ(error.code(), 138);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("File not found."));

    const QString backup = copyFixture(dir, QStringLiteral("backup.quillerylibrary"));
    // A suspended queue cannot run the work a replacement needs. The call has to report failure
    // and leave the single snippet "mine" in place.
    store.fileSystemQueue().setSuspended(true);
    EXPECT_FALSE(store.replaceCurrentLibraryWithContentsAtURL(backup, &error));
    EXPECT_EQ(error.code(), 1369);
    store.fileSystemQueue().setSuspended(false);
    EXPECT_EQ(store.snippets().size(), 1);

    // Created after the first save, so it counts what the replacement causes and nothing earlier.
    SaveCounter counter;
    ASSERT_TRUE(store.replaceCurrentLibraryWithContentsAtURL(backup, &error));
    EXPECT_EQ(store.snippets().size(), 3);
    EXPECT_EQ(store.attachments().size(), 1);
    const QString identifier = identifierOnDisk(path);
    EXPECT_EQ(identifier, store.lastKnownLibraryIdentifier());
    // The replaced library gets an identifier of its own instead of the backup's, so the two
    // packages can be told apart although they hold the same content.
    EXPECT_NE(identifier, identifierOnDisk(backup));
    EXPECT_EQ(LibraryPackage::readSnippets(readPackage(path)).size(), 3);
    EXPECT_TRUE(testsupport::waitUntil([&] { return counter.saves == 1; }));
}

TEST(DataCenterLoading, LookUpsHoldTheNodesTheyAreBuiltFrom) {
    const auto first = QYCategoryNode::folderNodeWithTitle(QStringLiteral("One"));
    const auto second = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Two"));
    const auto firstChild = QYCategoryNode::folderNodeWithTitle(QStringLiteral("One.1"));
    const auto secondChild = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Two.1"));
    first->addChildNode(firstChild);
    second->addChildNode(secondChild);
    const auto folders = QYDataCenter::foldersReverseLookUpDictForRootNodes({first, second});
    // Two roots with one child each give 4 entries: this look-up descends into the children.
    EXPECT_EQ(folders.size(), 4);
    EXPECT_EQ(folders.value(secondChild->UUID()), secondChild);
    EXPECT_TRUE(QYDataCenter::hasNestedNodeIn({first, second}));
    firstChild->removeFromParent();
    secondChild->removeFromParent();
    EXPECT_FALSE(QYDataCenter::hasNestedNodeIn({first, second}));

    first->addChildNode(firstChild);
    // The child is attached again, yet the result has one entry: this look-up takes the given
    // nodes as they are and does not descend.
    const auto exact = QYDataCenter::reverseLookUpDictForNodes({first});
    EXPECT_EQ(exact.size(), 1);
    EXPECT_TRUE(exact.contains(first->UUID()));
}

TEST(DataCenterLoading, RecentSnippetsComePinnedFirstThenNewest) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    QYDataCenter store(dir.filePath(QStringLiteral("main.quillerylibrary")));
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000);
    // The second object is the one under test, because the longer constructor takes the pinned
    // flag and the dates. The first merely supplies a fresh UUID.
    auto make = [&](const QString& title, int hours, bool pinned) {
        auto snippet = std::make_shared<QYSnippet>(title, QYCategoryNode::UncategorizedUUID);
        auto copy = std::make_shared<QYSnippet>(
            title, snippet->UUID(), QYCategoryNode::UncategorizedUUID, QStringList(), QString(), QString(),
            QString(), QList<QYSnippetPart::Ptr>(), pinned, base, base.addSecs(hours * 3600));
        return copy;
    };
    const auto old = make(QStringLiteral("old"), 1, false);
    const auto pinnedOld = make(QStringLiteral("pinned old"), 0, true);
    const auto newest = make(QStringLiteral("newest"), 5, false);
    store.addSnippetsFromArray({old, pinnedOld, newest});
    // A limit of 0 means no limit. The pinned snippet leads although it has the earliest date,
    // base + 0 h; then come base + 5 h and base + 1 h.
    EXPECT_EQ(store.recentModifiedSnippetsOfLimit(0), QList<QYSnippet::Ptr>({pinnedOld, newest, old}));
    // The limit is applied after sorting, so it drops "old", the last in order and not the last
    // added.
    EXPECT_EQ(store.recentModifiedSnippetsOfLimit(2), QList<QYSnippet::Ptr>({pinnedOld, newest}));
    EXPECT_EQ(store.recentModifiedSnippetsOfLimit(10).size(), 3);
}

TEST(DataCenterLoading, TheModelAsksTheStoreOfTheProcess) {
    // Installs the real environment rather than the recording one, because the way from the model
    // through the environment to the default store is what is tested here.
    auto environment = std::make_shared<DataCenterModelEnvironment>();
    ModelEnvironment::install(environment);
    EXPECT_TRUE(environment->libraryTags().isEmpty()); // no store: no library
    EXPECT_FALSE(QYDataCenter::hasValidLibrary());

    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    {
        QYDataCenter store(path);
        // The registration ends with the store: after the inner block the process has no default
        // center again, without any call to undo it.
        QYDataCenter::setDefaultCenterForTesting(&store);
        EXPECT_TRUE(QYDataCenter::defaultCenterInitialized());
        EXPECT_TRUE(QYDataCenter::hasValidLibrary());
        EXPECT_EQ(&QYDataCenter::defaultCenter(), &store);
        EXPECT_EQ(environment->libraryTags(), store.tags());
        EXPECT_EQ(environment->currentLibraryPath(), path);
        const QYSnippet::Ptr snippet = store.snippetWithUUID(kSnippetA);
        // Equal sizes mean that every tag UUID of the snippet led to a tag in the store.
        EXPECT_EQ(snippet->tags().size(), snippet->tagUUIDs().size());
        const auto shortcut = store.shortcutNodes().first();
        EXPECT_EQ(shortcut->shortcutTarget(), store.nodeForShortcutNode(*shortcut));
        const QYAttachmentFile::Ptr file = store.attachments().first();
        EXPECT_EQ(file->data(), readFile(path + QStringLiteral("/Database/Attachments/") + file->filename()));
    }
    EXPECT_FALSE(QYDataCenter::defaultCenterInitialized());
    // The environment outlives the test unless it is taken out, and a later test would find it
    // installed.
    ModelEnvironment::install(nullptr);
}
