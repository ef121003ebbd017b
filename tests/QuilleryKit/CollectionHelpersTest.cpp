/*
 * Pins down free helper functions over lists, query strings, URLs, dates and objects, mostly by
 * comparing whole results with literals. The boundaries matter most here: an index one past the
 * end, a pair without an equals sign, exactly one day elapsed, a null pointer. Tests share no
 * state, so they can run in any order. Where two helpers depend on each other, they are checked
 * together: the query string builder is read back by its parser, and URLs that compare equal must
 * also hash equal.
 */
#include "QuilleryKit/Categories/ArrayQuillery.h"
#include "QuilleryKit/Categories/DateQuilleryKit.h"
#include "QuilleryKit/Categories/DictionaryQueryString.h"
#include "QuilleryKit/Categories/ObjectQuilleryKit.h"
#include "QuilleryKit/Categories/URLEquivalence.h"

#include <gtest/gtest.h>

#include <QSet>

#include <set>
#include <stdexcept>

// MARK: Lists

TEST(ArrayHelpers, RandomObject) {
    // An empty list has nothing to pick, so the result is an empty optional and not a default
    // value such as 0.
    EXPECT_EQ(randomObject(QList<int>()), std::nullopt);
    EXPECT_EQ(randomObject(QList<int>{7}), 7);
    const QList<int> list{1, 2, 3};
    QSet<int> seen;
    // With uniform picks, the chance that a given one of the three values is missing after 300
    // draws is (2/3)^300, about 1 in 10^53. A failure therefore means an index that cannot be
    // reached, not bad luck.
    for (int i = 0; i < 300; ++i) {
        const auto pick = randomObject(list);
        // Must stop the test on failure, because dereferencing an empty optional on the next line
        // is undefined.
        ASSERT_TRUE(pick.has_value());
        seen.insert(*pick);
    }
    EXPECT_EQ(seen, (QSet<int>{1, 2, 3})); // every index can come up
}

TEST(ArrayHelpers, IndexingAndPrefixes) {
    const QList<QString> list{"a", "b", "c"};
    EXPECT_EQ(availablePrefixArray(list, 2), (QList<QString>{"a", "b"}));
    // A count beyond the end is cut to the list's size, and a negative one below counts as zero,
    // so callers need no range check of their own.
    EXPECT_EQ(availablePrefixArray(list, 10), list);
    EXPECT_TRUE(availablePrefixArray(list, 0).isEmpty());
    EXPECT_TRUE(availablePrefixArray(list, -1).isEmpty());

    EXPECT_TRUE(hasValidIndex(list, 0));
    EXPECT_TRUE(hasValidIndex(list, 2));
    // Valid indexes run from 0 to size - 1: with three elements, 3 is already one past the end.
    EXPECT_FALSE(hasValidIndex(list, 3));
    EXPECT_FALSE(hasValidIndex(list, -1));
    EXPECT_FALSE(hasValidIndex(QList<QString>(), 0));
    EXPECT_EQ(safeIndex(list, 1), QStringLiteral("b"));
    EXPECT_EQ(safeIndex(list, 3), std::nullopt);
}

TEST(ArrayHelpers, RemovingIndexingAndFiltering) {
    const QList<int> list{1, 2, 1, 3, 1};
    EXPECT_EQ(arrayByRemovingObject(list, 1), (QList<int>{2, 3}));
    EXPECT_EQ(arrayByRemovingObject(list, 9), list);
    EXPECT_EQ(list.size(), 5); // the receiver is untouched

    // Positions come back in ascending list order, one for every occurrence: 1 sits at 0, 2 and 4,
    // and 3 sits at 3. The wanted values may come in a QSet, a std::set or a QList.
    EXPECT_EQ(indexesOfObjects(list, QSet<int>{1, 3}), (QList<qsizetype>{0, 2, 3, 4}));
    EXPECT_EQ(indexesOfObjects(list, std::set<int>{2}), (QList<qsizetype>{1}));
    EXPECT_TRUE(indexesOfObjects(list, QList<int>{}).isEmpty());

    // The predicate gets the index as well as the value. The value 1 occurs at 0, 2 and 4, and the
    // index condition drops the first, which leaves two.
    EXPECT_EQ(filteredArray(list, [](int value, qsizetype index) { return value == 1 && index > 0; }),
              (QList<int>{1, 1}));
}

// MARK: Query strings

TEST(QueryStringHelpers, ParsesOnlyWellFormedPairs) {
    // A pair needs exactly one equals sign: "c" has none and "d=1=2" has two, so both are dropped.
    // Of the two values for "a", the later one, 3, wins in the single-value form, while the other
    // form keeps both in order of appearance.
    const QString query = QStringLiteral("a=1&b=2&a=3&c&d=1=2");
    EXPECT_EQ(dictionaryWithQueryString(query), (QMap<QString, QString>{{"a", "3"}, {"b", "2"}}));
    EXPECT_EQ(dictionaryWithQueryStringAllowingDuplicatedKeys(query),
              (QMap<QString, QStringList>{{"a", {"1", "3"}}, {"b", {"2"}}}));

    // Empty input gives an empty map, not an entry with an empty key. In the next query the
    // trailing "&&" likewise leaves only empty pieces without an equals sign, which add nothing.
    EXPECT_TRUE(dictionaryWithQueryString(QString()).isEmpty());
    // Empty keys and values count; nothing is trimmed; a plus sign is not a space.
    EXPECT_EQ(dictionaryWithQueryString(QStringLiteral("=v&k=& x = y &p=a+b%20c&&")),
              (QMap<QString, QString>{{"", "v"}, {"k", ""}, {" x ", " y "}, {"p", "a+b c"}}));
    // The two escapes %C3%A9 are the UTF-8 bytes of one character, so they have to be decoded
    // together.
    EXPECT_EQ(dictionaryWithQueryStringAllowingDuplicatedKeys(QStringLiteral("folder=A%20B&folder=%C3%A9")),
              (QMap<QString, QStringList>{{"folder", {"A B", "é"}}}));
}

TEST(QueryStringHelpers, UndecodablePairs) {
    // Single-value form: an undecodable value removes what was collected for its key; an
    // undecodable key contributes nothing.
    EXPECT_EQ(dictionaryWithQueryString(QStringLiteral("a=1&b=2&a=%zz&%zz=3&b%=4")),
              (QMap<QString, QString>{{"b", "2"}}));
    // The removal is not remembered: a later valid pair sets the key again.
    EXPECT_EQ(dictionaryWithQueryString(QStringLiteral("a=%zz&a=5")), (QMap<QString, QString>{{"a", "5"}}));
    // Duplicated-keys form: such pairs are skipped, the others kept.
    EXPECT_EQ(dictionaryWithQueryStringAllowingDuplicatedKeys(QStringLiteral("a=1&a=%zz&%zz=3&a=2")),
              (QMap<QString, QStringList>{{"a", {"1", "2"}}}));
}

TEST(QueryStringHelpers, BuildsEncodedValuesAndRoundTrips) {
    const QMap<QString, QString> dictionary{{"q", "a b?c"}, {"scope", "title"}};
    // QMap iterates in key order, so the output is predictable. Spaces become %20 and not a plus
    // sign, which the parser would hand back as a literal plus.
    EXPECT_EQ(queryStringValue(dictionary), QStringLiteral("q=a%20b%3Fc&scope=title"));
    EXPECT_EQ(queryStringValue({}), QString());
    EXPECT_EQ(dictionaryWithQueryString(queryStringValue(dictionary)), dictionary);
}

// MARK: URLs

TEST(URLEquivalenceHelpers, LooseEqualityAndMatchingHashes) {
    struct Case {
        const char* a;
        const char* b;
        bool equivalent;
    };
    // Letter case is ignored in the scheme and host but counts in the path and query. User
    // information is ignored, while a differing port or scheme makes the URLs different.
    const Case cases[] = {
        {"HTTP://Example.COM/a?b=1", "http://example.com/a?b=1", true},
        {"http://example.com/a#top", "http://example.com/a#end", true}, // fragments play no part
        {"http://me@example.com/a", "http://example.com/a", true},
        {"file:///tmp/x", "file:///tmp/x", true},
        {"http://example.com:8080/a", "http://example.com/a", false},
        {"http://example.com:8080/a", "http://example.com:8081/a", false},
        {"http://example.com/A", "http://example.com/a", false},
        {"http://example.com/a?", "http://example.com/a", false}, // an empty query is not a missing one
        {"http://example.com/a?x=1", "http://example.com/a?X=1", false},
        {"https://example.com/a", "http://example.com/a", false},
        {"quillery://snippet/ABC", "quillery://snippet/ABC", true},
    };
    for (const Case& c : cases) {
        const QUrl a(QString::fromLatin1(c.a));
        const QUrl b(QString::fromLatin1(c.b));
        EXPECT_EQ(isEquivalentToURL(a, b), c.equivalent) << c.a << " vs " << c.b;
        // Checked both ways round because the relation has to be symmetric.
        EXPECT_EQ(isEquivalentToURL(b, a), c.equivalent) << c.b << " vs " << c.a;
        // Equal hashes are required only for equivalent URLs. Different URLs may collide, so
        // nothing is asserted about them.
        if (c.equivalent) {
            EXPECT_EQ(equivalentHash(a), equivalentHash(b)) << c.a;
        }
    }
}

// MARK: Dates

TEST(DateHelpers, IsWithinDays) {
    // A fixed "now" keeps the cases independent of the day and hour of the run.
    const QDateTime now(QDate(2024, 3, 14), QTime(18, 30));
    EXPECT_FALSE(isWithin(now.addSecs(60), 5, now)); // the future never counts
    EXPECT_TRUE(isWithin(now, 1, now));
    // The limit is exclusive: zero days have elapsed, and 0 is not less than 0.
    EXPECT_FALSE(isWithin(now, 0, now));
    EXPECT_TRUE(isWithin(QDateTime(QDate(2024, 3, 14), QTime(0, 5)), 1, now)); // earlier today
    // Whole days elapsed, not calendar dates: late yesterday is less than a day ago.
    EXPECT_TRUE(isWithin(QDateTime(QDate(2024, 3, 13), QTime(23, 0)), 1, now));
    // Exactly 24 hours make one whole day, which no longer counts as within 1. In the next case,
    // three days less a minute are only two whole days, so a limit of 3 still holds.
    EXPECT_FALSE(isWithin(QDateTime(QDate(2024, 3, 13), QTime(18, 30)), 1, now));
    EXPECT_TRUE(isWithin(now.addDays(-3).addSecs(60), 3, now));
    EXPECT_FALSE(isWithin(now.addDays(-3), 3, now));
    EXPECT_TRUE(isWithin(now.addDays(-364), 365, now));
    EXPECT_FALSE(isWithin(QDateTime(), 5, now));
    // The form without an explicit now uses the clock.
    EXPECT_TRUE(isWithin(QDateTime::currentDateTime().addSecs(-60), 1));
    // The minute on either side of the clock covers the time that passes between the test's
    // reading and the helper's own.
    EXPECT_FALSE(isWithin(QDateTime::currentDateTime().addSecs(60), 1));
}

// MARK: Objects

namespace {
// The virtual destructor makes the type polymorphic, which dynamic casts down from it require.
struct Shape {
    virtual ~Shape() = default;
};
struct Circle : Shape {};
struct Disc : Circle {};
struct Square : Shape {};
} // namespace

TEST(ObjectHelpers, InstanceChecksFollowTheClassHierarchy) {
    std::shared_ptr<Shape> disc = std::make_shared<Disc>();
    std::shared_ptr<Shape> square = std::make_shared<Square>();
    // Disc derives from Circle, so a match must accept subclasses and not only the exact type.
    EXPECT_EQ(ifInstance<Circle>(disc), std::dynamic_pointer_cast<Circle>(disc));
    EXPECT_NE(ifInstance<Circle>(disc), nullptr);
    EXPECT_EQ(ifInstance<Circle>(square), nullptr);
    EXPECT_EQ(expectInstance<Circle>(std::shared_ptr<Shape>()), nullptr);
    Shape* raw = disc.get();
    EXPECT_EQ(expectInstance<Disc>(raw), disc.get());
    EXPECT_EQ(ifInstance<Square>(raw), nullptr);
}

TEST(ObjectHelpers, CompleteRecoveryCallsTheCallbackWhenThereIsOne) {
    int context = 0;
    bool reported = false;
    void* seenContext = nullptr;
    completeRecovery(
        true,
        [&](bool didRecover, void* contextInfo) {
            reported = didRecover;
            seenContext = contextInfo;
        },
        &context);
    EXPECT_TRUE(reported);
    EXPECT_EQ(seenContext, &context);
    // An empty callback has to be skipped, not invoked.
    completeRecovery(false, RecoveryCallback(), &context); // nobody asked: nothing happens
    assertOnceInvocation(__FILE__, __LINE__, __func__);
}

TEST(ObjectHelpers, SafelySetValueSwallowsTheSettersException) {
    QString stored;
    int attempts = 0;
    safelySetValue(QStringLiteral("plane"), QStringLiteral("particleType"), [&](const QString& value) {
        ++attempts;
        stored = value;
    });
    EXPECT_EQ(stored, QStringLiteral("plane"));

    // The setter got halfway before it threw; that state stays.
    safelySetValue(3.5, QStringLiteral("orientationRange"), [&](double value) {
        ++attempts;
        stored = QString::number(value);
        throw std::invalid_argument("no such key");
    });
    EXPECT_EQ(stored, QStringLiteral("3.5"));
    // An int is not derived from std::exception, so the helper has to catch everything, not just
    // standard exceptions.
    safelySetValue(nullptr, QStringLiteral("k"), [](std::nullptr_t) { throw 42; });
    // Only the first two setters count their calls; the third lambda throws without touching the
    // counter.
    EXPECT_EQ(attempts, 2);

    // The value itself looks like a placeholder. Filling the message with chained QString::arg
    // calls would replace that "%2" with the key, so the substitution must happen in a single
    // pass.
    EXPECT_EQ(safelySetValueWarning(QStringLiteral("%2"), QStringLiteral("key"), QStringLiteral("boom")),
              QStringLiteral("An exception was thrown when executing -[NSObject safelySetValue:forKey:] with "
                             "value %2 and key key: boom"));
    EXPECT_EQ(safelySetValueWarning(nullptr, QStringLiteral("k"), QStringLiteral("e")),
              QStringLiteral("An exception was thrown when executing -[NSObject safelySetValue:forKey:] with "
                             "value (null) and key k: e"));
    EXPECT_EQ(safelySetValueWarning(QVariant(1.5), QStringLiteral("k"), QStringLiteral("e")),
              QStringLiteral("An exception was thrown when executing -[NSObject safelySetValue:forKey:] with "
                             "value 1.5 and key k: e"));
}
