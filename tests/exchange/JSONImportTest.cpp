/*
 * Checks what importing a JSON exchange file does to a library: new identities, tags matched by
 * name, the option bits, language lookup and failures. The main source is written by the program's
 * own JSON exporter from a short-lived library, so both directions are tested against each other,
 * while small hand-written files cover languages and bad input. An import reads its file in an
 * operation and then hands the result to the store as a separate step, so tests settle the library
 * before they look at it. The last test covers the importer's own rules on when it accepts a job.
 */
#include "exchange/JSONImportOperation.h"
#include "exchange/LibraryExporter.h"
#include "tests/exchange/ImportTestSupport.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace exchangetest;

namespace {

// An exchange file written by our exporter from a library with a folder tree, a smart group, a
// shortcut, a tag "Résumé" and two snippets.
struct ExportedFile {
    ExportedFile() {
        path = dir.filePath(QStringLiteral("library.json"));
        // This library lives only until the constructor ends, so it is gone before a test creates
        // the one it imports into. What remains is the file and the list of UUIDs.
        TestLibrary source;
        auto& store = *source.store;
        auto work = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Work"));
        auto sub = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Sub"));
        work->addChildNode(sub);
        store.setRootFolderNodes({work});
        store.setSmartGroupNodes({QYCategoryNode::smartGroupNodeWithTitle(
            QStringLiteral("Group"), QString(), QStringLiteral("title CONTAINS \"x\""))});
        auto tag = std::make_shared<QYTag>(QStringLiteral("Résumé"));
        store.setTags({tag});
        // The order matters to the tests, which compare by position: the folder's shortcut first,
        // the tag's second.
        store.setShortcutNodes({QYCategoryNode::shortcutNodeWithTargetUUID(sub->UUID()),
                                QYCategoryNode::shortcutNodeWithTargetUUID(tag->UUID())});
        auto inSub =
            snippet(QStringLiteral("In sub"), sub->UUID(),
                    {{QStringLiteral("main"), QStringLiteral("PythonLexer"), QStringLiteral("print()")}},
                    {tag->UUID()});
        auto loose = snippet(QStringLiteral("Loose"), QYCategoryNode::UncategorizedUUID,
                             {{QStringLiteral("f"), QStringLiteral("TextLexer"), QStringLiteral("x")}});
        store.addSnippetsFromArray({inSub, loose});
        source.settle();
        // Kept so that a test can show that imported objects did not take over the identities
        // stored in the file.
        originalUUIDs = {work->UUID(), sub->UUID(), tag->UUID(), inSub->UUID(), loose->UUID()};
        JSONLibraryExporter exporter(path);
        platform::Error error;
        EXPECT_TRUE(exporter.exportLibrary(&error)) << error.localizedDescription().toStdString();
    }
    // The temporary folder is deleted together with this object, so the fixture has to stay alive
    // until the import has read the file.
    QTemporaryDir dir;
    QString path;
    QStringList originalUUIDs;
};

} // namespace

TEST(JSONImport, AnExportImportsWithNewIdentitiesAndTagsMergedByName) {
    ExportedFile file;
    TestLibrary library;
    auto& store = *library.store;
    auto existing = std::make_shared<QYTag>(QStringLiteral("resume"));
    // The tag differs from the file's "Résumé" in case and accents, and the two still have to
    // count as the same tag.
    store.setTags({existing});

    const auto outcome = runImport(library, QYImportMode::JSON, {QUrl::fromLocalFile(file.path)}, 0);
    ASSERT_TRUE(outcome.success) << outcome.error.localizedDescription().toStdString();
    EXPECT_EQ(outcome.folders, 2u);
    EXPECT_EQ(outcome.snippets, 2u);
    EXPECT_EQ(outcome.smartGroups, 1u);
    EXPECT_EQ(outcome.tags, 0u); // "Résumé" is the library's "resume"
    EXPECT_EQ(tagTitles(store.tags()), QStringList{QStringLiteral("resume")});

    const auto roots = store.rootFolderNodes();
    ASSERT_EQ(roots.size(), 1);
    // For an empty list value(0) gives a null pointer, which the next check catches, where an
    // index would go out of bounds.
    const auto sub = roots.first()->childNodes().value(0);
    ASSERT_TRUE(sub);
    const auto inSub = byTitle(store, QStringLiteral("In sub"));
    ASSERT_TRUE(inSub);
    EXPECT_EQ(inSub->folderUUID(), sub->UUID());
    // The file's UUID for "Résumé" has to be replaced by that of the library's own tag, or the
    // snippet would point at a tag that does not exist here.
    EXPECT_EQ(inSub->tagUUIDs(), QStringList{existing->UUID()});
    EXPECT_EQ(inSub->parts().first()->language()->identifier(), QStringLiteral("PythonLexer"));
    EXPECT_EQ(byTitle(store, QStringLiteral("Loose"))->folderUUID(), QYCategoryNode::UncategorizedUUID);
    for (const QString& uuid :
         {roots.first()->UUID(), sub->UUID(), inSub->UUID(), inSub->parts().first()->UUID()})
        EXPECT_FALSE(file.originalUUIDs.contains(uuid));
    const auto shortcuts = store.shortcutNodes();
    ASSERT_EQ(shortcuts.size(), 2);
    // A shortcut carries the UUID of its target, so it has to follow the new identities: the
    // folder's to the newly made UUID, the tag's to the tag that was already there.
    EXPECT_EQ(shortcuts[0]->UUID(), sub->UUID());
    EXPECT_EQ(shortcuts[1]->UUID(), existing->UUID());

    // A second import adds everything again but finds its tags by name.
    const auto again = runImport(library, QYImportMode::JSON, {QUrl::fromLocalFile(file.path)}, 0);
    EXPECT_EQ(again.tags, 0u);
    // Two snippets from each run. Snippets are not matched against existing ones, unlike tags.
    EXPECT_EQ(store.snippets().size(), 4);
    EXPECT_EQ(store.tags().size(), 1);
}

TEST(JSONImport, OptionBitsReplaceIgnoreFoldersAndIgnoreTags) {
    ExportedFile file;
    struct Case {
        qint64 options;
        QStringList rootFolders;
        int snippets;
        QStringList tags;
    };
    // Each library starts with a folder, a tag and a snippet of its own. Adding the file's two
    // snippets gives 1 + 2 = 3, and replacing leaves 2. Ignoring folders puts one new folder
    // "Imported" after the existing one in place of the file's tree. Ignoring tags brings in none,
    // so together with replacing the tag list ends up empty.
    const Case cases[] = {
        {QYImportOptionIgnoreFolders,
         {QStringLiteral("Kept"), QStringLiteral("Imported")},
         3,
         {QStringLiteral("kept"), QStringLiteral("Résumé")}},
        {QYImportOptionIgnoreTags,
         {QStringLiteral("Kept"), QStringLiteral("Work")},
         3,
         {QStringLiteral("kept")}},
        {QYImportOptionReplace, {QStringLiteral("Work")}, 2, {QStringLiteral("Résumé")}},
        {QYImportOptionReplace | QYImportOptionIgnoreTags, {QStringLiteral("Work")}, 2, {}},
    };
    for (const Case& test : cases) {
        // The options change the library's content, so each row needs a fresh one.
        TestLibrary library;
        auto& store = *library.store;
        store.setRootFolderNodes({QYCategoryNode::folderNodeWithTitle(QStringLiteral("Kept"))});
        store.setTags({std::make_shared<QYTag>(QStringLiteral("kept"))});
        store.addSnippet(snippet(QStringLiteral("Kept"), QYCategoryNode::UncategorizedUUID,
                                 {{QStringLiteral("f"), QStringLiteral("TextLexer"), QStringLiteral("k")}}));
        library.settle();
        const auto outcome =
            runImport(library, QYImportMode::JSON, {QUrl::fromLocalFile(file.path)}, test.options);
        ASSERT_TRUE(outcome.success) << test.options;
        QStringList roots;
        for (const auto& node : store.rootFolderNodes())
            roots.append(node->title());
        EXPECT_EQ(roots, test.rootFolders) << test.options;
        EXPECT_EQ(store.snippets().size(), test.snippets) << test.options;
        EXPECT_EQ(tagTitles(store.tags()), test.tags) << test.options;
        if (test.options & QYImportOptionIgnoreFolders) {
            // New root folders are appended, so the last one is "Imported". Even a snippet that
            // had no folder in the file goes there.
            const QString imported = store.rootFolderNodes().last()->UUID();
            EXPECT_EQ(byTitle(store, QStringLiteral("Loose"))->folderUUID(), imported);
            // The shortcut to the folder is dropped; the one to the tag stays.
            EXPECT_EQ(store.shortcutNodes().size(), 1);
        }
        // Leaving the tags out must also clear them from the snippets, which would otherwise keep
        // UUIDs with no tag behind them.
        if (test.options & QYImportOptionIgnoreTags) {
            EXPECT_TRUE(byTitle(store, QStringLiteral("In sub"))->tagUUIDs().isEmpty());
        }
    }
}

TEST(JSONImport, LanguagesComeFromIdentifiersOrNames) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("languages.json"));
    // The four fragments give an identifier, a language name, an identifier the table does not
    // know and no language at all. None has a title, which tests the default as well.
    writeFile(path, R"({"contents": {"snippets": [{"title": "t", "fragments": [
        {"content": "a", "language": "Python3Lexer"}, {"content": "b", "language": "Python"},
        {"content": "c", "language": "NoSuchLexer"}, {"content": "d"}]}]}})");
    TestLibrary library;
    const auto outcome = runImport(library, QYImportMode::JSON, {QUrl::fromLocalFile(path)}, 0);
    ASSERT_TRUE(outcome.success) << outcome.error.localizedDescription().toStdString();
    const auto parts = library.store->snippets().first()->parts();
    ASSERT_EQ(parts.size(), 4);
    // The expected identifier is looked up instead of written out. The next check makes sure that
    // Python3Lexer really resolves to a different identifier, as the test would otherwise prove
    // nothing about it.
    const QString python = QYLanguage::languageWithIdentifier(QStringLiteral("Python3Lexer"))->identifier();
    EXPECT_NE(python, QStringLiteral("Python3Lexer"));
    EXPECT_EQ(parts[0]->language()->identifier(), python);
    EXPECT_EQ(parts[1]->language()->identifier(), QStringLiteral("PythonLexer"));
    EXPECT_EQ(parts[2]->language()->identifier(), QStringLiteral("TextLexer"));
    EXPECT_EQ(parts[3]->language()->identifier(), QStringLiteral("TextLexer"));
    // A fragment without a title gets this one.
    EXPECT_EQ(parts[0]->title(), QStringLiteral("Fragment"));
}

TEST(JSONImport, TheHandOffKeepsTagsMadeMeanwhileAndReusesAnEquivalentOne) {
    ExportedFile file;
    TestLibrary library;
    auto& store = *library.store;
    // The operation runs on a queue of its own instead of through the importer, which lets the
    // test step in between its end and the hand-off.
    auto operation = std::make_shared<JSONImportOperation>();
    operation->setFileURL(QUrl::fromLocalFile(file.path));
    platform::OperationQueue queue;
    queue.addOperation(operation);
    // The operation has finished and queued its hand-off, which has not run yet.
    operation->waitUntilFinished();
    ASSERT_TRUE(operation->success());
    auto later = std::make_shared<QYTag>(QStringLiteral("Later"));
    auto resume = std::make_shared<QYTag>(QStringLiteral("RESUME"));
    // The store had no tags while the operation ran. Now it has one that equals the file's
    // "Résumé" apart from case and accents, so tags have to be matched against the store as it is
    // when the hand-off runs.
    store.setTags({later, resume});
    library.settle();

    // The hand-off must neither drop "Later" nor add "Résumé" next to "RESUME".
    EXPECT_EQ(tagTitles(store.tags()), QStringList({QStringLiteral("Later"), QStringLiteral("RESUME")}));
    // The snippet and the shortcut have to point at the tag that was found, not at one the
    // operation had prepared.
    EXPECT_EQ(byTitle(store, QStringLiteral("In sub"))->tagUUIDs(), QStringList{resume->UUID()});
    EXPECT_EQ(store.shortcutNodes().last()->UUID(), resume->UUID());
}

TEST(JSONImport, FailuresHandNothingOver) {
    QTemporaryDir dir;
    const QString tagsOnly = dir.filePath(QStringLiteral("tags.json"));
    // This file is well formed but has no snippets, which matters for the replacing import below.
    writeFile(tagsOnly, R"({"contents": {"tags": [{"uuid": "t", "title": "only"}]}})");
    const QString broken = dir.filePath(QStringLiteral("broken.json"));
    // A snippet without a "fragments" list makes the whole file fail, whereas a fragment without
    // title or language merely gets defaults.
    writeFile(broken, R"({"contents": {"snippets": [{"title": "t"}]}})");

    TestLibrary library;
    auto& store = *library.store;
    store.addSnippet(snippet(QStringLiteral("Kept"), QYCategoryNode::UncategorizedUUID,
                             {{QStringLiteral("f"), QStringLiteral("TextLexer"), QStringLiteral("k")}}));
    library.settle();

    // An empty list of URLs is accepted as a job, and the failure arrives through the handler.
    // runImport itself expects the start to succeed.
    const auto missing = runImport(library, QYImportMode::JSON, {}, 0);
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.error.code(), 258);
    EXPECT_EQ(missing.error.localizedDescription(), QStringLiteral("Missing file url."));

    const auto malformed = runImport(library, QYImportMode::JSON, {QUrl::fromLocalFile(broken)}, 0);
    EXPECT_FALSE(malformed.success);
    EXPECT_EQ(malformed.snippets, 0u);

    // Replacing the library with a source that holds no snippet would empty it.
    const auto empty =
        runImport(library, QYImportMode::JSON, {QUrl::fromLocalFile(tagsOnly)}, QYImportOptionReplace);
    EXPECT_FALSE(empty.success);
    // The old snippet has to survive the failed replacement, and the tag from the file must not
    // have come in either.
    EXPECT_EQ(titles(store.snippets()), QStringList{QStringLiteral("Kept")});
    EXPECT_TRUE(store.tags().isEmpty());
}

TEST(Importer, RefusesASecondImportWhileOneRunsAndModesItCannotRun) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    writeFile(path, "text");
    TestLibrary library;
    auto importer = QYImporter::importerWithMode(QYImportMode::PlainText);
    // With the queue suspended the first import cannot finish, so the second call is sure to meet
    // a running one, whatever the timing.
    importer->operationQueue().setSuspended(true);
    int calls = 0;
    const auto handler = [&calls](bool, bool, const platform::Error&, quint64, quint64, quint64, quint64) {
        ++calls;
    };
    ASSERT_TRUE(importer->importFromFileURLs({QUrl::fromLocalFile(path)}, 0, handler));
    // A refused call returns false and must not use the handler, which is why the count has to
    // stay at 1 further down.
    EXPECT_FALSE(importer->importFromFileURLs({QUrl::fromLocalFile(path)}, 0, handler));
    importer->operationQueue().setSuspended(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls == 1; }));
    // Gives a wrong second report the chance to arrive before the count is checked again.
    testsupport::processEvents();
    EXPECT_EQ(calls, 1);
    library.settle();
    // For a plain text file the title is the file name without its ending, so a.txt becomes "a".
    EXPECT_EQ(titles(library.store->snippets()), QStringList{QStringLiteral("a")});
    // Once finished, the importer takes the next one.
    EXPECT_TRUE(importer->importFromFileURLs({}, 0, handler));
    // A job without files still has to call the handler, or a caller would wait for ever.
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls == 2; }));

    // Gists come only through importGists; modes outside the table are refused.
    for (const QYImportMode mode : {QYImportMode::GitHubGist, QYImportMode(0), QYImportMode(7)})
        EXPECT_FALSE(
            QYImporter::importerWithMode(mode)->importFromFileURLs({QUrl::fromLocalFile(path)}, 0, handler));
}
