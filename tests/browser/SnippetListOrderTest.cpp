// The snippet list's order and which snippets each sidebar node lists.
#include "browser/CategorySnippets.h"
#include "browser/SnippetSortDescriptors.h"
#include "tests/browser/BrowserTestSupport.h"

#include <gtest/gtest.h>

using namespace browsertest;

namespace {

QYSnippet::Ptr makeSnippet(const QString& title, const QString& UUID, bool pinned, qint64 created,
                           qint64 modified) {
    const QDateTime c = QDateTime::fromSecsSinceEpoch(created), m = QDateTime::fromSecsSinceEpoch(modified);
    auto part = std::make_shared<QYSnippetPart>(QStringLiteral("Fragment"), UUID + QStringLiteral("-P"),
                                                QYLanguage::plainTextLanguage(), QString(),
                                                QList<QYUserAttachment::Ptr>(), QString(), c, m, UUID);
    return std::make_shared<QYSnippet>(title, UUID, QYCategoryNode::UncategorizedUUID, QStringList(),
                                       QString(), QString(), QString(), QList<QYSnippetPart::Ptr>{part},
                                       pinned, c, m);
}

QStringList titles(const QList<QYSnippet::Ptr>& snippets) {
    QStringList result;
    for (const QYSnippet::Ptr& snippet : snippets)
        result.append(snippet->title());
    return result;
}

} // namespace

TEST(SnippetSortDescriptorsTest, OrdersPinnedFirstThenByMethodAndOrderWithTheUUIDLast) {
    // title, UUID, pinned, created, modified
    const QList<QYSnippet::Ptr> snippets{
        makeSnippet("tag10", "U3", false, 100, 150), makeSnippet("Tag2", "U1", false, 50, 300),
        makeSnippet("pinned", "U9", true, 50, 50),   makeSnippet("same", "U5", false, 200, 200),
        makeSnippet("same", "U4", false, 200, 200),
    };
    struct Case {
        qint64 method, order;
        QStringList expected;
    } cases[] = {
        {1, 11, {"pinned", "Tag2", "same", "same", "tag10"}}, // modified, descending, U5 before U4
        {1, 12, {"pinned", "tag10", "same", "same", "Tag2"}}, // modified, ascending
        {2, 11, {"pinned", "same", "same", "tag10", "Tag2"}}, // created, descending
        {3, 12, {"pinned", "same", "same", "Tag2", "tag10"}}, // title: case ignored, tag2 before tag10
        {3, 11, {"pinned", "tag10", "Tag2", "same", "same"}}, // title descending
        {4, 11, {"pinned", "Tag2", "same", "same", "tag10"}}, // any other method sorts like 1
        {0, 7, {"pinned", "tag10", "same", "same", "Tag2"}},  // any other order ascends
    };
    for (const Case& c : cases) {
        const QList<QYSnippet::Ptr> sorted = SnippetSortDescriptors(c.method, c.order).sorted(snippets);
        EXPECT_EQ(titles(sorted), c.expected) << "method " << c.method << " order " << c.order;
    }
    // The UUID decides between equal keys, the same way on every refresh.
    const QList<QYSnippet::Ptr> descending = SnippetSortDescriptors(1, 11).sorted(snippets);
    EXPECT_EQ(descending[2]->UUID(), QStringLiteral("U5"));
    const QList<QYSnippet::Ptr> ascending = SnippetSortDescriptors(3, 12).sorted(snippets);
    EXPECT_EQ(ascending[1]->UUID(), QStringLiteral("U4"));
}

TEST(SnippetSortDescriptorsTest, TitleKeysOrderAsTheComparison) {
    // Every pair of a set of awkward titles: case, digit runs of different lengths and leading
    // zeros, punctuation around the digits, prefixes, non-ASCII letters.
    const QStringList pieces = {"a", "B", "b", "z", "0",      "00",     "7",     "10", "007", "123456789012",
                                " ", "-", "_", "~", "\u00e9", "\u00c9", "\u00df"};
    QStringList titles;
    for (const QString& p : pieces)
        for (const QString& q : pieces)
            for (const QString& r : {QString(), QString("9")})
                titles.append(p + q + r);
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const QString& a : titles) {
        const QString keyA = SnippetSortDescriptors::localizedStandardSortKey(a);
        for (const QString& b : titles) {
            const QString keyB = SnippetSortDescriptors::localizedStandardSortKey(b);
            const int byKey = keyA != keyB ? QStringView(keyA).compare(QStringView(keyB))
                                           : QStringView(a).compare(QStringView(b));
            ASSERT_EQ(sign(byKey), sign(SnippetSortDescriptors::localizedStandardCompare(a, b)))
                << a.toStdString() << " vs " << b.toStdString();
        }
    }
}

TEST(CategorySnippetsTest, EachKindOfNodeListsItsSnippets) {
    FixtureStore fixture;
    QYDataCenter& store = *fixture.store;
    const QYCategoryNode::Ptr work = store.foldersLookup().value(FolderWork);
    const QYCategoryNode::Ptr swift = store.tagsLookup().value(TagSwift);
    const QYCategoryNode::Ptr cafe = store.tagsLookup().value(TagCafe);
    ASSERT_TRUE(work && swift && cafe);
    auto UUIDs = [&](const QList<QYCategoryNode::Ptr>& nodes, bool subfolders) {
        QStringList result;
        for (const QYSnippet::Ptr& snippet :
             CategorySnippets::snippetsInCategoryNodes(store, nodes, subfolders))
            result.append(snippet->UUID());
        result.sort();
        return result;
    };
    struct Case {
        const char* name;
        QList<QYCategoryNode::Ptr> nodes;
        bool subfolders;
        QStringList expected;
    } cases[] = {
        {"All Snippets", {QYCategoryNode::allSnippetsNode()}, true, {SnippetA, SnippetB, SnippetC}},
        {"folder with subfolders", {work}, true, {SnippetA, SnippetB}},
        {"folder without subfolders", {work}, false, {}},
        {"Uncategorized", {QYCategoryNode::uncategorizedNode()}, true, {SnippetC}},
        {"two tags, each snippet once", {swift, cafe}, true, {SnippetA, SnippetC}},
        {"shortcut to a folder",
         {QYCategoryNode::shortcutNodeWithTargetUUID(FolderPython)},
         false,
         {SnippetA}},
        {"shortcut whose target is gone",
         {QYCategoryNode::shortcutNodeWithTargetUUID(QStringLiteral("gone"))},
         true,
         {}},
        {"smart group", {store.smartGroupsLookup().value(SmartGroup)}, true, {}},
        {"group heading", {QYCategoryNode::foldersGroupNode()}, true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UUIDs(c.nodes, c.subfolders), c.expected) << c.name;

    // The fixture's smart group asks for titles containing "swift" among gists.
    const QYCategoryNode::Ptr smart = QYCategoryNode::smartGroupNodeWithTitle(
        QStringLiteral("Fetch gists"), QString(),
        QStringLiteral("title CONTAINS[cd] \"fetch\" AND isGist == \"Yes\""));
    EXPECT_EQ(UUIDs({smart}, true), QStringList{SnippetA});
}

TEST(CategorySnippetsTest, ASmartGroupThatDoesNotParseListsNothingAndIsLoggedOnce) {
    FixtureStore fixture;
    const QString broken = QStringLiteral("title CONTAINS[cd] AND (");
    const QYCategoryNode::Ptr smart = QYCategoryNode::smartGroupNodeWithTitle(
        QStringLiteral("Broken"), QStringLiteral("BROKEN-GROUP"), broken);
    for (int refresh = 0; refresh < 3; ++refresh)
        EXPECT_TRUE(CategorySnippets::snippetsInCategoryNode(*fixture.store, smart, true).isEmpty());
    EXPECT_EQ(storetest::loggedText().count(QStringLiteral("Smart group BROKEN-GROUP lists nothing")), 1);
}
