// Our archives against an independent reader (Python's plistlib), and damaged archives of every
// model class against ours.

#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "library/LibraryPackage.h"
#include "library/LibrarySupport.h"
#include "tests/common/TestSupport.h"
#include "tests/library/LibraryStoreTestSupport.h"
#include "tests/library/TestModelEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>

using platform::ArchiveValue;
using platform::FileWrapper;

using storetest::readFile;

namespace {

// The attachment classes use other prefixes, so their keys are written out in full in the tests
// below.
const QString kKey = QStringLiteral("com.halvorn.Quillery.Key.");

QString fixture(const QString& relative) {
    return testsupport::fixturePath(QStringLiteral("library/") + relative);
}

// Decodes the files with the independent reader; one JSON value per file.
QJsonArray dumpWithPlistlib(const QStringList& files) {
    // The script gets the file paths as arguments and prints one JSON array in the same order, so
    // callers find each result by its position in the list they passed.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(QUILLERY_SOURCE_DIR "/tests/library/dump_keyed_archive.py")} +
                     files);
    // False on a timeout and also when Python could not be started. The checks here do not stop
    // the test: the function goes on and returns an empty array, which callers notice by size or
    // content.
    EXPECT_TRUE(python.waitForFinished(testsupport::longWaitMs));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(python.readAllStandardOutput(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << qPrintable(error.errorString());
    return document.array();
}

// The file is flushed and closed when it goes out of scope, so the bytes are complete before
// another process opens the returned path. The file lives only as long as the caller's temporary
// folder.
QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// QJsonObject does not keep the order in which keys were inserted, so the archive's own order is
// taken from the "$keys" list that the dump adds to each object. A value without that list gives
// an empty result.
QStringList keysOf(const QJsonValue& object) {
    QStringList keys;
    for (const QJsonValue& key : object.toObject().value(QStringLiteral("$keys")).toArray())
        keys.append(key.toString());
    return keys;
}

// The elements of an array file, each decoded alone.
QJsonArray dumpArrayFile(const QTemporaryDir& dir, const QString& name, const QByteArray& archive) {
    // Two passes are needed because each element of the outer array is a data value that is itself
    // a complete archive. The first pass yields those bytes, the second decodes them.
    const QJsonArray outer = dumpWithPlistlib({writeTemp(dir, name, archive)});
    QStringList elementFiles;
    int index = 0;
    for (const QJsonValue& element : outer.at(0).toArray()) {
        // The dump shows data values as hexadecimal text under "$data".
        const QByteArray bytes =
            QByteArray::fromHex(element.toObject().value(QStringLiteral("$data")).toString().toLatin1());
        // The running number keeps the elements of one array from overwriting each other: the
        // second element of "ours-X" goes to "ours-X-1".
        elementFiles.append(writeTemp(dir, QStringLiteral("%1-%2").arg(name).arg(index++), bytes));
    }
    return dumpWithPlistlib(elementFiles);
}

} // namespace

TEST(ArchiveInterop, OurArchivesOfTheFixtureReadAsTheFixtureThroughPlistlib) {
    ScopedTestEnvironment environment;
    const FileWrapper::Ptr package =
        FileWrapper::readFromPath(fixture(QStringLiteral("Fixture.quillerylibrary")));
    ASSERT_TRUE(package);
    QTemporaryDir dir;

    // A snippet with fragments, attachments, tags and gist data: our archive and the fixture's
    // decode to the same graph, apart from the legacy language name we write in its current form.
    const QString fixtureSnippet = fixture(QStringLiteral(
        "Fixture.quillerylibrary/Database/Snippets/A1A1A1A1-0000-4000-8000-000000000001.data"));
    QYSnippet::Ptr snippet;
    // The prefix picks the snippet whose file is named above, since the order in which the package
    // is read is not relied on. If none matches, the pointer stays empty and the assertion below
    // stops the test.
    for (const auto& candidate : LibraryPackage::readSnippets(package)) {
        if (candidate->UUID().startsWith(QStringLiteral("A1A1")))
            snippet = candidate;
    }
    ASSERT_TRUE(snippet);
    const QString ours =
        writeTemp(dir, QStringLiteral("snippet.data"), LibraryPackage::snippetArchive(*snippet));
    // The fixture comes first, so both[0] is what is expected and both[1] is what we wrote.
    const QJsonArray both = dumpWithPlistlib({fixtureSnippet, ours});
    ASSERT_EQ(both.size(), 2);
    QJsonObject expected = both[0].toObject();
    const QJsonObject actual = both[1].toObject();
    {
        // QJsonArray and QJsonObject behave as values, so these are copies. The changed language
        // has to be put back level by level, the part into the array and the array into the
        // snippet, or the expected graph would stay as it was.
        QJsonArray parts = expected.value(kKey + QStringLiteral("SnippetParts")).toArray();
        QJsonObject legacy = parts[2].toObject();
        // Checks that the fixture really holds the old name before it is replaced. Otherwise the
        // replacement could hide a change in the fixture, and the conversion on reading would no
        // longer be tested.
        ASSERT_EQ(legacy.value(kKey + QStringLiteral("SnippetPartLanguage")).toString(),
                  QStringLiteral("Python3Lexer"));
        legacy.insert(kKey + QStringLiteral("SnippetPartLanguage"), QStringLiteral("PythonLexer"));
        parts[2] = legacy;
        expected.insert(kKey + QStringLiteral("SnippetParts"), parts);
    }
    // The "$class" and "$keys" entries are members of these objects too, so this also compares
    // class names and key order at each level.
    EXPECT_EQ(actual, expected) << QJsonDocument(actual).toJson().constData();

    // Class names and keys, in the order the format writes them.
    EXPECT_EQ(actual.value(QStringLiteral("$class")).toString(), QStringLiteral("QYSnippet"));
    // The comparison above only proves that both archives agree. Here the keys are spelled out, so
    // a change to the format shows up even if the fixture is changed along with it.
    EXPECT_EQ(keysOf(actual),
              (QStringList{kKey + "SnippetTitle", kKey + "SnippetUUID", kKey + "SnippetFolderUUID",
                           kKey + "SnippetTagUUIDs", kKey + "SnippetParts", kKey + "Pinned",
                           kKey + "SnippetDateCreated", kKey + "SnippetDateModified", kKey + "GistIdentifier",
                           kKey + "GitHubUsername", kKey + "GitHubHTMLURL"}));
    // A flag stored as the number 1 would fail here: the archive must hold a real boolean.
    EXPECT_TRUE(actual.value(kKey + QStringLiteral("Pinned")).isBool());
    // The first part is the one with a note and an attachment, which the checks below need.
    const QJsonObject part = actual.value(kKey + QStringLiteral("SnippetParts")).toArray()[0].toObject();
    EXPECT_EQ(part.value(QStringLiteral("$class")).toString(), QStringLiteral("QYSnippetPart"));
    EXPECT_EQ(keysOf(part), (QStringList{kKey + "SnippetPartTitle", kKey + "SnippetPartUUID",
                                         kKey + "SnippetPartSnippetUUID", kKey + "SnippetPartNote",
                                         kKey + "SnippetPartAttachments", kKey + "SnippetPartContent",
                                         kKey + "SnippetPartLanguage", kKey + "SnippetPartDateCreated",
                                         kKey + "SnippetPartDateModified"}));
    // Note and content are UTF-8 data, not strings.
    EXPECT_EQ(QByteArray::fromHex(part.value(kKey + QStringLiteral("SnippetPartNote"))
                                      .toObject()
                                      .value(QStringLiteral("$data"))
                                      .toString()
                                      .toLatin1()),
              QByteArray("Uses urllib."));
    const QJsonObject attachment =
        part.value(kKey + QStringLiteral("SnippetPartAttachments")).toArray()[0].toObject();
    EXPECT_EQ(attachment.value(QStringLiteral("$class")).toString(), QStringLiteral("QYUserAttachment"));
    // The stored file's record is nested in the attachment as an object of its own class, and both
    // use key prefixes different from kKey.
    const QJsonObject file =
        attachment.value(QStringLiteral("com.Quillery.CodingKey.UserAttachment.file")).toObject();
    EXPECT_EQ(file.value(QStringLiteral("$class")).toString(), QStringLiteral("QYAttachmentFile"));
    // isDouble() is true for any JSON number, whole ones included.
    EXPECT_TRUE(file.value(QStringLiteral("com.Quillery.CodingKey.AttachmentFile.bytes")).isDouble());

    // The array files: element by element, the same graphs as the fixture's.
    const struct {
        // Serves both as the name inside the fixture's Database folder and as the base of the
        // temporary file names.
        QString filename;
        // What we write after reading the same file from the fixture package, so each entry tests
        // reading and writing together.
        QByteArray archive;
    } arrays[] = {
        {LibraryPackage::FoldersFilename,
         LibraryPackage::nodesArchive(LibraryPackage::readNodes(package, LibraryPackage::FoldersFilename))},
        {LibraryPackage::ShortcutsFilename,
         LibraryPackage::nodesArchive(LibraryPackage::readNodes(package, LibraryPackage::ShortcutsFilename))},
        {LibraryPackage::SmartGroupsFilename, LibraryPackage::nodesArchive(LibraryPackage::readNodes(
                                                  package, LibraryPackage::SmartGroupsFilename))},
        {LibraryPackage::TagsFilename, LibraryPackage::tagsArchive(LibraryPackage::readTags(package))},
    };
    for (const auto& array : arrays) {
        // Both sides are unpacked into the same folder. The "fixture-" and "ours-" prefixes keep
        // their files apart.
        const QJsonArray fromFixture = dumpArrayFile(
            dir, QStringLiteral("fixture-") + array.filename,
            readFile(fixture(QStringLiteral("Fixture.quillerylibrary/Database/")) + array.filename));
        const QJsonArray fromUs = dumpArrayFile(dir, QStringLiteral("ours-") + array.filename, array.archive);
        // Two empty arrays would compare equal, so a dump that gave nothing has to fail by itself.
        EXPECT_FALSE(fromUs.isEmpty());
        EXPECT_EQ(fromUs, fromFixture)
            << qPrintable(array.filename) << QJsonDocument(fromUs).toJson().constData();
    }
}

TEST(ArchiveInterop, NodeAndTagArchivesCarryTheFormatsClassesAndKeys) {
    librarysupport::registerModelArchiveClasses();
    QTemporaryDir dir;
    const auto folder = QYCategoryNode::folderNodeWithTitle(QStringLiteral("F"), QStringLiteral("U1"),
                                                            QStringLiteral("TextLexer"));
    const auto tag = std::make_shared<QYTag>(QStringLiteral("t"), QStringLiteral("U2"));
    const auto file = QYAttachmentFile::fromRecord(QStringLiteral("N"), QStringLiteral("C"), 7);
    // The first three archives come from the general archiver and the last two from
    // LibraryPackage. The indexes into the result below follow this order, so a new archive
    // belongs at the end.
    const QJsonArray dumped = dumpWithPlistlib({
        writeTemp(dir, QStringLiteral("node"), temp_archivedDataWithRootObject(ArchiveValue(folder))),
        writeTemp(dir, QStringLiteral("tag"), temp_archivedDataWithRootObject(ArchiveValue(tag))),
        writeTemp(dir, QStringLiteral("file"), temp_archivedDataWithRootObject(ArchiveValue(file))),
        writeTemp(dir, QStringLiteral("version"), LibraryPackage::versionArchive()),
        writeTemp(dir, QStringLiteral("identifier"), LibraryPackage::identifierArchive(QStringLiteral("ID"))),
    });
    ASSERT_EQ(dumped.size(), 5);
    const QJsonObject node = dumped[0].toObject();
    // A keyed archive lists the class followed by its superclasses, and the whole chain is part of
    // what is checked.
    EXPECT_EQ(node.value(QStringLiteral("$classes")).toArray(),
              (QJsonArray{QStringLiteral("QYCategoryNode"), QStringLiteral("NSTreeNode"),
                          QStringLiteral("NSObject")}));
    // The node has a single key of its own. Its type, children and language are inside the
    // dictionary stored there, so the lookups below go through that dictionary.
    EXPECT_EQ(keysOf(node), QStringList{kKey + QStringLiteral("NodeDictRep")});
    const QJsonObject dictionary = node.value(kKey + QStringLiteral("NodeDictRep")).toObject();
    // The key must be spelled exactly as here, because it is the name found in the stored data.
    // The folder was made with "TextLexer" but the archive holds "TextLexer2", so the writer does
    // not pass the given name through unchanged.
    EXPECT_EQ(dictionary.value(kKey + QStringLiteral("NodeDefaultLangaugeIdentifier")).toString(),
              QStringLiteral("TextLexer2"));
    // Nodes made by folderNodeWithTitle() are stored with type 3. The number is part of the
    // format, so renumbering the types would change what existing archives mean.
    EXPECT_EQ(dictionary.value(kKey + QStringLiteral("NodeType")).toInt(), 3);
    EXPECT_EQ(dictionary.value(kKey + QStringLiteral("NodeChildren")).toArray(), QJsonArray());

    EXPECT_EQ(dumped[1].toObject().value(QStringLiteral("$class")).toString(), QStringLiteral("QYTag"));
    EXPECT_EQ(keysOf(dumped[1]),
              (QStringList{kKey + QStringLiteral("TagTitle"), kKey + QStringLiteral("TagUUID")}));
    EXPECT_EQ(keysOf(dumped[2]),
              (QStringList{QStringLiteral("com.Quillery.CodingKey.AttachmentFile.filename"),
                           QStringLiteral("com.Quillery.CodingKey.AttachmentFile.checksum"),
                           QStringLiteral("com.Quillery.CodingKey.AttachmentFile.bytes")}));
    EXPECT_EQ(
        dumped[2].toObject().value(QStringLiteral("com.Quillery.CodingKey.AttachmentFile.bytes")).toInt(), 7);
    // The whole object is compared, so the version archive may hold nothing besides this one pair.
    EXPECT_EQ(dumped[3].toObject(), (QJsonObject{{QStringLiteral("Quillery"), QStringLiteral("2.2")}}));
    // Here the root of the archive is the string itself, with no dictionary around it.
    EXPECT_EQ(dumped[4].toString(), QStringLiteral("ID"));
}

TEST(ArchiveInterop, SnippetsOnThePasteboardKeepEveryField) {
    ScopedTestEnvironment environment;
    QYSnippet original(QStringLiteral("pasted"), QStringLiteral("F"));
    original.setGistIdentifier(QStringLiteral("g"));
    original.setTagUUIDs({QStringLiteral("T")});
    original.setPinned(true);
    // A new snippet already holds one fragment, so index 0 is valid without adding any.
    original.fragmentAtIndex(0)->setContent(QStringLiteral("content"));
    QMimeData mime;
    original.writeToMimeData(mime);
    ASSERT_TRUE(mime.hasFormat(QYSnippet::PasteboardType));
    const auto pasted = QYSnippet::readFromMimeData(mime);
    ASSERT_TRUE(pasted);
    EXPECT_TRUE(*pasted == original);
    // The fields are also checked one by one below, so the test does not depend on which of them
    // these two comparisons cover.
    EXPECT_TRUE(pasted->isIdentical(&original));
    EXPECT_EQ(pasted->folderUUID(), QStringLiteral("F"));
    EXPECT_EQ(pasted->gistIdentifier(), QStringLiteral("g"));
    EXPECT_TRUE(pasted->pinned());
    EXPECT_EQ(pasted->dateCreated(), original.dateCreated());

    // The same archive handed over as a property list instead of through QMimeData. Reading it
    // back needs both valid bytes and the right type: junk under the right type is refused, and so
    // is the good archive under "public.data".
    const QVariant archive = original.pasteboardPropertyListForType(QYSnippet::PasteboardType);
    EXPECT_EQ(archive.typeId(), QMetaType::QByteArray);
    EXPECT_TRUE(QYSnippet::initWithPasteboardPropertyList(archive, QYSnippet::PasteboardType));
    EXPECT_FALSE(QYSnippet::initWithPasteboardPropertyList(QByteArray("junk"), QYSnippet::PasteboardType));
    EXPECT_FALSE(QYSnippet::initWithPasteboardPropertyList(archive, QStringLiteral("public.data")));
}

TEST(ArchiveInterop, DamagedArchivesOfEveryClassGiveDefaultsOrNothing) {
    ScopedTestEnvironment environment;
    librarysupport::registerModelArchiveClasses();
    // The error is local and dropped. The checks below look only at the value returned, which is
    // null when nothing could be decoded.
    auto read = [](const char* name) {
        platform::Error error;
        return temp_unarchiveObjectWithData(
            readFile(fixture(QStringLiteral("malformed/%1.data").arg(QLatin1String(name)))), &error);
    };

    // Values of the wrong type do not make the snippet fail. It is still created, with each
    // unusable field left at its default, so one bad field does not cost the user the whole
    // snippet.
    const auto snippet = read("snippet-wrong-types").toObject<QYSnippet>();
    ASSERT_TRUE(snippet);
    EXPECT_TRUE(snippet->title().isNull());
    EXPECT_TRUE(snippet->folderUUID().isNull());
    EXPECT_EQ(snippet->tagUUIDs(), QStringList{QStringLiteral("T1")});
    EXPECT_EQ(snippet->partsCount(), 0);
    EXPECT_FALSE(snippet->pinned());
    EXPECT_TRUE(snippet->gistIdentifier().isNull());
    EXPECT_FALSE(snippet->dateCreated().isValid());
    // An unusable date stays invalid and is not replaced by the current time.
    EXPECT_FALSE(snippet->canonicalDateModified().isValid());
    EXPECT_TRUE(snippet->isUntitled());

    const auto withFragment = read("fragment-wrong-types").toObject<QYSnippet>();
    ASSERT_TRUE(withFragment);
    ASSERT_EQ(withFragment->partsCount(), 1); // the string in the parts array is skipped
    const auto part = withFragment->fragmentAtIndex(0);
    // QString treats null and empty as equal, so this only requires that there is no text.
    EXPECT_EQ(part->note(), QString(QLatin1String("")));
    EXPECT_EQ(part->content(), QString(QLatin1String("")));
    EXPECT_TRUE(part->language()->isPlainText());
    // Only the reference with a valid UUID and file survives; its missing name became "Attachment".
    ASSERT_EQ(part->attachments().size(), 1);
    EXPECT_EQ(part->attachments()[0]->customName(), QStringLiteral("Attachment"));
    EXPECT_FALSE(part->dateCreated().isValid());

    // A node needs its dictionary, and a type that is present must be a number that is known. In
    // these three cases there is no node at all, whereas the next one, with no type stored, is
    // accepted as a group.
    EXPECT_FALSE(read("node-without-dictionary").toObject<QYCategoryNode>());
    EXPECT_FALSE(read("node-type-not-a-number").toObject<QYCategoryNode>());
    EXPECT_FALSE(read("node-unknown-type").toObject<QYCategoryNode>());
    const auto header = read("node-without-type").toObject<QYCategoryNode>();
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isGroup());
    EXPECT_EQ(header->title(), QStringLiteral("header"));

    // Like a snippet, a tag survives wrong types, here with neither title nor UUID. Code that
    // reads tags from a package has to expect both to be null.
    const auto tag = read("tag-wrong-types").toObject<QYTag>();
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->title().isNull());
    EXPECT_TRUE(tag->UUID().isNull());

    // Unlike the classes above, these two have no usable default for the damaged field, so the
    // decoded value itself is null.
    EXPECT_TRUE(read("attachment-file-without-checksum").isNull());
    EXPECT_TRUE(read("user-attachment-bad-uuid").isNull());
    // Here the damage is in the container and not in a model's fields. For the cycle, the reader
    // must also come to an end and not follow the references forever.
    for (const char* name :
         {"not-a-plist", "not-an-archive", "unknown-class", "reference-out-of-range", "reference-cycle"})
        EXPECT_TRUE(read(name).isNull()) << name;

    // Inside a package, such files are skipped one by one.
    const FileWrapper::Ptr package = LibraryPackage::emptyPackageWrapper();
    // This wrapper is shared with the package, so files added to it are seen when the package is
    // read below.
    const FileWrapper::Ptr snippets =
        LibraryPackage::databaseWrapper(package)->childNamed(LibraryPackage::SnippetsFolder);
    // Each malformed file is added under its own name, including those holding nodes, tags or
    // attachments, which are no snippets even when they decode.
    for (const QString& name : QDir(fixture(QStringLiteral("malformed"))).entryList(QDir::Files))
        snippets->addRegularFile(readFile(fixture(QStringLiteral("malformed/")) + name), name);
    // The two are snippet-wrong-types and fragment-wrong-types, which also decode to a QYSnippet
    // above. Adding another malformed file that still gives a snippet changes this count.
    EXPECT_EQ(LibraryPackage::readSnippets(package).size(), 2);
}
