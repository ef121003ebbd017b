/*
 * Exports small in-memory libraries to zip archives and reads them back with Python's zipfile, so
 * the result is judged by an independent reader. A test fills the store of a TestLibrary, settles
 * it, runs exportZip and compares entry names or contents with literal text. Entry order, name
 * sanitizing, front matter, the path length limit and the error codes are pinned this way. The
 * last test needs no archive and drives UniqueNameHelper directly.
 */
#include "exchange/UniqueNameHelper.h"
#include "exchange/ZipLibraryExporter.h"
#include "library/QYUserAttachment.h"
#include "tests/exchange/ExchangeTestSupport.h"

#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

using namespace exchangetest;

namespace {

// Lists an archive with Python's zipfile, one entry name per line, in archive order.
const char* kListArchive = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    assert archive.testzip() is None
    for info in archive.infolist():
        print(info.filename)
)PY";

// Writes the entry with sys.stdout.write instead of print, which would add a newline of its own to
// the content under test.
const char* kReadEntry = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    sys.stdout.write(archive.read(sys.argv[2]).decode('utf-8'))
)PY";

// Falls back to "txt" when the language lists no extension. Expected names are built from this
// lookup, so a change to a language's extension list does not break the tests.
QString firstExtension(const QString& language) {
    return QYLanguage::languageWithIdentifier(language)->fileExtensions().value(0, QStringLiteral("txt"));
}

// The metadata flag decides whether the exported text files start with a front matter block. The
// error pointer may be left null when the caller only needs the result.
bool exportZip(TestLibrary& library, const QString& path, bool metadata, platform::Error* error = nullptr) {
    ZipLibraryExporter exporter(path);
    exporter.setIncludesMetadata(metadata);
    return exporter.exportLibrary(error);
}

} // namespace

// The expected list covers both the order of entries and how a snippet's shape decides its path. A
// snippet with one fragment becomes a file named after the snippet, as Zeta does, while one with
// two fragments becomes a folder holding a file per fragment, as Alpha does.
TEST(ZipExport, EntriesComeUncategorizedFirstThenTheFolderTreeDepthFirst) {
    TestLibrary library;
    auto& store = *library.store;
    auto work = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Work"));
    auto old = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Old"));
    work->addChildNode(old);
    store.setRootFolderNodes({work});
    // The stored file is named by a UUID. The archive has to show the attachment's own title with
    // this file's extension instead, so "diagram" and ".png" give diagram.png.
    auto diagram = QYAttachmentFile::create(
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".png", QByteArray("png"));
    store.addAttachmentsInArray({diagram});
    auto alpha = snippet(QStringLiteral("Alpha"), QYCategoryNode::UncategorizedUUID,
                         {{QStringLiteral("main"), QStringLiteral("PythonLexer"), QStringLiteral("print()")},
                          {QStringLiteral("notes"), QStringLiteral("MarkdownLexer"), QStringLiteral("# n")}});
    alpha->parts().at(1)->setAttachments(
        {std::make_shared<QYUserAttachment>(QUuid::createUuid(), QStringLiteral("diagram"), diagram)});
    // Zeta goes in before Alpha and must come out first, which shows that snippets are not sorted
    // by title. The two Plan snippets share a title but sit in different folders, so neither may
    // get a number.
    store.addSnippetsFromArray(
        {snippet(QStringLiteral("Zeta"), QYCategoryNode::UncategorizedUUID,
                 {{QStringLiteral("f"), QStringLiteral("PythonLexer"), QStringLiteral("z")}}),
         alpha,
         snippet(QStringLiteral("Plan"), work->UUID(),
                 {{QStringLiteral("f"), QStringLiteral("TextLexer"), QStringLiteral("w")}}),
         snippet(QStringLiteral("Plan"), old->UUID(),
                 {{QStringLiteral("f"), QStringLiteral("TextLexer"), QStringLiteral("o")}})});
    library.settle();

    const QString path = library.dir.filePath(QStringLiteral("library.zip"));
    platform::Error error;
    ASSERT_TRUE(exportZip(library, path, false, &error)) << error.localizedDescription().toStdString();
    const QString py = firstExtension(QStringLiteral("PythonLexer"));
    const QString md = firstExtension(QStringLiteral("MarkdownLexer"));
    // Work/Old/Plan.txt precedes Work/Plan.txt because a folder's subfolders are written before
    // its own snippets. Attachments follow their fragment's file in a folder named after that
    // file, extension included.
    const QStringList expected{
        QStringLiteral("(Uncategorized)/Zeta.") + py,
        QStringLiteral("(Uncategorized)/Alpha/notes.") + md,
        QStringLiteral("(Uncategorized)/Alpha/notes.%1 (attachments)/diagram.png").arg(md),
        QStringLiteral("(Uncategorized)/Alpha/main.") + py,
        QStringLiteral("Work/Old/Plan.txt"),
        QStringLiteral("Work/Plan.txt"),
    };
    EXPECT_EQ(runPython(QString::fromUtf8(kListArchive), {path}), expected.join(QLatin1Char('\n')));
}

TEST(ZipExport, NamesAreUniquedSanitizedAndCarryTheFrontMatter) {
    TestLibrary library;
    auto& store = *library.store;
    auto ops = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Ops"));
    store.setRootFolderNodes({ops});
    auto b = std::make_shared<QYTag>(QStringLiteral("b"));
    auto a = std::make_shared<QYTag>(QStringLiteral("a"));
    // The store holds the tags as a, b while the snippet below refers to them as b, a. The front
    // matter must follow the snippet's order.
    store.setTags({a, b});
    // Made up front because the snippet and its fragment both need the same identifier.
    const QString deployUUID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto deploy = std::make_shared<QYSnippet>(
        QStringLiteral("Deploy"), deployUUID, ops->UUID(), QStringList{b->UUID(), a->UUID()}, QString(),
        QString(), QString(),
        QList<QYSnippetPart::Ptr>{fragment(QStringLiteral("f"), QStringLiteral("PythonLexer"),
                                           QStringLiteral("run()"), deployUUID,
                                           QStringLiteral("first\nsecond"))},
        false, utc(QStringLiteral("2021-06-01T12:00:00Z")), utc(QStringLiteral("2021-06-01T12:00:00Z")));
    // Three snippets with the same title force numbering. Their contents 0, 1 and 2 tell them
    // apart, so the test can check which one kept the plain name.
    QList<QYSnippet::Ptr> snippets{deploy};
    for (int i = 0; i < 3; ++i)
        snippets.append(snippet(QStringLiteral("Notes"), QYCategoryNode::UncategorizedUUID,
                                {{QStringLiteral("f"), QStringLiteral("TextLexer"), QString::number(i)}}));
    // Titles that cannot be used as file names unchanged: both kinds of slash become a colon, the
    // control character is dropped, and ".." is replaced by the untitled name. The third literal
    // is split because "\x01f" would be read as one longer hex escape that swallows the f.
    for (const QString& title : {QStringLiteral("a/b"), QStringLiteral("c\\d"),
                                 QStringLiteral("e\x01"
                                                "f"),
                                 QStringLiteral(".."), QStringLiteral("Lost")}) {
        // Lost points to a folder identifier that is absent from the tree. It must still be
        // exported, under (Uncategorized), and not be dropped.
        snippets.append(snippet(title,
                                title == QLatin1String("Lost") ? QStringLiteral("not-in-the-tree")
                                                               : QYCategoryNode::UncategorizedUUID,
                                {{QStringLiteral("f"), QStringLiteral("TextLexer"), title}}));
    }
    store.addSnippetsFromArray(snippets);
    library.settle();

    const QString path = library.dir.filePath(QStringLiteral("library.zip"));
    platform::Error error;
    ASSERT_TRUE(exportZip(library, path, true, &error)) << error.localizedDescription().toStdString();
    const QStringList entries = runPython(QString::fromUtf8(kListArchive), {path}).split(QLatin1Char('\n'));
    for (const QString& name :
         {QStringLiteral("(Uncategorized)/Notes.txt"), QStringLiteral("(Uncategorized)/Notes (2).txt"),
          QStringLiteral("(Uncategorized)/Notes (3).txt"), QStringLiteral("(Uncategorized)/a:b.txt"),
          QStringLiteral("(Uncategorized)/c:d.txt"), QStringLiteral("(Uncategorized)/ef.txt"),
          QStringLiteral("(Uncategorized)/(Untitled Snippet).txt"),
          QStringLiteral("(Uncategorized)/Lost.txt")}) {
        EXPECT_TRUE(entries.contains(name)) << name.toStdString() << "\n" << entries.join('\n').toStdString();
    }
    // Takes what follows the closing front matter line. The opening "---" has no newline before it
    // and so does not match the separator. The body "0" proves that the first snippet added kept
    // the name without a number.
    EXPECT_EQ(runPython(QString::fromUtf8(kReadEntry), {path, QStringLiteral("(Uncategorized)/Notes.txt")})
                  .section(QStringLiteral("\n---\n\n"), 1),
              QStringLiteral("0"));

    const QString text =
        runPython(QString::fromUtf8(kReadEntry),
                  {path, QStringLiteral("Ops/Deploy.") + firstExtension(QStringLiteral("PythonLexer"))});
    const QString python = QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer"))->displayName();
    // The whole entry is compared, so key order and spacing count. Keys run alphabetically, the
    // language appears by display name and not by lexer identifier, and a note of several lines
    // becomes a block with each line indented by four spaces.
    EXPECT_EQ(text,
              QStringLiteral("---\ncreated: 2021-06-01T12:00:00Z\nfolder: Ops\nlanguage: %1\n"
                             "modified: 2021-06-02T12:00:00Z\nnotes: |\n    first\n    second\ntags: b, a\n"
                             "title: Deploy\n---\n\nrun()")
                  .arg(python));
}

// Checks both sides of the limit: 16 + 235 + 4 gives 255 units and succeeds, while one more
// character in the title gives 256 and fails.
TEST(ZipExport, APathOf256UnitsFailsWith282AndLeavesNoArchive) {
    TestLibrary library;
    // "(Uncategorized)/" (16) + title + ".txt" (4).
    const QString fits = QString(235, QLatin1Char('x'));
    library.store->addSnippet(
        snippet(fits, QYCategoryNode::UncategorizedUUID,
                {{QStringLiteral("f"), QStringLiteral("TextLexer"), QStringLiteral("ok")}}));
    library.settle();
    const QString path = library.dir.filePath(QStringLiteral("library.zip"));
    platform::Error error;
    ASSERT_TRUE(exportZip(library, path, false, &error)) << error.localizedDescription().toStdString();

    library.store->addSnippet(
        snippet(fits + QLatin1Char('y'), QYCategoryNode::UncategorizedUUID,
                {{QStringLiteral("f"), QStringLiteral("TextLexer"), QStringLiteral("no")}}));
    library.settle();
    // Exports to the path that already holds the archive from the successful run. After the
    // failure that file must be gone too, so a stale archive cannot pass for the new one.
    EXPECT_FALSE(exportZip(library, path, false, &error));
    EXPECT_EQ(error.code(), 282);
    EXPECT_TRUE(error.localizedDescription().startsWith(
        QStringLiteral("Path must not exceed 255 characters: (Uncategorized)/")));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// No snippets is not an error: the exporter still writes an archive that zipfile can open, and its
// listing is empty.
TEST(ZipExport, AnEmptyLibraryGivesAnEmptyReadableArchive) {
    TestLibrary library;
    const QString path = library.dir.filePath(QStringLiteral("empty.zip"));
    platform::Error error;
    ASSERT_TRUE(exportZip(library, path, false, &error)) << error.localizedDescription().toStdString();
    EXPECT_EQ(runPython(QString::fromUtf8(kListArchive), {path}), QString());

    // The parent folders do not exist and the exporter does not create them. That failure has its
    // own code, 281, apart from 282 for an overlong path.
    ZipLibraryExporter nowhere(library.dir.filePath(QStringLiteral("missing/folder/x.zip")));
    EXPECT_FALSE(nowhere.exportLibrary(&error));
    EXPECT_EQ(error.code(), 281);
}

TEST(ZipExport, UniqueNamesCountUpPerRule) {
    UniqueNameHelper helper;
    helper.values() = {QStringLiteral("Work/a.txt"), QStringLiteral("Work/a (2).txt"),
                       QStringLiteral("Work/notes"), QStringLiteral("Work/archive.2023")};
    EXPECT_EQ(helper.uniqueName(QStringLiteral("Work/a.txt")), QStringLiteral("Work/a (3).txt"));
    EXPECT_EQ(helper.uniqueName(QStringLiteral("Work/notes")), QStringLiteral("Work/notes (2)"));
    EXPECT_EQ(helper.uniqueName(QStringLiteral("Work/A.txt")), QStringLiteral("Work/A.txt"));
    // For a directory a dot does not start an extension, so the number goes after the full name.
    // Treated as a file, archive.2023 would be split before ".2023".
    EXPECT_EQ(helper.uniqueDirectoryName(QStringLiteral("Work/archive.2023")),
              QStringLiteral("Work/archive.2023 (2)"));
    // The extension is whatever follows the last dot, even with spaces in it. A leading dot, as in
    // .bashrc, starts no extension, and a dot in a parent folder's name is ignored.
    EXPECT_EQ(UniqueNameHelper::pathExtension(QStringLiteral("Work/release 2.0 notes")),
              QStringLiteral("0 notes"));
    EXPECT_EQ(UniqueNameHelper::pathExtension(QStringLiteral("a.b/.bashrc")), QString());
}
