/*
 * Tests the import of CodeBox XML documents into a library. Most tests describe a document as a
 * list of objects, write it to a temporary file, run the import on a fresh library and then
 * inspect both the reported outcome and the library's folders, tags and snippets. The two are
 * checked apart because the counts are those of the records read, while records that cannot be
 * placed are left out of the library. One test calls the escape resolver directly, and another
 * imports a fixture file and reopens the saved package.
 */
#include "exchange/QYCodeBoxImportOperation.h"
#include "tests/exchange/ImportTestSupport.h"

#include <gtest/gtest.h>

using namespace exchangetest;

namespace {

// A CodeBox document written from its parts: objects of attributes and relationships.
struct Obj {
    // The documents here use FOLDER, LIST, TAG, SNIPPET and ASSET. The id is what the
    // relationships of other objects refer to.
    QString type;
    QString id;
    QList<std::pair<QString, QString>> attributes; // name, text as it stands in the XML
    QList<std::pair<QString, QString>> relationships; // name, idrefs
};

// Writes the objects in the order given. That order matters to the tests, since a child may stand
// before its parent or a record may repeat an earlier identity.
QString documentText(const QList<Obj>& objects, const QString& prolog = QString()) {
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + prolog + QStringLiteral("<database>\n");
    for (const auto& object : objects) {
        xml += QStringLiteral("  <object type=\"%1\" id=\"%2\">\n").arg(object.type, object.id);
        // The text goes in without escaping, so a case can pass character references or CDATA
        // sections and have the parser see them. Both values are filled in by one arg() call, so a
        // "%1" inside a name is not taken for a marker.
        for (const auto& [name, text] : object.attributes)
            xml += QStringLiteral("    <attribute name=\"%1\" type=\"string\">%2</attribute>\n").arg(name, text);
        for (const auto& [name, idrefs] : object.relationships)
            xml += QStringLiteral("    <relationship name=\"%1\" idrefs=\"%2\"></relationship>\n").arg(name, idrefs);
        xml += QStringLiteral("  </object>\n");
    }
    return xml + QStringLiteral("</database>\n");
}

// Encodes the UTF-8 bytes on one line. The Base64 alphabet has no character that XML would need
// escaped, so the result can stand directly in an attribute element.
QString base64(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

struct Document {
    // The file lives in a temporary directory that is removed with this object, so a Document has
    // to outlive the import that reads it. The local QFile is closed when the constructor ends,
    // which puts the bytes on disk before urls() is used. EXPECT is used because a fatal assertion
    // cannot return from a constructor.
    explicit Document(const QByteArray& bytes) {
        path = dir.filePath(QStringLiteral("library.cbxml"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    explicit Document(const QList<Obj>& objects) : Document(documentText(objects).toUtf8()) {}
    QList<QUrl> urls() const { return {QUrl::fromLocalFile(path)}; }
    QTemporaryDir dir;
    QString path;
};

// One snippet with one asset in no folder.
QList<Obj> oneSnippet(const QString& name, const QString& path, const QString& content,
                      const QString& notes = QString()) {
    // The asset names its snippet here, and the snippet lists the asset in turn. The link from the
    // asset is the one that counts: without it the snippet is left out of the library.
    Obj asset{QStringLiteral("ASSET"), QStringLiteral("a1"), {}, {{QStringLiteral("snippet"), QStringLiteral("s1")}}};
    // A null path leaves the attribute out altogether, which is not the same as writing an empty
    // one. Notes are treated likewise.
    if (!path.isNull())
        asset.attributes.append({QStringLiteral("path"), path});
    asset.attributes.append({QStringLiteral("content"), base64(content)});
    if (!notes.isNull())
        asset.attributes.append({QStringLiteral("notes"), notes});
    return {Obj{QStringLiteral("SNIPPET"), QStringLiteral("s1"), {{QStringLiteral("name"), name}},
                {{QStringLiteral("assets"), QStringLiteral("a1")}}},
            asset};
}

} // namespace

TEST(CodeBoxImport, ADocumentBecomesFoldersSnippetsAndMergedTags) {
    TestLibrary library;
    auto& store = *library.store;
    // This tag is in the library before the import. The document's tag has to merge into it, so no
    // new tag is counted and the imported snippet carries this tag's UUID.
    auto shell = std::make_shared<QYTag>(QStringLiteral("Shell"));
    store.setTags({shell});

    const auto outcome = runImport(library, QYImportMode::CodeBox,
                                   {QUrl::fromLocalFile(testsupport::fixturePath(QStringLiteral("exchange/ops.cbxml")))}, 0);
    ASSERT_TRUE(outcome.success) << outcome.error.localizedDescription().toStdString();
    EXPECT_EQ(outcome.folders, 3u);
    EXPECT_EQ(outcome.tags, 0u);
    EXPECT_EQ(outcome.smartGroups, 0u);
    EXPECT_EQ(outcome.snippets, 3u); // "Lost" counts, though no asset names it and it is left out

    // "Dev" (sort 1) before "Ops" (sort 2); the list "Scripts", written before "Dev", under it.
    const auto roots = store.rootFolderNodes();
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots[0]->title(), QStringLiteral("Dev"));
    EXPECT_EQ(roots[1]->title(), QStringLiteral("Ops"));
    ASSERT_EQ(roots[0]->childNodes().size(), 1);
    const auto scripts = roots[0]->childNodes().first();
    EXPECT_EQ(scripts->title(), QStringLiteral("Scripts"));

    const auto abc = byTitle(store, QStringLiteral("Abc"));
    ASSERT_TRUE(abc);
    EXPECT_EQ(abc->folderUUID(), scripts->UUID());
    EXPECT_EQ(abc->tagUUIDs(), QStringList{shell->UUID()});
    EXPECT_EQ(tagTitles(store.tags()), QStringList{QStringLiteral("Shell")});
    ASSERT_EQ(abc->parts().size(), 1);
    const auto run = abc->parts().first();
    EXPECT_EQ(run->title(), QStringLiteral("run.sh"));
    EXPECT_EQ(run->language()->identifier(), QStringLiteral("BashLexer"));
    // Base64 split over lines, CR LF line ends inside.
    EXPECT_EQ(run->content(), QStringLiteral("#!/bin/sh\nset -e\necho \"running $1\"\n"));
    // The expected time is 700,000,000.5 seconds after the start of 2001 in UTC. The half second
    // must survive the conversion, and the part takes its creation date from the same value.
    EXPECT_EQ(abc->dateModified(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(700000000500));
    EXPECT_EQ(run->dateCreated(), abc->dateModified());

    const auto deploy = byTitle(store, QStringLiteral("Deploy"));
    ASSERT_TRUE(deploy);
    EXPECT_EQ(deploy->folderUUID(), roots[1]->UUID());
    EXPECT_FALSE(byTitle(store, QStringLiteral("Lost")));

    // What was handed over is what a later session reads back from the package.
    library.save();
    // Opens the saved package a second time, so the checks below read what was written and not the
    // objects still in memory. Folder and tag are compared by UUID because the two data centers
    // hold separate objects.
    QYDataCenter reopened(library.path);
    const auto saved = byTitle(reopened, QStringLiteral("Abc"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->folderUUID(), scripts->UUID());
    EXPECT_EQ(saved->tagUUIDs(), QStringList{shell->UUID()});
    EXPECT_EQ(saved->parts().first()->content(), run->content());
    EXPECT_EQ(saved->parts().first()->language()->identifier(), QStringLiteral("BashLexer"));
    ASSERT_TRUE(byTitle(reopened, QStringLiteral("Deploy")));
    EXPECT_EQ(byTitle(reopened, QStringLiteral("Deploy"))->folderUUID(), roots[1]->UUID());
    // Lets the second data center finish its operations before it goes out of scope.
    reopened.waitUntilAllOperationsAreFinished();
}

TEST(CodeBoxImport, EscapesAreResolvedInOnePassForEitherCaseOfUAndFourHexDigits) {
    const struct {
        const char* in;
        QString out;
    } cases[] = {
        {R"(\u4100bc)", QStringLiteral("Abc")},
        {R"(\u2d4e)", QString(QChar(0x4E2D))},
        {R"(\u4100\u4200)", QStringLiteral("AB")},
        {R"(C:\Users\me)", QStringLiteral(R"(C:\Users\me)")},
        {R"(\U4100bc)", QStringLiteral("Abc")},
        {R"(\U2D4E\u2D4e)", QString(2, QChar(0x4E2D))},
        {R"(\u41)", QStringLiteral(R"(\u41)")},
        {R"(\uZZZZ)", QStringLiteral(R"(\uZZZZ)")},
        {R"(\u5c00u4100)", QStringLiteral(R"(\u4100)")}, // what an escape yields is not read again
        {R"(trailing \)", QStringLiteral(R"(trailing \)")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QYCodeBoxImportOperation::stringByResolvingUnicodeEscapes(QString::fromUtf8(c.in)), c.out) << c.in;
}

TEST(CodeBoxImport, NamesAndNotesResolveEscapesWhilePathsStayAsWritten) {
    TestLibrary library;
    // The same kind of escape stands in the name, the path and the notes, so the test shows which
    // of them are resolved. The path becomes the part's title with its backslash kept.
    Document document(oneSnippet(QStringLiteral(R"(\u4100bc)"), QStringLiteral(R"(\u4100bc.h)"),
                                 QStringLiteral("int x;"), QStringLiteral(R"(note \u4200)")));
    const auto outcome = runImport(library, QYImportMode::CodeBox, document.urls(), 0);
    ASSERT_TRUE(outcome.success);
    const auto snippet = byTitle(*library.store, QStringLiteral("Abc"));
    ASSERT_TRUE(snippet);
    const auto part = snippet->parts().first();
    EXPECT_EQ(part->title(), QStringLiteral(R"(\u4100bc.h)"));
    EXPECT_EQ(part->note(), QStringLiteral("note B"));
    EXPECT_EQ(part->content(), QStringLiteral("int x;"));
}

TEST(CodeBoxImport, LanguageComesFromTheExtensionWithObjectiveCPreferred) {
    // The extension alone decides, since the content is the same "x" each time. A path without an
    // extension and a missing path both give plain text.
    const struct {
        QString path;
        QString language;
    } cases[] = {
        {QStringLiteral("header.h"), QStringLiteral("ObjectiveCLexer")},
        {QStringLiteral("script.py"), QStringLiteral("PythonLexer")},
        {QStringLiteral("README"), QStringLiteral("TextLexer")},
        {QString(), QStringLiteral("TextLexer")}, // titled "Fragment"
    };
    for (const auto& c : cases) {
        // A new library for each case, so that looking up "S" cannot find the snippet of an
        // earlier one.
        TestLibrary library;
        Document document(oneSnippet(QStringLiteral("S"), c.path, QStringLiteral("x")));
        ASSERT_TRUE(runImport(library, QYImportMode::CodeBox, document.urls(), 0).success);
        const auto snippet = byTitle(*library.store, QStringLiteral("S"));
        ASSERT_TRUE(snippet) << c.path.toStdString();
        const auto part = snippet->parts().first();
        EXPECT_EQ(part->language()->identifier(), c.language) << c.path.toStdString();
        // A missing path gives the title "Fragment", otherwise the path is used as it stands.
        EXPECT_EQ(part->title(), c.path.isNull() ? QStringLiteral("Fragment") : c.path);
    }
}

TEST(CodeBoxImport, OptionsReplaceAndIgnoreTagsLeaveNoTagsAndIgnoreFoldersMakesOneFolder) {
    // One folder, one tag and one snippet that refers to both, so that each option has something
    // to leave out. Both blocks below import the same objects.
    const QList<Obj> objects = {
        {QStringLiteral("FOLDER"), QStringLiteral("f1"), {{QStringLiteral("name"), QStringLiteral("Work")}}, {}},
        {QStringLiteral("TAG"), QStringLiteral("t1"), {{QStringLiteral("name"), QStringLiteral("shell")}}, {}},
        {QStringLiteral("SNIPPET"), QStringLiteral("s1"), {{QStringLiteral("name"), QStringLiteral("S")}},
         {{QStringLiteral("parent"), QStringLiteral("f1")}, {QStringLiteral("tags"), QStringLiteral("t1")},
          {QStringLiteral("assets"), QStringLiteral("a1")}}},
        {QStringLiteral("ASSET"), QStringLiteral("a1"), {{QStringLiteral("content"), base64(QStringLiteral("x"))}},
         {{QStringLiteral("snippet"), QStringLiteral("s1")}}},
    };
    {
        TestLibrary library;
        // Replace has to remove this tag, and ignoring tags has to keep the document's own from
        // coming in. Together they leave the list empty.
        library.store->setTags({std::make_shared<QYTag>(QStringLiteral("Old"))});
        Document document(objects);
        const auto outcome = runImport(library, QYImportMode::CodeBox, document.urls(),
                                       QYImportOptionReplace | QYImportOptionIgnoreTags);
        ASSERT_TRUE(outcome.success);
        EXPECT_TRUE(library.store->tags().isEmpty());
        EXPECT_EQ(outcome.tags, 0u);
        const auto snippet = byTitle(*library.store, QStringLiteral("S"));
        ASSERT_TRUE(snippet);
        EXPECT_TRUE(snippet->tagUUIDs().isEmpty());
        EXPECT_EQ(library.store->snippets().size(), 1);
    }
    {
        TestLibrary library;
        Document document(objects);
        // Without Replace and with no tag present beforehand, the document's tag is new and counts
        // as one. Its folder "Work" is not created. The snippet goes into a single folder named
        // after the format.
        const auto outcome = runImport(library, QYImportMode::CodeBox, document.urls(), QYImportOptionIgnoreFolders);
        ASSERT_TRUE(outcome.success);
        EXPECT_EQ(outcome.folders, 0u); // the one folder it made is not counted
        EXPECT_EQ(outcome.tags, 1u);
        const auto roots = library.store->rootFolderNodes();
        ASSERT_EQ(roots.size(), 1);
        EXPECT_EQ(roots.first()->title(), QStringLiteral("CodeBox"));
        EXPECT_EQ(byTitle(*library.store, QStringLiteral("S"))->folderUUID(), roots.first()->UUID());
    }
}

TEST(CodeBoxImport, UnreadableDocumentsFailWith153AndLeaveTheLibraryAlone) {
    // Entities built from entities: a is 10 letters, b is 60 and c is 420, and the name asks for c
    // three times, 1260 letters in all. The import is expected to fail as a whole, not to store an
    // expanded or shortened name.
    const QByteArray entityBomb =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE database [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;\">]>\n<database><object type=\"SNIPPET\" id=\"s\"><attribute name=\"name\">"
        "&c;&c;&c;</attribute></object></database>";
    // An entity that refers to a file outside the document. The import has to fail here and must
    // not put that file's text into a tag name.
    const QByteArray external =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE database [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
        "<database><object type=\"TAG\" id=\"t\"><attribute name=\"name\">&x;</attribute></object></database>";
    // The first 200 bytes stop before the closing database tag, so the document begins well and
    // then ends too soon.
    const QByteArray truncated =
        documentText(oneSnippet(QStringLiteral("S"), QStringLiteral("a.txt"), QStringLiteral("x"))).toUtf8().left(200);
    for (const QByteArray& bytes :
         {QByteArray("this is not XML"), QByteArray(), truncated, entityBomb, external}) {
        TestLibrary library;
        library.store->setTags({std::make_shared<QYTag>(QStringLiteral("Keep"))});
        Document document(bytes);
        // Replace is set on purpose. The tag "Keep" survives only if nothing is removed until the
        // document has been read in full.
        const auto outcome = runImport(library, QYImportMode::CodeBox, document.urls(), QYImportOptionReplace);
        EXPECT_FALSE(outcome.success) << bytes.left(40).toStdString();
        EXPECT_EQ(outcome.error.code(), 153);
        EXPECT_EQ(outcome.error.localizedDescription(), QStringLiteral("An error occurred when parsing the document."));
        EXPECT_EQ(tagTitles(library.store->tags()), QStringList{QStringLiteral("Keep")});
    }
    TestLibrary library;
    // A file that cannot be opened reports the same error code as one that cannot be parsed.
    const auto outcome = runImport(library, QYImportMode::CodeBox,
                                   {QUrl::fromLocalFile(QStringLiteral("/nonexistent/x.cbxml"))}, 0);
    EXPECT_EQ(outcome.error.code(), 153);
}

TEST(CodeBoxImport, CountsAreThoseOfTheRecordsRead) {
    // A snippet whose only asset names no snippet, a folder under a parent that never comes, a
    // folder listed twice under one identity.
    const QList<Obj> objects = {
        {QStringLiteral("FOLDER"), QStringLiteral("f1"), {{QStringLiteral("name"), QStringLiteral("A")}}, {}},
        {QStringLiteral("FOLDER"), QStringLiteral("f1"), {{QStringLiteral("name"), QStringLiteral("A again")}}, {}},
        {QStringLiteral("LIST"), QStringLiteral("l1"), {}, {{QStringLiteral("parent"), QStringLiteral("missing")}}},
        {QStringLiteral("SNIPPET"), QStringLiteral("s1"), {{QStringLiteral("name"), QStringLiteral("Lost")}},
         {{QStringLiteral("assets"), QStringLiteral("a1")}}},
        {QStringLiteral("ASSET"), QStringLiteral("a1"), {{QStringLiteral("content"), base64(QStringLiteral("x"))}}, {}},
    };
    TestLibrary library;
    Document document(objects);
    const auto outcome = runImport(library, QYImportMode::CodeBox, document.urls(), 0);
    ASSERT_TRUE(outcome.success);
    EXPECT_EQ(outcome.snippets, 1u);
    EXPECT_EQ(outcome.folders, 3u);
    EXPECT_TRUE(library.store->snippets().isEmpty());
    ASSERT_EQ(library.store->rootFolderNodes().size(), 1);
    EXPECT_EQ(library.store->rootFolderNodes().first()->title(), QStringLiteral("A"));

    // Replacing with a document that yields no snippet hands nothing over.
    TestLibrary kept;
    kept.store->addSnippetsFromArray({std::make_shared<QYSnippet>(QStringLiteral("Mine"), QYCategoryNode::UncategorizedUUID)});
    // Waits for the added snippet to be settled in the library, so the replacing import starts
    // from a finished state.
    kept.settle();
    // The same document that succeeds as a plain import fails when it is to replace. With no
    // snippet to put in, clearing the library would lose "Mine" for nothing.
    const auto replaced = runImport(kept, QYImportMode::CodeBox, document.urls(), QYImportOptionReplace);
    EXPECT_FALSE(replaced.success);
    EXPECT_TRUE(byTitle(*kept.store, QStringLiteral("Mine")));
}

TEST(CodeBoxImport, ContentIsDecodedRunByRun) {
    // The content attributes of one asset as they stand in the XML; each character-data run of
    // them decodes by itself, and one that does not decode adds nothing.
    const struct {
        // "QUJD" decodes to "ABC" and "REVG" to "DEF". Line feeds inside a run are accepted, but a
        // space or a carriage return written as a reference makes the whole run fail. A CDATA
        // section starts a run of its own, so " !! " is dropped and the runs around it still give
        // "ABCDEF". In the last case the decoded text has its CR LF and lone CR line ends turned
        // into LF.
        QStringList contents;
        QString expected;
    } cases[] = {
        {{QStringLiteral("QUJD\nREVG\n")}, QStringLiteral("ABCDEF")},
        {{QStringLiteral("QUJD&#13;\nREVG")}, QString()},
        {{QStringLiteral("QUJD REVG")}, QString()},
        {{QStringLiteral("QUJD<![CDATA[ !! ]]>REVG")}, QStringLiteral("ABCDEF")},
        {{QStringLiteral("<![CDATA[QUJD]]>"), QStringLiteral("!!bad!!"), QStringLiteral("REVG")},
         QStringLiteral("ABCDEF")},
        {{base64(QStringLiteral("one\r\ntwo\rthree\n"))}, QStringLiteral("one\ntwo\nthree\n")},
    };
    for (const auto& c : cases) {
        // Built by hand and not with oneSnippet, which encodes the content itself and writes just
        // one content attribute.
        Obj asset{QStringLiteral("ASSET"), QStringLiteral("a1"), {}, {{QStringLiteral("snippet"), QStringLiteral("s1")}}};
        for (const QString& content : c.contents)
            asset.attributes.append({QStringLiteral("content"), content});
        TestLibrary library;
        Document document(QList<Obj>{{QStringLiteral("SNIPPET"), QStringLiteral("s1"), {{QStringLiteral("name"), QStringLiteral("S")}},
                                      {{QStringLiteral("assets"), QStringLiteral("a1")}}},
                                     asset});
        // The import succeeds even when no run decodes. The snippet is then there with a part
        // whose content is empty.
        ASSERT_TRUE(runImport(library, QYImportMode::CodeBox, document.urls(), 0).success);
        const auto snippet = byTitle(*library.store, QStringLiteral("S"));
        ASSERT_TRUE(snippet) << c.contents.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(snippet->parts().first()->content(), c.expected) << c.contents.join(QLatin1Char('|')).toStdString();
    }
}

TEST(CodeBoxImport, HostileDocumentsFinish) {
    // A chain of 3000 folders written child first: placing them takes one pass per level, and
    // only the first MaximumFolderDepth levels are placed.
    QList<Obj> chain;
    const int depth = 3000;
    // Counts down from 2999, so each folder stands before the parent it names and none but the
    // last can be placed when it is first read.
    for (int i = depth - 1; i >= 0; --i) {
        Obj folder{QStringLiteral("FOLDER"), QStringLiteral("f%1").arg(i), {{QStringLiteral("name"), QStringLiteral("F%1").arg(i)}}, {}};
        // Folder f0 has no parent and is the root of the chain.
        if (i > 0)
            folder.relationships.append({QStringLiteral("parent"), QStringLiteral("f%1").arg(i - 1)});
        chain.append(folder);
    }
    // The snippet hangs on the deepest folder, f2999. The name is written out and has to follow if
    // depth is changed.
    chain.append({QStringLiteral("SNIPPET"), QStringLiteral("s"), {{QStringLiteral("name"), QStringLiteral("Deep")}},
                  {{QStringLiteral("parent"), QStringLiteral("f2999")}, {QStringLiteral("assets"), QStringLiteral("a")}}});
    chain.append({QStringLiteral("ASSET"), QStringLiteral("a"), {{QStringLiteral("content"), base64(QStringLiteral("x"))}},
                  {{QStringLiteral("snippet"), QStringLiteral("s")}}});
    // Deep element nesting and a long run of character data.
    QByteArray nested = "<?xml version=\"1.0\"?><database>";
    // 100,000 open elements with 4 MiB of text inside the innermost. A parser or handler that
    // recursed once per level could run out of stack here.
    for (int i = 0; i < 100000; ++i)
        nested += "<x>";
    nested += QByteArray(4 * 1024 * 1024, 'a');
    for (int i = 0; i < 100000; ++i)
        nested += "</x>";
    nested += "</database>";

    {
        TestLibrary library;
        Document document(chain);
        const auto outcome = runImport(library, QYImportMode::CodeBox, document.urls(), 0);
        ASSERT_TRUE(outcome.success);
        EXPECT_EQ(outcome.folders, quint64(depth)); // every record counts, placed or not
        // value(0) gives a null node for an empty list, both for a library without folders and at
        // the last level. The walk down ends there without a size check.
        auto node = library.store->rootFolderNodes().value(0);
        int levels = 0;
        while (node) {
            // The title carries the level, so this shows that the folders are nested in the right
            // order and none is skipped.
            EXPECT_EQ(node->title(), QStringLiteral("F%1").arg(levels));
            ++levels;
            node = node->childNodes().value(0);
        }
        EXPECT_EQ(levels, QYCodeBoxImportOperation::MaximumFolderDepth);
        // The snippet of a folder left out goes to Uncategorized.
        EXPECT_EQ(byTitle(*library.store, QStringLiteral("Deep"))->folderUUID(), QYCategoryNode::UncategorizedUUID);
    }
    {
        TestLibrary library;
        Document document(nested);
        // The elements are well-formed but are not objects, so the import succeeds and has no
        // snippets to count.
        const auto outcome = runImport(library, QYImportMode::CodeBox, document.urls(), 0);
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(outcome.snippets, 0u);
    }
}
