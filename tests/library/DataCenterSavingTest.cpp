/*
 * Drives a QYDataCenter on a temporary copy of the fixture package and compares what the store
 * reports with what lies on disk. A change alters the model in memory at once and passes through
 * the store's file-system queue, and a later save puts it into the package. The tests step through
 * this by hand: after settle the change shows in needsWrite, and tick then makes the save. Order
 * matters, because a check made between the two sees the old files. The last test sets two stores
 * on one package to show that their saves merge.
 */
#include "tests/library/LibraryStoreTestSupport.h"
#include "tests/library/TestModelEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::FileWrapper;
using namespace storetest;

namespace {

// Two of the fixture's three snippets: the tests edit A, while B is left alone for comparison or
// removed.
const QString kSnippetA = QStringLiteral("A1A1A1A1-0000-4000-8000-000000000001");
const QString kSnippetB = QStringLiteral("B2B2B2B2-0000-4000-8000-000000000002");

} // namespace

// Ten edits must end in one save, and the timer must outlive that save by one idle tick.
TEST(DataCenterSaving, EditsAreWrittenTogetherAtTheNextTickAndTheTimerStopsWhenIdle) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    QYDataCenter store(path);
    SaveCounter counter;
    const QString fixtureIdentifier = identifierOnDisk(path);
    // A file replaced by a newly made one would normally have another inode, so an equal number
    // later shows that B's file was kept.
    const ino_t untouched = inodeOf(snippetPath(path, kSnippetB));

    const QYSnippet::Ptr snippet = store.snippetWithUUID(kSnippetA);
    ASSERT_TRUE(snippet);
    // The same object is handed over ten times; only the last title, "edit 9", is looked for on
    // disk, and the counter must end at 1, not 10.
    for (int edit = 0; edit < 10; ++edit) {
        snippet->setTitle(QStringLiteral("edit %1").arg(edit));
        store.setSnippetsUpdated({snippet});
    }
    settle(store);
    EXPECT_TRUE(store.needsWrite());
    EXPECT_TRUE(store.hasWriteTimer());
    EXPECT_NE(titleOnDisk(path, kSnippetA), QStringLiteral("edit 9")); // not before the tick

    tick(store);
    EXPECT_EQ(titleOnDisk(path, kSnippetA), QStringLiteral("edit 9"));
    const QString identifier = identifierOnDisk(path);
    EXPECT_NE(identifier, fixtureIdentifier);
    EXPECT_EQ(identifier, store.lastKnownLibraryIdentifier());
    EXPECT_EQ(identifier, identifier.toUpper());
    // Waited for rather than read at once, as the count may not have gone up yet when tick
    // returns.
    EXPECT_TRUE(testsupport::waitUntil([&] { return counter.saves == 1; }));
    EXPECT_FALSE(store.needsWrite());
    // The snippet nobody changed was linked from the previous package, not written again.
    EXPECT_EQ(inodeOf(snippetPath(path, kSnippetB)), untouched);
    // The tick that saved leaves the timer running; the next one finds nothing to write and stops
    // it, leaving the identifier as it was.
    EXPECT_TRUE(store.hasWriteTimer());

    tick(store);
    EXPECT_FALSE(store.hasWriteTimer());
    EXPECT_EQ(identifierOnDisk(path), identifier);
    // Gives a stray second save notice time to arrive, so that a count still at 1 means something.
    testsupport::processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(counter.saves, 1);

    // Each save has its own identifier.
    store.setTags(store.tags().mid(1));
    settle(store);
    tick(store);
    EXPECT_NE(identifierOnDisk(path), identifier);
    // mid(1) dropped the first of the fixture's three tags, which leaves two.
    EXPECT_EQ(LibraryPackage::readTags(readPackage(path)).size(), 2);
}

// No tick is called here: the store's own timer has to make the save and then end itself.
TEST(DataCenterSaving, TheRunningTimerSavesAndStopsByItself) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    QYDataCenter store(path);
    store.setWriteTimerInterval(std::chrono::milliseconds(50));
    const QString before = identifierOnDisk(path);
    store.setShortcutNodes({});
    // Both conditions are needed: a new identifier shows that the save happened, and the missing
    // timer shows that a later idle turn followed.
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return identifierOnDisk(path) != before && !store.hasWriteTimer(); }));
    EXPECT_TRUE(LibraryPackage::readNodes(readPackage(path), LibraryPackage::ShortcutsFilename).isEmpty());
}

// Walks through a failure, its silent repeat, a forced attempt, a recovery and a new failure,
// counting sheets and saves at each stage.
TEST(DataCenterSaving, AFailedSaveIsNeverReportedAsDoneAndIsShownOnce) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    QYDataCenter store(path);
    SaveCounter counter;
    // The test keeps its own pointer so that it can change how writes fail while the scope has
    // them installed. The store is opened first, so opening does not run under the byte limit.
    auto operations = std::make_shared<FailingFileWriteOperations>();
    ScopedFileWriteOperations scope(operations);
    operations->byteBudget = 100;

    const QYSnippet::Ptr snippet = store.snippetWithUUID(kSnippetA);
    snippet->setTitle(QStringLiteral("unsaved"));
    store.setSnippetsUpdated({snippet});
    settle(store);
    // Taken after settling and before the ticks, so any difference found later would come from the
    // failed saves.
    const auto before = snapshotTree(path);
    const qsizetype loggedErrors = loggedText().count(QStringLiteral("Save error:"));

    // Both ticks try and fail. The first shows the sheet and logs the error; the second must add
    // neither.
    tick(store);
    tick(store);
    EXPECT_EQ(snapshotTree(path), before);
    EXPECT_EQ(store.saveError().code(), 141);
    EXPECT_EQ(store.saveError().localizedDescription(), QStringLiteral("Unable to save the library."));
    // The change stays pending and the timer stays alive, which is what lets a later tick try
    // again without a new edit.
    EXPECT_TRUE(store.needsWrite());
    EXPECT_TRUE(store.hasPendingChanges());
    EXPECT_TRUE(store.hasWriteTimer());
    ASSERT_TRUE(testsupport::waitUntil([&] { return environment->sheetCount() == 1; }));
    testsupport::processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(environment->sheetCount(), 1);
    EXPECT_EQ(counter.saves, 0);
    // The repeat goes to the Debug domain, which never reaches the log files.
    EXPECT_EQ(loggedText().count(QStringLiteral("Save error:")), loggedErrors + 1);

    // The Save Library command shows its error even when one was shown.
    store.enqueueWriteOperationAndShowErrorRegardless();
    settle(store);
    EXPECT_TRUE(testsupport::waitUntil([&] { return environment->sheetCount() == 2; }));

    // Lifts the limit. No further edit is made, so the title reaching the disk proves that the
    // failed change was kept.
    operations->byteBudget = -1;
    tick(store);
    EXPECT_TRUE(store.saveError().isNull());
    EXPECT_FALSE(store.needsWrite());
    EXPECT_EQ(titleOnDisk(path, kSnippetA), QStringLiteral("unsaved"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return counter.saves == 1; }));
    EXPECT_TRUE(loggedText().contains(QStringLiteral("SAVE SUCCESSFUL")));

    // After a success the next failure is shown again.
    operations->failExchange = true;
    // A fresh change is needed, since the successful save left nothing to write. Sheets go from 2
    // to 3 while saves stay at 1.
    store.setTags({});
    settle(store);
    tick(store);
    EXPECT_TRUE(testsupport::waitUntil([&] { return environment->sheetCount() == 3; }));
    EXPECT_EQ(counter.saves, 1);
}

TEST(DataCenterSaving, SnippetChangesTouchOnlyTheirOwnFiles) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    QYDataCenter store(path);

    // A change still waiting on the file-system queue is a pending change already.
    const QYSnippet::Ptr removed = store.snippetWithUUID(kSnippetB);
    // Holding the queue separates the two states: the snippet leaves memory at once and
    // hasPendingChanges turns true, but needsWrite stays false until the queued work runs.
    store.fileSystemQueue().setSuspended(true);
    store.removeSnippetsFromArray({removed});
    EXPECT_FALSE(store.snippetWithUUID(kSnippetB));
    testsupport::processEvents(std::chrono::milliseconds(50));
    EXPECT_FALSE(store.needsWrite());
    EXPECT_TRUE(store.hasPendingChanges());
    store.fileSystemQueue().setSuspended(false);
    settle(store);
    tick(store);
    EXPECT_FALSE(QFileInfo::exists(snippetPath(path, kSnippetB)));
    // An extra tick makes sure that needsWrite is clear, so that finding it true further down can
    // only come from the repeated add.
    tick(store);
    ASSERT_FALSE(store.needsWrite());

    // Already present: nothing is added, but the package still counts as changed.
    store.addSnippetsFromArray({store.snippetWithUUID(kSnippetA)});
    EXPECT_EQ(store.snippets().size(), 2);
    settle(store);
    EXPECT_TRUE(store.needsWrite());

    // An update of a deleted snippet does not bring its file back.
    removed->setTitle(QStringLiteral("ghost"));
    // The test's own pointer keeps the snippet alive after the store has dropped it, so an update
    // for it can still be sent.
    store.setSnippetsUpdated({removed});
    settle(store);
    tick(store);
    EXPECT_FALSE(QFileInfo::exists(snippetPath(path, kSnippetB)));
    EXPECT_EQ(environment->customErrorList(),
              QStringList({QStringLiteral(
                  "Update deleted snippet: Attempting to update a snippet that does not exist!")}));

    const auto added = std::make_shared<QYSnippet>(QStringLiteral("new"), QYCategoryNode::UncategorizedUUID);
    store.addSnippet(added);
    settle(store);
    tick(store);
    EXPECT_EQ(titleOnDisk(path, added->UUID()), QStringLiteral("new"));
}

// A snippet's UUID and an attachment's name both serve as file names in the package, so names
// containing "../" must be refused.
TEST(DataCenterSaving, NamesFromOutsideNeverReachOutsideThePackage) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    QYDataCenter store(path);
    const QStringList before =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_EQ(before, QStringList({QStringLiteral(".main.quillerylibrary.lock"),
                                   QStringLiteral("main.quillerylibrary")}));

    store.addSnippet(std::make_shared<QYSnippet>(QStringLiteral("escape"), QStringLiteral("../../escape"),
                                                 QYCategoryNode::UncategorizedUUID, QStringList(), QString(),
                                                 QString(), QString(), QList<QYSnippetPart::Ptr>(), false,
                                                 QDateTime(), QDateTime()));
    store.addAttachment(QYAttachmentFile::create(QStringLiteral("../../escape.txt"), "outside"));
    // Neither addition is taken: the counts are still the fixture's three snippets and one
    // attachment.
    EXPECT_EQ(store.snippets().size(), 3);
    EXPECT_EQ(store.attachments().size(), 1);
    // Forced, because refused additions need not leave anything to save, and the checks on disk
    // should follow a real write.
    store.enqueueWriteOperationRegardless();
    settle(store);

    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    // Taken from Database, "../../escape.txt" would land beside the package; taken from
    // Database/Attachments, it would land in the package's root. Both places are checked.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("escape.txt"))));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("/escape.txt")));
}

TEST(DataCenterSaving, ForcedWritesAndImports) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    QYDataCenter store(path);
    const QString fixtureIdentifier = identifierOnDisk(path);

    store.enqueueWriteOperationIfNeeded(); // nothing changed: nothing queued
    EXPECT_FALSE(store.isSaveInProgress());
    settle(store);
    EXPECT_EQ(identifierOnDisk(path), fixtureIdentifier);
    store.enqueueWriteOperationRegardless();
    store.waitUntilAllOperationsAreFinished();
    EXPECT_NE(identifierOnDisk(path), fixtureIdentifier);

    const auto folder = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Imported"));
    const auto tag = std::make_shared<QYTag>(QStringLiteral("imported"));
    const auto snippet = std::make_shared<QYSnippet>(QStringLiteral("imported"), folder->UUID());
    // The folder and the snippet join the fixture's two and three, but the tag list is replaced:
    // only the imported tag remains.
    store.addFolderNodes({folder}, {}, {}, {snippet}, {}, {tag});
    EXPECT_EQ(store.rootFolderNodes().size(), 3);
    EXPECT_EQ(store.rootFolderNodes().last(), folder);
    EXPECT_EQ(store.tags(), QList<QYTag::Ptr>({tag}));
    EXPECT_EQ(store.snippets().size(), 4);
    EXPECT_EQ(store.titleForFolderUUID(folder->UUID()), QStringLiteral("Imported"));

    // Replacing keeps only what is passed. The snippet is the sixth argument here but the fourth
    // in addFolderNodes, and it stays although its folder is gone.
    store.replaceFolderNodes({}, {}, {}, {}, {}, {snippet});
    EXPECT_TRUE(store.rootFolderNodes().isEmpty());
    EXPECT_TRUE(store.attachments().isEmpty());
    EXPECT_EQ(store.snippets(), QList<QYSnippet::Ptr>({snippet}));
    settle(store);
    tick(store);
    const FileWrapper::Ptr saved = readPackage(path);
    EXPECT_EQ(LibraryPackage::readSnippets(saved).size(), 1);
    EXPECT_TRUE(LibraryPackage::readAttachmentFiles(saved).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(
        path + QStringLiteral("/Database/Attachments/AF000000-0000-4000-8000-0000000000AF.png")));
}

TEST(DataCenterSaving, AChangeCountsAsUnsavedBeforeTheMainQueueRunsAgain) {
    // A quit asked right after an edit must not be told that nothing waits to be written.
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    QYDataCenter store(path);
    const QYSnippet::Ptr snippet = store.snippetWithUUID(kSnippetA);
    ASSERT_TRUE(snippet);
    snippet->setTitle(QStringLiteral("typed just before quitting"));
    store.setSnippetsUpdated({snippet});
    EXPECT_TRUE(store.hasPendingChanges());
    store.waitUntilAllOperationsAreFinished(); // the main queue has not had a turn since
    // needsWrite must be set by the queued work itself. If it waited for the main queue, the
    // enqueueWriteOperationIfNeeded below would find nothing to do and the edit would be lost.
    EXPECT_TRUE(store.needsWrite());
    EXPECT_TRUE(store.hasPendingChanges());
    store.enqueueWriteOperationIfNeeded();
    store.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(titleOnDisk(path, kSnippetA), QStringLiteral("typed just before quitting"));
    settle(store);
}

// Two programs with one library: each save takes up what the other saved since, so neither
// replaces the other's snippets, and a reader afterwards finds every one.
TEST(DataCenterSaving, TwoStoresSavingOnePackageLoseNoSnippet) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString package = copyFixture(dir);
    qsizetype initial = 0;
    {
        QYDataCenter reader(package);
        initial = reader.snippets().size();
    }
    // Both stores open before either saves, so they start from the same content and each soon
    // falls behind the other.
    QYDataCenter first(package);
    QYDataCenter second(package);
    ASSERT_EQ(first.snippets().size(), initial);
    ASSERT_EQ(second.snippets().size(), initial);
    QSet<QString> added;
    for (int round = 0; round < 15; ++round) {
        for (QYDataCenter* store : {&first, &second}) {
            auto snippet = std::make_shared<QYSnippet>(QStringLiteral("round %1").arg(round),
                                                       QYCategoryNode::UncategorizedUUID);
            added.insert(snippet->UUID());
            store->addSnippet(snippet);
            // Settled first so that needsWrite is set when the save is asked for, and again
            // afterwards so that the save is over before the other store takes its turn.
            settle(*store);
            store->enqueueWriteOperationIfNeeded();
            settle(*store);
            EXPECT_FALSE(store->hasPendingChanges());
        }
    }
    QYDataCenter reader(package);
    QSet<QString> found;
    for (const auto& snippet : reader.snippets())
        found.insert(snippet->UUID());
    // Fifteen rounds with two stores make 30 new snippets, so three at the start become 33.
    EXPECT_EQ(found.size(), initial + 30);
    EXPECT_TRUE(found.contains(added));
    EXPECT_TRUE(loggedText().contains(QStringLiteral("The library was saved elsewhere since it was read")));
    // The saving store reads its collections again from the package it took up.
    EXPECT_TRUE(testsupport::waitUntil([&] { return first.snippets().size() >= initial + 29; }));
}
