/*
 * Imports Quiver libraries, notebooks and notes built on disk and checks the folders, snippets,
 * tags, attachments and errors that come out. QuiverTree writes each source as meta.json,
 * content.json and resource files, and some tests then damage it by overwriting single files. The
 * path of the source goes through runImport into a fresh TestLibrary, and the checks read both the
 * returned outcome and the store. The tree owns the temporary folder, so it has to live as long as
 * an import reads from it. The last test looks only at error codes and messages and needs no
 * files.
 */
#include "exchange/QuiverImportOperation.h"
#include "tests/exchange/ImportTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace exchangetest;

namespace {

// Quiver folders written from their parts in a temporary folder.
class QuiverTree {
public:
    QString root() const { return dir.path(); }

    // Missing parent folders are created first, so callers can name a path such as resources/b.png
    // in a note that has no resources folder yet. An existing file is replaced. The return type
    // has to be void because ASSERT_TRUE leaves the function with a plain return; the caller goes
    // on after such a failure.
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static void writeJSON(const QString& path, const QJsonObject& object) {
        writeFile(path, QJsonDocument(object).toJson());
    }
    // The type is free, so this also makes markdown cells and cells of a type the importer doesn't
    // know.
    static QJsonObject textCell(const QString& type, const QString& data) {
        return {{QStringLiteral("type"), type}, {QStringLiteral("data"), data}};
    }
    static QJsonObject codeCell(const QString& data, const QString& language) {
        return {{QStringLiteral("type"), QStringLiteral("code")},
                {QStringLiteral("data"), data},
                {QStringLiteral("language"), language}};
    }

    // Takes the whole meta object, so a test can leave out the name and make a notebook that can't
    // be read. The overload below covers the usual case. The title seen in the library comes from
    // this data and not from folderName.
    QString notebook(const QString& parent, const QString& folderName, const QJsonObject& meta) {
        const QString path = QDir(parent).filePath(folderName);
        writeJSON(QDir(path).filePath(QStringLiteral("meta.json")), meta);
        return path;
    }
    QString notebook(const QString& parent, const QString& folderName, const QString& name) {
        return notebook(parent, folderName, QJsonObject{{QStringLiteral("name"), name}});
    }
    // The title goes into both files. The two dates are whole seconds since 1970 and are fixed, so
    // tests can compare them exactly.
    QString note(const QString& parent, const QString& folderName, const QString& title, const QJsonArray& cells,
                 const QStringList& tags = {}, const QJsonObject& extraMeta = {}) {
        const QString path = QDir(parent).filePath(folderName);
        QJsonObject meta{{QStringLiteral("title"), title},
                         {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
                         {QStringLiteral("created_at"), 1500000000},
                         {QStringLiteral("updated_at"), 1600000000}};
        // Runs after the defaults, and insert replaces an existing key, so a test can swap a
        // single value, such as updated_at.
        for (auto it = extraMeta.begin(); it != extraMeta.end(); ++it)
            meta.insert(it.key(), it.value());
        writeJSON(QDir(path).filePath(QStringLiteral("meta.json")), meta);
        writeJSON(QDir(path).filePath(QStringLiteral("content.json")),
                  {{QStringLiteral("title"), title}, {QStringLiteral("cells"), cells}});
        return path;
    }
    QString library(const QString& name = QStringLiteral("Main.qvlibrary")) {
        const QString path = QDir(root()).filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // Deletes the folder and all it holds when the tree is destroyed.
    QTemporaryDir dir;
};

QJsonArray oneCell(const QString& text) {
    return {QuiverTree::textCell(QStringLiteral("markdown"), text)};
}

QList<QUrl> urlsOf(const QString& path) {
    return {QUrl::fromLocalFile(path)};
}

// Keeps the store's own order, because that order is what the library test checks.
QStringList folderTitles(QYDataCenter& store) {
    QStringList titles;
    for (const auto& node : store.rootFolderNodes())
        titles.append(node->title());
    return titles;
}

} // namespace

TEST(QuiverImport, ALibraryBecomesFoldersInInboxThenCollatedOrder) {
    QuiverTree tree;
    const QString library = tree.library();
    // The folder letters run in a different order from the names, so a result in directory order
    // would fail. The empty name of F stands for a notebook that has to get the default title.
    for (const auto& [folder, name] : {std::pair{QStringLiteral("A.qvnotebook"), QStringLiteral("Zeta")},
                                       std::pair{QStringLiteral("B.qvnotebook"), QStringLiteral("item 10")},
                                       std::pair{QStringLiteral("C.qvnotebook"), QStringLiteral("Inbox")},
                                       std::pair{QStringLiteral("D.qvnotebook"), QStringLiteral("alpha")},
                                       std::pair{QStringLiteral("E.qvnotebook"), QStringLiteral("item 9")},
                                       std::pair{QStringLiteral("F.qvnotebook"), QString()}}) {
        const QString notebook = tree.notebook(library, folder, name);
        tree.note(notebook, QStringLiteral("N.qvnote"), QStringLiteral("In ") + folder, oneCell(QStringLiteral("x")));
    }
    tree.notebook(library, QStringLiteral("Empty.qvnotebook"), QStringLiteral("Empty")); // no notes, no folder
    const QString trash = tree.notebook(library, QStringLiteral("Trash.qvnotebook"), QStringLiteral("Trash"));
    tree.note(trash, QStringLiteral("T.qvnote"), QStringLiteral("Trashed"), oneCell(QStringLiteral("x")));
    // The leading dot makes this a hidden folder on Unix; its note must not appear in the library.
    const QString hidden = tree.notebook(library, QStringLiteral(".Hidden.qvnotebook"), QStringLiteral("Hidden"));
    tree.note(hidden, QStringLiteral("H.qvnote"), QStringLiteral("Hidden note"), oneCell(QStringLiteral("x")));

    TestLibrary store;
    const auto outcome = runImport(store, QYImportMode::Quiver, urlsOf(library), 0);
    ASSERT_TRUE(outcome.success) << outcome.error.localizedDescription().toStdString();
    // Nine notebooks are written; the empty one, the Trash and the hidden one drop out, which
    // leaves six with one note each.
    EXPECT_EQ(outcome.folders, 6u);
    EXPECT_EQ(outcome.snippets, 6u);
    // Inbox comes first whatever its name would sort as. The others ignore case and compare digits
    // as numbers, so alpha comes before Zeta and item 9 before item 10.
    EXPECT_EQ(folderTitles(*store.store),
              (QStringList{QStringLiteral("Inbox"), QStringLiteral("alpha"), QStringLiteral("item 9"),
                           QStringLiteral("item 10"), QStringLiteral("unnamed notebook"), QStringLiteral("Zeta")}));
    EXPECT_FALSE(byTitle(*store.store, QStringLiteral("Trashed")));
    EXPECT_FALSE(byTitle(*store.store, QStringLiteral("Hidden note")));
    const auto inbox = byTitle(*store.store, QStringLiteral("In C.qvnotebook"));
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->folderUUID(), store.store->rootFolderNodes().first()->UUID());
    EXPECT_EQ(inbox->dateCreated(), QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC));
    EXPECT_EQ(inbox->dateModified(), QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
}

TEST(QuiverImport, SourcesItRefusesOrFindsEmpty) {
    QuiverTree tree;
    const QString onlyTrash = tree.library(QStringLiteral("Trash only.qvlibrary"));
    const QString trash = tree.notebook(onlyTrash, QStringLiteral("Trash.qvnotebook"), QStringLiteral("Trash"));
    tree.note(trash, QStringLiteral("T.qvnote"), QStringLiteral("Trashed"), oneCell(QStringLiteral("x")));
    {
        TestLibrary store;
        const auto outcome = runImport(store, QYImportMode::Quiver, urlsOf(onlyTrash), 0);
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(outcome.folders + outcome.snippets + outcome.tags + outcome.smartGroups, 0u);
        EXPECT_TRUE(store.store->snippets().isEmpty());
    }
    const QString capitals = tree.note(tree.root(), QStringLiteral("Upper.QVNOTE"), QStringLiteral("U"), oneCell(QStringLiteral("x")));
    // These are refused with code 275: a note whose extension is in capitals, no URL at all, and
    // an extension that is no Quiver type. The note itself is complete, so only the spelling of
    // its extension can be the reason.
    for (const QList<QUrl>& urls : {urlsOf(capitals), QList<QUrl>(), urlsOf(tree.root() + QStringLiteral("/x.json"))}) {
        TestLibrary store;
        const auto outcome = runImport(store, QYImportMode::Quiver, urls, 0);
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.error.code(), 275);
    }
    TestLibrary store;
    // The extension is right this time but the folder is not there, so the code changes from 275
    // to 276.
    const auto missing = runImport(store, QYImportMode::Quiver, urlsOf(tree.root() + QStringLiteral("/Gone.qvlibrary")), 0);
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.error.code(), 276);

    // A source of which nothing could be read fails, naming what was wrong, rather than
    // "completing" with nothing; one that holds nothing to import (only the Trash, a note without
    // cells) still succeeds.
    const QString notALibrary = tree.library(QStringLiteral("Photos.qvlibrary"));
    QuiverTree::writeFile(notALibrary + QStringLiteral("/IMG_0001.jpg"), "jpeg");
    const QString unreadable = tree.library(QStringLiteral("Unreadable.qvlibrary"));
    // The meta has a title but no name, and a notebook without a name counts as unreadable. An
    // empty name, as in the library test, is accepted.
    tree.notebook(unreadable, QStringLiteral("NoName.qvnotebook"), QJsonObject{{QStringLiteral("title"), QStringLiteral("x")}});
    const QString brokenNotebook = tree.notebook(tree.root(), QStringLiteral("Broken.qvnotebook"), QStringLiteral("Broken"));
    const QString cut = tree.note(brokenNotebook, QStringLiteral("Cut.qvnote"), QStringLiteral("Cut"), oneCell(QStringLiteral("x")));
    QuiverTree::writeFile(cut + QStringLiteral("/content.json"), "{\"title\": \"Cut\", \"cells\": [");
    const QString emptyNote = tree.note(tree.root(), QStringLiteral("Empty.qvnote"), QStringLiteral("E"), QJsonArray());
    struct Case {
        const char* what;
        QString source;
        qint64 options;
        qint64 code; // 0: succeeds with nothing
        QString path; // named in the message
    };
    // The code tells at which level reading failed: 276 for the library, 277 for a notebook, 278
    // for a note. The path is that of the item at fault, so the second case expects
    // NoName.qvnotebook and the third the note Cut, not the source handed in.
    const Case cases[] = {
        {"a folder holding no notebook", notALibrary, 0, 276, notALibrary},
        {"a library whose only notebook is unreadable", unreadable, 0, 277, unreadable + QStringLiteral("/NoName.qvnotebook")},
        {"a notebook whose only note is unreadable", brokenNotebook, QYImportOptionIgnoreFolders, 278, cut},
        {"a note without cells", emptyNote, 0, 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestLibrary library;
        const auto outcome = runImport(library, QYImportMode::Quiver, urlsOf(c.source), c.options);
        EXPECT_EQ(outcome.success, c.code == 0);
        if (c.code == 0)
            continue;
        EXPECT_EQ(outcome.error.code(), c.code);
        EXPECT_TRUE(outcome.error.localizedRecoverySuggestion().contains(c.path))
            << qPrintable(outcome.error.localizedRecoverySuggestion());
        EXPECT_TRUE(library.store->rootFolderNodes().isEmpty()) << "nothing is handed over";
    }
}

TEST(QuiverImport, ANoteLandsInUncategorizedOrInTheContainerFolder) {
    QuiverTree tree;
    const QString note = tree.note(tree.root(), QStringLiteral("One.qvnote"), QString(), oneCell(QStringLiteral("body")),
                                   {QStringLiteral("Work"), QStringLiteral("work"), QStringLiteral("Résumé")});
    {
        TestLibrary store;
        auto existing = std::make_shared<QYTag>(QStringLiteral("resume"));
        // Has to be in the store before the import starts. Tags are matched without regard to case
        // or accents, and the existing title stays as it is: the store lists resume, not Résumé.
        store.store->setTags({existing});
        const auto outcome = runImport(store, QYImportMode::Quiver, urlsOf(note), 0);
        ASSERT_TRUE(outcome.success);
        EXPECT_EQ(outcome.folders, 0u);
        EXPECT_EQ(outcome.tags, 1u); // Work once; Résumé is the library's resume
        const auto snippet = byTitle(*store.store, QStringLiteral("untitled snippet"));
        ASSERT_TRUE(snippet);
        EXPECT_EQ(snippet->folderUUID(), QYCategoryNode::UncategorizedUUID);
        EXPECT_EQ(tagTitles(store.store->tags()), (QStringList{QStringLiteral("resume"), QStringLiteral("Work")}));
        // Three tags in the note, two on the snippet: Work and work are one, and the other is the
        // tag that was there before.
        EXPECT_EQ(snippet->tagUUIDs().size(), 2);
        EXPECT_TRUE(snippet->tagUUIDs().contains(existing->UUID()));
        EXPECT_EQ(snippet->parts().first()->content(), QStringLiteral("body"));
        EXPECT_EQ(snippet->parts().first()->language()->identifier(), QStringLiteral("MarkdownLexer"));
    }
    {
        TestLibrary store;
        // Ignoring folders does not mean no folder: the snippet goes into one new folder named
        // Quiver instead of Uncategorized, so the folder count is 1.
        const auto outcome = runImport(store, QYImportMode::Quiver, urlsOf(note),
                                       QYImportOptionIgnoreFolders | QYImportOptionIgnoreTags);
        ASSERT_TRUE(outcome.success);
        EXPECT_EQ(outcome.folders, 1u);
        EXPECT_EQ(folderTitles(*store.store), QStringList{QStringLiteral("Quiver")});
        const auto snippet = byTitle(*store.store, QStringLiteral("untitled snippet"));
        ASSERT_TRUE(snippet);
        EXPECT_EQ(snippet->folderUUID(), store.store->rootFolderNodes().first()->UUID());
        EXPECT_TRUE(snippet->tagUUIDs().isEmpty());
    }
}

TEST(QuiverImport, BrokenNotebooksAndNotesAreSkipped) {
    QuiverTree tree;
    const QString library = tree.library();
    const QString good = tree.notebook(library, QStringLiteral("Good.qvnotebook"), QStringLiteral("Good"));
    tree.note(good, QStringLiteral("Fine.qvnote"), QStringLiteral("Fine"), oneCell(QStringLiteral("x")));
    tree.note(good, QStringLiteral("Empty.qvnote"), QStringLiteral("No cells"), QJsonArray());
    // A text cell goes through turndown; a cell of an unknown type is dropped, the note kept.
    tree.note(good, QStringLiteral("Html.qvnote"), QStringLiteral("Html"),
              {QuiverTree::textCell(QStringLiteral("text"), QStringLiteral("<p>a <b>b</b></p>")),
               QuiverTree::textCell(QStringLiteral("video"), QStringLiteral("v"))});
    const QString truncated = tree.note(good, QStringLiteral("Cut.qvnote"), QStringLiteral("Cut"), oneCell(QStringLiteral("x")));
    QuiverTree::writeFile(truncated + QStringLiteral("/content.json"), "{\"title\": \"Cut\", \"cells\": [{\"type\": \"mark");
    // The cell is valid JSON but its data is the number 5 where text is expected. One such cell
    // costs the whole note, unlike the cell of unknown type above.
    const QString badCell = tree.note(good, QStringLiteral("BadCell.qvnote"), QStringLiteral("Bad cell"),
                                      QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("code")},
                                                             {QStringLiteral("data"), 5}}});
    Q_UNUSED(badCell);
    // A fractional second can't be used as a date, yet the note is kept. Both dates are then given
    // up, even the whole number in created_at, and the time of import takes their place.
    tree.note(good, QStringLiteral("Fraction.qvnote"), QStringLiteral("Fraction"), oneCell(QStringLiteral("x")), {},
              {{QStringLiteral("updated_at"), 1600000000.5}});
    QString deep;
    // Qt's parser stops with an error on JSON nested this deeply, so the note is skipped while the
    // rest of the import goes on.
    for (int i = 0; i < 5000; ++i)
        deep += QLatin1Char('[');
    const QString nested = tree.note(good, QStringLiteral("Deep.qvnote"), QStringLiteral("Deep"), oneCell(QStringLiteral("x")));
    QuiverTree::writeFile(nested + QStringLiteral("/content.json"), deep.toUtf8());
    tree.notebook(library, QStringLiteral("NoName.qvnotebook"), QJsonObject{{QStringLiteral("title"), QStringLiteral("x")}});
    // A sound note, lost because its notebook has no name.
    tree.note(library + QStringLiteral("/NoName.qvnotebook"), QStringLiteral("Lost.qvnote"), QStringLiteral("Lost"),
              oneCell(QStringLiteral("x")));

    TestLibrary store;
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const auto outcome = runImport(store, QYImportMode::Quiver, urlsOf(library), 0);
    ASSERT_TRUE(outcome.success);
    // Seven notes were written to Good; the one without cells, the two with broken JSON and the
    // one with the bad cell are gone.
    EXPECT_EQ(titles(store.store->snippets()),
              (QStringList{QStringLiteral("Fine"), QStringLiteral("Fraction"), QStringLiteral("Html")}));
    EXPECT_EQ(outcome.snippets, 3u);
    const auto html = byTitle(*store.store, QStringLiteral("Html"));
    EXPECT_EQ(html->parts().first()->content(), QStringLiteral("a **b**"));
    EXPECT_EQ(folderTitles(*store.store), QStringList{QStringLiteral("Good")});
    const auto fraction = byTitle(*store.store, QStringLiteral("Fraction"));
    // The second of slack allows for a date that has lost its fraction, which could otherwise lie
    // just before the time noted above.
    EXPECT_GE(fraction->dateCreated(), before.addSecs(-1));
    EXPECT_EQ(fraction->dateCreated(), fraction->dateModified());
}

TEST(QuiverImport, ResourcesBecomeNumberedAttachmentsWithinTheSizeLimit) {
    QuiverTree tree;
    const QString notebook = tree.notebook(tree.root(), QStringLiteral("Book.qvnotebook"), QStringLiteral("Book"));
    // This makes 72 bytes in all. The same array is written to two notes below, since sharing
    // depends on equal content and not on the name.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'p');
    // "a-empty" is listed first, takes number 1 and is skipped; "b.png" becomes Attachment 2.png.
    const QString first = tree.note(notebook, QStringLiteral("First.qvnote"), QStringLiteral("First"),
                                    oneCell(QStringLiteral("see ![x](quiver-image-url/b.png) and ![x](quiver-image-url/b.png).")));
    QuiverTree::writeFile(first + QStringLiteral("/resources/a-empty"), QByteArray());
    QuiverTree::writeFile(first + QStringLiteral("/resources/b.png"), png);
    // Outside the note: a link to it is no resource.
    QuiverTree::writeFile(tree.root() + QStringLiteral("/secret.txt"), "secret");
    QFile::link(tree.root() + QStringLiteral("/secret.txt"), first + QStringLiteral("/resources/c.txt"));
    // The same bytes in a second note share the file.
    const QString second = tree.note(notebook, QStringLiteral("Second.qvnote"), QStringLiteral("Second"), oneCell(QStringLiteral("y")));
    QuiverTree::writeFile(second + QStringLiteral("/resources/same.png"), png);
    // Exactly at the limit, and one byte beyond it (sparse files).
    const QString big = tree.note(notebook, QStringLiteral("Big.qvnote"), QStringLiteral("Big"),
                                  oneCell(QStringLiteral("[f](quiver-file-url/over.bin)")));
    for (const auto& [name, size] : {std::pair{QStringLiteral("at.bin"), QuiverImportOperation::MaximumAttachmentSize},
                                     std::pair{QStringLiteral("over.bin"), QuiverImportOperation::MaximumAttachmentSize + 1}}) {
        QFile file(big + QStringLiteral("/resources/") + name);
        // open does not create folders, so resources has to exist before it; constructing the
        // QFile earlier only stores the name.
        QDir().mkpath(big + QStringLiteral("/resources"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sets the length without writing data, so files of this size cost little time and disk
        // space where the file system supports holes.
        ASSERT_TRUE(file.resize(size));
    }

    TestLibrary store;
    const auto outcome = runImport(store, QYImportMode::Quiver, urlsOf(notebook), 0);
    ASSERT_TRUE(outcome.success);
    EXPECT_EQ(outcome.snippets, 3u);

    const auto firstSnippet = byTitle(*store.store, QStringLiteral("First"));
    ASSERT_TRUE(firstSnippet);
    const auto firstAttachments = firstSnippet->parts().first()->attachments();
    // Three entries lie in resources but one attachment is left: the empty file and the link
    // leading out of the note are both passed over.
    ASSERT_EQ(firstAttachments.size(), 1);
    EXPECT_EQ(firstAttachments.first()->customName(), QStringLiteral("Attachment 2.png"));
    // The spaces around the inserted names add to those of the text, hence the doubled ones and
    // the single one before the full stop.
    EXPECT_EQ(firstSnippet->parts().first()->content(),
              QStringLiteral("see  ==Attachment 2.png==  and  ==Attachment 2.png== ."));

    const auto secondAttachments = byTitle(*store.store, QStringLiteral("Second"))->parts().first()->attachments();
    ASSERT_EQ(secondAttachments.size(), 1);
    // Numbers start again at 1 for this note, so the same bytes are Attachment 2 in one note and
    // Attachment 1 in the other.
    EXPECT_EQ(secondAttachments.first()->customName(), QStringLiteral("Attachment 1.png"));
    // The custom names differ while the file is one and the same, so a name belongs to the note's
    // attachment and not to the file.
    EXPECT_EQ(secondAttachments.first()->file(), firstAttachments.first()->file());

    const auto bigSnippet = byTitle(*store.store, QStringLiteral("Big"));
    ASSERT_TRUE(bigSnippet);
    const auto bigAttachments = bigSnippet->parts().first()->attachments();
    ASSERT_EQ(bigAttachments.size(), 1);
    // Only at.bin is left, and it was listed before over.bin, so it has number 1.
    EXPECT_EQ(bigAttachments.first()->customName(), QStringLiteral("Attachment 1.bin"));
    EXPECT_EQ(bigAttachments.first()->file()->bytes(), QuiverImportOperation::MaximumAttachmentSize);
    // The refused resource's link stays as written.
    EXPECT_EQ(bigSnippet->parts().first()->content(), QStringLiteral("[f](quiver-file-url/over.bin)"));
    // Two distinct files: the shared PNG and the large one.
    EXPECT_EQ(store.store->attachments().size(), 2);
}

TEST(QuiverImport, ErrorsCarryTheirCodesAndMessages) {
    // Each row fills kind, path and detail in that order, but the messages put the detail first
    // and the path after "at". The library row has no detail, and the HTML row has neither, as its
    // text names no place.
    const struct {
        QuiverImportError error;
        qint64 code;
        QString message;
    } cases[] = {
        {{QuiverImportError::invalidLibrary, QStringLiteral("/a/L.qvlibrary"), {}}, 276, QStringLiteral("Invalid qvlibrary at /a/L.qvlibrary")},
        {{QuiverImportError::invalidNotebook, QStringLiteral("/a/B.qvnotebook"), QStringLiteral("Failed to decode meta.json.")},
         277, QStringLiteral("Invalid qvnotebook: Failed to decode meta.json. at /a/B.qvnotebook")},
        {{QuiverImportError::invalidNote, QStringLiteral("/n.qvnote"), QStringLiteral("why")}, 278, QStringLiteral("Invalid qvnote: why at /n.qvnote")},
        {{QuiverImportError::unexpectedCellType, QStringLiteral("/n.qvnote"), QStringLiteral("video")}, 279,
         QStringLiteral("Unexpected qvnote cell type video at /n.qvnote")},
        {{QuiverImportError::failedToConvertHTMLToMarkdown, {}, {}}, 280,
         QStringLiteral("An error occurred when trying to convert a text cell to Markdown.")},
        {{QuiverImportError::attachmentTooLarge, QStringLiteral("/n.qvnote"), QStringLiteral("big.bin")}, 286,
         QStringLiteral("The attachment big.bin at /n.qvnote exceeded the maximum allowed file size.")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.message(), c.message);
    }
}
