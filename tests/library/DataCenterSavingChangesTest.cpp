#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "tests/library/LibraryStoreTestSupport.h"
#include "tests/library/TestModelEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using platform::FileWrapper;
using namespace storetest;

namespace {

const QString kSnippetA = QStringLiteral("A1A1A1A1-0000-4000-8000-000000000001");
const QString kSnippetB = QStringLiteral("B2B2B2B2-0000-4000-8000-000000000002");

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// A save after an edit writes the changed files into the package where it is; it is not copied.
TEST(DataCenterSavingChanges, ASaveWritesOnlyTheChangedFilesInPlace) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    QYDataCenter store(path);
    const ino_t package = inodeOf(path);
    const ino_t untouched = inodeOf(snippetPath(path, kSnippetB));
    const ino_t tags = inodeOf(path + QStringLiteral("/Database/tags.data"));

    const QYSnippet::Ptr snippet = store.snippetWithUUID(kSnippetA);
    ASSERT_TRUE(snippet);
    snippet->setTitle(QStringLiteral("edited"));
    store.setSnippetsUpdated({snippet});
    settle(store);
    tick(store);
    EXPECT_EQ(titleOnDisk(path, kSnippetA), QStringLiteral("edited"));
    EXPECT_EQ(identifierOnDisk(path), store.lastKnownLibraryIdentifier());
    EXPECT_EQ(inodeOf(path), package);
    EXPECT_EQ(inodeOf(snippetPath(path, kSnippetB)), untouched);
    EXPECT_EQ(inodeOf(path + QStringLiteral("/Database/tags.data")), tags);
    EXPECT_EQ(entriesOf(dir.path()), QStringList({QStringLiteral(".main.quillerylibrary.lock"),
                                                  QStringLiteral("main.quillerylibrary")}));

    // A removed snippet's file goes; the library reads back as the store holds it.
    store.removeSnippetsFromArray({store.snippetWithUUID(kSnippetB)});
    settle(store);
    tick(store);
    EXPECT_FALSE(QFileInfo::exists(snippetPath(path, kSnippetB)));
    QYDataCenter reader(path);
    EXPECT_EQ(reader.snippets().size(), store.snippets().size());
    EXPECT_EQ(reader.snippetWithUUID(kSnippetA)->title(), QStringLiteral("edited"));
}

// The store archives a changed snippet on its queue, but as it was when it was handed over: a
// change the editor makes afterwards is not half-written into that save.
TEST(DataCenterSavingChanges, AnUpdatedSnippetIsSavedAsItWasWhenHandedOver) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    QYDataCenter store(path);
    const QYSnippet::Ptr snippet = store.snippetWithUUID(kSnippetA);
    ASSERT_TRUE(snippet);
    store.fileSystemQueue().setSuspended(true);
    snippet->setTitle(QStringLiteral("handed over"));
    snippet->fragmentAtIndex(0)->setContent(QStringLiteral("first content"));
    store.setSnippetsUpdated({snippet});
    snippet->setTitle(QStringLiteral("typed later"));
    snippet->fragmentAtIndex(0)->setContent(QStringLiteral("later content"));
    store.fileSystemQueue().setSuspended(false);
    settle(store);
    tick(store);
    EXPECT_EQ(titleOnDisk(path, kSnippetA), QStringLiteral("handed over"));
    const QYSnippet::Ptr saved =
        temp_unarchiveObjectWithData(readFile(snippetPath(path, kSnippetA))).toObject<QYSnippet>();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->fragmentAtIndex(0)->content(), QStringLiteral("first content"));
}

// What an interrupted save left beside the package is tidied when the library is opened: a save
// that got as far as its commit record is finished, anything else removed.
TEST(DataCenterSavingChanges, LeftoversOfInterruptedSavesAreTidiedAtOpen) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    for (const char* name : {".main.quillerylibrary.saving-x1", ".main.quillerylibrary.replaced-x2",
                             ".main.quillerylibrary.saving-changes-x3"})
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromLatin1(name)) + QStringLiteral("/Database")));
    QYDataCenter store(path);
    EXPECT_EQ(store.snippets().size(), 3);
    EXPECT_EQ(entriesOf(dir.path()), QStringList({QStringLiteral(".main.quillerylibrary.lock"),
                                                  QStringLiteral("main.quillerylibrary")}));
}

// The tree keeps the snippet files' names and stamps, not their bytes.
TEST(DataCenterSavingChanges, TheTreeHoldsNoSnippetBytes) {
    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    const QString path = copyFixture(dir);
    QYDataCenter store(path);
    EXPECT_EQ(store.snippets().size(), 3);
    const FileWrapper::Ptr folder =
        LibraryPackage::databaseWrapper(store.packageWrapper())->childNamed(LibraryPackage::SnippetsFolder);
    ASSERT_TRUE(folder);
    for (const FileWrapper::Ptr& entry : folder->children()) {
        EXPECT_FALSE(entry->contentsLoaded()) << qPrintable(entry->filename());
        EXPECT_TRUE(entry->sourceStamp());
    }
    EXPECT_TRUE(LibraryPackage::databaseWrapper(store.packageWrapper())
                    ->childNamed(LibraryPackage::FoldersFilename)
                    ->contentsLoaded());
}

// The package removed while the library is open leaves the library in memory as the only copy:
// the next save writes it whole as a new package where the package was, making the folders.
TEST(DataCenterSavingChanges, APackageRemovedWhileOpenIsWrittenAnewFromMemory) {
    struct Case {
        const char* what;
        std::function<void(const QString& package)> remove;
    };
    const Case cases[] = {
        {"package removed", [](const QString& package) { QDir(package).removeRecursively(); }},
        {"package folder made again, empty",
         [](const QString& package) {
             QDir(package).removeRecursively();
             QDir().mkpath(package);
         }},
        {"the folder holding it removed",
         [](const QString& package) { QDir(QFileInfo(package).absolutePath()).removeRecursively(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestEnvironment environment;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Library/main.quillerylibrary"));
        ASSERT_TRUE(copyTree(fixturePackagePath(), path));
        QYDataCenter store(path);
        // Saves only when the test ticks: what the first save wrote is looked at before another.
        store.setWriteTimerInterval(std::chrono::hours(1));
        QMap<QString, QString> titles;
        for (const QYSnippet::Ptr& snippet : store.snippets())
            titles.insert(snippet->UUID(), snippet->title());
        ASSERT_EQ(titles.size(), 3);
        QStringList folders;
        for (const auto& folder : store.foldersLookup())
            folders.append(folder->UUID());
        folders.sort();
        QStringList tags;
        for (const QYTag::Ptr& tag : store.tags())
            tags.append(tag->title());
        ASSERT_FALSE(folders.isEmpty());
        ASSERT_FALSE(tags.isEmpty());
        // The fixture's one attachment file was on disk only: it goes with the package.
        QStringList attachmentNames;
        for (const QYSnippet::Ptr& snippet : store.snippets())
            for (const QYSnippetPart::Ptr& part : snippet->parts())
                for (const QYUserAttachment::Ptr& attachment : part->attachments())
                    attachmentNames.append(attachment->customName());
        ASSERT_FALSE(attachmentNames.isEmpty());
        ASSERT_EQ(store.attachments().size(), 1);

        c.remove(path);
        const QYSnippet::Ptr snippet = store.snippetWithUUID(kSnippetA);
        snippet->setTitle(QStringLiteral("edited after the package went"));
        store.setSnippetsUpdated({snippet});
        titles.insert(kSnippetA, snippet->title());
        settle(store);
        tick(store);
        // The save tells which attachments it could not write again, and the library lets go of
        // them, so that the package lists no file it does not hold.
        ASSERT_TRUE(testsupport::waitUntil([&] { return environment->sheetCount() == 1; }));
        EXPECT_TRUE(store.saveError().isNull()) << qPrintable(userDescription(store.saveError()));
        {
            std::lock_guard lock(environment->storeMutex);
            const platform::Error sheet = environment->sheets.first();
            EXPECT_EQ(sheet.localizedDescription(), QStringLiteral("Some attachments could not be saved."));
            EXPECT_TRUE(sheet.localizedRecoverySuggestion().contains(attachmentNames.first()))
                << qPrintable(sheet.localizedRecoverySuggestion());
        }
        // Already in that one save: no fragment on disk refers to a file the package lacks.
        for (const QString& uuid : titles.keys()) {
            const QYSnippet::Ptr onDisk =
                temp_unarchiveObjectWithData(readFile(snippetPath(path, uuid))).toObject<QYSnippet>();
            ASSERT_TRUE(onDisk) << qPrintable(uuid);
            for (const QYSnippetPart::Ptr& part : onDisk->parts())
                EXPECT_TRUE(part->attachments().isEmpty()) << qPrintable(uuid);
        }
        EXPECT_TRUE(store.attachments().isEmpty());
        settle(store);
        tick(store);
        const QString logged = loggedText();
        EXPECT_TRUE(logged.contains(QStringLiteral("is gone from disk; the library in memory will be written "
                                                   "there anew")));
        EXPECT_TRUE(
            logged.contains(QStringLiteral("The library was written anew from memory as a new package")));
        EXPECT_EQ(identifierOnDisk(path), store.lastKnownLibraryIdentifier());

        const qsizetype repairsBefore = loggedText().count(QStringLiteral("Library repair successfully completed!"));
        QYDataCenter reader(path);
        QMap<QString, QString> read;
        for (const QYSnippet::Ptr& snippet : reader.snippets())
            read.insert(snippet->UUID(), snippet->title());
        EXPECT_EQ(read, titles);
        QStringList readFolders;
        for (const auto& folder : reader.foldersLookup())
            readFolders.append(folder->UUID());
        readFolders.sort();
        EXPECT_EQ(readFolders, folders);
        QStringList readTags;
        for (const QYTag::Ptr& tag : reader.tags())
            readTags.append(tag->title());
        EXPECT_EQ(readTags, tags);
        EXPECT_TRUE(reader.incompleteIndexes().isEmpty());
        EXPECT_TRUE(reader.attachments().isEmpty());
        for (const QYSnippet::Ptr& snippet : reader.snippets())
            for (const QYSnippetPart::Ptr& part : snippet->parts())
                EXPECT_TRUE(part->attachments().isEmpty());
        EXPECT_EQ(loggedText().count(QStringLiteral("Library repair successfully completed!")), repairsBefore)
            << "the new package needs no repair";

        // From here on saves change the new package in place, as any other.
        snippet->setTitle(QStringLiteral("edited again"));
        store.setSnippetsUpdated({snippet});
        settle(store);
        tick(store);
        EXPECT_EQ(titleOnDisk(path, kSnippetA), QStringLiteral("edited again"));
    }
}
