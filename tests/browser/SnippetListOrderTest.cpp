// The snippet list's order and which snippets each sidebar node lists.
#include "browser/CategorySnippets.h"
#include "browser/SnippetSortDescriptors.h"
#include "tests/browser/BrowserTestSupport.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>
#include <random>
#include <tuple>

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

// Sorted independently of the class: pinned first, then the key (the title's key and the title,
// or the date), then the UUID; a descending order reverses key and UUID.
QList<QYSnippet::Ptr> sortedPlainly(const QList<QYSnippet::Ptr>& list, qint64 method, bool ascending) {
    std::vector<std::tuple<bool, QString, QString, qint64, QString, QYSnippet::Ptr>> rows;
    for (const QYSnippet::Ptr& s : list) {
        const qint64 date = (method == 2 ? s->dateCreated() : s->canonicalDateModified()).toMSecsSinceEpoch();
        rows.emplace_back(!s->pinned(),
                          method == 3 ? SnippetSortDescriptors::localizedStandardSortKey(s->title()) : QString(),
                          method == 3 ? s->title() : QString(), method == 3 ? 0 : date, s->UUID(), s);
    }
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        if (std::get<0>(a) != std::get<0>(b))
            return std::get<0>(a) < std::get<0>(b);
        const auto ka = std::tie(std::get<1>(a), std::get<2>(a), std::get<3>(a), std::get<4>(a));
        const auto kb = std::tie(std::get<1>(b), std::get<2>(b), std::get<3>(b), std::get<4>(b));
        return ascending ? ka < kb : kb < ka;
    });
    QList<QYSnippet::Ptr> result;
    for (const auto& row : rows)
        result.append(std::get<5>(row));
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

// Long lists are placed through an order kept between refreshes: after edits, additions,
// deletions and subsets it must give exactly what sorting from scratch gives.
TEST(SnippetSortDescriptorsTest, KeptOrderOfLongListsFollowsEveryChange) {
    std::mt19937 random(7);
    QList<QYSnippet::Ptr> library;
    int next = 0;
    auto add = [&] {
        const int n = next++;
        const qint64 created = 1000 + qint64(random() % 500); // many equal dates: the UUID decides
        library.append(makeSnippet(QStringLiteral("item %1").arg(random() % 700),
                                   QStringLiteral("U%1").arg(n, 6, 10, QLatin1Char('0')), random() % 40 == 0,
                                   created, created + qint64(random() % 500)));
    };
    for (int i = 0; i < 2400; ++i)
        add();
    auto touch = [&](const QYSnippet::Ptr& s, qint64 modified) {
        const QDateTime m = QDateTime::fromSecsSinceEpoch(modified);
        s->setParts({std::make_shared<QYSnippetPart>(QStringLiteral("Fragment"), s->UUID() + QStringLiteral("-Q"),
                                                     QYLanguage::plainTextLanguage(), QString(),
                                                     QList<QYUserAttachment::Ptr>(), QString(), m, m, s->UUID())});
    };
    const std::function<void()> steps[] = {
        [] {},                                                                // first sort, then again unchanged
        [&] { library[5]->setTitle(QStringLiteral("item 3")); },              // one moves
        [&] { touch(library[100], 99999); library[7]->setPinned(true); },     // a newer date, a pin
        [&] { for (int i = 0; i < 10; ++i) add(); },                          // new snippets
        [&] { library.remove(0, 50); for (int i = 0; i < 50; ++i) add(); },   // deleted, new ones in their place
        [&] { for (int i = 0; i < 1200; ++i) library[i]->setTitle(QStringLiteral("x %1").arg(random() % 9)); },
        [&] { for (int i = 0; i < 1000; ++i) touch(library[i], 2000 + qint64(random() % 100)); },
    };
    for (const qint64 method : {1, 2, 3})
        for (const qint64 order : {11, 12}) {
            const SnippetSortDescriptors sort(method, order);
            int step = 0;
            QList<QYSnippet::Ptr> shown; // what the list showed before the change, sorted again after it
            for (const auto& change : steps) {
                change();
                if (!shown.isEmpty())
                    ASSERT_EQ(sort.sorted(shown), sortedPlainly(shown, method, order != 11)) << "shown, step " << step;
                shown = sort.sorted(library);
                ASSERT_EQ(shown, sortedPlainly(library, method, order != 11))
                    << "method " << method << " order " << order << " step " << step;
                // A subset (a folder) and a list holding a snippet twice.
                const QList<QYSnippet::Ptr> subset = library.mid(0, 2100);
                ASSERT_EQ(sort.sorted(subset), sortedPlainly(subset, method, order != 11)) << "subset, step " << step;
                QList<QYSnippet::Ptr> twice = subset;
                twice.append(subset.first());
                ASSERT_EQ(sort.sorted(twice), sortedPlainly(twice, method, order != 11)) << "twice, step " << step;
                ++step;
            }
        }
}

// The first sort of a long list (nothing kept yet) sorts every row from scratch by compact keys:
// titles that begin alike, differ in case, leading zeros or letters beyond ASCII, equal keys with
// different texts, and absent dates must come out as the comparison orders them.
TEST(SnippetSortDescriptorsTest, FirstSortOfALongListOrdersLikeTheComparison) {
    const QStringList titles{"", "a", "A", "item 1", "item 01", "Item 1", "item 10", "item 9", "item 9a",
                             "Étude", "etude", "straße", "STRASSE", "ı", "i", "42", "0042", "x\u00e9", "snippet 1 item2",
                             "snippet 1 item10", "snippet 12 item1", "same", "same", "\u0663"};
    std::mt19937 random(11);
    QList<QYSnippet::Ptr> library;
    for (int i = 0; i < 2600; ++i) {
        const QString title = i % 3 == 0 ? titles[i % titles.size()]
                                         : QStringLiteral("snippet %1 item%2").arg(random() % 40).arg(random() % 300);
        const qint64 created = 1000 + qint64(random() % 200);
        QYSnippet::Ptr snippet = makeSnippet(title, QStringLiteral("U%1").arg(i, 5, 10, QLatin1Char('0')),
                                             random() % 30 == 0, created, created + qint64(random() % 200));
        if (i % 97 == 0) // no dates at all, as some archives have it
            snippet = std::make_shared<QYSnippet>(title, snippet->UUID(), QYCategoryNode::UncategorizedUUID,
                                                  QStringList(), QString(), QString(), QString(),
                                                  QList<QYSnippetPart::Ptr>(), false, QDateTime(), QDateTime());
        library.append(snippet);
    }
    for (const qint64 method : {1, 2, 3})
        for (const qint64 order : {11, 12}) {
            const bool ascending = order != 11;
            const QList<QYSnippet::Ptr> expected = sortedPlainly(library, method, ascending);
            SnippetSortDescriptors::discardKeptOrders();
            EXPECT_EQ(SnippetSortDescriptors(method, order).sorted(library), expected)
                << "method " << method << " order " << order;
            // Then through the order kept from that sort.
            EXPECT_EQ(SnippetSortDescriptors(method, order).sorted(library), expected)
                << "again, method " << method << " order " << order;
        }
}

// Lists of twenty thousand snippets are read, sorted and put in order in pieces on several
// threads: the first sort, a sort of the same list again, a few changes, many changes at once, a
// part of the list, a list holding a snippet twice, and dates too far apart to sort as one
// integer must each come out as one plain sort gives them. Dates repeat (the UUID decides), some
// snippets have none, some are pinned, titles begin alike and repeat.
TEST(SnippetSortDescriptorsTest, LongListsSortedInPiecesOrderLikeOnePlainSort) {
    std::mt19937 random(23);
    QList<QYSnippet::Ptr> library;
    int next = 0;
    auto add = [&] {
        const int n = next++;
        const qint64 created = 1000 + qint64(random() % 3000);
        const QString title = n % 5 == 0 ? QStringLiteral("Same title")
                                         : QStringLiteral("snippet %1 item%2").arg(random() % 90).arg(random() % 900);
        const QString UUID = QStringLiteral("U%1").arg(quint32(random()), 10, 10, QLatin1Char('0'));
        if (n % 211 == 0) // no dates at all
            library.append(std::make_shared<QYSnippet>(title, UUID, QYCategoryNode::UncategorizedUUID, QStringList(),
                                                       QString(), QString(), QString(), QList<QYSnippetPart::Ptr>(),
                                                       n % 2 == 0, QDateTime(), QDateTime()));
        else
            library.append(makeSnippet(title, UUID, random() % 40 == 0, created, created + qint64(random() % 3000)));
    };
    for (int i = 0; i < 20000; ++i)
        add();
    const std::function<void()> steps[] = {
        [] {},                                                                   // first sort
        [] {},                                                                   // the same list again
        [&] { library[17]->setTitle(QStringLiteral("snippet 3")); library[9]->setPinned(true); }, // a few
        [&] { // a few take the keys of others, alone in them so far; half of those others gone
            for (int k = 0; k < 4; ++k) {
                const qsizetype at = 101 + 1000 * k;
                library[at + 101]->setTitle(library[at]->title());
                if (k % 2 == 0)
                    library.removeAt(at);
            }
            for (qsizetype p = 0, done = 0; p < library.size() && done < 4; ++p) {
                if (!library[p]->pinned())
                    continue;
                const qint64 date = library[p]->canonicalDateModifiedMSecs();
                for (qsizetype q = 0; q < library.size(); ++q)
                    if (!library[q]->pinned() && library[q]->canonicalDateModifiedMSecs() == date) {
                        library[q]->setPinned(true);
                        if (done++ % 2 == 0)
                            library.removeAt(p--);
                        break;
                    }
            }
        },
        [&] { for (int i = 0; i < 6000; ++i) library[i]->setTitle(QStringLiteral("x %1").arg(random() % 50)); },
        [&] { library.remove(0, 15000); for (int i = 0; i < 15000; ++i) add(); }, // most deleted, many new
    };
    // The plain order of a part of the list is the plain order of the whole, without the rest.
    const auto without = [](const QList<QYSnippet::Ptr>& sorted, const QSet<const QYSnippet*>& left) {
        QList<QYSnippet::Ptr> result;
        for (const QYSnippet::Ptr& snippet : sorted)
            if (!left.contains(snippet.get()))
                result.append(snippet);
        return result;
    };
    for (const qint64 method : {1, 3}) // 2 sorts dates as 1 does
        for (const qint64 order : {11, 12}) {
            const SnippetSortDescriptors sort(method, order);
            const bool ascending = order != 11;
            SnippetSortDescriptors::discardKeptOrders();
            int step = 0;
            for (const auto& change : steps) {
                change();
                const QList<QYSnippet::Ptr> expected = sortedPlainly(library, method, ascending);
                ASSERT_EQ(sort.sorted(library), expected)
                    << "method " << method << " order " << order << " step " << step;
                QList<QYSnippet::Ptr> part; // a folder: most of the list
                QSet<const QYSnippet*> left;
                for (qsizetype i = 0; i < library.size(); ++i)
                    if (i % 40 == 0)
                        left.insert(library[i].get());
                    else
                        part.append(library[i]);
                ASSERT_EQ(sort.sorted(part), without(expected, left)) << "part, step " << step;
                ++step;
            }
            // Many changes seen first through a part: its rebuild keeps the snippets left out,
            // which the whole list then finds with their keys unchanged.
            for (int i = 0; i < 6000; ++i)
                library[(i * 7) % library.size()]->setTitle(QStringLiteral("y %1").arg(random() % 50));
            {
                const QList<QYSnippet::Ptr> expected = sortedPlainly(library, method, ascending);
                QList<QYSnippet::Ptr> part;
                QSet<const QYSnippet*> left;
                for (qsizetype i = 0; i < library.size(); ++i)
                    if (i % 3 == 0)
                        left.insert(library[i].get());
                    else
                        part.append(library[i]);
                ASSERT_EQ(sort.sorted(part), without(expected, left)) << "part first";
                ASSERT_EQ(sort.sorted(library), expected) << "whole after part";
            }
            QList<QYSnippet::Ptr> twice = library;
            twice.insert(17000, library.first());
            SnippetSortDescriptors::discardKeptOrders();
            EXPECT_EQ(sort.sorted(twice), sortedPlainly(twice, method, ascending)) << "twice";
        }
    // Titles alike for longer than the units kept beside each key, titles holding U+0000 (near where
    // those units end), and most snippets pinned (that group split into buckets too).
    {
        QList<QYSnippet::Ptr> titled;
        for (int n = 0; n < 20000; ++n) {
            QString title;
            switch (n % 4) {
            case 0:
                title = QStringLiteral("A title that begins like many others for a while: %1 and %2")
                            .arg(random() % 300).arg(random() % 3);
                break;
            case 1:
                title = QStringLiteral("%1 units on, a nul").arg(random() % 40, 30, 10, QLatin1Char('x'));
                title[qsizetype(random() % 32)] = QChar(0);
                if (random() % 2)
                    title.truncate(qsizetype(random() % 32));
                break;
            case 2:
                title = QStringLiteral("Title %1").arg(random() % 100);
                break;
            default:
                title = QString(qsizetype(20 + random() % 10), QLatin1Char('w'));
            }
            titled.append(makeSnippet(title, QStringLiteral("T%1").arg(quint32(random()), 10, 10, QLatin1Char('0')),
                                      random() % 10 != 0, 1000, 2000));
        }
        // Then many titles change, seen first through a long part of the list: that sort carries
        // the snippets left out over with their keys, and the whole list finds them.
        for (const qint64 order : {11, 12}) {
            const SnippetSortDescriptors sort(3, order);
            SnippetSortDescriptors::discardKeptOrders();
            EXPECT_EQ(sort.sorted(titled), sortedPlainly(titled, 3, order != 11)) << "long titles, order " << order;
            for (int i = 0; i < 3000; ++i)
                titled[(i * 7) % titled.size()]->setTitle(QStringLiteral("Title %1").arg(random() % 100));
            QList<QYSnippet::Ptr> part;
            for (qsizetype i = 0; i < titled.size(); ++i)
                if (i % 10 != 0)
                    part.append(titled[i]);
            EXPECT_EQ(sort.sorted(part), sortedPlainly(part, 3, order != 11)) << "long part, order " << order;
            EXPECT_EQ(sort.sorted(titled), sortedPlainly(titled, 3, order != 11)) << "whole after part, order " << order;
        }
    }
    // Dates 2^62 milliseconds apart do not fit one integer beside the slot: sorted by comparison.
    const auto far = [&](qint64 msecs, const QString& UUID) {
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
        library.append(std::make_shared<QYSnippet>(QStringLiteral("far"), UUID, QYCategoryNode::UncategorizedUUID,
                                                   QStringList(), QString(), QString(), QString(),
                                                   QList<QYSnippetPart::Ptr>(), false, date, date));
    };
    far(-(qint64(1) << 61), QStringLiteral("F1"));
    far(qint64(1) << 61, QStringLiteral("F2"));
    for (const qint64 order : {11, 12}) {
        SnippetSortDescriptors::discardKeptOrders();
        const QList<QYSnippet::Ptr> sorted = SnippetSortDescriptors(2, order).sorted(library);
        EXPECT_EQ(sorted, sortedPlainly(library, 2, order != 11)) << "far dates, order " << order;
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
