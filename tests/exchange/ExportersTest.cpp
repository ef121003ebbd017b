/*
 * Checks that a library written out as JSON or XML arrives on disk complete, and that an export
 * which cannot be complete fails with a definite error. The tests point an exporter at a path in a
 * temporary folder, run it and read the result back. With attachments the destination becomes a
 * folder that holds the exchange file and an Attachments subfolder; without them it is a single
 * file. Calling exportLibrary with just an error argument works on the loaded library, so a
 * TestLibrary has to be alive by then, while the last test also passes in an ExportedLibrary it
 * has changed itself.
 */
#include "exchange/LibraryExporter.h"
#include "library/QYTag.h"
#include "library/QYUserAttachment.h"
#include "tests/common/TestSupport.h"
#include "tests/exchange/ExchangeTestSupport.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

using namespace exchangetest;

namespace {

// A library with one attachment file already written into the package and one still in memory.
struct LibraryWithAttachments {
    LibraryWithAttachments() {
        auto& store = *library.store;
        onDisk = QYAttachmentFile::create(storedName(QStringLiteral("png")), QByteArray("on disk"));
        store.addAttachmentsInArray({onDisk});
        store.addSnippet(snippet(QStringLiteral("s"), QYCategoryNode::UncategorizedUUID,
                                 {{QStringLiteral("f"), QStringLiteral("TextLexer"), QStringLiteral("x")}}));
        // The save has to stand between the two additions. It writes onDisk into the package,
        // while inMemory is added afterwards, so an exporter must take that one's bytes from the
        // object instead of copying a stored file.
        library.save();
        inMemory = QYAttachmentFile::create(storedName(QStringLiteral("txt")), QByteArray("in memory"));
        store.addAttachmentsInArray({inMemory});
        library.settle();
    }
    TestLibrary library;
    QYAttachmentFile::Ptr onDisk;
    QYAttachmentFile::Ptr inMemory;
};

} // namespace

// No TestLibrary is created here, so the exporter finds no loaded library. The last check requires
// that the failure leaves nothing at the path, not even an empty file.
TEST(LibraryExporters, WithoutALoadedLibraryTheExportFailsWith250AndWritesNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.json"));
    JSONLibraryExporter exporter(path);
    platform::Error error;
    EXPECT_FALSE(exporter.exportLibrary(&error));
    EXPECT_EQ(error.code(), 250);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("No valid library."));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(LibraryExporters, AttachmentsMakeAFolderWithTheExchangeFileAndEveryStoredFile) {
    LibraryWithAttachments fixture;
    const QString destination = fixture.library.dir.filePath(QStringLiteral("Export.json"));
    // A plain file in the way is replaced by the folder.
    ASSERT_TRUE(writeFile(destination, "old"));
    // Attachments are included unless setIncludeAttachments(false) is called. The fixture has two,
    // so Export.json becomes a folder, with the exchange file of the same name inside it.
    JSONLibraryExporter exporter(destination);
    platform::Error error;
    ASSERT_TRUE(exporter.exportLibrary(&error)) << error.localizedDescription().toStdString();
    ASSERT_TRUE(QFileInfo(destination).isDir());
    const QJsonObject root = QJsonDocument::fromJson(readFile(destination + "/Export.json")).object();
    // At the top level "snippets" is a number, which is why toInt fits. The snippets themselves
    // are an array under "contents".
    EXPECT_EQ(root.value(QStringLiteral("snippets")).toInt(), 1);
    // The fixture's snippet uses neither attachment, so both files being here shows that the
    // export follows the library's attachment list and not the references from snippets.
    EXPECT_EQ(readFile(destination + "/Attachments/" + fixture.onDisk->filename()), QByteArray("on disk"));
    EXPECT_EQ(readFile(destination + "/Attachments/" + fixture.inMemory->filename()),
              QByteArray("in memory"));

    // A second export into the same folder replaces every copy instead of stopping at the first
    // file that is already there.
    ASSERT_TRUE(writeFile(destination + "/Attachments/" + fixture.onDisk->filename(), "stale"));
    JSONLibraryExporter again(destination);
    ASSERT_TRUE(again.exportLibrary(&error)) << error.localizedDescription().toStdString();
    EXPECT_EQ(readFile(destination + "/Attachments/" + fixture.onDisk->filename()), QByteArray("on disk"));

    // Without attachments, or with none in the library, the result is one file.
    const QString single = fixture.library.dir.filePath(QStringLiteral("Single.xml"));
    XMLLibraryExporter xml(single);
    xml.setIncludeAttachments(false);
    ASSERT_TRUE(xml.exportLibrary(&error));
    EXPECT_TRUE(QFileInfo(single).isFile());
    EXPECT_TRUE(readFile(single).startsWith("<?xml"));
}

// XML 1.0 cannot carry control characters, not even as references: an export holding one would
// be a file no XML reader opens, so none is written and the user learns what to change.
TEST(LibraryExporters, TextXmlCannotCarryRefusesTheXmlExportAndNamesWhereItIs) {
    // One library that the XML export must refuse. An empty tag means that the snippet gets no
    // tag, and named is a UTF-8 piece of the expected recovery suggestion.
    struct Case {
        const char* what;
        QString snippetTitle;
        QString content;
        QString tag;
        // This is read as a NUL-terminated string, so it cannot contain the title that holds a
        // NUL; that row checks the code point alone.
        const char* named;
    };
    // The escape \x1b ends before "[" because that is not a hex digit. A digit or a letter from a
    // to f in that place would be read as part of the escape.
    const Case cases[] = {
        {"form feed in a fragment", QStringLiteral("Printer"), QStringLiteral("page\fbreak"), QString(),
         "The snippet “Printer” holds a character that an XML file cannot carry (U+000C)"},
        {"NUL in a title", QStringLiteral("nul") + QChar(u'\0'), QStringLiteral("x"), QString(),
         "(U+0000)"},
        {"escape in a tag", QStringLiteral("Plain"), QStringLiteral("x"), QStringLiteral("ansi\x1b[0m"),
         "The tag “ansi\x1b[0m” holds a character that an XML file cannot carry (U+001B)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh library for each case leaves one offending text in it, so the suggestion can
        // name nothing else.
        TestLibrary library;
        QStringList tagUUIDs;
        if (!c.tag.isEmpty()) {
            // Snippets refer to tags by UUID: the tag object goes into the store and its UUID into
            // the snippet.
            const auto tag = std::make_shared<QYTag>(c.tag);
            library.store->setTags({tag});
            tagUUIDs.append(tag->UUID());
        }
        library.store->addSnippet(snippet(c.snippetTitle, QYCategoryNode::UncategorizedUUID,
                                          {{QStringLiteral("f"), QStringLiteral("TextLexer"), c.content}}, tagUUIDs));
        library.settle();
        const QString destination = library.dir.filePath(QStringLiteral("Export.xml"));
        XMLLibraryExporter exporter(destination);
        platform::Error error;
        EXPECT_FALSE(exporter.exportLibrary(&error));
        EXPECT_TRUE(error.localizedRecoverySuggestion().contains(QString::fromUtf8(c.named)))
            << qPrintable(error.localizedRecoverySuggestion());
        // A refused export must leave no file at all, since a partial one could be taken for a
        // usable export.
        EXPECT_FALSE(QFileInfo::exists(destination));
        // JSON escapes every character.
        JSONLibraryExporter json(library.dir.filePath(QStringLiteral("Export.json")));
        EXPECT_TRUE(json.exportLibrary(&error)) << qPrintable(error.localizedDescription());
    }

    // Tab, line breaks and characters beyond the basic plane are XML text: the file opens in
    // another reader.
    TestLibrary library;
    // The emoji lies outside the basic plane and takes two UTF-16 units in a QString. A check that
    // looked at single units and refused surrogates would wrongly reject this title.
    library.store->addSnippet(snippet(QStringLiteral("fine 🎉"), QYCategoryNode::UncategorizedUUID,
                                      {{QStringLiteral("f"), QStringLiteral("TextLexer"), QStringLiteral("a\tb\nc")}}));
    library.settle();
    const QString destination = library.dir.filePath(QStringLiteral("Fine.xml"));
    XMLLibraryExporter exporter(destination);
    platform::Error error;
    ASSERT_TRUE(exporter.exportLibrary(&error)) << qPrintable(error.localizedDescription());
    QString why;
    const QJsonValue read = testsupport::readXmlPropertyListIndependently(destination, &why);
    // An undefined value means that the file could not be read, with the reason in why. The check
    // is fatal because indexing an undefined value gives an empty title and would hide that
    // reason.
    ASSERT_FALSE(read.isUndefined()) << qPrintable(why);
    EXPECT_EQ(read[QStringLiteral("contents")][QStringLiteral("snippets")][0][QStringLiteral("title")].toString(),
              QStringLiteral("fine 🎉"));
}

TEST(LibraryExporters, AStoredFileMissingFromThePackageFailsWithTheFileSystemsError) {
    LibraryWithAttachments fixture;
    // The file goes from the package while the library still lists the attachment, so the exporter
    // meets the gap when it comes to copy it.
    QFile::remove(fixture.library.path + "/Database/Attachments/" + fixture.onDisk->filename());
    const QString destination = fixture.library.dir.filePath(QStringLiteral("Export.json"));
    JSONLibraryExporter exporter(destination);
    platform::Error error;
    EXPECT_FALSE(exporter.exportLibrary(&error));
    EXPECT_EQ(error.domain(), platform::Error::PosixDomain);
    // The exchange file is written before the attachments are copied, so this failure leaves a
    // folder with Export.json behind, unlike the refusals above.
    EXPECT_TRUE(QFileInfo::exists(destination + "/Export.json"));
}

TEST(LibraryExporters, EveryStoredNameTheLibraryWritesIsExportedAndNoNameLeavesTheFolder) {
    TestLibrary library;
    auto& store = *library.store;
    // The library names a stored file by a UUID and keeps the added file's extension as it is.
    const QStringList accepted = storedNamesOfEveryForm();
    QList<QYAttachmentFile::Ptr> files;
    // Each file's content is its own name, so a copy stored under the wrong name shows up as a
    // mismatch.
    for (const QString& name : accepted)
        files.append(QYAttachmentFile::create(name, name.toUtf8()));
    store.addAttachmentsInArray(files);
    // Checked first because the loops below go by the list of names: each form has to be held as
    // an attachment of its own.
    ASSERT_EQ(store.attachments().size(), accepted.size());
    library.save();
    for (const QString& name : accepted)
        ASSERT_TRUE(QFileInfo::exists(library.path + "/Database/Attachments/" + name)) << name.toStdString();

    for (const QString format : {QStringLiteral("json"), QStringLiteral("xml")}) {
        const QString destination = library.dir.filePath(QStringLiteral("Export.") + format);
        // Both exporters run through their common base class, so the same checks cover JSON and
        // XML.
        std::unique_ptr<EncodingLibraryExporter> exporter;
        if (format == QStringLiteral("json"))
            exporter = std::make_unique<JSONLibraryExporter>(destination);
        else
            exporter = std::make_unique<XMLLibraryExporter>(destination);
        platform::Error error;
        ASSERT_TRUE(exporter->exportLibrary(&error)) << error.localizedDescription().toStdString();
        for (const QString& name : accepted)
            EXPECT_EQ(readFile(destination + "/Attachments/" + name), name.toUtf8())
                << format.toStdString() << " " << name.toStdString();
    }

    // A name the library would never write fails the export with 292 and writes nothing for it,
    // in particular nothing outside the attachment folder.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString outside = library.dir.filePath(QStringLiteral("outside"));
    // Joined to the Attachments folder, "../escape" leads to escape in the destination folder, and
    // the UUID followed by "/../../escape" goes one level down and two up to the same place. The
    // last entry is an absolute path. A name such as notes.txt would stay inside the folder but
    // has no UUID.
    const QStringList rejected = {
        QString(),
        QStringLiteral("."),
        QStringLiteral(".."),
        QStringLiteral("../escape"),
        uuid + QStringLiteral("/../../escape"),
        uuid + QStringLiteral(".x/../../escape"),
        uuid + QStringLiteral("."),
        uuid + QChar(0) + QStringLiteral(".txt"),
        QStringLiteral("notes.txt"),
        outside,
    };
    int round = 0;
    for (const QString& name : rejected) {
        SCOPED_TRACE(name.toStdString());
        ExportedLibrary exported(store);
        // The bad name goes straight into the contents to be exported instead of through the
        // store's addAttachmentsInArray.
        exported.contents.writableAttachments->append({QYAttachmentFile::create(name, QByteArray("escape"))});
        // Each round gets a destination of its own, from "Rejected 1.json" on, so the file count
        // below cannot include copies from an earlier round.
        const QString destination = library.dir.filePath(QStringLiteral("Rejected %1.json").arg(++round));
        JSONLibraryExporter exporter(destination);
        platform::Error error;
        EXPECT_FALSE(exporter.exportLibrary(exported, &error));
        EXPECT_EQ(error.code(), LibraryExporter::AttachmentNotFoundErrorCode);
        EXPECT_FALSE(QFileInfo::exists(destination + "/escape"));
        EXPECT_FALSE(QFileInfo::exists(outside));
        EXPECT_TRUE(QFileInfo(destination + "/Attachments").isDir());
        // The rejected attachment is last in the list, and the accepted ones have been copied by
        // the time the export fails. One file more than accepted.size() would mean that the bad
        // name was written.
        EXPECT_EQ(QDir(destination + "/Attachments").entryList(QDir::Files).size(), accepted.size());
    }
}
