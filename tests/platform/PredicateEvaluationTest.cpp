// Evaluating predicates: text comparison with case and diacritic options, to-many key paths,
// numbers, dates against an injected "now", nil values and compounds.
#include "PredicateTestSupport.h"

#include "platform/foundation/PredicateStringMatcher.h"

#include <gtest/gtest.h>

using platform::Predicate;
using platform::PredicateConstant;
using platform::PredicateStringMatcher;
using predicatetest::MapSubject;
using predicatetest::parse;
using Op = Predicate::Operator;
using Opt = Predicate::Option;

namespace {

bool holds(const QString& format, const QVariantMap& values, const QDateTime& now = {}) {
    Predicate::ParseError error;
    const auto predicate = parse(format, &error);
    EXPECT_TRUE(predicate) << format.toStdString() << ": " << error.toString().toStdString();
    if (!predicate)
        return false;
    return now.isValid() ? predicate->evaluate(MapSubject(values), now)
                         : predicate->evaluate(MapSubject(values));
}

QVariantMap titled(const QString& title) {
    return {{QStringLiteral("title"), title}};
}

} // namespace

TEST(PredicateEvaluation, CaseAndDiacriticOptions) {
    const QString decomposedCafe = QStringLiteral("cafe\u0301");
    const struct {
        QString text;
        const char* op;
        QString value;
        bool none, c, d, cd;
    } cases[] = {
        {QStringLiteral("café"), "==", QStringLiteral("café"), true, true, true, true},
        {QStringLiteral("café"), "==", QStringLiteral("CAFE"), false, false, false, true},
        {QStringLiteral("café"), "==", QStringLiteral("cafe"), false, false, true, true},
        {QStringLiteral("café"), "==", QStringLiteral("CAFÉ"), false, true, false, true},
        {QStringLiteral("café"), "!=", QStringLiteral("CAFE"), true, true, true, false},
        // Precomposed and decomposed accents are the same text.
        {decomposedCafe, "==", QStringLiteral("café"), true, true, true, true},
        {QStringLiteral("café"), "==", decomposedCafe, true, true, true, true},
        // Marks in either order, on a precomposed or a plain letter, are one text.
        {QStringLiteral("xa\u0301\u0323y"), "==", QStringLiteral("xa\u0323\u0301y"), true, true, true, true},
        {QStringLiteral("x\u1EA1\u0301y"), "==", QStringLiteral("xa\u0301\u0323y"), true, true, true, true},
        {QStringLiteral("X\u1EA0\u0301Y"), "==", QStringLiteral("xa\u0301\u0323y"), false, true, false, true},
        // Without [d] a match never stops between a letter and its accent.
        {QStringLiteral("un café noir"), "CONTAINS", QStringLiteral("cafe"), false, false, true, true},
        {QStringLiteral("un café noir"), "CONTAINS", QStringLiteral("CAFÉ"), false, true, false, true},
        {decomposedCafe + QStringLiteral(" cafe"), "CONTAINS", QStringLiteral("cafe"), true, true, true,
         true},
        {QStringLiteral("café"), "BEGINSWITH", QStringLiteral("caf"), true, true, true, true},
        {QStringLiteral("café"), "BEGINSWITH", QStringLiteral("cafe"), false, false, true, true},
        {QStringLiteral("café"), "ENDSWITH", QStringLiteral("e"), false, false, true, true},
        {QStringLiteral("café"), "ENDSWITH", QStringLiteral("É"), false, true, false, true},
        // Full case folding.
        {QStringLiteral("Straße"), "==", QStringLiteral("STRASSE"), false, true, false, true},
        {QStringLiteral("STRASSE"), "CONTAINS", QStringLiteral("aß"), false, true, false, true},
        {QStringLiteral("ẞ"), "==", QStringLiteral("ss"), false, true, false, true},
        {QStringLiteral("ﬁle"), "BEGINSWITH", QStringLiteral("FI"), false, true, false, true},
        {QStringLiteral("ΣΊΣΥΦΟΣ"), "==", QStringLiteral("σίσυφος"), false, true, false, true},
        {QStringLiteral("İstanbul"), "BEGINSWITH", QStringLiteral("i"), false, false, false, true},
        // Dotless ı only upper-cases like i; folding keeps the two apart (and İ is i with a dot).
        {QStringLiteral("ılık"), "CONTAINS", QStringLiteral("i"), false, false, false, false},
        {QStringLiteral("ILIK"), "==", QStringLiteral("ılık"), false, false, false, false},
        {QStringLiteral("ılık"), "==", QStringLiteral("ILIK"), false, false, false, false},
        {QStringLiteral("ILIK"), "==", QStringLiteral("ilik"), false, true, false, true},
        {QStringLiteral("İ"), "==", QStringLiteral("ı"), false, false, false, false},
        {QStringLiteral("ΣΟΦΌΣ"), "ENDSWITH", QStringLiteral("ς"), false, true, false, true},
        // Characters outside the basic plane.
        {QStringLiteral("𐐀 deseret"), "BEGINSWITH", QStringLiteral("𐐨"), false, true, false, true},
        {QStringLiteral("math 𝒳 here"), "CONTAINS", QStringLiteral("𝒳"), true, true, true, true},
        {QStringLiteral("emoji 🙂"), "ENDSWITH", QStringLiteral("🙂"), true, true, true, true},
        // Letters that do not decompose keep their identity.
        {QStringLiteral("smørrebrød"), "CONTAINS", QStringLiteral("smor"), false, false, false, false},
        // Empty patterns never match, as on the platform; empty texts equal each other.
        {QStringLiteral("anything"), "CONTAINS", QString(), false, false, false, false},
        {QStringLiteral("anything"), "BEGINSWITH", QString(), false, false, false, false},
        {QStringLiteral("anything"), "ENDSWITH", QString(), false, false, false, false},
        {QString(), "==", QString(), true, true, true, true},
        {QString(), "CONTAINS", QString(), false, false, false, false},
    };
    const char* const suffixes[] = {"", "[c]", "[d]", "[cd]"};
    for (const auto& c : cases) {
        const bool expected[] = {c.none, c.c, c.d, c.cd};
        for (int i = 0; i < 4; ++i) {
            const auto predicate = Predicate::fromFormat(
                QStringLiteral("title %1%2 %@").arg(QLatin1String(c.op), QLatin1String(suffixes[i])),
                {c.value}, predicatetest::snippetKeyPaths());
            ASSERT_TRUE(predicate);
            EXPECT_EQ(predicate->evaluate(MapSubject(titled(c.text))), expected[i])
                << c.text.toStdString() << ' ' << c.op << suffixes[i] << ' ' << c.value.toStdString();
        }
    }
}

TEST(PredicateEvaluation, KeywordSearchRespectsMatchCase) {
    // A case-sensitive search still ignores diacritics ([d]); the default search ignores both.
    EXPECT_FALSE(holds(QStringLiteral(R"(title CONTAINS[d] "Cafe")"), titled(QStringLiteral("cafe"))));
    EXPECT_TRUE(holds(QStringLiteral(R"(title CONTAINS[d] "cafe")"), titled(QStringLiteral("café"))));
    EXPECT_TRUE(holds(QStringLiteral(R"(title CONTAINS[cd] "Cafe")"), titled(QStringLiteral("Le CAFÉ"))));
    // Words match anywhere, regardless of word boundaries.
    EXPECT_TRUE(holds(QStringLiteral(R"(title CONTAINS[cd] "lph")"), titled(QStringLiteral("alpha beta"))));
    EXPECT_TRUE(
        holds(QStringLiteral(R"(title CONTAINS[cd] "alpha beta")"), titled(QStringLiteral("x ALPHA BETA"))));
    EXPECT_FALSE(
        holds(QStringLiteral(R"(title CONTAINS[cd] "alpha beta")"), titled(QStringLiteral("beta alpha"))));
}

TEST(PredicateEvaluation, MatcherAgreesWithPredicates) {
    // An index that stores folded texts must answer as the predicate does.
    const QStringList texts = {QStringLiteral("Café"), QStringLiteral("cafe\u0301"),
                               QStringLiteral("STRASSE"), QStringLiteral("𐐀"), QStringLiteral("plain ascii")};
    const QStringList patterns = {QStringLiteral("cafe"), QStringLiteral("É"),     QStringLiteral("ß"),
                                  QStringLiteral("𐐨"),    QStringLiteral("ASCII"), QString()};
    for (int o = 0; o < 4; ++o) {
        const auto options = Predicate::Options::fromInt(o);
        for (const QString& text : texts) {
            for (const QString& pattern : patterns) {
                const Predicate predicate = Predicate::comparison(
                    QStringLiteral("title"), Op::Contains, PredicateConstant::fromString(pattern), options);
                EXPECT_EQ(PredicateStringMatcher::matchFolded(Op::Contains,
                                                              PredicateStringMatcher::fold(text, options),
                                                              PredicateStringMatcher::fold(pattern, options)),
                          predicate.evaluate(MapSubject(titled(text))));
            }
        }
    }
    EXPECT_EQ(PredicateStringMatcher::fold(QStringLiteral("Ça Été"),
                                           Opt::CaseInsensitive | Opt::DiacriticInsensitive),
              QStringLiteral("ca ete"));
    EXPECT_EQ(PredicateStringMatcher::fold(QStringLiteral("ABC"), Opt::DiacriticInsensitive),
              QStringLiteral("ABC"));
}

TEST(PredicateEvaluation, ToManyKeyPathsMatchWhenAnyElementDoes) {
    const QVariantMap snippet = {
        {QStringLiteral("tags.title"), QStringList{QStringLiteral("Swift"), QStringLiteral("Go")}},
        {QStringLiteral("tagUUIDs"), QStringList{QStringLiteral("T1"), QStringLiteral("T2")}},
        {QStringLiteral("parts.language.identifier"),
         QVariantList{QStringLiteral("Python3Lexer"), QStringLiteral("TextLexer")}},
        {QStringLiteral("parts.note"), QStringList{}},
    };
    const struct {
        const char* format;
        bool expected;
    } cases[] = {
        {R"(ANY tags.title CONTAINS[cd] "sw")", true},
        {R"(ANY tags.title ==[cd] "GO")", true},
        {R"(ANY tags.title == "GO")", false},
        {R"(ANY tags.title != "Swift")", true}, // "Go" differs
        {R"(ANY tagUUIDs == "T2")", true},
        {R"(ANY tagUUIDs == "T3")", false},
        {R"(ANY tagUUIDs == "T1" AND ANY tagUUIDs == "T2")", true},
        {R"(ANY parts.language.identifier == "TextLexer")", true},
        // No elements: nothing can match, not even "not equal".
        {R"(ANY parts.note != "x")", false},
        {R"(ANY parts.note CONTAINS "x")", false},
        // A missing collection behaves as an empty one.
        {R"(ANY parts.title != "x")", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(holds(QString::fromUtf8(c.format), snippet), c.expected) << c.format;
}

TEST(PredicateEvaluation, NumbersBooleansAndNil) {
    const QVariantMap snippet = {
        {QStringLiteral("tagsCount"), 3},
        {QStringLiteral("partsCount"), qint64(1)},
        {QStringLiteral("attachmentsCount"), 0.0},
        {QStringLiteral("active"), true},
        {QStringLiteral("title"), QStringLiteral("t")},
        {QStringLiteral("githubUsername"), QVariant()},
        // A value of an unexpected type compares as nil.
        {QStringLiteral("localizedCategory"), 5},
    };
    const struct {
        const char* format;
        bool expected;
    } cases[] = {
        {"tagsCount == 3", true},
        {"tagsCount != 3", false},
        {"tagsCount < 3", false},
        {"tagsCount <= 3", true},
        {"tagsCount > 2.5", true},
        {"tagsCount >= 4", false},
        {"partsCount == 1", true},
        {"attachmentsCount == 0", true},
        {"attachmentsCount > -1", true},
        {"active == YES", true},
        {"active == 0", false},
        {"active != NO", true},
        // nil: only "not equal" holds.
        {R"(githubUsername == "x")", false},
        {R"(githubUsername != "x")", true},
        {R"(githubUsername CONTAINS[cd] "x")", false},
        {R"(githubUsername ==[cd] "")", false},
        {"partsCount > 0 AND dateCreated > CAST(0.000000, \"NSDate\")", false},
        {"dateCreated != CAST(0.000000, \"NSDate\")", true},
        {"tagsCount < 3 OR tagsCount > 3 OR canonicalDateModified < CAST(0.000000, \"NSDate\")", false},
        {R"(localizedCategory == "5")", false},
        {R"(localizedCategory != "5")", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(holds(QString::fromUtf8(c.format), snippet), c.expected) << c.format;
}

TEST(PredicateEvaluation, DatesAndRelativeDatesUseTheGivenNow) {
    const QDateTime now(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
    const auto created = [](const QDateTime& date) {
        return QVariantMap{{QStringLiteral("dateCreated"), date}};
    };
    // "is in the last 2 days" is dateCreated > now - 2 × 86401 s.
    const QString inLastTwoDays =
        QStringLiteral(R"(dateCreated > CAST(CAST(now(), "NSNumber") - 172802, "NSDate"))");
    const QString notInLastTwoDays =
        QStringLiteral(R"(dateCreated < CAST(CAST(now(), "NSNumber") - 172802, "NSDate"))");
    const struct {
        QDateTime date;
        bool inLast;
        bool notInLast;
    } cases[] = {
        {now.addDays(-1), true, false},       {now.addSecs(-172801), true, false},
        {now.addSecs(-172802), false, false}, // exactly on the edge: neither earlier nor later
        {now.addSecs(-172803), false, true},  {now.addDays(-3), false, true},
        {now.addDays(1), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(holds(inLastTwoDays, created(c.date), now), c.inLast)
            << c.date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(holds(notInLastTwoDays, created(c.date), now), c.notInLast)
            << c.date.toString(Qt::ISODate).toStdString();
    }
    // The same predicate moves with the clock.
    EXPECT_FALSE(holds(inLastTwoDays, created(now.addDays(-1)), now.addDays(2)));

    // Absolute dates compare by time, whatever the time zone of the value.
    const QString afterEpoch = QStringLiteral(R"(canonicalDateModified >= CAST(731764800.000000, "NSDate"))");
    EXPECT_EQ(QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC).toSecsSinceEpoch() - 978307200, 731764800);
    const QVariantMap modifiedAtNow = {{QStringLiteral("canonicalDateModified"), now}};
    EXPECT_TRUE(holds(afterEpoch, modifiedAtNow));
    EXPECT_TRUE(
        holds(QStringLiteral(R"(canonicalDateModified == CAST(731764800.000000, "NSDate"))"), modifiedAtNow));
    EXPECT_TRUE(holds(afterEpoch, {{QStringLiteral("canonicalDateModified"), now.toOffsetFromUtc(3600)}}));
    EXPECT_FALSE(holds(afterEpoch, {{QStringLiteral("canonicalDateModified"), now.addMSecs(-1)}}));

    // Relative intervals far beyond any calendar (a 32-bit count of years) still compare sanely.
    const QString ancient =
        QStringLiteral(R"(dateCreated > CAST(CAST(now(), "NSNumber") - 67723627354676470, "NSDate"))");
    EXPECT_TRUE(holds(ancient, created(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)), now));
    // An invalid date is nil.
    EXPECT_FALSE(holds(inLastTwoDays, created(QDateTime()), now));
}

TEST(PredicateEvaluation, CompoundsAndConstants) {
    const QVariantMap snippet = {{QStringLiteral("title"), QStringLiteral("Hello")},
                                 {QStringLiteral("tagsCount"), 2}};
    const struct {
        const char* format;
        bool expected;
    } cases[] = {
        {"TRUEPREDICATE", true},
        {"FALSEPREDICATE", false},
        {R"(title BEGINSWITH "He" AND tagsCount == 2)", true},
        {R"(title BEGINSWITH "He" AND tagsCount == 3)", false},
        {R"(title BEGINSWITH "x" OR tagsCount == 2)", true},
        {R"(title BEGINSWITH "x" OR tagsCount == 3)", false},
        {R"(NOT title BEGINSWITH "x")", true},
        {R"(NOT (title BEGINSWITH "He" AND tagsCount == 2))", false},
        {R"(NOT (title BEGINSWITH "x" OR tagsCount == 3) AND TRUEPREDICATE)", true},
        {R"(NOT NOT title == "Hello")", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(holds(QString::fromUtf8(c.format), snippet), c.expected) << c.format;

    const MapSubject subject(snippet);
    EXPECT_TRUE(Predicate().evaluate(subject));
    EXPECT_TRUE(Predicate::andPredicate({}).evaluate(subject));
    EXPECT_FALSE(Predicate::orPredicate({}).evaluate(subject));
    EXPECT_FALSE(Predicate::notPredicate(Predicate::andPredicate({})).evaluate(subject));
}

TEST(PredicateEvaluation, CanonicallyEqualTextsAnswerAlikeAndOptionsOnlyWiden) {
    // U+0345 folds to a letter (ι): folding must not depend on the order of the marks.
    const QString marks = QStringLiteral("\u0345\u0300");
    for (const QString& text : {marks, marks.normalized(QString::NormalizationForm_C),
                                marks.normalized(QString::NormalizationForm_D)})
        EXPECT_TRUE(
            PredicateStringMatcher::match(Op::EndsWith, text, QStringLiteral("\u0345"), Opt::CaseInsensitive))
            << text.toStdString();
    // With [d] it is no diacritic, since [c] makes it a letter: [d] must not match where [cd]
    // does not.
    const QString text = QStringLiteral("\u0300\u0003");
    EXPECT_FALSE(PredicateStringMatcher::match(Op::BeginsWith, text, QStringLiteral("\u0345"),
                                               Opt::DiacriticInsensitive));
    EXPECT_FALSE(PredicateStringMatcher::match(Op::BeginsWith, text, QStringLiteral("\u0345"),
                                               Opt::CaseInsensitive | Opt::DiacriticInsensitive));
    // A pattern of diacritics alone, which [d] folds to nothing, is found everywhere with [d] (an option
    // only widens a match); an empty pattern is found nowhere.
    // (Decomposed, the text is U+0300 U+0345: it ends with U+0345 but does not begin with it.)
    EXPECT_FALSE(PredicateStringMatcher::match(Op::BeginsWith, marks, QStringLiteral("\u0345"), {}));
    for (const Op op : {Op::EndsWith, Op::Contains}) {
        EXPECT_TRUE(PredicateStringMatcher::match(op, marks, QStringLiteral("\u0345"), {}));
        EXPECT_TRUE(
            PredicateStringMatcher::match(op, marks, QStringLiteral("\u0345"), Opt::DiacriticInsensitive));
        EXPECT_TRUE(holds(QStringLiteral("title CONTAINS[d] \"\u0301\""), titled(QStringLiteral("plain"))));
        EXPECT_FALSE(PredicateStringMatcher::match(op, marks, QString(), Opt::DiacriticInsensitive));
    }
}

TEST(PredicateEvaluation, HalfACharacterIsNoMatch) {
    // U+101FD is a non-spacing mark outside the BMP: [d] removes the whole pair. A pattern made
    // of one of its halves must then not match without [d] either (options only widen).
    const QString pair = QString::fromUcs4(U"\U000101FD");
    const QString text = QStringLiteral("a") + pair + QStringLiteral("b");
    const QString high = pair.left(1);
    const QString low = pair.right(1);
    for (const Predicate::Options options :
         {Predicate::Options(), Predicate::Options(Opt::DiacriticInsensitive)}) {
        EXPECT_FALSE(PredicateStringMatcher::match(Op::Contains, text, low, options));
        EXPECT_FALSE(PredicateStringMatcher::match(Op::Contains, text, high, options));
        EXPECT_FALSE(PredicateStringMatcher::match(Op::EndsWith, QStringLiteral("a") + pair, low, options));
        EXPECT_FALSE(PredicateStringMatcher::match(Op::BeginsWith, pair + QStringLiteral("b"), high, options));
    }
    // Whole characters still match, and a lone surrogate matches itself.
    EXPECT_TRUE(PredicateStringMatcher::match(Op::Contains, text, pair, {}));
    EXPECT_TRUE(PredicateStringMatcher::match(Op::Contains, QStringLiteral("x") + low + QStringLiteral("y"), low, {}));
}
