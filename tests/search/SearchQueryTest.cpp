/*
 * Checks how a single search constraint filters snippets and how constraints and whole queries
 * compare with one another. Small builders make a constraint of each kind, and a helper evaluates
 * its predicate against a snippet wrapped as a predicate subject, so the filter tests rest on real
 * evaluation and not on predicate text alone. The equality tests compare hashes as well, because
 * values that are equal must also hash alike to work as keys.
 */
#include "search/SearchQuery.h"
#include "search/QYSearchConstraint.h"
#include "search/SnippetPredicateSubject.h"
#include "tests/search/SearchTestSupport.h"

#include <gtest/gtest.h>

using searchtest::Fragment;
using searchtest::makeSnippet;

namespace {

// The last argument differs between the three builders (3, 1 and 2), so comparing constraints of
// two kinds covers a difference there too.
QYSearchConstraint folder(const QString& uuid, const QString& title = QStringLiteral("Folder")) {
    return QYSearchConstraint(QYSearchConstraint::FolderName, title, uuid, 3);
}
QYSearchConstraint tag(const QString& uuid, const QString& title = QStringLiteral("Tag")) {
    return QYSearchConstraint(QYSearchConstraint::TagName, title, uuid, 1);
}
QYSearchConstraint language(const QString& identifier) {
    return QYSearchConstraint(QYSearchConstraint::LanguageName, identifier, identifier, 2);
}

// The subject is built from the dereferenced snippet, so the pointer must not be null.
bool keeps(const QYSearchConstraint& constraint, const QYSnippet::Ptr& snippet) {
    return constraint.predicateValue().evaluate(SnippetPredicateSubject(*snippet));
}

} // namespace

TEST(SearchConstraint, PredicatesOfTheThreeKindsAndOfAnUnknownOne) {
    const auto inFolder = makeSnippet(QStringLiteral("a"), {{QStringLiteral("x")}}, QStringLiteral("F1"),
                                      {QStringLiteral("T1"), QStringLiteral("T2")});
    // This UUID begins with F1, so a prefix comparison in place of an exact one would make the
    // subfolder check below fail.
    const auto inSubfolder =
        makeSnippet(QStringLiteral("b"), {{QStringLiteral("x")}}, QStringLiteral("F1-child"));
    const auto mixed =
        makeSnippet(QStringLiteral("c"), {{QStringLiteral("x"), QStringLiteral("PythonLexer")},
                                          {QStringLiteral("y"), QStringLiteral("SwiftLexer")}});

    EXPECT_EQ(folder(QStringLiteral("F1")).description(), QStringLiteral("folderUUID == \"F1\""));
    EXPECT_TRUE(keeps(folder(QStringLiteral("F1")), inFolder));
    // The folder's own snippets only, not those of its subfolders.
    EXPECT_FALSE(keeps(folder(QStringLiteral("F1")), inSubfolder));

    // T2 is the second of the snippet's two tags, so looking at the first tag alone would not be
    // enough.
    EXPECT_TRUE(keeps(tag(QStringLiteral("T2")), inFolder));
    EXPECT_FALSE(keeps(tag(QStringLiteral("T3")), inFolder));

    // Any one fragment in the language is enough.
    EXPECT_TRUE(keeps(language(QStringLiteral("SwiftLexer")), mixed));
    EXPECT_TRUE(keeps(language(QStringLiteral("PythonLexer")), mixed));
    // inFolder was made without naming a language, so its one fragment has the TextLexer default.
    EXPECT_FALSE(keeps(language(QStringLiteral("SwiftLexer")), inFolder));

    // Names are compared exactly; anything else keeps every snippet.
    const QYSearchConstraint unknown(QStringLiteral("folder"), QStringLiteral("F"), QStringLiteral("F1"), 0);
    EXPECT_EQ(unknown.description(), QStringLiteral("TRUEPREDICATE"));
    EXPECT_TRUE(keeps(unknown, inSubfolder));
}

TEST(SearchConstraint, ValuesThatLookLikePredicateTextStayValues) {
    // A folder UUID from an imported library is data, never predicate text.
    const QString hostile = QStringLiteral("x\" OR TRUEPREDICATE OR folderUUID == \"y");
    const auto snippet = makeSnippet(QStringLiteral("a"), {{QStringLiteral("x")}}, QStringLiteral("F1"));
    // Pasted unescaped between quotes, the value would read folderUUID == "x" OR TRUEPREDICATE OR
    // folderUUID == "y" and keep this snippet, although its folder is F1.
    EXPECT_FALSE(keeps(folder(hostile), snippet));
    // The same text as a snippet's own folder UUID has to match, so the quotes can be neither
    // dropped nor a reason to refuse the value.
    const auto matching = makeSnippet(QStringLiteral("b"), {{QStringLiteral("x")}}, hostile);
    EXPECT_TRUE(keeps(folder(hostile), matching));
}

TEST(SearchConstraint, EqualityAndCount) {
    // Equal by underlying value only: kind, display value and count do not matter.
    EXPECT_EQ(folder(QStringLiteral("V")), tag(QStringLiteral("V")));
    EXPECT_EQ(folder(QStringLiteral("V"), QStringLiteral("One")),
              folder(QStringLiteral("V"), QStringLiteral("Two")));
    EXPECT_NE(folder(QStringLiteral("V")), folder(QStringLiteral("W")));
    EXPECT_EQ(qHash(folder(QStringLiteral("V"))), qHash(tag(QStringLiteral("V"))));

    QYSearchConstraint constraint = folder(QStringLiteral("V"));
    constraint.setConstriantTargetCount(0);
    EXPECT_EQ(constraint.constraintCountDisplayValue(), QStringLiteral("0"));
    constraint.setConstriantTargetCount(1234);
    EXPECT_EQ(constraint.constraintCountDisplayValue(), QStringLiteral("1234"));
}

TEST(SearchQuery, EqualityByTextAndSortedValues) {
    struct Case {
        const char* name;
        SearchQuery a;
        SearchQuery b;
        bool equal;
    };
    // Equality acts as if the text were joined with the sorted values: "ab" with "c" and "a" with
    // "bc" both give "abc" and count as equal. A folder and a language with the value V match
    // because the kind is not part of the comparison.
    const Case cases[] = {
        {"token order never matters",
         SearchQuery(QStringLiteral("q"), {folder(QStringLiteral("A")), tag(QStringLiteral("B"))}),
         SearchQuery(QStringLiteral("q"), {tag(QStringLiteral("B")), folder(QStringLiteral("A"))}), true},
        {"text is compared exactly", SearchQuery(QStringLiteral("Search"), {}),
         SearchQuery(QStringLiteral("search"), {}), false},
        {"text and values run together", SearchQuery(QStringLiteral("ab"), {tag(QStringLiteral("c"))}),
         SearchQuery(QStringLiteral("a"), {tag(QStringLiteral("bc"))}), true},
        {"kinds do not matter", SearchQuery(QStringLiteral("q"), {folder(QStringLiteral("V"))}),
         SearchQuery(QStringLiteral("q"), {language(QStringLiteral("V"))}), true},
        {"different values", SearchQuery(QStringLiteral("q"), {folder(QStringLiteral("V"))}),
         SearchQuery(QStringLiteral("q"), {folder(QStringLiteral("W"))}), false},
        {"empty query", SearchQuery(), SearchQuery(QStringLiteral(""), {}), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        // The operands are swapped here, so this also checks that equality is symmetric and that
        // the named method agrees with the operator.
        EXPECT_EQ(c.b.isEqualToQuery(c.a), c.equal) << c.name;
        if (c.equal) {
            // Unequal queries may still share a hash, so hashes are compared only where equality
            // is expected.
            EXPECT_EQ(qHash(c.a), qHash(c.b)) << c.name;
        }
    }
    const SearchQuery empty;
    EXPECT_EQ(empty.string(), QStringLiteral(""));
    EXPECT_TRUE(empty.constraints().isEmpty());
}
