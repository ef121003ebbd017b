/*
 * Runs the search engine and the count index against a real library store on disk instead of a
 * list in memory. Both read through one SearchLibrary object, fetched before there is a store,
 * which must see the store once it is installed as the default center.
 */
#include "library/DataCenterModelEnvironment.h"
#include "library/LibraryPackage.h"
#include "library/QYDataCenter.h"
#include "search/QYCoreIndex.h"
#include "search/QYSearchEngine.h"
#include "tests/common/TestSupport.h"
#include "tests/search/SearchTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace std::chrono_literals;

// The engine and the count index of the program read the library store of the process.
TEST(DataCenterSearch, SearchReadsTheLibraryStore) {
    const auto library = SearchLibrary::dataCenter();
    EXPECT_FALSE(library->hasValidLibrary());
    EXPECT_TRUE(library->snippets().isEmpty()); // never creates the store

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("main.quillerylibrary"));
    ASSERT_TRUE(LibraryPackage::emptyPackageWrapper()->writeToPath(path));
    auto environment = std::make_shared<DataCenterModelEnvironment>();
    ModelEnvironment::install(environment);
    {
        QYDataCenter store(path);
        // A plain pointer to a local object, so it is set back to null before the store goes out
        // of scope.
        QYDataCenter::setDefaultCenterForTesting(&store);
        const auto tag = QYCategoryNode::tagNodeWithTitle(QStringLiteral("kitchen"));
        store.setTagNodes({tag});
        const auto folder = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Recipes"));
        store.setRootFolderNodes({folder});
        // Only Soup has the folder and the tag, so each count below is 1 although the library
        // holds two snippets.
        store.addSnippetsFromArray(
            {searchtest::makeSnippet(QStringLiteral("Soup"), {{QStringLiteral("boil water")}}, folder->UUID(),
                                     {tag->UUID()}),
             searchtest::makeSnippet(QStringLiteral("Bread"), {{QStringLiteral("bake dough")}})});
        EXPECT_TRUE(library->hasValidLibrary());
        EXPECT_EQ(library->snippets().size(), 2);

        QYSearchEngine engine(library);
        bool built = false;
        // Connected before the rebuild starts, so the signal cannot be missed.
        QObject::connect(&engine, &QYSearchEngine::searchIndexDidBuild, [&] { built = true; });
        engine.rebuildIndex();
        ASSERT_TRUE(testsupport::waitUntil([&] { return built; }));
        // The words match in different places: "kitchen" is only the tag's title, "water" only in
        // the fragment.
        EXPECT_EQ(searchtest::titlesOf(
                      engine.snippetsWithKeyword(QStringLiteral("kitchen water"), {}, true, true, false)),
                  QStringList{QStringLiteral("Soup")});

        QYCoreIndex index(library);
        index.rebuildAllIndex();
        ASSERT_TRUE(testsupport::waitUntil([&] {
            index.waitForQueuedRebuilds();
            return index.folders() && index.tags() && index.languages();
        }));
        EXPECT_EQ(index.folders()->value(folder->UUID())->count(), 1);
        EXPECT_EQ(index.folders()->value(folder->UUID())->displayName(), QStringLiteral("Recipes"));
        EXPECT_EQ(index.tags()->value(tag->UUID())->count(), 1);
        QYDataCenter::setDefaultCenterForTesting(nullptr);
    }
    ModelEnvironment::install(nullptr);
}
