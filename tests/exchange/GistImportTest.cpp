/*
 * Checks how GitHub gists turn into snippets: which values are carried over, which language a
 * fragment gets and how its note is put together. The gists are built in memory with their content
 * filled in. The first test sends them through the importer, waits for its report and then reads
 * the library. The other two call makeSnippets on the operation directly, so they need neither a
 * library nor any waiting, but the options and gists have to be set before that call.
 */
#include "exchange/QYGitHubGistImportOperation.h"
#include "tests/exchange/ImportTestSupport.h"

#include <gtest/gtest.h>

using namespace exchangetest;

namespace {

// Builds a gist with fixed dates, 1000 and 2000 seconds after the epoch, that tests can compare
// against. The gist is created before its files because each file is constructed with it, and the
// list is attached afterwards. The language applies to all files; left empty, it stands for a gist
// with no reported language.
QYGitHubGist::Ptr gist(const QString& identifier, const QString& description, const QString& owner,
                       const QList<std::pair<QString, QString>>& files, const QString& language = QString()) {
    auto result = std::make_shared<QYGitHubGist>(identifier, QDateTime::fromSecsSinceEpoch(1000, Qt::UTC),
                                                 QDateTime::fromSecsSinceEpoch(2000, Qt::UTC), description, owner,
                                                 QUrl(QStringLiteral("https://gist.example/") + identifier));
    QList<QYGitHubGistFile::Ptr> list;
    for (const auto& [name, content] : files)
        list.append(std::make_shared<QYGitHubGistFile>(name, QUrl(), language, content, result));
    result->setFiles(list);
    return result;
}

struct GistOutcome {
    // Tells a report of failure from no report at all, as success is false in both cases.
    bool called = false;
    bool success = false;
    quint64 snippets = 0;
};

// Starts the import, waits for the handler and settles the library before returning, so the caller
// can read the store at once. The handler writes to the local outcome by reference, so the wait
// has to come before the return.
GistOutcome runGists(TestLibrary& library, const QList<QYGitHubGist::Ptr>& gists, const QString& folder, qint64 options) {
    GistOutcome outcome;
    auto importer = QYImporter::importerWithMode(QYImportMode::GitHubGist);
    EXPECT_FALSE(importer->importFromFileURLs({}, 0, nullptr)); // gists come only through importGists
    EXPECT_TRUE(importer->importGists(gists, folder, options,
                                      [&outcome](bool success, const platform::Error&, quint64 snippets) {
                                          outcome = {true, success, snippets};
                                      }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return outcome.called; }));
    library.settle();
    return outcome;
}

} // namespace

TEST(GistImport, EachGistBecomesOneSnippetWithAFragmentPerFile) {
    TestLibrary library;
    auto folder = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Gists"));
    library.store->setRootFolderNodes({folder});
    const auto three = gist(QStringLiteral("g1"), QStringLiteral("Three files"), QStringLiteral("octo"),
                            {{QStringLiteral("main.py"), QStringLiteral("print(1)")},
                             {QStringLiteral("Makefile"), QStringLiteral("all:")},
                             {QStringLiteral("notes.txt"), QString()}});
    // A gist without description, owner or files still has to produce a snippet.
    const auto none = gist(QStringLiteral("g2"), QString(), QString(), {});
    // The gist with three files is passed twice on purpose, which makes three snippets out of two
    // different gists.
    const auto outcome = runGists(library, {three, none, three}, folder->UUID(), 0);
    ASSERT_TRUE(outcome.success);
    EXPECT_EQ(outcome.snippets, 3u);

    const auto snippets = library.store->snippets();
    ASSERT_EQ(snippets.size(), 3);
    // The snippet's title is the first file's name and not the description. Two snippets match;
    // byTitle returns the first, and either will do because they come from the same gist.
    const auto main = byTitle(*library.store, QStringLiteral("main.py"));
    ASSERT_TRUE(main);
    EXPECT_EQ(main->folderUUID(), folder->UUID());
    EXPECT_EQ(main->gistIdentifier(), QStringLiteral("g1"));
    EXPECT_EQ(main->githubUsername(), QStringLiteral("octo"));
    EXPECT_EQ(main->githubHTMLURL(), QStringLiteral("https://gist.example/g1"));
    EXPECT_EQ(main->dateCreated(), QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
    const auto parts = main->parts();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0]->title(), QStringLiteral("main.py"));
    // No language was reported for this gist, so the ending .py decides.
    EXPECT_EQ(parts[0]->language()->identifier(), QStringLiteral("PythonLexer"));
    EXPECT_EQ(parts[1]->title(), QStringLiteral("Makefile"));
    // "Makefile" is looked up as an extension as a whole, which the table does not list.
    EXPECT_EQ(parts[1]->language()->identifier(), QStringLiteral("TextLexer"));
    // This file was given a null content. It still becomes a fragment, with empty text.
    EXPECT_EQ(parts[2]->content(), QStringLiteral(""));
    // The gist's description ends up in the fragment's note.
    EXPECT_EQ(parts[0]->note(), QStringLiteral("Three files"));
    EXPECT_EQ(parts[0]->dateModified(), QDateTime::fromSecsSinceEpoch(2000, Qt::UTC));

    // The same gist twice: two snippets, one gist identifier.
    int sameGist = 0;
    QSet<QString> uuids;
    for (const auto& snippet : snippets) {
        uuids.insert(snippet->UUID());
        sameGist += snippet->gistIdentifier() == QStringLiteral("g1");
    }
    EXPECT_EQ(sameGist, 2);
    EXPECT_EQ(uuids.size(), 3);

    // With no file to take a name from and no description, the title is empty.
    const auto empty = byTitle(*library.store, QString());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->parts().isEmpty());
}

TEST(GistImport, TheLinkOptionAddsTheAuthorLine) {
    // The note is the description followed by an author line on a line of its own. An empty
    // description leaves no line break in front, an empty owner is written as Anonymous, and
    // without the option the description stands alone.
    const struct {
        QString description;
        QString owner;
        qint64 options;
        QString note;
    } cases[] = {
        {QStringLiteral("Desc"), QStringLiteral("octo"), 0, QStringLiteral("Desc")},
        {QStringLiteral("Desc"), QStringLiteral("octo"), QYImportOptionIncludeGistLink,
         QStringLiteral("Desc\nAuthor: octo (https://gist.example/g)")},
        {QString(), QStringLiteral("octo"), QYImportOptionIncludeGistLink, QStringLiteral("Author: octo (https://gist.example/g)")},
        {QStringLiteral("Desc"), QString(), QYImportOptionIncludeGistLink,
         QStringLiteral("Desc\nAuthor: Anonymous (https://gist.example/g)")},
    };
    for (const auto& c : cases) {
        QYGitHubGistImportOperation operation;
        operation.setOptions(c.options);
        operation.setGists({gist(QStringLiteral("g"), c.description, c.owner, {{QStringLiteral("a.txt"), QStringLiteral("x")}})});
        const auto snippets = operation.makeSnippets();
        ASSERT_EQ(snippets.size(), 1);
        EXPECT_EQ(snippets.first()->parts().first()->note(), c.note);
    }
}

TEST(GistImport, AReportedLanguageWinsOverTheExtension) {
    // By its ending, script.txt would be plain text, and the first test shows that Makefile
    // without a reported language gets TextLexer. In both cases the reported language has to
    // decide.
    for (const auto& [file, language, lexer] :
         {std::tuple{QStringLiteral("script.txt"), QStringLiteral("Python"), QStringLiteral("PythonLexer")},
          std::tuple{QStringLiteral("Makefile"), QStringLiteral("Makefile"), QStringLiteral("MakefileLexer")}}) {
        QYGitHubGistImportOperation operation;
        operation.setGists({gist(QStringLiteral("g"), QString(), QString(), {{file, QStringLiteral("x")}}, language)});
        EXPECT_EQ(operation.makeSnippets().first()->parts().first()->language()->identifier(), lexer);
    }
}
