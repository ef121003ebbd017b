/*
 * Tests the repair of a damaged library, and the search for attachments that no snippet uses. Each
 * repair test starts from an empty package held in memory, damages the package or fills the lists
 * beside it with inconsistent records, and calls LibraryRepair::run once. The run changes the
 * package and the snippets in place, and its outcome reports what was mended, which snippets
 * changed and which index files could not be read. The tests therefore check both the outcome and
 * the objects they passed in.
 */
#include "library/LibraryRepair.h"
#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "library/AttachmentsCleaner.h"
#include "library/LibraryPackage.h"
#include "platform/foundation/FileWrapper.h"

#include <gtest/gtest.h>

#include <QUuid>

using platform::FileWrapper;

namespace {

// Each reference gets a fresh UUID, so two references to one file are separate attachments that
// share the file record.
QYUserAttachment::Ptr reference(const QYAttachmentFile::Ptr& file) {
    return std::make_shared<QYUserAttachment>(QUuid::createUuid(), QStringLiteral("Attachment"), file);
}

// Makes the record only. A test that wants the file to exist must also add it to the Attachments
// folder under the same name; leaving that out is how a missing file is set up.
QYAttachmentFile::Ptr storedFile(const QString& name) {
    return QYAttachmentFile::fromRecord(name, QString(64, QLatin1Char('0')), 1);
}

// Upper-case UUID without braces, a dot and the extension. The name is new on each call, so files
// in one test don't collide.
QString uuidName(const char* extension) {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') +
           QLatin1String(extension);
}

// A snippet in `folder` with the tags and, in its first fragment, references to the files.
QYSnippet::Ptr snippet(const QString& folder, const QStringList& tags = {},
                       const QList<QYAttachmentFile::Ptr>& files = {}) {
    auto result = std::make_shared<QYSnippet>(QStringLiteral("s"), folder);
    result->setTagUUIDs(tags);
    QList<QYUserAttachment::Ptr> references;
    for (const auto& file : files)
        references.append(reference(file));
    // Relies on a new snippet already having one fragment.
    result->parts().first()->setAttachments(references);
    return result;
}

// Looks the folder up afresh each time, because a repair may put a new Database wrapper in place
// of the old one. The result is null while the folder is missing.
FileWrapper::Ptr database(const FileWrapper::Ptr& package) {
    return package->childNamed(LibraryPackage::DatabaseFolder);
}

LibraryRepair::Library emptyLibrary() {
    LibraryRepair::Library library;
    library.package = LibraryPackage::emptyPackageWrapper();
    // By default no shortcut resolves, so a test that expects one to be kept as valid must set its
    // own resolver.
    library.nodeForShortcutNode = [](const QYCategoryNode::Ptr&) { return QYCategoryNode::Ptr(); };
    return library;
}

// The report also holds checks that found nothing to do, so only the entries marked Yes count.
// Keys come in the report's own order, which the tests compare with sorted lists.
QStringList repairedKeys(const LibraryRepair::Report& report) {
    QStringList keys;
    for (auto it = report.begin(); it != report.end(); ++it) {
        if (it.value() == LibraryRepair::Yes)
            keys.append(it.key());
    }
    return keys;
}

} // namespace

TEST(LibraryRepair, ASoundLibraryNeedsNothing) {
    LibraryRepair::Library library = emptyLibrary();
    const auto file = storedFile(uuidName("png"));
    // The package entry, the attachment record and the snippet's reference all use one name.
    // Leaving out the entry or the record would make this library need a repair.
    LibraryPackage::ensureAttachmentsFolder(library.package)->addRegularFile("x", file->filename());
    library.attachments = {file};
    library.folderUUIDs = {QStringLiteral("F")};
    library.tagUUIDs = {QStringLiteral("T")};
    library.snippets = {snippet(QStringLiteral("F"), {QStringLiteral("T")}, {file}),
                        snippet(QYCategoryNode::UncategorizedUUID)};

    const LibraryRepair::Outcome outcome = LibraryRepair::run(library);
    EXPECT_FALSE(outcome.repaired()) << repairedKeys(outcome.report).join(QStringLiteral(", ")).toStdString();
    // The report has an entry for each check even when none repaired anything.
    EXPECT_EQ(outcome.report.size(), 11);
    EXPECT_TRUE(outcome.snippetsWithRepairedFolderOrTags.isEmpty());
    // Unset, rather than an empty list, when no shortcut had to be removed.
    EXPECT_FALSE(outcome.remainingShortcuts);
}

// Each case damages a fresh library in one way and expects exactly one key. With the whole
// Database gone, only the folder is reported as recreated, not the files inside it as well.
TEST(LibraryRepair, MendsMissingStructure) {
    struct Case {
        const char* name;
        std::function<void(const FileWrapper::Ptr&)> damage;
        QStringList keys;
    };
    const QList<Case> cases = {
        {"version without the key",
         [](const FileWrapper::Ptr& p) {
             // The archive itself is readable but its dictionary is empty, so this covers a
             // missing version rather than a corrupt file.
             LibraryPackage::replaceRegularFile(
                 p, LibraryPackage::VersionFilename,
                 temp_archivedDataWithRootObject(platform::ArchiveValue::dictionary({})));
         },
         {LibraryRepair::RecreateVersionKey}},
        {"no version",
         [](const FileWrapper::Ptr& p) { p->removeChildNamed(LibraryPackage::VersionFilename); },
         {LibraryRepair::RecreateVersionKey}},
        {"no tags file",
         [](const FileWrapper::Ptr& p) { database(p)->removeChildNamed(LibraryPackage::TagsFilename); },
         {QStringLiteral("Recreate tags.data")}},
        {"folders file is a folder",
         [](const FileWrapper::Ptr& p) {
             // The file has to go first so that the folder can take its exact name. An entry of
             // the right name but the wrong kind must count as missing.
             database(p)->removeChildNamed(LibraryPackage::FoldersFilename);
             auto folder = FileWrapper::makeDirectory();
             folder->setPreferredFilename(LibraryPackage::FoldersFilename);
             database(p)->addFileWrapper(folder);
         },
         {QStringLiteral("Recreate folders.data")}},
        {"no Snippets",
         [](const FileWrapper::Ptr& p) { database(p)->removeChildNamed(LibraryPackage::SnippetsFolder); },
         {LibraryRepair::RecreateSnippetsKey}},
        {"no Database",
         [](const FileWrapper::Ptr& p) { p->removeChildNamed(LibraryPackage::DatabaseFolder); },
         {LibraryRepair::RecreateDatabaseKey}},
        {"Database is a file",
         [](const FileWrapper::Ptr& p) {
             // The same mix-up one level higher: the name is present, but a regular file can't
             // hold the database.
             p->removeChildNamed(LibraryPackage::DatabaseFolder);
             p->addRegularFile("junk", LibraryPackage::DatabaseFolder);
         },
         {LibraryRepair::RecreateDatabaseKey}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryRepair::Library library = emptyLibrary();
        c.damage(library.package);
        const LibraryRepair::Outcome outcome = LibraryRepair::run(library);
        // The case is const, so its keys are copied before sorting to match the order of the
        // report.
        QStringList expected = c.keys;
        expected.sort();
        EXPECT_EQ(repairedKeys(outcome.report), expected);
        // The repaired package must also pass the package's own check, not merely be reported as
        // mended.
        EXPECT_TRUE(LibraryPackage::validity(library.package).isValid());
        // A recreated entry takes its own name, never "name 2".
        for (const auto& entry : database(library.package)->children())
            EXPECT_FALSE(entry->filename().endsWith(QStringLiteral(" 2"))) << entry->filename().toStdString();
    }
}

TEST(LibraryRepair, ANewDatabaseHoldsSnippetsAndTheFourFilesOnly) {
    LibraryRepair::Library library = emptyLibrary();
    library.package->removeChildNamed(LibraryPackage::DatabaseFolder);
    LibraryRepair::run(library);
    QStringList names;
    for (const auto& entry : database(library.package)->children())
        names.append(entry->filename());
    // The comparison includes the order of the entries. Neither an attachments index nor an
    // Attachments folder is created.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Snippets"), QStringLiteral("folders.data"),
                                  QStringLiteral("shortcuts.data"), QStringLiteral("tags.data"),
                                  QStringLiteral("smart groups.data")}));
}

TEST(LibraryRepair, MovesSnippetsOutOfLostFoldersAndDropsLostTags) {
    LibraryRepair::Library library = emptyLibrary();
    library.folderUUIDs = {QStringLiteral("F")};
    library.tagUUIDs = {QStringLiteral("A"), QStringLiteral("C")};
    // Has a lost folder only, while the next snippet has both a lost folder and a lost tag.
    const auto lost1 = snippet(QStringLiteral("gone"));
    const auto lost2 =
        snippet(QStringLiteral("gone too"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    // This folder is not in folderUUIDs, yet the snippet must be left alone: the uncategorized
    // folder counts as existing without being listed.
    const auto uncategorized = snippet(QYCategoryNode::UncategorizedUUID);
    const auto fine = snippet(QStringLiteral("F"), {QStringLiteral("C")});
    library.snippets = {lost1, lost2, uncategorized, fine};

    const LibraryRepair::Outcome outcome = LibraryRepair::run(library);
    EXPECT_EQ(repairedKeys(outcome.report),
              (QStringList{LibraryRepair::RemoveTagKey, LibraryRepair::UncategorizeSnippetKey}));
    EXPECT_EQ(lost1->folderUUID(), QYCategoryNode::UncategorizedUUID);
    EXPECT_EQ(lost2->folderUUID(), QYCategoryNode::UncategorizedUUID);
    // Only B is unknown, so A, B, C becomes A, C with the order kept.
    EXPECT_EQ(lost2->tagUUIDs(), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_EQ(fine->folderUUID(), QStringLiteral("F"));
    // Each changed snippet once, even with both its folder and a tag mended.
    EXPECT_EQ(outcome.snippetsWithRepairedFolderOrTags, (QList<QYSnippet::Ptr>{lost1, lost2}));
}

TEST(LibraryRepair, DropsDanglingReferencesAndOrphanedFiles) {
    LibraryRepair::Library library = emptyLibrary();
    const auto listed = storedFile(uuidName("png"));
    // Listed in the index below but never added to the folder.
    const auto listedButMissing = storedFile(uuidName("pdf"));
    const auto unlisted = storedFile(uuidName("txt"));
    const FileWrapper::Ptr folder = LibraryPackage::ensureAttachmentsFolder(library.package);
    folder->addRegularFile("png", listed->filename());
    folder->addRegularFile("orphan", QStringLiteral("orphan.bin"));
    library.attachments = {listed, listedButMissing};

    // Of the four references only `listed` has both a record and a file. Both references to
    // `unlisted` must go, as must the one to `listedButMissing`, which leaves one.
    const auto twoBad =
        snippet(QYCategoryNode::UncategorizedUUID, {}, {unlisted, listed, listedButMissing, unlisted});
    auto parts = twoBad->parts();
    // A second fragment with a bad reference shows that the repair looks past the first one.
    parts.append(std::make_shared<QYSnippetPart>(QStringLiteral("second"), twoBad->UUID()));
    parts.last()->setAttachments({reference(unlisted)});
    twoBad->setParts(parts);
    const auto untouched = snippet(QYCategoryNode::UncategorizedUUID);
    // Taken before the run, so that a needless rewrite of a snippet without bad references would
    // show as a changed date.
    const QDateTime untouchedStamp = untouched->parts().first()->dateModified();
    library.snippets = {twoBad, untouched};

    const LibraryRepair::Outcome outcome = LibraryRepair::run(library);
    // The record without a file has no key of its own here; it is handed back in
    // attachmentsWithMissingFiles.
    EXPECT_EQ(repairedKeys(outcome.report),
              (QStringList{LibraryRepair::RemoveInvalidAttachmentKey, LibraryRepair::RemoveOrphanedFileKey}));
    // The snippet is listed once although two of its fragments changed.
    EXPECT_EQ(outcome.snippetsWithRemovedAttachments, QList<QYSnippet::Ptr>{twoBad});
    ASSERT_EQ(twoBad->parts().first()->attachments().size(), 1);
    EXPECT_EQ(twoBad->parts().first()->attachments().first()->file()->filename(), listed->filename());
    EXPECT_TRUE(twoBad->parts().last()->attachments().isEmpty());
    EXPECT_EQ(untouched->parts().first()->dateModified(), untouchedStamp);
    // The orphan goes; a record whose file is missing goes too, with its references.
    EXPECT_EQ(outcome.attachmentsWithMissingFiles, QList<QYAttachmentFile::Ptr>{listedButMissing});
    EXPECT_TRUE(folder->childNamed(listed->filename()));
    EXPECT_FALSE(folder->childNamed(QStringLiteral("orphan.bin")));
}

// An index that can't be read says nothing about what exists. Treating it as empty would make each
// folder, tag and attachment look lost and strip good data, so the repair must leave those alone
// and name the index instead.
TEST(LibraryRepair, AnUnreadableIndexKeepsWhatDependsOnIt) {
    LibraryRepair::Library library = emptyLibrary();
    const auto file = storedFile(uuidName("png"));
    const FileWrapper::Ptr folder = LibraryPackage::ensureAttachmentsFolder(library.package);
    folder->addRegularFile("png", file->filename());
    // JSON cut off in the middle of a value.
    LibraryPackage::replaceRegularFile(database(library.package), LibraryPackage::AttachmentsIndexFilename,
                                       "[{\"filename\": tru");
    LibraryPackage::replaceRegularFile(database(library.package), LibraryPackage::FoldersFilename,
                                       "not an archive");
    LibraryPackage::replaceRegularFile(database(library.package), LibraryPackage::TagsFilename,
                                       "not an archive either");
    // What the store made of the unreadable files: empty lists.
    const auto referencing = snippet(QStringLiteral("F"), {QStringLiteral("T")}, {file});
    // The folder, tag and attachment lists stay empty, so by the lists alone each of this
    // snippet's links is dangling.
    library.snippets = {referencing};
    // The default resolver finds no target for it. With the folders unreadable that is no proof
    // that the target is gone, so the shortcut has to stay.
    const auto shortcut = QYCategoryNode::shortcutNodeWithTargetUUID(QStringLiteral("F"));
    library.shortcuts = {shortcut};

    const LibraryRepair::Outcome outcome = LibraryRepair::run(library);
    EXPECT_FALSE(outcome.repaired()) << repairedKeys(outcome.report).join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(outcome.unreadableIndexes,
              (QStringList{LibraryPackage::FoldersFilename, LibraryPackage::TagsFilename,
                           LibraryPackage::AttachmentsIndexFilename}));
    EXPECT_EQ(referencing->folderUUID(), QStringLiteral("F"));
    EXPECT_EQ(referencing->tagUUIDs(), QStringList{QStringLiteral("T")});
    EXPECT_EQ(referencing->parts().first()->attachments().size(), 1);
    // Without a readable index a stored file can't be judged an orphan, so it is kept.
    EXPECT_TRUE(folder->childNamed(file->filename()));
    EXPECT_FALSE(outcome.remainingShortcuts);

    // Missing or empty index files are plain empty collections, not unreadable ones.
    LibraryRepair::Library fresh = emptyLibrary();
    for (const QString& name : {LibraryPackage::FoldersFilename, LibraryPackage::AttachmentsIndexFilename})
        EXPECT_FALSE(LibraryRepair::isUnreadableIndex(fresh.package, name));
}

TEST(LibraryRepair, RemovesShortcutsThatPointNowhere) {
    LibraryRepair::Library library = emptyLibrary();
    const auto tag = QYCategoryNode::tagNodeWithTitle(QStringLiteral("t"));
    const auto toTag = QYCategoryNode::shortcutNodeWithTargetUUID(tag->UUID());
    const auto toDeletedGroup = QYCategoryNode::shortcutNodeWithTargetUUID(QStringLiteral("deleted"));
    // The dead shortcut comes first, so keeping just the head of the list would not pass.
    library.shortcuts = {toDeletedGroup, toTag};
    // A shortcut node carries the UUID of its target, which is why comparing it with the tag's
    // UUID finds the target.
    library.nodeForShortcutNode = [&](const QYCategoryNode::Ptr& shortcut) {
        return shortcut->UUID() == tag->UUID() ? tag : QYCategoryNode::Ptr();
    };
    const LibraryRepair::Outcome outcome = LibraryRepair::run(library);
    EXPECT_EQ(repairedKeys(outcome.report), QStringList{LibraryRepair::RemoveShortcutKey});
    // Must hold before the value is dereferenced below.
    ASSERT_TRUE(outcome.remainingShortcuts);
    EXPECT_EQ(*outcome.remainingShortcuts, QList<QYCategoryNode::Ptr>{toTag});
}

TEST(AttachmentsCleaner, FindsFilesNoFragmentUses) {
    const auto shared = storedFile(uuidName("png"));
    const auto lonely = storedFile(uuidName("pdf"));
    const auto a = snippet(QYCategoryNode::UncategorizedUUID, {}, {shared});
    const auto b = snippet(QYCategoryNode::UncategorizedUUID, {}, {shared});
    // A file is unused only when no snippet refers to it: `shared` has two users and `lonely` has
    // none.
    EXPECT_EQ(AttachmentsCleaner::unusedAttachments({a, b}, {shared, lonely}),
              QList<QYAttachmentFile::Ptr>{lonely});

    // `b` still refers to `shared`, so dropping one of two users changes nothing.
    a->parts().first()->setAttachments({});
    EXPECT_EQ(AttachmentsCleaner::unusedAttachments({a, b}, {shared, lonely}),
              QList<QYAttachmentFile::Ptr>{lonely});
    // With the last user gone both files are unused, and they come in the order of the list passed
    // in.
    b->parts().first()->setAttachments({});
    EXPECT_EQ(AttachmentsCleaner::unusedAttachments({a, b}, {shared, lonely}),
              (QList<QYAttachmentFile::Ptr>{shared, lonely}));
    EXPECT_EQ(AttachmentsCleaner::unusedAttachments({}, {shared, lonely}).size(), 2);
}
