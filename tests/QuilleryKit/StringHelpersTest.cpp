/*
 * Pins down the exact results of a set of free functions on QString: capping, digests, bracket and
 * indent counting, range checks, URL and XML escaping, and wording for display. Lengths and ranges
 * are in UTF-16 code units, except in the grapheme count. Helpers that can reject their input
 * answer with std::nullopt, which the tests keep apart from an empty string. The bracket and
 * indent tests run tables of cases through a loop. The one piece of shared state is Qt's default
 * locale, which the last test changes and puts back.
 */
#include "QuilleryKit/Categories/StringQuilleryKit.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QLocale>

using platform::Range;

TEST(StringHelpers, ValidSelfOrNilKeepsTheTextUntrimmed) {
    EXPECT_EQ(validSelfOrNil(QStringLiteral("  \n")), std::nullopt);
    EXPECT_EQ(validSelfOrNil(QString()), std::nullopt);
    // The no-break space and the line separator count as blank too, so a check for ASCII
    // whitespace alone would fail here.
    EXPECT_EQ(validSelfOrNil(QStringLiteral("\t\u00a0\u2028\r")), std::nullopt);
    EXPECT_EQ(validSelfOrNil(QStringLiteral(" a ")), QStringLiteral(" a "));
}

TEST(StringHelpers, CappingCountsCodeUnits) {
    const QString text = QStringLiteral("abc");
    EXPECT_EQ(stringCappedAtLength(text, 3), text);
    EXPECT_EQ(stringCappedAtLength(text, 10), text);
    EXPECT_EQ(stringCappedAtLength(text, 2), QStringLiteral("ab"));
    EXPECT_EQ(stringCappedAtLength(text, 0), QString());
    // A cap may split a surrogate pair: one code unit of the emoji remains.
    const QString emoji = QStringLiteral("a\U0001F600");
    ASSERT_EQ(emoji.size(), 3);
    const QString capped = stringCappedAtLength(emoji, 2);
    // ASSERT ends the test on a wrong size, so at(1) below is not reached with an index out of
    // bounds.
    ASSERT_EQ(capped.size(), 2);
    EXPECT_TRUE(capped.at(1).isHighSurrogate());
}

TEST(StringHelpers, DigestsAreLowerCaseHexOfUtf8) {
    EXPECT_EQ(md5String(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(md5String(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    // Non-ASCII text is hashed as UTF-8, not as UTF-16.
    EXPECT_EQ(md5String(QStringLiteral("é")),
              QString::fromLatin1(QCryptographicHash::hash("\xc3\xa9", QCryptographicHash::Md5).toHex()));

    const QByteArray digest = QByteArray::fromHex("00ff0a");
    // Each byte gives its own two-digit string, and the leading zero is kept: 0x0a becomes "0a",
    // not "a".
    EXPECT_EQ(hexStrings(digest), (QStringList{"00", "ff", "0a"}));

    EXPECT_TRUE(fastMD5EqualsToString(QStringLiteral("same"), QStringLiteral("same")));
    EXPECT_FALSE(fastMD5EqualsToString(QStringLiteral("same"), QStringLiteral("sane")));
    EXPECT_FALSE(fastMD5EqualsToString(QStringLiteral("short"), QStringLiteral("longer")));
}

TEST(StringHelpers, BracketBalance) {
    struct Case {
        QString text;
        QChar closing, opening;
        qsizetype unmatchedClosings, unclosedOpenings;
    };
    // Order matters, not just totals: in ")(" the closing comes before anything is open, so both
    // marks stay unmatched. In "))(()" the first two closings find nothing open, then two openings
    // meet one closing, which gives 2 and 1.
    const Case cases[] = {
        {QString(), u')', u'(', 0, 0},
        {QStringLiteral(")("), u')', u'(', 1, 1},
        {QStringLiteral("(()"), u')', u'(', 0, 1},
        {QStringLiteral("(a[b]c)"), u')', u'(', 0, 0},
        {QStringLiteral("))(()"), u')', u'(', 2, 1},
        // A quote mark both opens and closes: every occurrence opens.
        {QStringLiteral("\"a\" \"b"), u'"', u'"', 0, 3},
    };
    for (const Case& c : cases) {
        const OutstandingCharacterCount count =
            countOutstandingClosingCharacter(c.text, c.closing, c.opening);
        EXPECT_EQ(count.unmatchedClosings, c.unmatchedClosings) << c.text.toStdString();
        EXPECT_EQ(count.unclosedOpenings, c.unclosedOpenings) << c.text.toStdString();
    }
}

TEST(StringHelpers, IndentWidth) {
    struct Case {
        QString text;
        Range range;
        qsizetype tabSize;
        qsizetype width;
    };
    // A range is a start and a length. A tab advances to the next multiple of the tab size instead
    // of adding a fixed width: with size 4, " \t" goes from 1 to 4, and with size 2, three spaces
    // and a tab go from 3 to 4. A range that doesn't fit the text yields 0 and isn't clipped.
    const Case cases[] = {
        {QStringLiteral(" \tx"), {0, 3}, 4, 4},   {QStringLiteral("  \ta"), {0, 4}, 4, 4},
        {QStringLiteral("\t\t"), {0, 2}, 4, 8},   {QStringLiteral("   \t"), {0, 4}, 2, 4},
        {QStringLiteral("    "), {0, 2}, 4, 2}, // the scan stays within the range
        {QStringLiteral("x\n  y"), {2, 3}, 4, 2}, {QStringLiteral("  "), {0, 3}, 4, 0}, // runs past the end
        {QStringLiteral("  "), {-1, 2}, 4, 0}, // starts before the text
        {QStringLiteral("\t"), {0, 1}, 0, 1},  // a tab size below 1 counts as 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(indentUnitsInRange(c.text, c.range, c.tabSize), c.width) << c.text.toStdString();
}

TEST(StringHelpers, OccurrencesDoNotOverlap) {
    // A match is consumed before the search goes on: "aaaa" matches at 0 and 2, not at 1.
    EXPECT_EQ(countOccurrencesOfString(QStringLiteral("aaaa"), QStringLiteral("aa")), 2);
    EXPECT_EQ(countOccurrencesOfString(QStringLiteral("aaa"), QStringLiteral("aa")), 1);
    EXPECT_EQ(countOccurrencesOfString(QStringLiteral("a.b.c"), QStringLiteral(".")), 2);
    EXPECT_EQ(countOccurrencesOfString(QStringLiteral("Aa"), QStringLiteral("a")), 1);
    // An empty needle counts as 0 rather than matching at every position.
    EXPECT_EQ(countOccurrencesOfString(QStringLiteral("abc"), QString()), 0);
}

TEST(StringHelpers, RangesWithinTheText) {
    const QString text = QStringLiteral("hello");
    EXPECT_EQ(fullRange(text), (Range{0, 5}));
    EXPECT_TRUE(hasRange(text, {0, 5}));
    // An empty range may sit at the very end of the text, but not beyond it, as {6, 0} shows.
    EXPECT_TRUE(hasRange(text, {5, 0}));
    EXPECT_TRUE(hasRange(QString(), {0, 0}));
    EXPECT_FALSE(hasRange(text, {4, 2}));
    EXPECT_FALSE(hasRange(text, {6, 0}));
    EXPECT_FALSE(hasRange(text, {-1, 1}));
    EXPECT_FALSE(hasRange(text, {3, -2}));
    // Adding start and length would overflow qsizetype here, so the length has to be checked
    // against the room left, 5 - 2 = 3.
    EXPECT_FALSE(hasRange(text, {2, std::numeric_limits<qsizetype>::max()}));
}

TEST(StringHelpers, ComposedCharactersAreGraphemes) {
    EXPECT_EQ(composedCharacterCount(QString()), 0);
    EXPECT_EQ(composedCharacterCount(QStringLiteral("abc")), 3);
    EXPECT_EQ(composedCharacterCount(QStringLiteral("e\u0301")), 1);
    EXPECT_EQ(composedCharacterCount(QStringLiteral("\U0001F1EB\U0001F1F7x")), 2); // a flag and a letter
    // Zero-width joiners bind three emoji into one grapheme, though the text holds eight code
    // units.
    EXPECT_EQ(composedCharacterCount(QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")), 1);
}

TEST(StringHelpers, URLEncodingKeepsThePathSet) {
    EXPECT_EQ(URLEncodedString(QStringLiteral("a b&c=d+e/f:g@h!$'()*,~-._")),
              QStringLiteral("a%20b&c=d+e/f:g@h!$'()*,~-._"));
    // ";" is a sub-delimiter, yet the platform's path set leaves it out.
    EXPECT_EQ(URLEncodedString(QStringLiteral("100%;?#[]\"<>")),
              QStringLiteral("100%25%3B%3F%23%5B%5D%22%3C%3E"));
    EXPECT_EQ(URLEncodedString(QStringLiteral("é")), QStringLiteral("%C3%A9"));
}

TEST(StringHelpers, URLDecoding) {
    // A plus sign stays a plus; it isn't read as a form-encoded space.
    EXPECT_EQ(URLDecodedString(QStringLiteral("a%20b+c")), QStringLiteral("a b+c"));
    EXPECT_EQ(URLDecodedString(QStringLiteral("%C3%A9t%c3%a9")), QStringLiteral("été"));
    EXPECT_EQ(URLDecodedString(QString()), QString());
    EXPECT_EQ(URLDecodedString(QStringLiteral("ü%21")), QStringLiteral("ü!"));
    // These cover cut-off escapes, digits that aren't hex, and bytes that aren't valid UTF-8:
    // "%C3" lacks its continuation byte. The whole result is nullopt, with no partial text.
    for (const char* malformed : {"%", "a%2", "%zz", "%2g", "%FF", "%C3"})
        EXPECT_EQ(URLDecodedString(QString::fromLatin1(malformed)), std::nullopt) << malformed;
    // Encoding and decoding are inverse.
    const QString text = QStringLiteral("naïve café/100% ✓");
    EXPECT_EQ(URLDecodedString(URLEncodedString(text)), text);
}

// Escaping isn't idempotent: an existing "&amp;" becomes "&amp;amp;", so callers must apply it
// just once.
TEST(StringHelpers, XMLEscapingEscapesEntitiesAgain) {
    EXPECT_EQ(XMLEscapedString(QStringLiteral("<a href=\"x\">it's &amp;</a>")),
              QStringLiteral("&lt;a href=&quot;x&quot;&gt;it&apos;s &amp;amp;&lt;/a&gt;"));
    EXPECT_EQ(XMLEscapedString(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(StringHelpers, Decamelized) {
    EXPECT_EQ(decamelized(QStringLiteral("allowsSidebarVibrancy")),
              QStringLiteral("Allows sidebar vibrancy"));
    EXPECT_EQ(decamelized(QStringLiteral("x")), QStringLiteral("X"));
    EXPECT_EQ(decamelized(QString()), QString());
    EXPECT_EQ(decamelized(QStringLiteral("showÉtat")), QStringLiteral("Show état"));
    // A leading capital becomes a leading space, as every capital does.
    EXPECT_EQ(decamelized(QStringLiteral("URL")), QStringLiteral(" u r l"));
}

TEST(StringHelpers, LocalizedQuotedUsesTheLocaleDelimiters) {
    // A default-constructed QLocale copies the current default, so it must be taken before
    // setDefault changes that for the whole process.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(localizedQuoted(QStringLiteral("Text")), QStringLiteral("„Text“"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(localizedQuoted(QStringLiteral("Text")), QStringLiteral("“Text”"));
    // The checks above use EXPECT, which carries on after a failure, so this restore still runs.
    QLocale::setDefault(saved);
}
