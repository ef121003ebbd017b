/*
 * Checks the import of a whole library package, a folder that keeps its data in a Database
 * subfolder. Most packages come from a Python script, so the importer has to cope with a writer
 * other than the program itself; one is saved by the library and then given extra attachment
 * records. The tests follow references across the import, from snippets to folders, tags and
 * attachment files, and compare file contents byte for byte. Sources that are no library have to
 * fail with their own codes, while a package with some unreadable snippets still imports and
 * reports an error alongside its success.
 */
#include "exchange/QYQuilleryImportOperation.h"
#include "library/QYUserAttachment.h"
#include "tests/exchange/ImportTestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

using namespace exchangetest;

namespace {

// Has to stay identical to the attachment bytes the Python script writes, because files are
// matched by checksum and a difference would end the reuse tested below.
const QByteArray kPresentBytes("\x89PNG attachment for the import");

// The package of make_import_package.py, written by Python's plistlib into a temporary folder.
struct ImportPackage {
    ImportPackage() {
        path = dir.filePath(QStringLiteral("Other.quillerylibrary"));
        // Code passed on the command line finds its own marker in sys.argv[0], so the list is
        // shifted by one and the script sees its path first, then the source folder and the target
        // path. The check is not a fatal one because gtest's ASSERT macros cannot be used in a
        // constructor.
        EXPECT_EQ(runPython(QStringLiteral(
                                "import runpy, sys; sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0])"),
                            {QStringLiteral(QUILLERY_SOURCE_DIR "/tests/exchange/make_import_package.py"),
                             QStringLiteral(QUILLERY_SOURCE_DIR), path}),
                  QStringLiteral("ok"));
    }
    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST(PackageImport, APackageFromAnIndependentWriterMergesWithNewIdentities) {
    ImportPackage package;
    TestLibrary library;
    auto& store = *library.store;
    // The library already holds the attachment's bytes and a tag named like one of the package's.
    auto same =
        QYAttachmentFile::create(QStringLiteral("AF900000-0000-4000-8000-000000000009.png"), kPresentBytes);
    store.addAttachmentsInArray({same});
    auto swift = std::make_shared<QYTag>(QStringLiteral("swift"));
    store.setTags({swift});
    library.settle();

    const auto outcome = runImport(library, QYImportMode::Quillery, {QUrl::fromLocalFile(package.path)}, 0);
    ASSERT_TRUE(outcome.success) << outcome.error.localizedDescription().toStdString();
    EXPECT_EQ(outcome.folders, 2u);
    EXPECT_EQ(outcome.smartGroups, 1u);
    EXPECT_EQ(outcome.tags, 1u); // "ios"; "Swift" is the library's "swift"
    EXPECT_EQ(outcome.snippets, 2u);
    EXPECT_EQ(tagTitles(store.tags()), QStringList({QStringLiteral("swift"), QStringLiteral("ios")}));

    const auto work = store.rootFolderNodes().value(0);
    ASSERT_TRUE(work);
    EXPECT_EQ(work->title(), QStringLiteral("Work"));
    EXPECT_NE(work->UUID(), QStringLiteral("F1000000-0000-4000-8000-000000000001"));
    const auto sub = work->childNodes().value(0);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->defaultLanguageIdentifier(), QStringLiteral("PythonLexer"));

    const auto windows = byTitle(store, QStringLiteral("Windows lines"));
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->folderUUID(), sub->UUID());
    EXPECT_EQ(windows->tagUUIDs(), QStringList{swift->UUID()}); // the unknown tag is dropped
    EXPECT_TRUE(windows->pinned());
    EXPECT_EQ(windows->githubHTMLURL(), QStringLiteral("https://gist/g1"));
    const auto part = windows->parts().value(0);
    ASSERT_TRUE(part);
    // Line breaks have to arrive as plain \n.
    EXPECT_EQ(part->content(), QStringLiteral("one\ntwo\nthree"));
    // Looked up instead of written out, because the language table resolves Python3Lexer to
    // another identifier.
    EXPECT_EQ(part->language()->identifier(),
              QYLanguage::languageWithIdentifier(QStringLiteral("Python3Lexer"))->identifier());
    // Only the present file of the stored form counts: reused by its checksum.
    ASSERT_EQ(part->attachments().size(), 1);
    EXPECT_EQ(part->attachments().first()->customName(), QStringLiteral("picture"));
    // This compares pointers: the fragment has to use the very object the library already held,
    // not a second one with equal bytes. The count of 1 below confirms that no copy was added.
    EXPECT_EQ(part->attachments().first()->file(), same);
    EXPECT_EQ(store.attachments().size(), 1);
    EXPECT_EQ(byTitle(store, QStringLiteral("Loose"))->folderUUID(), QYCategoryNode::UncategorizedUUID);

    // Shortcuts survive for the imported folder and the matched tag only.
    const auto shortcuts = store.shortcutNodes();
    ASSERT_EQ(shortcuts.size(), 2);
    // As with JSON, a shortcut carries its target's UUID, so it has to follow the imported
    // folder's new identity and the existing tag's own one.
    EXPECT_EQ(shortcuts[0]->UUID(), work->UUID());
    EXPECT_EQ(shortcuts[1]->UUID(), swift->UUID());
    // A missing attachment file costs just that attachment: the import succeeded above, and the
    // loss is noted in the log.
    EXPECT_TRUE(loggedText().contains(QStringLiteral("Matching file not found for attachment from imported "
                                                     "library: AF100000-0000-4000-8000-000000000002.txt")));
}

TEST(PackageImport, ReplacingCopiesEveryAttachmentFileAnew) {
    ImportPackage package;
    TestLibrary library;
    auto& store = *library.store;
    auto same =
        QYAttachmentFile::create(QStringLiteral("AF900000-0000-4000-8000-000000000009.png"), kPresentBytes);
    // The same starting point as in the merging test, where this file was reused. Here the
    // library's content is being replaced, so the matching bytes must not lead to reuse.
    store.addAttachmentsInArray({same});
    store.addSnippet(snippet(QStringLiteral("Old"), QYCategoryNode::UncategorizedUUID,
                             {{QStringLiteral("f"), QStringLiteral("TextLexer"), QStringLiteral("o")}}));
    library.settle();

    const auto outcome = runImport(library, QYImportMode::Quillery, {QUrl::fromLocalFile(package.path)},
                                   QYImportOptionReplace | QYImportOptionIgnoreFolders);
    ASSERT_TRUE(outcome.success) << outcome.error.localizedDescription().toStdString();
    // The folder "Imported", which is made to hold the snippets, is not counted as an imported
    // folder.
    EXPECT_EQ(outcome.folders, 0u);
    // titles sorts its list, so the order here is alphabetical and says nothing about the store's
    // order. "Old" has to be gone.
    EXPECT_EQ(titles(store.snippets()),
              QStringList({QStringLiteral("Loose"), QStringLiteral("Windows lines")}));
    const auto roots = store.rootFolderNodes();
    ASSERT_EQ(roots.size(), 1);
    EXPECT_EQ(roots.first()->title(), QStringLiteral("Imported"));
    EXPECT_EQ(byTitle(store, QStringLiteral("Loose"))->folderUUID(), roots.first()->UUID());
    const auto file =
        byTitle(store, QStringLiteral("Windows lines"))->parts().first()->attachments().value(0);
    ASSERT_TRUE(file);
    // The test still holds the old object, so its address cannot have been used again and
    // differing pointers do mean different files.
    EXPECT_NE(file->file(), same);
    // The file gets a new stored name but keeps its extension.
    EXPECT_TRUE(file->file()->filename().endsWith(QStringLiteral(".png")));
    EXPECT_EQ(file->file()->data(), kPresentBytes);
    // The shortcut to the folder is dropped with the folders.
    EXPECT_EQ(store.shortcutNodes().size(), 1);
}

TEST(PackageImport, EveryStoredNameTheLibraryWritesIsImportedAndNoNameLeavesTheFolder) {
    QTemporaryDir kept;
    const QString package = kept.filePath(QStringLiteral("Names.quillerylibrary"));
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The library names a stored file by a UUID and keeps the added file's extension as it is.
    const QStringList accepted = storedNamesOfEveryForm();
    // Names the library would never write; each has a file where it would lead.
    const QStringList rejected = {
        QString(),
        QStringLiteral("."),
        QStringLiteral(".."),
        QStringLiteral("../escape"),
        uuid + QStringLiteral("/../../escape"),
        uuid + QStringLiteral("."),
        QStringLiteral("notes.txt"),
        kept.filePath(QStringLiteral("outside")),
    };
    {
        // The package as the library itself writes it: one fragment using every file.
        TestLibrary source;
        QList<QYAttachmentFile::Ptr> files;
        QList<QYUserAttachment::Ptr> uses;
        for (const QString& name : accepted) {
            files.append(QYAttachmentFile::create(name, name.toUtf8()));
            // The name is stored as the attachment's custom name and also as the file's content.
            // After the import each attachment therefore tells which bytes it should have, without
            // relying on the stored names in the new library.
            uses.append(std::make_shared<QYUserAttachment>(QUuid::createUuid(), name, files.last()));
        }
        source.store->addAttachmentsInArray(files);
        // The UUID is made beforehand because both the snippet and its fragment are constructed
        // with it.
        const QString snippetUUID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        source.store->addSnippet(std::make_shared<QYSnippet>(
            QStringLiteral("Files"), snippetUUID, QYCategoryNode::UncategorizedUUID, QStringList(), QString(),
            QString(), QString(),
            QList<QYSnippetPart::Ptr>{fragment(QStringLiteral("f"), QStringLiteral("TextLexer"),
                                               QStringLiteral("x"), snippetUUID, QString(), uses)},
            false, utc(QStringLiteral("2021-06-01T12:00:00Z")), utc(QStringLiteral("2021-06-01T12:00:00Z"))));
        source.save();
        // The copy has to be made inside this block, after the save and before the source library
        // is destroyed at its end.
        ASSERT_TRUE(copyTree(source.path, package));
    }
    const QString index = package + QStringLiteral("/Database/attachments.json");
    QJsonArray records = QJsonDocument::fromJson(readFile(index)).array();
    ASSERT_EQ(records.size(), accepted.size());
    for (const QString& name : rejected) {
        QJsonObject record;
        record.insert(QStringLiteral("filename"), name);
        // Checksum and size are right for the planted "escape" files, which are 6 bytes long. That
        // leaves the name as the reason for a record to be refused.
        record.insert(QStringLiteral("checksum"), QYAttachmentFile::checksumForData("escape"));
        record.insert(QStringLiteral("bytes"), 6);
        records.append(record);
    }
    ASSERT_TRUE(writeFile(index, QJsonDocument(records).toJson()));
    // Seen from Database/Attachments, both "../escape" and the UUID with "/../../escape" end at
    // Database/escape. Without files in these places such records would drop out simply because
    // nothing was found, and the names would not be tested.
    for (const QString& path :
         {package + QStringLiteral("/Database/escape"), package + QStringLiteral("/escape"),
          package + QStringLiteral("/Database/Attachments/notes.txt"),
          kept.filePath(QStringLiteral("outside"))})
        ASSERT_TRUE(writeFile(path, "escape"));

    TestLibrary library;
    const auto outcome = runImport(library, QYImportMode::Quillery, {QUrl::fromLocalFile(package)}, 0);
    ASSERT_TRUE(outcome.success) << outcome.error.localizedDescription().toStdString();
    const auto imported = byTitle(*library.store, QStringLiteral("Files"));
    ASSERT_TRUE(imported);
    const auto uses = imported->parts().value(0)->attachments();
    // A count above accepted.size() would mean that a fragment gained attachments, one below it
    // that an accepted form of name was turned away.
    ASSERT_EQ(uses.size(), accepted.size());
    for (const auto& use : uses) {
        EXPECT_TRUE(accepted.contains(use->customName())) << use->customName().toStdString();
        EXPECT_EQ(use->file()->data(), use->customName().toUtf8()) << use->customName().toStdString();
    }
    // Nothing came in for the other names: no file holds the bytes they lead to.
    EXPECT_EQ(library.store->attachments().size(), accepted.size());
    for (const auto& file : library.store->attachments())
        EXPECT_NE(file->data(), QByteArray("escape")) << file->filename().toStdString();
}

TEST(PackageImport, SourcesThatAreNoLibraryFailWithTheirCodes) {
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(QStringLiteral("file.quillerylibrary"));
    writeFile(plainFile, "not a folder");
    const QString noDatabase = dir.filePath(QStringLiteral("NoDatabase.quillerylibrary"));
    QDir().mkpath(noDatabase);
    const QString noSnippets = dir.filePath(QStringLiteral("NoSnippets.quillerylibrary"));
    // Relies on writeFile to create the folders on the way. Without the Database folder this case
    // would be the same as the one before it and give 274.
    writeFile(noSnippets + "/Database/tags.data", "");

    // The codes follow how far the importer gets: 169 when nothing is at the path, 170 when it is
    // a file and not a folder, 274 for a folder without a Database, and 273 for a Database without
    // snippets.
    const std::pair<QString, qint64> cases[] = {
        {dir.filePath(QStringLiteral("missing.quillerylibrary")), 169},
        {plainFile, 170},
        {noDatabase, 274},
        {noSnippets, 273},
    };
    // All cases share one library, so the check at the end covers every failed import at once.
    TestLibrary library;
    for (const auto& [path, code] : cases) {
        const auto outcome = runImport(library, QYImportMode::Quillery, {QUrl::fromLocalFile(path)}, 0);
        EXPECT_FALSE(outcome.success) << path.toStdString();
        EXPECT_EQ(outcome.error.code(), code) << path.toStdString();
    }
    EXPECT_TRUE(library.store->snippets().isEmpty());
}

TEST(PackageImport, SnippetFilesThatDoNotDecodeAreReportedNotPassedOver) {
    // Cut snippet files short, as a package still being synchronized has them.
    auto truncate = [](const QString& path) {
        QFile file(path);
        // ASSERT_TRUE returns from the lambda and not from the test, and it compiles here because
        // the lambda returns nothing.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Closed before writeFile opens the same path for writing.
        file.close();
        writeFile(path, bytes.left(bytes.size() / 2));
    };
    // The paths are read from disk, so the expected counts below follow from what the script
    // wrote.
    auto snippetFiles = [](const QString& package) {
        QStringList paths;
        const QDir folder(package + QStringLiteral("/Database/Snippets"));
        for (const QString& name : folder.entryList(QDir::Files))
            paths.append(folder.filePath(name));
        return paths;
    };

    {
        ImportPackage package;
        const QStringList files = snippetFiles(package.path);
        // With one file cut short, at least one more has to stay readable; otherwise this would
        // turn into the total failure tested in the second block.
        ASSERT_GE(files.size(), 2);
        truncate(files.first());
        TestLibrary library;
        const auto outcome = runImport(library, QYImportMode::Quillery, {QUrl::fromLocalFile(package.path)}, 0);
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(outcome.snippets, quint64(files.size() - 1));
        EXPECT_EQ(library.store->snippets().size(), files.size() - 1);
        // Success and an error come together here: the readable snippets are in the library, and
        // code 372 tells the user that the import was not complete.
        EXPECT_EQ(outcome.error.code(), 372);
        EXPECT_EQ(outcome.error.localizedDescription(), QStringLiteral("Import completed with errors."));
        EXPECT_TRUE(outcome.error.localizedRecoverySuggestion().contains(
            QStringLiteral("but 1 snippet couldn’t be imported due to the following error: ")))
            << outcome.error.localizedRecoverySuggestion().toStdString();
    }
    {
        ImportPackage package;
        for (const QString& file : snippetFiles(package.path))
            truncate(file);
        TestLibrary library;
        // The package's folders are still readable, so an importer that handed them over in spite
        // of the failure would raise this count.
        const auto foldersBefore = library.store->rootFolderNodes().size();
        const auto outcome = runImport(library, QYImportMode::Quillery, {QUrl::fromLocalFile(package.path)}, 0);
        EXPECT_FALSE(outcome.success);
        // With no snippet left to read, the result is the same code as for a package that has no
        // snippets at all.
        EXPECT_EQ(outcome.error.code(), 273);
        EXPECT_EQ(outcome.snippets, 0u);
        EXPECT_TRUE(library.store->snippets().isEmpty());
        EXPECT_EQ(library.store->rootFolderNodes().size(), foldersBefore) << "nothing is handed over";
    }
}
