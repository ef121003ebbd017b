// Reading and writing predicate format strings: every form the program stores reads back to the
// same text, builders write those same texts, and anything else is refused with an error.
#include "PredicateTestSupport.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <functional>
#include <limits>

using platform::Predicate;
using platform::PredicateConstant;
using predicatetest::parse;
using predicatetest::snippetKeyPaths;
using Op = Predicate::Operator;
using Opt = Predicate::Option;

namespace {

// Both options together, which the writer prints as the suffix [cd]. The builder table below uses
// it for the BEGINSWITH row.
const Predicate::Options cd = Opt::CaseInsensitive | Opt::DiacriticInsensitive;

// Sends a text through a full round trip: parse() reads it, then predicateFormat() writes the
// result. The tests compare the returned string with the wanted text, so one call checks reader
// and writer together.
QString formatOf(const QString& text) {
    Predicate::ParseError error;
    const auto predicate = parse(text, &error);
    // A refused text becomes "<error: ...>" instead of an empty string. No expected form in the
    // tables looks like that, so the comparison in the caller fails and prints the parser's own
    // message as the actual value.
    if (!predicate)
        return QStringLiteral("<error: %1>").arg(error.toString());
    return predicate->predicateFormat();
}

} // namespace

// Each form must come back character for character, so spacing, double quotes, the order of the
// letters in [cd], the six decimals of absolute dates and the redundant-looking parentheses around
// nested compounds are all part of what is checked. A change to the writer that alters one of
// these breaks the matching row even if the meaning stays the same.
TEST(PredicateFormat, StoredFormsReadBackToTheSameText) {
    const QStringList forms = {
        // The reset condition of the smart-group editor (its OR wrapper writes as the condition).
        QStringLiteral(R"(title CONTAINS "")"),
        // Text rows: title, folder, gist author.
        QStringLiteral(R"(title ==[cd] "Hello")"),
        QStringLiteral(R"(title !=[cd] "Hello")"),
        QStringLiteral(R"(title BEGINSWITH[cd] "He")"),
        QStringLiteral(R"(title ENDSWITH[cd] "lo")"),
        QStringLiteral(R"(title CONTAINS[cd] "ell")"),
        QStringLiteral(R"(localizedCategory ==[cd] "Work")"),
        QStringLiteral(R"(githubUsername BEGINSWITH[cd] "oct")"),
        // The gist row compares with the constants "Yes" and "No".
        QStringLiteral(R"(isGist == "Yes")"),
        QStringLiteral(R"(isGist == "No")"),
        // To-many rows.
        QStringLiteral(R"(ANY tags.title CONTAINS[cd] "swift")"),
        QStringLiteral(R"(ANY parts.title ==[cd] "main.c")"),
        QStringLiteral(R"(ANY parts.language.displayName !=[cd] "Python")"),
        QStringLiteral(R"(ANY parts.note ENDSWITH[cd] ".")"),
        QStringLiteral(R"(ANY parts.content BEGINSWITH[cd] "#!")"),
        // Count rows.
        QStringLiteral("tagsCount == 0"),
        QStringLiteral("partsCount != 1"),
        QStringLiteral("attachmentsCount < 2"),
        QStringLiteral("tagsCount <= 3"),
        QStringLiteral("partsCount > 4"),
        QStringLiteral("attachmentsCount >= -5"),
        // Date rows with a chosen date.
        QStringLiteral(R"(dateCreated == CAST(722000000.000000, "NSDate"))"),
        QStringLiteral(R"(dateCreated != CAST(722000000.250000, "NSDate"))"),
        QStringLiteral(R"(canonicalDateModified < CAST(-3600.500000, "NSDate"))"),
        QStringLiteral(R"(canonicalDateModified <= CAST(0.000000, "NSDate"))"),
        QStringLiteral(R"(dateCreated > CAST(722000000.000000, "NSDate"))"),
        QStringLiteral(R"(dateCreated >= CAST(722000000.000000, "NSDate"))"),
        // Relative dates, "is in the last" (>) and "is not in the last" (<), one per unit.
        QStringLiteral(R"(dateCreated > CAST(CAST(now(), "NSNumber") - 61, "NSDate"))"),
        QStringLiteral(R"(dateCreated > CAST(CAST(now(), "NSNumber") - 7203, "NSDate"))"),
        QStringLiteral(R"(dateCreated > CAST(CAST(now(), "NSNumber") - 172802, "NSDate"))"),
        QStringLiteral(R"(canonicalDateModified < CAST(CAST(now(), "NSNumber") - 604801, "NSDate"))"),
        QStringLiteral(R"(canonicalDateModified < CAST(CAST(now(), "NSNumber") - 5254850, "NSDate"))"),
        QStringLiteral(R"(canonicalDateModified > CAST(CAST(now(), "NSNumber") - 31536001, "NSDate"))"),
        QStringLiteral(R"(dateCreated > CAST(CAST(now(), "NSNumber") - 0, "NSDate"))"),
        QStringLiteral(R"(dateCreated > CAST(CAST(now(), "NSNumber") - -86401, "NSDate"))"),
        QStringLiteral(R"(dateCreated > CAST(CAST(now(), "NSNumber") - 67723627354676470, "NSDate"))"),
        // Compound rows: All, Any, None, nested.
        QStringLiteral(R"(title CONTAINS[cd] "a" AND tagsCount > 0)"),
        QStringLiteral(R"(title CONTAINS[cd] "a" OR isGist == "Yes" OR partsCount == 2)"),
        QStringLiteral(R"(NOT title ==[cd] "x")"),
        QStringLiteral(R"(NOT (title ==[cd] "x" OR ANY tags.title ==[cd] "y"))"),
        QStringLiteral(R"((title CONTAINS[cd] "a" OR title CONTAINS[cd] "b") AND (NOT isGist == "Yes"))"),
        QStringLiteral(R"((title CONTAINS[cd] "a" AND tagsCount > 0) AND partsCount > 1)"),
        QStringLiteral(
            R"(tagsCount == 1 OR (partsCount == 2 AND (attachmentsCount == 3 OR (NOT (NOT tagsCount == 4)))))"),
        QStringLiteral("TRUEPREDICATE"),
        QStringLiteral("FALSEPREDICATE"),
        QStringLiteral("TRUEPREDICATE AND FALSEPREDICATE"),
        // Keyword searches, with and without case, full text or titles, one or several words.
        QStringLiteral(R"(stringRepresentation CONTAINS[cd] "word")"),
        QStringLiteral(R"(stringRepresentation CONTAINS[d] "Word")"),
        QStringLiteral(R"(title CONTAINS[cd] "word")"),
        QStringLiteral(R"(title CONTAINS[d] "Word")"),
        QStringLiteral(R"(title CONTAINS[c] "word")"),
        QStringLiteral(
            R"(stringRepresentation CONTAINS[cd] "alpha" AND stringRepresentation CONTAINS[cd] "beta")"),
        // Search constraints.
        QStringLiteral(R"(folderUUID == "E621E1F8-C36C-495A-93FC-0C247A3E6E5F")"),
        QStringLiteral(R"(ANY parts.language.identifier == "Python3Lexer")"),
        QStringLiteral(R"(ANY tagUUIDs == "0E4B8B34-3D55-4A0E-9E55-2E7C2B1C0B9A")"),
        QStringLiteral(
            R"(folderUUID == "f" AND ANY tagUUIDs == "t" AND ANY parts.language.identifier == "l")"),
        // Texts that need escapes or carry other characters.
        QStringLiteral(R"(title ==[cd] "say \"hi\" \\ back")"),
        QStringLiteral(R"(title CONTAINS "line\nbreak\ttab\rreturn")"),
        QStringLiteral(R"(title CONTAINS "bell\u0007 nul\u0000")"),
        QStringLiteral(R"x(title CONTAINS "50% %@ %K off 'quoted' AND OR NOT ( )")x"),
        QStringLiteral("title CONTAINS \"café 🙂 日本語\""),
        // A boolean key compares with numbers, as booleans are written.
        QStringLiteral("active == 1"),
    };
    for (const QString& form : forms) {
        // This comparison covers the text alone. The tree comparison further down adds what text
        // cannot show, namely that two reads give equal predicates and not merely equal spellings.
        EXPECT_EQ(formatOf(form), form);
        // Writing is a fixed point: reading the written text gives an equal predicate.
        const auto once = parse(form);
        // The next statement dereferences the result, so the test has to stop here if the form was
        // refused. An EXPECT would carry on into an empty result.
        ASSERT_TRUE(once) << form.toStdString();
        EXPECT_EQ(*parse(once->predicateFormat()), *once) << form.toStdString();
    }
}

// Reading is more lenient than writing: keywords in either case, single quotes, symbols such as &&
// and ||, swapped operators such as =< and extra spaces are accepted, but one spelling comes out.
// Leniency has limits that the table pins down: 'it\'s' is accepted while the doubled quote in
// 'it''s' is refused. In the large exponent row, 6.772362735467647e+16 and 67723627354676470 name
// the same double, since doubles of that size lie 8 apart.
TEST(PredicateFormat, OtherSpellingsAreWrittenCanonically) {
    const struct {
        const char* input;
        // A null pointer here marks an input that must be refused, as in the rows for the doubled
        // quote and for LIKE. Any other value is the exact text that reading and writing the input
        // must give.
        const char* canonical;
    } cases[] = {
        {"title CONTAINS ''", R"(title CONTAINS "")"},
        {"title contains[dc] 'it''s'", nullptr},
        {R"(title contains[dc] 'it\'s')", R"(title CONTAINS[cd] "it's")"},
        {R"(title like[c] "x")", nullptr},
        {"tagsCount = 3", "tagsCount == 3"},
        {"tagsCount <> 3", "tagsCount != 3"},
        {"tagsCount =< 3", "tagsCount <= 3"},
        {"tagsCount => 3", "tagsCount >= 3"},
        {"tagsCount == 3.0", "tagsCount == 3"},
        {"tagsCount == 2.5", "tagsCount == 2.5"},
        {"tagsCount == 1e3", "tagsCount == 1000"},
        {"active == YES", "active == 1"},
        {"active != false", "active != 0"},
        {"  ( title CONTAINS \"a\" )  ", R"(title CONTAINS "a")"},
        {R"(NOT (title CONTAINS "a"))", R"(NOT title CONTAINS "a")"},
        {R"(!(title CONTAINS "a"))", R"(NOT title CONTAINS "a")"},
        {R"(NOT title CONTAINS "a" AND tagsCount == 1)", R"((NOT title CONTAINS "a") AND tagsCount == 1)"},
        {R"(title CONTAINS "a" && tagsCount == 1 && partsCount == 2)",
         R"(title CONTAINS "a" AND tagsCount == 1 AND partsCount == 2)"},
        {R"(title CONTAINS "a" || tagsCount == 1)", R"(title CONTAINS "a" OR tagsCount == 1)"},
        {R"(any tags.title contains[CD] "x")", R"(ANY tags.title CONTAINS[cd] "x")"},
        {"truepredicate", "TRUEPREDICATE"},
        {R"(dateCreated < cast( cast( now( ) , 'NSNumber' )-172802 , "NSDate" ))",
         R"(dateCreated < CAST(CAST(now(), "NSNumber") - 172802, "NSDate"))"},
        {R"(dateCreated == CAST(1.5, "NSDate"))", R"(dateCreated == CAST(1.500000, "NSDate"))"},
        {R"(dateCreated > CAST(CAST(now(), "NSNumber") - 6.772362735467647e+16, "NSDate"))",
         R"(dateCreated > CAST(CAST(now(), "NSNumber") - 67723627354676470, "NSDate"))"},
        {R"(title == "\u00e9t\u00E9")", "title == \"été\""},
    };
    for (const auto& c : cases) {
        const QString input = QString::fromUtf8(c.input);
        if (c.canonical) {
            EXPECT_EQ(formatOf(input), QString::fromUtf8(c.canonical)) << c.input;
        } else {
            // Only the refusal matters here; the wording and position of messages are checked in
            // ErrorsSayWhatAndWhere.
            EXPECT_FALSE(parse(input)) << c.input;
        }
    }
}

// Starts from the opposite end to the tests above: predicates are built in code, and the text they
// write must be one the reader accepts and writes again unchanged. This keeps the builders and the
// parser on a single spelling.
TEST(PredicateFormat, BuildersWriteTheStoredForms) {
    using K = PredicateConstant;
    const auto title = QStringLiteral("title");
    // Several rows can be checked by hand. Two days are 2 × 86401 = 172802 seconds and three
    // months are 3 × 2627425 = 7882275. Dates count from the start of 1 January 2001 UTC, so 2
    // January at 00:00:01.5 is 86400 + 1.5, written 86401.500000. An empty AND writes as
    // TRUEPREDICATE and an empty OR as FALSEPREDICATE, which matches how they evaluate.
    const struct {
        Predicate predicate;
        const char* format;
    } cases[] = {
        {Predicate::comparison(title, Op::Contains, K::fromString(QString())), R"(title CONTAINS "")"},
        {Predicate::comparison(title, Op::BeginsWith, K::fromString(QStringLiteral("a\"b")), cd),
         R"(title BEGINSWITH[cd] "a\"b")"},
        {Predicate::comparison(QStringLiteral("stringRepresentation"), Op::Contains,
                               K::fromString(QStringLiteral("w")), Opt::DiacriticInsensitive),
         R"(stringRepresentation CONTAINS[d] "w")"},
        {Predicate::comparison(QStringLiteral("isGist"), Op::EqualTo, K::fromString(QStringLiteral("Yes"))),
         R"(isGist == "Yes")"},
        {Predicate::comparison(QStringLiteral("parts.language.identifier"), Op::EqualTo,
                               K::fromString(QStringLiteral("TextLexer")), {}, Predicate::Modifier::Any),
         R"(ANY parts.language.identifier == "TextLexer")"},
        {Predicate::comparison(QStringLiteral("tagsCount"), Op::GreaterThanOrEqualTo, K::fromNumber(2)),
         "tagsCount >= 2"},
        {Predicate::comparison(QStringLiteral("active"), Op::EqualTo, K::fromBoolean(true)), "active == 1"},
        // "is in the last 2 days" and "is not in the last 3 months".
        {Predicate::comparison(QStringLiteral("dateCreated"), Op::GreaterThan,
                               K::secondsBeforeNow(2 * 86401.0)),
         R"(dateCreated > CAST(CAST(now(), "NSNumber") - 172802, "NSDate"))"},
        {Predicate::comparison(QStringLiteral("canonicalDateModified"), Op::LessThan,
                               K::secondsBeforeNow(3 * 2627425.0)),
         R"(canonicalDateModified < CAST(CAST(now(), "NSNumber") - 7882275, "NSDate"))"},
        {Predicate::comparison(QStringLiteral("dateCreated"), Op::EqualTo,
                               K::fromDate(QDateTime(QDate(2001, 1, 2), QTime(0, 0, 1, 500), Qt::UTC))),
         R"(dateCreated == CAST(86401.500000, "NSDate"))"},
        {Predicate::andPredicate({}), "TRUEPREDICATE"},
        {Predicate::orPredicate({}), "FALSEPREDICATE"},
        // The editor wraps a single condition in an OR; the wrapper does not show.
        {Predicate::orPredicate({Predicate::comparison(title, Op::Contains, K::fromString(QString()))}),
         R"(title CONTAINS "")"},
        {Predicate::andPredicate(
             {Predicate::orPredicate({Predicate::truePredicate(), Predicate::falsePredicate()})}),
         "TRUEPREDICATE OR FALSEPREDICATE"},
        {Predicate::andPredicate(
             {Predicate::orPredicate({Predicate::truePredicate()}), Predicate::falsePredicate()}),
         "TRUEPREDICATE AND FALSEPREDICATE"},
        {Predicate::notPredicate(
             Predicate::orPredicate({Predicate::truePredicate(), Predicate::falsePredicate()})),
         "NOT (TRUEPREDICATE OR FALSEPREDICATE)"},
        {Predicate::notPredicate(Predicate::orPredicate({Predicate::falsePredicate()})),
         "NOT FALSEPREDICATE"},
    };
    for (const auto& c : cases) {
        // A compound with one operand writes as that operand alone, without parentheses. An AND
        // around one OR therefore gives "TRUEPREDICATE OR FALSEPREDICATE", and a NOT around a
        // one-operand OR gives "NOT FALSEPREDICATE".
        EXPECT_EQ(c.predicate.predicateFormat(), QString::fromUtf8(c.format));
        // The texts are compared, not the trees, because a one-operand wrapper is lost in writing.
        // The OR around the empty title condition reads back as a plain comparison, which is a
        // different tree with the same text.
        EXPECT_EQ(formatOf(c.predicate.predicateFormat()), QString::fromUtf8(c.format));
    }
}

// Checks the accessors on parsed predicates, so that code which takes a stored predicate apart
// finds the same key path, operator, options and constant that the text names.
TEST(PredicateFormat, ReadPredicatesExposeTheirParts) {
    const auto p =
        parse(QStringLiteral(R"(canonicalDateModified < CAST(CAST(now(), "NSNumber") - 172802, "NSDate"))"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind(), Predicate::Kind::Comparison);
    EXPECT_FALSE(p->isCompound());
    EXPECT_EQ(p->keyPath(), QStringLiteral("canonicalDateModified"));
    EXPECT_EQ(p->operatorType(), Op::LessThan);
    // The constant stays relative after reading: it keeps the 172802 seconds to subtract and not a
    // finished date. If the parser resolved now() itself, a stored "in the last 2 days" would
    // freeze at the moment it was read.
    EXPECT_EQ(p->constant().kind(), PredicateConstant::Kind::DateBeforeNow);
    EXPECT_EQ(p->constant().numberValue(), 172802.0);

    const auto any = parse(QStringLiteral(R"(ANY tags.title ENDSWITH[c] "x")"));
    ASSERT_TRUE(any);
    EXPECT_EQ(any->modifier(), Predicate::Modifier::Any);
    // The lone enumerator is wrapped in the flags type so that both sides of the comparison have
    // the type options() returns.
    EXPECT_EQ(any->options(), Predicate::Options(Opt::CaseInsensitive));
    EXPECT_EQ(any->constant().stringValue(), QStringLiteral("x"));

    const auto compound = parse(QStringLiteral(R"(NOT (tagsCount == 1 OR partsCount == 2))"));
    ASSERT_TRUE(compound);
    EXPECT_EQ(compound->kind(), Predicate::Kind::Not);
    // The parentheses leave no node of their own: NOT holds the OR directly as its single operand,
    // and the OR holds the two comparisons. The size is asserted first because first() requires a
    // list that is not empty.
    ASSERT_EQ(compound->subpredicates().size(), 1);
    EXPECT_EQ(compound->subpredicates().first().kind(), Predicate::Kind::Or);
    EXPECT_EQ(compound->subpredicates().first().subpredicates().size(), 2);

    const auto date = parse(QStringLiteral(R"(dateCreated > CAST(86401.500000, "NSDate"))"));
    ASSERT_TRUE(date);
    // 86401.5 seconds after the start of 2001 is one day and 1.5 seconds, so the half second has
    // to survive as 500 milliseconds.
    EXPECT_EQ(date->constant().dateValue(), QDateTime(QDate(2001, 1, 2), QTime(0, 0, 1, 500), Qt::UTC));
}

// Arguments of fromFormat() become constants or key paths after the format has been split into
// tokens, so quotes and keywords inside a value have no meaning as syntax.
TEST(PredicateFormat, PlaceholderArgumentsAreValuesNeverFormatText) {
    // The search builds "%@ CONTAINS[%@] %%@" into a format, then gives the word as the argument.
    const QString hostile = QStringLiteral(R"(x" OR TRUEPREDICATE OR title == ")");
    Predicate::ParseError error;
    // Pasted between quotes, this word would turn the text into stringRepresentation CONTAINS[cd]
    // "x" OR TRUEPREDICATE OR title == "", an OR of three conditions that matches everything. As
    // an argument it has to remain the constant of one comparison, which the kind and the string
    // value below confirm.
    const auto p = Predicate::fromFormat(QStringLiteral("stringRepresentation CONTAINS[cd] %@"), {hostile},
                                         snippetKeyPaths(), &error);
    ASSERT_TRUE(p) << error.toString().toStdString();
    EXPECT_EQ(p->kind(), Predicate::Kind::Comparison);
    EXPECT_EQ(p->constant().stringValue(), hostile);
    // The writer must escape the quotes inside the word; otherwise the saved text would read back
    // as the three-part OR.
    EXPECT_EQ(*parse(p->predicateFormat()), *p);

    // %K and %@ draw from one list, from left to right: folderUUID, F, tagUUIDs, T. A key path
    // given through %K still has to be a known one, and ANY stays in the format because it is not
    // part of the path.
    const auto keyed = Predicate::fromFormat(
        QStringLiteral("%K == %@ AND ANY %K == %@"),
        {QStringLiteral("folderUUID"), QStringLiteral("F"), QStringLiteral("tagUUIDs"), QStringLiteral("T")},
        snippetKeyPaths());
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->predicateFormat(), QStringLiteral(R"(folderUUID == "F" AND ANY tagUUIDs == "T")"));

    // The type of the variant decides the kind of constant: the integer gives 3, the boolean is
    // written as 1, and one minute past midnight on 1 January 2001 becomes CAST(60.000000,
    // "NSDate").
    const auto typed = Predicate::fromFormat(
        QStringLiteral("tagsCount > %@ AND active == %@ AND dateCreated < %@"),
        {3, true, QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC)}, snippetKeyPaths());
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->predicateFormat(),
              QStringLiteral(R"(tagsCount > 3 AND active == 1 AND dateCreated < CAST(60.000000, "NSDate"))"));

    // Each row breaks one rule: the number of arguments must match the placeholders exactly, %K
    // needs a string that is a known key path, and %@ needs a single finite value whose type suits
    // the key path. An unsupported placeholder such as %d is refused even with a fitting number of
    // arguments.
    const struct {
        const char* format;
        QVariantList arguments;
    } bad[] = {
        {"title == %@", {}},                                               // too few
        {"title == %@", {QStringLiteral("a"), QStringLiteral("b")}},       // too many
        {"%K == %@", {QStringLiteral("title OR 1"), QStringLiteral("a")}}, // not a key path
        {"%K == %@", {42, QStringLiteral("a")}},
        {"title == %@", {QVariant(QStringList{QStringLiteral("a")})}},
        {"title == %@", {3}}, // a number for a text key path
        {"tagsCount == %@", {std::numeric_limits<double>::infinity()}},
        {"title == %d", {3}},
    };
    for (const auto& c : bad)
        EXPECT_FALSE(Predicate::fromFormat(QString::fromUtf8(c.format), c.arguments, snippetKeyPaths()))
            << c.format;
    // Without arguments, a placeholder is an error rather than a literal.
    EXPECT_FALSE(parse(QStringLiteral("title == %@")));
}

TEST(PredicateFormat, RandomPredicatesSurviveWritingAndReading) {
    // Builds random trees of every kind the program writes and checks that the written text reads
    // back to a predicate with the same text (and, without one-operand compounds, the same tree).
    QRandomGenerator random(20240601);
    // The texts are chosen to upset quoting: an empty string, a quote with a backslash, a newline
    // and an apostrophe, characters outside ASCII, and words and parentheses that would be syntax
    // if they escaped their quotes. The generator above has a fixed seed, so a failing tree turns
    // up again on the next run of the same build; adding or removing a draw changes the trees that
    // follow.
    const QStringList texts = {QString(), QStringLiteral("a"), QStringLiteral("\"\\\n'"),
                               QStringLiteral("é 🙂"), QStringLiteral(" AND ) NOT (")};
    const QStringList textKeys = {QStringLiteral("title"), QStringLiteral("githubUsername")};
    const QStringList manyKeys = {QStringLiteral("tags.title"), QStringLiteral("parts.content")};
    // The draws below use the literal bounds 5 and 6 for these two arrays, so an operator added
    // here also needs a larger bound there. They are kept apart because text key paths refuse
    // ordering operators and numbers and dates refuse text operators.
    const Op textOps[] = {Op::EqualTo, Op::NotEqualTo, Op::BeginsWith, Op::EndsWith, Op::Contains};
    const Op orderOps[] = {Op::EqualTo,           Op::NotEqualTo,  Op::LessThan,
                           Op::LessThanOrEqualTo, Op::GreaterThan, Op::GreaterThanOrEqualTo};

    // A std::function is used because the lambda calls itself through the captured reference.
    // "singles" allows compounds with one operand and is handed down unchanged, so a whole tree
    // follows one setting.
    std::function<Predicate(int, bool)> make = [&](int depth, bool singles) -> Predicate {
        // Choices 0 to 5 are leaves and 6 to 8 are NOT, AND and OR. At depth 0 the bound drops to
        // 6, so only leaves remain and the recursion ends; a start depth of 5 gives at most five
        // compounds on a path from the root to a leaf.
        const int choice = random.bounded(depth > 0 ? 9 : 6);
        switch (choice) {
        case 0:
            return random.bounded(2) ? Predicate::truePredicate() : Predicate::falsePredicate();
        case 1:
            return Predicate::comparison(
                textKeys.at(random.bounded(2)), textOps[random.bounded(5)],
                PredicateConstant::fromString(texts.at(random.bounded(int(texts.size())))),
                Predicate::Options::fromInt(random.bounded(4)));
        case 2:
            // To-many key paths need the Any modifier. Without it the reader would refuse the
            // written text, as it does for tags.title == "x".
            return Predicate::comparison(
                manyKeys.at(random.bounded(2)), textOps[random.bounded(5)],
                PredicateConstant::fromString(texts.at(random.bounded(int(texts.size())))),
                Predicate::Options::fromInt(random.bounded(4)), Predicate::Modifier::Any);
        case 3:
            // Quarters from -1.25 to 24.75 are exact in binary and short in decimal, so an unequal
            // tree points to the writer or reader and not to rounding in the test's own numbers.
            return Predicate::comparison(QStringLiteral("tagsCount"), orderOps[random.bounded(6)],
                                         PredicateConstant::fromNumber(random.bounded(-5, 100) / 4.0));
        case 4:
            // Eighths of a second need at most three decimals, for example 0.125, so they fit the
            // six that are written and also fall on whole milliseconds. Values below zero cover
            // dates before 2001.
            return Predicate::comparison(
                QStringLiteral("dateCreated"), orderOps[random.bounded(6)],
                PredicateConstant::fromReferenceTime(random.bounded(-1000000, 1000000) / 8.0));
        case 5:
            // The draw runs from 0 to 399 days, so the "- 0" form can come up as well.
            return Predicate::comparison(
                QStringLiteral("canonicalDateModified"), orderOps[random.bounded(6)],
                PredicateConstant::secondsBeforeNow(86401.0 * random.bounded(0, 400)));
        case 6:
            return Predicate::notPredicate(make(depth - 1, singles));
        default: {
            QList<Predicate> operands;
            // The upper bound is exclusive: two or three operands normally, one to three with
            // singles. Zero is left out because an empty compound writes as TRUEPREDICATE or
            // FALSEPREDICATE and would read back as that constant.
            const int count = random.bounded(singles ? 1 : 2, 4);
            for (int i = 0; i < count; ++i)
                operands.append(make(depth - 1, singles));
            return choice == 7 ? Predicate::andPredicate(operands) : Predicate::orPredicate(operands);
        }
        }
    };

    for (int i = 0; i < 400; ++i) {
        // Odd rounds allow one-operand compounds and even rounds do not, which gives 200 trees of
        // each sort.
        const bool singles = i % 2 == 1;
        const Predicate predicate = make(5, singles);
        const QString text = predicate.predicateFormat();
        Predicate::ParseError error;
        const auto back = parse(text, &error);
        ASSERT_TRUE(back) << text.toStdString() << ": " << error.toString().toStdString();
        EXPECT_EQ(back->predicateFormat(), text);
        // With singles, AND(x) writes as x and reads back as x, so only the texts can agree.
        // Without them nothing is dropped in writing, and the tree itself must come back equal.
        if (!singles) {
            EXPECT_EQ(*back, predicate) << text.toStdString();
        }
    }
}

// Every input must be refused with a usable error, not merely fail. The groups cover length and
// depth, unknown key paths, expression syntax the program does not use, types that do not fit,
// damaged strings and numbers, and broken structure.
TEST(PredicateFormat, MalformedAndHostileStringsAreRefused) {
    // The parentheses balance and the comparison inside is valid, so depth is the reason to refuse
    // it. The parser has to give up at its nesting cap instead of recursing ten thousand levels
    // and exhausting the stack.
    const QString deepParens = QString(10000, QLatin1Char('(')) + QStringLiteral("title == \"a\"") +
                               QString(10000, QLatin1Char(')'));
    QString deepNots;
    for (int i = 0; i < 10000; ++i)
        deepNots += QStringLiteral("NOT ");
    deepNots += QStringLiteral("tagsCount == 1");
    QString longChain = QStringLiteral("tagsCount == 1");
    // Each part added is valid and the chain is flat, so neither grammar nor nesting stands in the
    // way. The loop stops at the first size above the cap, at most 19 characters over, which
    // leaves the length as the reason for refusal.
    while (longChain.size() <= Predicate::kMaximumFormatLength)
        longChain += QStringLiteral(" AND tagsCount == 1");

    // Many rows sit one step away from an accepted form, for instance a plus instead of a minus
    // after now(), or a CAST without its last parenthesis. AND and OR on one level are refused in
    // both orders, so no precedence between them is assumed. Rows with backslashes are raw
    // literals, so the damaged escapes reach the predicate parser as typed.
    const QStringList inputs = {
        QString(),
        QStringLiteral("   "),
        deepParens,
        deepNots,
        QString(10000, QLatin1Char('!')) + QStringLiteral("tagsCount == 1"),
        longChain,
        QStringLiteral("title == \"a") + QString(100000, QLatin1Char('x')),
        // Unknown key paths and key path tricks.
        QStringLiteral(R"(author == "x")"),
        QStringLiteral(R"(Title == "x")"),
        QStringLiteral(R"(title.length > 3)"),
        QStringLiteral(R"(SELF == "x")"),
        QStringLiteral(R"(tags.@count > 1)"),
        QStringLiteral(R"(@count.tags > 1)"),
        QStringLiteral(R"(#title == "x")"),
        QStringLiteral(R"(tit le == "x")"),
        QStringLiteral(R"(title. == "x")"),
        // Function calls, subqueries, variables, aggregates.
        QStringLiteral(R"(FUNCTION(title, "uppercaseString") == "X")"),
        QStringLiteral(R"(title == FUNCTION(SELF, "description"))"),
        QStringLiteral(R"(uppercase(title) == "X")"),
        QStringLiteral(R"(SUBQUERY(parts, $p, $p.title == "x").@count > 0)"),
        QStringLiteral(R"(title == $VAR)"),
        QStringLiteral(R"($VAR == "x")"),
        QStringLiteral(R"(tagsCount IN {1, 2})"),
        QStringLiteral(R"(tagsCount BETWEEN {1, 2})"),
        QStringLiteral(R"(tagsCount == {1})"),
        QStringLiteral(R"(title == title)"),
        QStringLiteral(R"(title == nil)"),
        QStringLiteral(R"(title MATCHES ".*")"),
        QStringLiteral(R"(title LIKE "a*")"),
        QStringLiteral(R"(ALL tags.title == "x")"),
        QStringLiteral(R"(NONE tags.title == "x")"),
        // CASTs other than the two written forms.
        QStringLiteral(R"(dateCreated > CAST(now(), "NSDate"))"),
        QStringLiteral(R"(dateCreated > now())"),
        QStringLiteral(R"(dateCreated > CAST(CAST(now(), "NSNumber") + 5, "NSDate"))"),
        QStringLiteral(R"(dateCreated > CAST(CAST(now(), "NSString") - 5, "NSDate"))"),
        QStringLiteral(R"(dateCreated > CAST(CAST(later(), "NSNumber") - 5, "NSDate"))"),
        QStringLiteral(R"(dateCreated > CAST("2020-01-01", "NSDate"))"),
        QStringLiteral(R"(dateCreated > CAST(1, "NSNumber"))"),
        QStringLiteral(R"(dateCreated > CAST(1, "NSDate")"),
        QStringLiteral(R"(dateCreated > CAST(CAST(now(), "NSNumber") - 5 * 2, "NSDate"))"),
        // Types: operators, options, modifiers and values that do not fit the key path.
        QStringLiteral(R"(title > "a")"),
        QStringLiteral(R"(title == 3)"),
        QStringLiteral(R"(title == YES)"),
        QStringLiteral(R"(isGist == YES)"),
        QStringLiteral(R"(tagsCount CONTAINS "1")"),
        QStringLiteral(R"(tagsCount ==[c] 1)"),
        QStringLiteral(R"(tagsCount == "1")"),
        QStringLiteral(R"(dateCreated > 3)"),
        QStringLiteral(R"(dateCreated CONTAINS "2020")"),
        QStringLiteral(R"(active > 0)"),
        QStringLiteral(R"(tags.title == "x")"),
        QStringLiteral(R"(ANY title == "x")"),
        QStringLiteral(R"(ANY tagsCount == 1)"),
        QStringLiteral(R"(title ==[n] "x")"),
        QStringLiteral(R"(title ==[l] "x")"),
        QStringLiteral(R"(title ==[] "x")"),
        QStringLiteral(R"(title ==[cd "x")"),
        // Strings, escapes and numbers.
        QStringLiteral(R"(title == "abc)"),
        QStringLiteral(R"(title == 'abc")"),
        QStringLiteral(R"(title == "abc\)"),
        QStringLiteral(R"(title == "\q")"),
        QStringLiteral(R"(title == "\x41")"),
        QStringLiteral(R"(title == "\u12")"),
        QStringLiteral(R"(title == "\u12G4")"),
        QStringLiteral("title == \"a") + QChar(0) + QStringLiteral("b\""),
        QString(QChar(0)),
        QStringLiteral("tagsCount == 0x10"),
        QStringLiteral("tagsCount == 1e999"),
        QStringLiteral("tagsCount == 12abc"),
        QStringLiteral("tagsCount == -"),
        QStringLiteral("tagsCount == --1"),
        // Structure.
        QStringLiteral(R"(title == "a" garbage)"),
        QStringLiteral(R"(title == "a"))"),
        QStringLiteral(R"((title == "a")"),
        QStringLiteral(R"(title == "a";)"),
        QStringLiteral(R"(title CONTAINS[cd] "a" AND)"),
        QStringLiteral(R"(AND title == "a")"),
        QStringLiteral(R"(title == "a" AND OR tagsCount == 1)"),
        QStringLiteral("()"),
        QStringLiteral("NOT"),
        QStringLiteral("title"),
        QStringLiteral("title =="),
        QStringLiteral(R"(title "a")"),
        QStringLiteral(R"(title = = "a")"),
        QStringLiteral(R"(title == "a" AND tagsCount == 1 OR partsCount == 2)"),
        QStringLiteral(R"(title == "a" OR tagsCount == 1 AND partsCount == 2)"),
        QStringLiteral(R"(TRUEPREDICATE == 1)"),
        QStringLiteral("tïtle == \"a\""),
    };
    for (const QString& input : inputs) {
        Predicate::ParseError error;
        // The input is cut to 120 characters in the messages because some rows run to a hundred
        // thousand.
        EXPECT_FALSE(parse(input, &error)) << input.left(120).toStdString();
        EXPECT_FALSE(error.message.isEmpty()) << input.left(120).toStdString();
        EXPECT_GE(error.position, 0) << input.left(120).toStdString();
        // A position equal to the size is allowed: it means the text ended too early, as in "title
        // ==". For an empty input, 0 is the only value that satisfies both bounds.
        EXPECT_LE(error.position, input.size()) << input.left(120).toStdString();
    }
}

TEST(PredicateFormat, ErrorsSayWhatAndWhere) {
    const struct {
        const char* input;
        // Zero-based index where the offending part starts. In the first row title == "a" AND and
        // the space after it fill 0 to 16, so author is at 17. An unterminated string is reported
        // at its opening quote, here 9, and mixed connectives at the second one, here the OR at
        // 32.
        qsizetype position;
        const char* message;
    } cases[] = {
        {R"(title == "a" AND author == "b")", 17, "unknown key path \"author\""},
        {R"(title == "abc)", 9, "unterminated string"},
        {R"(FUNCTION(title, "x") == "y")", 0, "FUNCTION is not supported"},
        {R"(SUBQUERY(parts, $p, TRUEPREDICATE).@count > 0)", 0, "SUBQUERY is not supported"},
        {R"(title == $VAR)", 9, "variables are not supported"},
        {R"(title == "a" trailing)", 13, "unexpected text after the predicate"},
        {R"(title MATCHES "a")", 6, "the operator MATCHES is not supported"},
        {R"(tags.title == "a")", 0, "the to-many key path \"tags.title\" must be compared with ANY"},
        {R"(title == "a" AND tagsCount == 1 OR partsCount == 2)", 32,
         "AND and OR combined without parentheses"},
    };
    for (const auto& c : cases) {
        Predicate::ParseError error;
        EXPECT_FALSE(parse(QString::fromUtf8(c.input), &error));
        EXPECT_EQ(error.position, c.position) << c.input;
        // The messages are compared in full, so rewording one in the parser means changing it here
        // too.
        EXPECT_EQ(error.message, QString::fromUtf8(c.message)) << c.input;
    }
}

// Tests both sides of the limit, exactly at the cap and one beyond it. The cap is taken from
// Predicate, so the test follows if the constant changes.
TEST(PredicateFormat, NestingUpToTheCapIsAccepted) {
    const int cap = Predicate::kMaximumNestingDepth;
    // Wraps a valid comparison in the given number of parentheses; a depth of 2 gives ((tagsCount
    // == 1)).
    const auto nested = [](int depth) {
        return QString(depth, QLatin1Char('(')) + QStringLiteral("tagsCount == 1") +
               QString(depth, QLatin1Char(')'));
    };
    EXPECT_TRUE(parse(nested(cap)));
    Predicate::ParseError error;
    EXPECT_FALSE(parse(nested(cap + 1), &error));
    EXPECT_EQ(error.message, QStringLiteral("the predicate is nested too deeply"));
    // The permitted parentheses occupy indexes 0 to cap - 1, so the first one too many is at index
    // cap, and that is where the error must point.
    EXPECT_EQ(error.position, cap);

    QString nots;
    // NOT counts towards the same limit as parentheses, even when the operators follow one another
    // without any: a run of cap NOTs is read and one more is refused.
    for (int i = 0; i < cap; ++i)
        nots += QStringLiteral("NOT ");
    EXPECT_TRUE(parse(nots + QStringLiteral("tagsCount == 1")));
    EXPECT_FALSE(parse(nots + QStringLiteral("NOT tagsCount == 1")));

    // Long flat chains are not nesting: a thousand conditions in one AND read fine.
    QStringList conditions;
    for (int i = 0; i < 1000; ++i)
        conditions << QStringLiteral("tagsCount != %1").arg(i);
    const auto chain = parse(conditions.join(QStringLiteral(" AND ")));
    ASSERT_TRUE(chain);
    // The chain must become a single AND with a thousand operands. If the reader built nested
    // pairs instead, the root would show two operands and the depth would grow with each
    // condition.
    EXPECT_EQ(chain->subpredicates().size(), 1000);
}

TEST(PredicateFormat, WhatIsWrittenReadsBack) {
    // NOTs nested as deep as the cap: built, or read from "!!!...", their written form
    // ("NOT (NOT (...))") reads back.
    Predicate nested =
        Predicate::comparison(QStringLiteral("title"), Op::EqualTo, PredicateConstant::fromString("a"));
    for (int i = 0; i < Predicate::kMaximumNestingDepth; ++i)
        nested = Predicate::notPredicate(nested);
    // Writing adds parentheses that the tree does not have: three NOTs become NOT (NOT (NOT title
    // == "a")), with three keywords and two pairs. Counting both kinds as separate levels would
    // take a tree at the cap to almost twice the cap, and its own text would be refused.
    const auto nestedBack = parse(nested.predicateFormat());
    ASSERT_TRUE(nestedBack);
    EXPECT_EQ(*nestedBack, nested);
    // The input has no parentheses, but its written form gains 52 pairs around the inner NOTs.
    // That longer form has to be readable too.
    const auto bangs = parse(QString(53, QLatin1Char('!')) + QStringLiteral("title == \"a\""));
    ASSERT_TRUE(bangs);
    EXPECT_TRUE(parse(bangs->predicateFormat()));

    // A text read whose written form would exceed the length cap (raw control characters are
    // written escaped, six characters each; dates with their fraction) is refused when read,
    // rather than saved in a form that cannot be opened again.
    const QString controls = QStringLiteral("title == \"") + QString(20000, QChar(1)) + QLatin1Char('"');
    QStringList dates;
    // The start value of 1000 keeps each number at four digits, so every condition has 34
    // characters. With the " OR " between them the text is 38 × 1700 - 4 = 64596 long. Writing
    // adds ".000000" to each number, which makes it 45 × 1700 - 4 = 76496. The control characters
    // grow from 20011 to 120011 in the same way.
    for (int i = 0; i < 1700; ++i)
        dates << QStringLiteral("dateCreated < CAST(%1, \"NSDate\")").arg(1000 + i);
    for (const QString& text : {controls, dates.join(QStringLiteral(" OR "))}) {
        // Makes sure the text as given is within the cap. Otherwise the refusal could come from
        // the plain length check on the input and would prove nothing about the written form.
        ASSERT_LE(text.size(), Predicate::kMaximumFormatLength);
        Predicate::ParseError error;
        EXPECT_FALSE(parse(text, &error));
        // The message joins two parts: that the written form cannot be read back, and the inner
        // reason with the cap filled in. The first part tells this case apart from an input that
        // is itself too long.
        EXPECT_EQ(error.message,
                  QStringLiteral("the predicate could not be read back once written: the predicate "
                                 "is longer than %1 characters")
                      .arg(Predicate::kMaximumFormatLength));
    }
    // Below the cap the same kinds read and round-trip.
    const auto shortControls =
        parse(QStringLiteral("title == \"") + QString(100, QChar(1)) + QLatin1Char('"'));
    ASSERT_TRUE(shortControls);
    // A hundred control characters take 111 characters to read and 611 to write, well below the
    // cap. The second reading starts from the escaped text, so it shows that the escapes turn back
    // into the same characters and are written the same way again.
    EXPECT_EQ(parse(shortControls->predicateFormat())->predicateFormat(), shortControls->predicateFormat());
}
