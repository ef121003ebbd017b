/*
 * Exercises the readers and tree edits of LibraryPackage against a stored fixture, packages
 * written to a temporary directory and trees held only in memory. A FileWrapper tree is handed to
 * the read functions, and the model objects they return are compared with known values or with the
 * originals. Tests alter a package by replacing, adding or removing children in that tree, and the
 * next read call sees the change without a write to disk. The tests that load snippets with
 * content first create a ScopedTestEnvironment, which stays alive until the test ends.
 */
#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "library/LibraryPackage.h"
#include "library/LibrarySupport.h"
#include "platform/foundation/PropertyList.h"
#include "tests/common/TestSupport.h"
#include "tests/library/TestModelEnvironment.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QUuid>

#include <thread>

using platform::ArchiveValue;
using platform::FileWrapper;

namespace {

// In the fixture, A has its fields filled in, B lacks the optional ones and C has undecodable
// content and an unknown language. The test on shared text reuses the three UUIDs for snippets it
// builds itself.
const QString kSnippetA = QStringLiteral("A1A1A1A1-0000-4000-8000-000000000001");
const QString kSnippetB = QStringLiteral("B2B2B2B2-0000-4000-8000-000000000002");
const QString kSnippetC = QStringLiteral("C3C3C3C3-0000-4000-8000-000000000003");

QString fixturePackagePath() {
    return testsupport::fixturePath(QStringLiteral("library/Fixture.quillerylibrary"));
}

// Records a failed read with the error text and still returns the null pointer. EXPECT is used
// because the fatal ASSERT macros of GoogleTest only work in functions returning void.
FileWrapper::Ptr readFixture() {
    platform::Error error;
    FileWrapper::Ptr package =
        FileWrapper::readFromPath(fixturePackagePath(), FileWrapper::ReadLazily, &error);
    EXPECT_TRUE(package) << qPrintable(error.localizedDescription());
    return package;
}

QDateTime referenceDate(double seconds) {
    return platform::PropertyList::fromReferenceTime(seconds);
}

// Searching by UUID keeps the callers independent of the order in which readSnippets() returns the
// snippets. The result is null when nothing matches, so callers assert on it before they
// dereference it.
QYSnippet::Ptr snippetWithUUID(const QList<QYSnippet::Ptr>& snippets, const QString& uuid) {
    for (const auto& snippet : snippets) {
        if (snippet->UUID() == uuid)
            return snippet;
    }
    return nullptr;
}

FileWrapper::Ptr database(const FileWrapper::Ptr& package) {
    return LibraryPackage::databaseWrapper(package);
}

} // namespace

// Goes from package-level values through snippets, folders, shortcuts, smart groups and tags down
// to the attachment bytes. The objects a, file and python are kept and used again further down,
// which checks the references between separately stored collections.
TEST(PackageReading, TheFixtureReadsBackFieldForField) {
    ScopedTestEnvironment environment;
    const FileWrapper::Ptr package = readFixture();
    ASSERT_TRUE(package);
    EXPECT_TRUE(LibraryPackage::validity(package).isValid());
    EXPECT_EQ(LibraryPackage::readVersionString(package), QStringLiteral("2.2"));
    EXPECT_EQ(LibraryPackage::readIdentifier(package),
              QStringLiteral("1D1D1D1D-0000-4000-8000-00000000001D"));

    const QList<QYSnippet::Ptr> snippets = LibraryPackage::readSnippets(package);
    ASSERT_EQ(snippets.size(), 3);

    const QYSnippet::Ptr a = snippetWithUUID(snippets, kSnippetA);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->title(), QStringLiteral("Fetch JSON"));
    EXPECT_EQ(a->folderUUID(), QStringLiteral("F0000000-0000-4000-8000-0000000000F2"));
    EXPECT_EQ(a->tagUUIDs(), (QStringList{QStringLiteral("7A000000-0000-4000-8000-000000000071"),
                                          QStringLiteral("7A000000-0000-4000-8000-000000000072")}));
    EXPECT_TRUE(a->pinned());
    EXPECT_EQ(a->dateCreated(), referenceDate(700000000));
    EXPECT_EQ(a->dateModified(), referenceDate(700000010));
    EXPECT_EQ(a->gistIdentifier(), QStringLiteral("aa5a315d61ae9438b18d"));
    EXPECT_EQ(a->githubUsername(), QStringLiteral("octocat"));
    EXPECT_EQ(a->githubHTMLURL(), QStringLiteral("https://gist.github.com/octocat/aa5a315d61ae9438b18d"));
    ASSERT_EQ(a->partsCount(), 3);
    // Later than both the snippet's own date (700000010) and that of its first fragment
    // (700000100), so neither of these alone can supply the value.
    EXPECT_EQ(a->canonicalDateModified(), referenceDate(700000200));

    const auto code = a->fragmentAtIndex(0);
    EXPECT_EQ(code->title(), QStringLiteral("fetch.py"));
    EXPECT_EQ(code->UUID(), QStringLiteral("0F000000-0000-4000-8000-000000000001"));
    EXPECT_EQ(code->snippetUUID(), kSnippetA);
    EXPECT_EQ(code->note(), QStringLiteral("Uses urllib."));
    EXPECT_EQ(code->content(), QStringLiteral("import json\nprint(json.dumps({'é': 1}))\n"));
    EXPECT_EQ(code->language()->identifier(), QStringLiteral("PythonLexer"));
    EXPECT_EQ(code->dateCreated(), referenceDate(700000000));
    EXPECT_EQ(code->dateModified(), referenceDate(700000100));
    ASSERT_EQ(code->attachments().size(), 2);
    const auto screenshot = code->attachments()[0];
    EXPECT_EQ(screenshot->uuidString(), QStringLiteral("0A000000-0000-4000-8000-000000000A01"));
    EXPECT_EQ(screenshot->customName(), QStringLiteral("screenshot"));
    EXPECT_EQ(screenshot->filename(), QStringLiteral("screenshot.png"));
    EXPECT_EQ(code->attachments()[1]->filename(), QStringLiteral("diagram.png"));
    const auto file = screenshot->file();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename(), QStringLiteral("AF000000-0000-4000-8000-0000000000AF.png"));
    EXPECT_EQ(file->bytes(), 33);
    EXPECT_EQ(file->checksum().size(), 64);
    // One archived file object shared by two references stays one object.
    EXPECT_EQ(code->attachments()[1]->file(), file);
    // Size and checksum are already known here although the contents have not been loaded. The
    // bytes are only fetched at the end of the test, after libraryPath is set.
    EXPECT_FALSE(file->cachedData());

    EXPECT_TRUE(a->fragmentAtIndex(1)->language()->isMarkdown());
    EXPECT_EQ(a->fragmentAtIndex(1)->note(), QString(QLatin1String("")));
    // A legacy identifier reads back as the table's language.
    EXPECT_EQ(a->fragmentAtIndex(2)->language()->identifier(), QStringLiteral("PythonLexer"));

    // Written without tags, pin, note, attachments and language: the documented defaults.
    const QYSnippet::Ptr b = snippetWithUUID(snippets, kSnippetB);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->tagUUIDs().isEmpty());
    EXPECT_FALSE(b->pinned());
    EXPECT_TRUE(b->gistIdentifier().isNull());
    // The answer is text, not a bool. The smart group predicate further down compares isGist with
    // "Yes" in the same form.
    EXPECT_EQ(b->isGist(), QStringLiteral("No"));
    const auto old = b->fragmentAtIndex(0);
    EXPECT_EQ(old->note(), QString(QLatin1String("")));
    // QString treats null and empty as equal under ==, so the comparison above would pass for a
    // null note as well. Only isNull() shows that a missing note becomes an empty string, whereas
    // the missing gist identifier stays null.
    EXPECT_FALSE(old->note().isNull());
    EXPECT_TRUE(old->attachments().isEmpty());
    EXPECT_TRUE(old->language()->isPlainText());
    EXPECT_EQ(old->content(), QStringLiteral("echo hi\n"));

    // Content that is not UTF-8 reads as empty; an unknown language as plain text.
    const QYSnippet::Ptr c = snippetWithUUID(snippets, kSnippetC);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->folderUUID(), QYCategoryNode::UncategorizedUUID);
    EXPECT_EQ(c->fragmentAtIndex(0)->content(), QString(QLatin1String("")));
    EXPECT_TRUE(c->fragmentAtIndex(0)->language()->isPlainText());

    const auto folders = LibraryPackage::readNodes(package, LibraryPackage::FoldersFilename);
    ASSERT_EQ(folders.size(), 2);
    const auto work = folders[0];
    EXPECT_TRUE(work->isFolder());
    EXPECT_EQ(work->title(), QStringLiteral("Work"));
    EXPECT_EQ(work->defaultLanguageIdentifier(), QStringLiteral("TextLexer")); // stored as TextLexer2
    EXPECT_EQ(work->systemSymbolName(), QStringLiteral("briefcase"));
    ASSERT_EQ(work->childNodes().size(), 1);
    const auto python = work->childNodes()[0];
    EXPECT_EQ(python->UUID(), QStringLiteral("F0000000-0000-4000-8000-0000000000F2"));
    EXPECT_EQ(python->defaultLanguageIdentifier(), QStringLiteral("PythonLexer"));
    // The tree is linked in both directions: the child list leads down to this folder, and its
    // parent link leads back up to the same object that readNodes() returned.
    EXPECT_EQ(python->parentCategoryNode(), work);
    ASSERT_EQ(python->childNodes().size(), 1);
    EXPECT_EQ(python->childNodes()[0]->title(), QStringLiteral("Scripts"));
    EXPECT_EQ(python->childNodes()[0]->systemSymbolName(), QStringLiteral("terminal"));
    // This folder lies below one whose default is PythonLexer, yet its own value stays null: the
    // getter reports what the node itself holds and does not inherit from the parent.
    EXPECT_TRUE(python->childNodes()[0]->defaultLanguageIdentifier().isNull());
    EXPECT_EQ(folders[1]->title(), QStringLiteral("Personal"));
    EXPECT_TRUE(folders[1]->childNodes().isEmpty());

    const auto shortcuts = LibraryPackage::readNodes(package, LibraryPackage::ShortcutsFilename);
    ASSERT_EQ(shortcuts.size(), 2);
    EXPECT_TRUE(shortcuts[0]->isShortcut());
    // A shortcut refers to its target by carrying the same UUID and stores no title of its own.
    // The first one points at a nested folder, the second at the smart group read below.
    EXPECT_EQ(shortcuts[0]->UUID(), python->UUID());
    EXPECT_TRUE(shortcuts[0]->storedTitle().isNull());

    const auto smartGroups = LibraryPackage::readNodes(package, LibraryPackage::SmartGroupsFilename);
    ASSERT_EQ(smartGroups.size(), 1);
    EXPECT_TRUE(smartGroups[0]->isSmartGroup());
    EXPECT_EQ(smartGroups[0]->UUID(), shortcuts[1]->UUID());
    EXPECT_EQ(smartGroups[0]->title(), QStringLiteral("Swift gists"));
    EXPECT_EQ(smartGroups[0]->predicateString(),
              QStringLiteral("title CONTAINS[cd] \"swift\" AND isGist == \"Yes\""));
    EXPECT_EQ(smartGroups[0]->systemSymbolName(), QStringLiteral("bolt"));

    const auto tags = LibraryPackage::readTags(package);
    ASSERT_EQ(tags.size(), 3);
    EXPECT_EQ(tags[0]->title(), QStringLiteral("swift"));
    EXPECT_EQ(tags[2]->title(), QStringLiteral("café"));
    EXPECT_EQ(tags[2]->UUID(), QStringLiteral("7A000000-0000-4000-8000-000000000073"));
    // Snippets hold tag UUIDs, not titles, so the tag list has to be in the environment before
    // tagNames() can turn them into names. The names follow the order of the snippet's UUID list.
    environment->tags = tags;
    EXPECT_EQ(a->tagNames(), (QStringList{QStringLiteral("swift"), QStringLiteral("ios")}));

    const auto files = LibraryPackage::readAttachmentFiles(package);
    ASSERT_EQ(files.size(), 1);
    // This object comes from the attachment index, while file came out of a snippet archive. They
    // are separate objects, so both sides are dereferenced to compare values, unlike the pointer
    // comparison made earlier for two references within one archive.
    EXPECT_TRUE(*files[0] == *file);
    EXPECT_EQ(files[0]->checksum(), file->checksum());
    // Must be set before data() is called, since the stored bytes are looked up below the library
    // path. The size and checksum of what is loaded then have to match the values recorded in the
    // index.
    environment->libraryPath = fixturePackagePath();
    const std::optional<QByteArray> bytes = files[0]->data();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), files[0]->bytes());
    EXPECT_EQ(QYAttachmentFile::checksumForData(*bytes), files[0]->checksum());
}

// Archives the models read from the fixture into a fresh package, writes it to disk and reads it
// again, which checks writers and readers against each other. Only snippets, folders and tags are
// carried over; shortcuts, smart groups and attachment files are not.
TEST(PackageReading, OurOwnPackageRoundTripsThroughDisk) {
    ScopedTestEnvironment environment;
    const FileWrapper::Ptr fixture = readFixture();
    const auto snippets = LibraryPackage::readSnippets(fixture);
    const auto folders = LibraryPackage::readNodes(fixture, LibraryPackage::FoldersFilename);
    const auto tags = LibraryPackage::readTags(fixture);

    const FileWrapper::Ptr package = LibraryPackage::emptyPackageWrapper();
    const FileWrapper::Ptr snippetFolder = database(package)->childNamed(LibraryPackage::SnippetsFolder);
    for (const auto& snippet : snippets)
        snippetFolder->addRegularFile(LibraryPackage::snippetArchive(*snippet),
                                      LibraryPackage::snippetFilename(snippet->UUID()));
    LibraryPackage::replaceRegularFile(database(package), LibraryPackage::FoldersFilename,
                                       LibraryPackage::nodesArchive(folders));
    LibraryPackage::replaceRegularFile(database(package), LibraryPackage::TagsFilename,
                                       LibraryPackage::tagsArchive(tags));
    const QString identifier = LibraryPackage::replaceIdentifier(package);
    // A UUID has 32 hex digits and four hyphens, so a length of 36 leaves no room for braces
    // around it.
    EXPECT_EQ(identifier.size(), 36);
    // The empty package already stores "2.2", so there is nothing to rewrite and the call reports
    // false.
    EXPECT_FALSE(LibraryPackage::refreshVersion(package));

    // The directory is deleted when dir goes out of scope, so reads from path have to take place
    // within this test body.
    QTemporaryDir dir;
    const QString path = dir.filePath(LibraryPackage::DefaultPackageName);
    platform::Error error;
    ASSERT_TRUE(package->writeToPath(path, FileWrapper::WritePlain, QString(), &error))
        << qPrintable(error.localizedDescription());
    const FileWrapper::Ptr reread = FileWrapper::readFromPath(path);
    ASSERT_TRUE(reread);
    EXPECT_TRUE(LibraryPackage::validity(reread).isValid());
    EXPECT_EQ(LibraryPackage::readIdentifier(reread), identifier);

    const auto back = LibraryPackage::readSnippets(reread);
    ASSERT_EQ(back.size(), snippets.size());
    for (const auto& original : snippets) {
        const auto copy = snippetWithUUID(back, original->UUID());
        ASSERT_TRUE(copy);
        // The separate comparisons below cover folder, pin, dates and gist fields on their own, so
        // the test does not depend on how much isIdentical() takes into account.
        EXPECT_TRUE(copy->isIdentical(original.get())) << qPrintable(original->title());
        EXPECT_EQ(copy->folderUUID(), original->folderUUID());
        EXPECT_EQ(copy->pinned(), original->pinned());
        EXPECT_EQ(copy->dateCreated(), original->dateCreated());
        EXPECT_EQ(copy->dateModified(), original->dateModified());
        EXPECT_EQ(copy->gistIdentifier(), original->gistIdentifier());
        EXPECT_EQ(copy->githubHTMLURL(), original->githubHTMLURL());
        for (qsizetype index = 0; index < original->partsCount(); ++index) {
            EXPECT_EQ(copy->fragmentAtIndex(index)->dateModified(),
                      original->fragmentAtIndex(index)->dateModified());
            EXPECT_EQ(copy->fragmentAtIndex(index)->snippetUUID(),
                      original->fragmentAtIndex(index)->snippetUUID());
        }
    }
    const auto folderCopy = LibraryPackage::readNodes(reread, LibraryPackage::FoldersFilename);
    ASSERT_EQ(folderCopy.size(), 2);
    // Both sides are dereferenced to compare the contents of the dictionaries, not their
    // addresses. The first root is the folder with nested subfolders, which makes it the more
    // telling one to compare.
    EXPECT_EQ(*folderCopy[0]->dictionaryRepresentation(), *folders[0]->dictionaryRepresentation());
    const auto tagCopy = LibraryPackage::readTags(reread);
    ASSERT_EQ(tagCopy.size(), 3);
    EXPECT_EQ(tagCopy[2]->title(), QStringLiteral("café"));
}

// In a new package folders.data has zero bytes, which is not an archive at all. It must still
// count as valid and load as an empty list. An absent identifier reads as a null string and does
// not affect validity.
TEST(PackageReading, AnEmptyPackageLoadsAsAnEmptyLibrary) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.quillerylibrary"));
    ASSERT_TRUE(LibraryPackage::emptyPackageWrapper()->writeToPath(path));
    const FileWrapper::Ptr package = FileWrapper::readFromPath(path);
    ASSERT_TRUE(package);
    EXPECT_TRUE(LibraryPackage::validity(package).isValid());
    EXPECT_EQ(LibraryPackage::readVersionString(package), QStringLiteral("2.2"));
    EXPECT_TRUE(LibraryPackage::readIdentifier(package).isNull());
    EXPECT_TRUE(LibraryPackage::readSnippets(package).isEmpty());
    EXPECT_TRUE(LibraryPackage::readTags(package).isEmpty());
    for (const QString& name : {LibraryPackage::FoldersFilename, LibraryPackage::ShortcutsFilename,
                                LibraryPackage::SmartGroupsFilename})
        EXPECT_TRUE(LibraryPackage::readNodes(package, name).isEmpty());
    EXPECT_TRUE(LibraryPackage::readAttachmentFiles(package).isEmpty());

    // deletion.data is no part of validity.
    database(package)->removeChildNamed(LibraryPackage::DeletionFilename);
    EXPECT_TRUE(LibraryPackage::validity(package).isValid());
}

TEST(PackageReading, VersionStringsInThePackage) {
    const FileWrapper::Ptr package = LibraryPackage::emptyPackageWrapper();
    const struct {
        QString stored;
        bool newer;
        bool rewritten;
    } cases[] = {
        {QStringLiteral("2.10"), false, true},
        {QStringLiteral("2.2.0"), true, true},
        {QStringLiteral("3.0"), true, true},
        {QStringLiteral("2.2"), false, false},
    };
    // The cases share one package, and each replaces the version file left by the one before.
    // Every string must read back unchanged before it is judged and refreshed.
    for (const auto& c : cases) {
        LibraryPackage::replaceRegularFile(package, LibraryPackage::VersionFilename,
                                           LibraryPackage::versionArchive(c.stored));
        const QString stored = LibraryPackage::readVersionString(package);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(LibraryPackage::isNewerVersion(stored), c.newer) << qPrintable(c.stored);
        EXPECT_EQ(LibraryPackage::refreshVersion(package), c.rewritten) << qPrintable(c.stored);
        // Whatever was stored, the package says "2.2" afterwards. That includes "3.0", so
        // refreshing also lowers a newer version; a caller interested in isNewerVersion() has to
        // ask before the refresh, because the old string is gone after it.
        EXPECT_EQ(LibraryPackage::readVersionString(package), QStringLiteral("2.2"));
    }

    // Validity wants a dictionary holding "Quillery".
    const QByteArray invalid[] = {
        temp_archivedDataWithRootObject(ArchiveValue(QStringLiteral("2.2"))),
        temp_archivedDataWithRootObject(
            ArchiveValue::dictionary({{QStringLiteral("Other"), ArchiveValue("2.2")}})),
        QByteArray("garbage"),
    };
    // The three inputs fail at different depths: an archive whose root is a string, a dictionary
    // without the expected key, and bytes that are no archive. Each reads as a null version, and
    // null does not count as newer.
    for (const QByteArray& contents : invalid) {
        LibraryPackage::replaceRegularFile(package, LibraryPackage::VersionFilename, contents);
        EXPECT_FALSE(LibraryPackage::validity(package).versionValid);
        EXPECT_TRUE(LibraryPackage::readVersionString(package).isNull());
        EXPECT_FALSE(LibraryPackage::isNewerVersion(LibraryPackage::readVersionString(package)));
    }
    package->removeChildNamed(LibraryPackage::VersionFilename);
    EXPECT_FALSE(LibraryPackage::validity(package).versionValid);

    // The collections must be regular files and the folders folders.
    const FileWrapper::Ptr broken = LibraryPackage::emptyPackageWrapper();
    database(broken)->removeChildNamed(LibraryPackage::TagsFilename);
    // The regular file is removed first so that the folder can take over its name. The wrapper
    // brings the name along itself, which is why the preferred filename is set before it is added.
    database(broken)->addFileWrapper([] {
        auto folder = FileWrapper::makeDirectory();
        folder->setPreferredFilename(LibraryPackage::TagsFilename);
        return folder;
    }());
    EXPECT_FALSE(LibraryPackage::validity(broken).tagsIsRegularFile);
    EXPECT_FALSE(LibraryPackage::validity(broken).isValid());
}

// The damage is applied step by step to one in-memory tree of the fixture. The tree is not written
// back, so the stored fixture stays as it was for other tests.
TEST(PackageReading, DamagedEntriesAreSkipped) {
    ScopedTestEnvironment environment;
    const FileWrapper::Ptr package = readFixture();
    ASSERT_TRUE(package);

    // A stray text file and an empty file in Snippets are tried and skipped.
    const FileWrapper::Ptr snippets = database(package)->childNamed(LibraryPackage::SnippetsFolder);
    snippets->addRegularFile("just some notes\n", QStringLiteral("notes.txt"));
    snippets->addRegularFile(QByteArray(), QStringLiteral("empty.data"));
    // An archive of something that is not a snippet is no snippet either.
    snippets->addRegularFile(LibraryPackage::tagsArchive({}), QStringLiteral("array.data"));
    // Six regular files were offered if the fixture's own three are counted with the three added
    // here, and only the fixture's snippets come back. One unreadable entry therefore does not
    // stop the rest from loading.
    EXPECT_EQ(LibraryPackage::readSnippets(package).size(), 3);

    // One bad element among the tags is dropped; the others load, in order.
    librarysupport::registerModelArchiveClasses();
    // The tags file is nested: an outer archived array whose elements are data, each again an
    // archive of one tag. Of the five elements, the second is not an archive, the third is not
    // data and the fourth is an archive of the wrong type, which leaves "one" and "two". The model
    // classes are registered beforehand because the tags are archived directly here, without
    // tagsArchive().
    const QByteArray tags = temp_archivedDataWithRootObject(ArchiveValue::array({
        ArchiveValue(
            temp_archivedDataWithRootObject(ArchiveValue(std::make_shared<QYTag>(QStringLiteral("one"))))),
        ArchiveValue(QByteArray("not an archive")),
        ArchiveValue(QStringLiteral("not even data")),
        ArchiveValue(temp_archivedDataWithRootObject(ArchiveValue(QStringLiteral("a string")))),
        ArchiveValue(
            temp_archivedDataWithRootObject(ArchiveValue(std::make_shared<QYTag>(QStringLiteral("two"))))),
    }));
    LibraryPackage::replaceRegularFile(database(package), LibraryPackage::TagsFilename, tags);
    const auto loaded = LibraryPackage::readTags(package);
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0]->title(), QStringLiteral("one"));
    EXPECT_EQ(loaded[1]->title(), QStringLiteral("two"));

    // An array file whose root is no array, or no archive, holds nothing.
    LibraryPackage::replaceRegularFile(database(package), LibraryPackage::FoldersFilename,
                                       temp_archivedDataWithRootObject(ArchiveValue(QStringLiteral("x"))));
    // The file is a well-formed archive of a string, so it is the type of the root, not a decoding
    // failure, that makes the list empty. The shortcuts below cover the decoding failure.
    EXPECT_TRUE(LibraryPackage::readNodes(package, LibraryPackage::FoldersFilename).isEmpty());
    LibraryPackage::replaceRegularFile(database(package), LibraryPackage::ShortcutsFilename, "garbage");
    EXPECT_TRUE(LibraryPackage::readNodes(package, LibraryPackage::ShortcutsFilename).isEmpty());

    // attachments.json that does not decode gives an empty list; so does a missing one.
    LibraryPackage::replaceRegularFile(database(package), LibraryPackage::AttachmentsIndexFilename,
                                       "{ invalid");
    EXPECT_TRUE(LibraryPackage::readAttachmentFiles(package).isEmpty());
    database(package)->removeChildNamed(LibraryPackage::AttachmentsIndexFilename);
    EXPECT_TRUE(LibraryPackage::readAttachmentFiles(package).isEmpty());
}

TEST(PackageReading, ChangingTheTree) {
    const FileWrapper::Ptr package = LibraryPackage::emptyPackageWrapper();
    // A new package already has this folder, so the first call finds it. Taking it out of the tree
    // afterwards forces the second call to create one.
    const FileWrapper::Ptr attachments = LibraryPackage::ensureAttachmentsFolder(package);
    ASSERT_TRUE(attachments);
    database(package)->removeFileWrapper(attachments);
    const FileWrapper::Ptr made = LibraryPackage::ensureAttachmentsFolder(package);
    ASSERT_TRUE(made && made->isDirectory());
    // A repeated call must return the very object made before, not a second folder.
    EXPECT_EQ(LibraryPackage::ensureAttachmentsFolder(package), made);

    const QString first = LibraryPackage::replaceIdentifier(package);
    const QString second = LibraryPackage::replaceIdentifier(package);
    EXPECT_NE(first, second);
    EXPECT_EQ(LibraryPackage::readIdentifier(package), second);
    // Replacing leaves one entry under the name.
    int identifiers = 0;
    // Each match adds 1 through the conversion from bool to int, so a second entry under the same
    // name would bring the count to 2.
    for (const auto& child : package->children())
        identifiers += child->filename() == LibraryPackage::IdentifierFilename;
    EXPECT_EQ(identifiers, 1);
    EXPECT_EQ(LibraryPackage::snippetFilename(QStringLiteral("ABC")), QStringLiteral("ABC.data"));
}

// Snippet files are read one after another into one buffer, and the identifiers and titles that
// recur from snippet to snippet are held once: a long file followed by short ones reads back
// whole, and equal folder and tag UUIDs, fragment titles and snippet UUIDs share their text (and
// equal tag lists their list).
TEST(PackageReading, SnippetFilesReadBackWholeAndShareRecurringText) {
    ScopedTestEnvironment environment;
    const QString folder = QStringLiteral("F0F0F0F0-0000-4000-8000-0000000000F0");
    const QString tag = QStringLiteral("7A7A7A7A-0000-4000-8000-00000000007A");
    // The tail holds a character of two UTF-8 bytes and one of four, which is a surrogate pair in
    // a QString. A cut at the end, or a mix-up of byte and character counts, would therefore show
    // in the comparison.
    const QString longContent = QString(40000, QLatin1Char('x')) + QStringLiteral("é😀 end");
    const QDateTime created = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    const FileWrapper::Ptr package = LibraryPackage::emptyPackageWrapper();
    const FileWrapper::Ptr snippetFolder = database(package)->childNamed(LibraryPackage::SnippetsFolder);
    for (const QString& uuid : {kSnippetA, kSnippetB, kSnippetC}) {
        // Title, folder and tag are the same for all three snippets, while the fragment UUID is
        // derived from each snippet's own, such as A1A1A1A1-1111-4000-8000-000000000001 for A.
        // Only A gets the long text, so remains of it in a reused buffer would spoil the short
        // ones.
        auto part = std::make_shared<QYSnippetPart>(
            QStringLiteral("Fragment"), uuid.left(8) + QStringLiteral("-1111-4000-8000-000000000001"),
            QYLanguage::plainTextLanguage(), QString(), QList<QYUserAttachment::Ptr>(),
            uuid == kSnippetA ? longContent : QStringLiteral("short ") + uuid, created, created, uuid);
        const QYSnippet snippet(QStringLiteral("Snippet ") + uuid.left(1), uuid, folder, {tag}, QString(),
                                QString(), QString(), {part}, false, created, created);
        snippetFolder->addRegularFile(LibraryPackage::snippetArchive(snippet),
                                      LibraryPackage::snippetFilename(uuid));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(LibraryPackage::DefaultPackageName);
    ASSERT_TRUE(package->writeToPath(path, FileWrapper::WritePlain));

    // Reading from disk through lazy wrappers makes the contents come from the files, not from the
    // byte arrays that were just added to the tree in memory.
    const auto snippets =
        LibraryPackage::readSnippets(FileWrapper::readFromPath(path, FileWrapper::ReadLazily));
    ASSERT_EQ(snippets.size(), 3);
    const QYSnippet::Ptr a = snippetWithUUID(snippets, kSnippetA);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->fragmentAtIndex(0)->content(), longContent);
    for (const QYSnippet::Ptr& snippet : snippets) {
        SCOPED_TRACE(qPrintable(snippet->UUID()));
        const QYSnippetPart::Ptr part = snippet->fragmentAtIndex(0);
        ASSERT_TRUE(part);
        if (snippet != a)
            EXPECT_EQ(part->content(), QStringLiteral("short ") + snippet->UUID());
        EXPECT_EQ(snippet->folderUUID(), folder);
        EXPECT_EQ(snippet->tagUUIDs(), QStringList{tag});
        EXPECT_EQ(snippet->dateModified(), created);
        EXPECT_EQ(part->dateModified(), created);
        // constData() yields a pointer to the characters, so these lines compare addresses: two
        // equal strings in separate buffers would fail here although the value checks above pass.
        // For the tag list the address is that of the list's own array, so the whole list must be
        // shared.
        EXPECT_EQ(snippet->folderUUID().constData(), a->folderUUID().constData());
        EXPECT_EQ(snippet->tagUUIDs().first().constData(), a->tagUUIDs().first().constData());
        EXPECT_EQ(snippet->tagUUIDs().constData(), a->tagUUIDs().constData());
        EXPECT_EQ(part->title().constData(), a->fragmentAtIndex(0)->title().constData());
        EXPECT_EQ(part->snippetUUID(), snippet->UUID());
        // This UUID differs between snippets, so the sharing expected is between a fragment and
        // its own snippet, not with a.
        EXPECT_EQ(part->snippetUUID().constData(), snippet->UUID().constData());
    }
}

// A large folder is decoded on the threads the process keeps for it: reads one after another and
// reads from two threads at once each get every snippet whole, in the folder's order.
TEST(PackageReading, LargeFoldersReadWholeFromSeveralThreadsAtOnce) {
    ScopedTestEnvironment environment;
    const FileWrapper::Ptr package = LibraryPackage::emptyPackageWrapper();
    const FileWrapper::Ptr snippetFolder = database(package)->childNamed(LibraryPackage::SnippetsFolder);
    constexpr int kCount = 700; // enough for several decoding threads
    const QDateTime created = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    for (int index = 0; index < kCount; ++index) {
        // The index is padded with zeros to twelve digits, so 7 gives
        // 5A5A5A5A-0000-4000-8000-000000000007. Sorting the file names as text then equals numeric
        // order, and the snippet at position 7 can be expected to be "Snippet 7".
        const QString uuid =
            QStringLiteral("5A5A5A5A-0000-4000-8000-%1").arg(index, 12, 10, QLatin1Char('0'));
        auto part = std::make_shared<QYSnippetPart>(
            QStringLiteral("Fragment"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
            QYLanguage::plainTextLanguage(), QString(), QList<QYUserAttachment::Ptr>(),
            QStringLiteral("body %1 é").arg(index), created, created, uuid);
        const QYSnippet snippet(QStringLiteral("Snippet %1").arg(index), uuid,
                                QYCategoryNode::UncategorizedUUID, {}, QString(), QString(), QString(),
                                {part}, false, created, created);
        snippetFolder->addRegularFile(LibraryPackage::snippetArchive(snippet),
                                      LibraryPackage::snippetFilename(uuid));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(LibraryPackage::DefaultPackageName);
    ASSERT_TRUE(package->writeToPath(path, FileWrapper::WritePlain));

    // Opens the package anew in each round, so rounds and threads have only the path in common.
    // The second round checks that decoding still works after a completed read. The outcome is
    // returned as a bool, and kCount needs no capture because it is a constant expression.
    auto readsWhole = [&path] {
        for (int round = 0; round < 2; ++round) {
            const auto snippets =
                LibraryPackage::readSnippets(FileWrapper::readFromPath(path, FileWrapper::ReadLazily));
            // Checked first so that at(index) stays in range in the loop below.
            if (snippets.size() != kCount)
                return false;
            for (int index = 0; index < kCount; ++index) {
                // The title at a given position proves the order, and the fragment text proves
                // that the body belongs to that same snippet.
                if (snippets.at(index)->title() != QStringLiteral("Snippet %1").arg(index) ||
                    snippets.at(index)->fragmentAtIndex(0)->content() !=
                        QStringLiteral("body %1 é").arg(index))
                    return false;
            }
        }
        return true;
    };
    // A plain bool is enough: the second thread writes it, and this one reads it only after
    // join(), which orders the two accesses.
    bool other = false;
    std::thread thread([&] { other = readsWhole(); });
    // Runs while the second thread may still be reading, which is the overlap wanted here. It has
    // to stay an EXPECT: a failing ASSERT would return before join(), and destroying a joinable
    // std::thread ends the process.
    EXPECT_TRUE(readsWhole());
    thread.join();
    EXPECT_TRUE(other);
}
