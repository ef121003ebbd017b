/*
 * Tests the language table through its static entry points: what the shipped resource holds, how
 * stored identifiers resolve, and which languages are suggested for an imported name, extension or
 * type. The table is shared by the whole process, so a test first points it at a JSON file of its
 * own, where it needs one, and the fixture resets it afterwards. Errors raised while loading land
 * in the scoped environment's list, which also supplies the active languages used in ranking.
 * Small helpers build the JSON entries and reduce results to identifiers for comparison.
 */
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "library/QYLanguage.h"
#include "tests/library/TestModelEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

class LanguageTable : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the shared table has stopped naming a file in
    // `dir` by the time that folder is deleted, and the next test doesn't inherit this one's
    // languages.
    void TearDown() override { QYLanguage::resetTableForTesting(); }

    // Makes the table read `json` (written to a file) on its next use.
    void useTable(const QByteArray& json) {
        // The name is the same on each call, so a second call in one test overwrites the first
        // file. The reset at the end is still needed to make the table read it again.
        const QString path = dir.filePath(QStringLiteral("Languages.json"));
        QFile file(path);
        // A failed assertion leaves only this helper, not the calling test, which would then run
        // on against the previous table.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
        // Closing flushes the bytes. The reset comes after it so that a later read can't find a
        // half-written file.
        file.close();
        QYLanguage::resetTableForTesting(path);
    }

    // Holds the JSON files and removes them with the fixture.
    QTemporaryDir dir;
    ScopedTestEnvironment environment;
};

// Builds one JSON object of the table. Aliases, extensions and types are raw JSON list contents
// and must bring their own quotes, such as "\"c\",\"h\"" for two extensions, while an empty string
// gives an empty list. Nothing is escaped, and no comment delimiters are written.
QByteArray entry(const char* identifier, const char* displayName, const char* aliases, const char* extensions,
                 const char* types = "") {
    return QByteArray("{\"identifier\":\"") + identifier + "\",\"displayName\":\"" + displayName +
           "\",\"aliases\":[" + aliases + "],\"mimeTypes\":[],\"UTIStrings\":[" + types +
           "],\"fileExtensions\":[" + extensions + "]}";
}

// Keeps the order of the input, so tests can check ranking as well as membership.
QStringList identifiers(const QList<QYLanguage::Ptr>& languages) {
    QStringList result;
    for (const auto& language : languages)
        result.append(language->identifier());
    return result;
}

} // namespace

TEST_F(LanguageTable, TheResourceHoldsThePlainTextMarkdownAndDefaultActiveLanguages) {
    const QYLanguage::Table table = QYLanguage::allLanguagesMappedByIdentifier();
    EXPECT_GT(table.size(), 400);
    // Every language of the registered default of the active languages is in the table.
    QStringList defaultActive;
    for (const RegisteredDefault& setting : defaultUserDefaultsTable()) {
        // If the key were absent the list would stay empty, and the size assertion below would
        // stop the test before the loop passed without checking anything.
        if (setting.key == QLatin1String("User ActiveLanguages"))
            defaultActive = setting.value.toStringList();
    }
    ASSERT_EQ(defaultActive.size(), 10);
    for (const QString& identifier : defaultActive)
        EXPECT_TRUE(table.contains(identifier)) << qPrintable(identifier);

    const QYLanguage::Ptr plain = QYLanguage::plainTextLanguage();
    EXPECT_EQ(plain->displayName(), QStringLiteral("Plain Text"));
    // value(0) gives an empty string for an empty list, so a language without extensions fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(plain->fileExtensions().value(0), QStringLiteral("txt"));
    EXPECT_TRUE(plain->isPlainText());
    // Asking twice answers the same table object.
    EXPECT_EQ(QYLanguage::plainTextLanguage(), plain);

    const QYLanguage::Ptr markdown = QYLanguage::markdownLanguage();
    EXPECT_TRUE(markdown->isMarkdown());
    // The space belongs to the delimiter: the prefix ends with one and the suffix begins with one.
    EXPECT_EQ(markdown->commentPrefix(), QStringLiteral("<!-- "));
    EXPECT_EQ(markdown->commentSuffix(), QStringLiteral(" -->"));

    const QYLanguage::Ptr python = QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer"));
    EXPECT_EQ(python->displayName(), QStringLiteral("Python"));
    EXPECT_EQ(python->fileExtensions().value(0), QStringLiteral("py"));
    EXPECT_TRUE(python->aliases().contains(QStringLiteral("py")));
    EXPECT_EQ(python->commentPrefix(), QStringLiteral("# "));
    // Loading the real resource must not have presented an error along the way.
    EXPECT_TRUE(environment->presentedErrors.isEmpty());
}

TEST_F(LanguageTable, LegacyAndUnknownIdentifiers) {
    // The first five rows are old names that map to a current identifier. The last two, an unknown
    // name and a null string, fall back to plain text.
    const struct {
        QString stored;
        QString expected;
    } cases[] = {
        {QStringLiteral("Python3Lexer"), QStringLiteral("PythonLexer")},
        {QStringLiteral("Python3TracebackLexer"), QStringLiteral("PythonTracebackLexer")},
        {QStringLiteral("BroLexer"), QStringLiteral("ZeekLexer")},
        {QStringLiteral("JadeLexer"), QStringLiteral("PugLexer")},
        {QStringLiteral("JsonBareObjectLexer"), QStringLiteral("JsonLexer")},
        {QStringLiteral("NoSuchLexer"), QStringLiteral("TextLexer")},
        {QString(), QStringLiteral("TextLexer")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QYLanguage::languageWithIdentifier(c.stored)->identifier(), c.expected)
            << qPrintable(c.stored);
    // An identifier that is already current passes through unchanged.
    EXPECT_EQ(QYLanguage::validLanguageIdentifierForIdentifier(QStringLiteral("CLexer")),
              QStringLiteral("CLexer"));
}

TEST_F(LanguageTable, EntriesWithoutRequiredKeysAreSkippedAndLaterDuplicatesWin) {
    // Four entries go in. NoTypesLexer lacks UTIStrings and is dropped, and the two CLexer entries
    // share one key, so 4 - 1 - 1 = 2 remain.
    useTable("[" + entry("MarkdownLexer", "Markdown", "\"md\"", "\"md\"") + "," +
             "{\"identifier\":\"NoTypesLexer\",\"displayName\":\"x\",\"aliases\":[],\"mimeTypes\":[],"
             "\"fileExtensions\":[]}," +
             entry("CLexer", "C (old)", "", "") + "," + entry("CLexer", "C", "\"c\"", "\"c\",\"h\"") + "]");
    const QYLanguage::Table table = QYLanguage::allLanguagesMappedByIdentifier();
    EXPECT_EQ(table.size(), 2);
    EXPECT_FALSE(table.contains(QStringLiteral("NoTypesLexer")));
    EXPECT_EQ(table.value(QStringLiteral("CLexer"))->displayName(), QStringLiteral("C"));
    // The optional comment delimiters may be absent.
    EXPECT_TRUE(table.value(QStringLiteral("CLexer"))->commentPrefix().isNull());

    // Without TextLexer in the table a built-in plain text answers: equal each time, not the same object.
    const QYLanguage::Ptr first = QYLanguage::plainTextLanguage();
    const QYLanguage::Ptr second = QYLanguage::plainTextLanguage();
    EXPECT_EQ(first->displayName(), QStringLiteral("Plain Text"));
    EXPECT_EQ(first->fileExtensions(), QStringList{QStringLiteral("txt")});
    EXPECT_TRUE(*first == *second);
    // Both pointers are still held here, so the addresses can't coincide by reuse of freed memory.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(QYLanguage::languageWithIdentifier(QStringLiteral("Unknown"))->identifier(),
              QStringLiteral("TextLexer"));
}

TEST_F(LanguageTable, AnUnreadableOrMalformedResourceIsReportedOnceAndLeavesAnEmptyTable) {
    QYLanguage::resetTableForTesting(dir.filePath(QStringLiteral("missing.json")));
    EXPECT_TRUE(QYLanguage::allLanguagesMappedByIdentifier().isEmpty());
    // The second lookup must not load and report again; the count of one below depends on it.
    EXPECT_TRUE(QYLanguage::allLanguagesMappedByIdentifier().isEmpty());
    ASSERT_EQ(environment->presentedErrors.size(), 1);
    // Taking the error out empties the list, so the later count of one covers the malformed file
    // alone and also shows that the fallback lookups in between reported nothing.
    const platform::Error missing = environment->presentedErrors.takeFirst();
    EXPECT_EQ(missing.domain(), QStringLiteral("Quillery"));
    EXPECT_EQ(missing.code(), 227);
    EXPECT_EQ(missing.localizedDescription(),
              QStringLiteral("Couldn’t load languages data from the app bundle."));
    EXPECT_TRUE(missing.localizedRecoverySuggestion().startsWith(
        QStringLiteral("Syntax highlighting will be disabled")));
    // The reason is this literal text, not an empty string.
    EXPECT_EQ(missing.localizedFailureReason(), QStringLiteral("(null)"));
    // Everything still answers, from the built-in languages.
    EXPECT_EQ(QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer"))->identifier(),
              QStringLiteral("TextLexer"));
    EXPECT_EQ(QYLanguage::markdownLanguage()->displayName(), QStringLiteral("Markdown"));

    // JSON cut off in the middle of an object: the file opens, but parsing fails, which has its
    // own code and carries an underlying error.
    useTable("[{\"identifier\": ");
    EXPECT_TRUE(QYLanguage::allLanguagesMappedByIdentifier().isEmpty());
    ASSERT_EQ(environment->presentedErrors.size(), 1);
    const platform::Error malformed = environment->presentedErrors.first();
    EXPECT_EQ(malformed.code(), 226);
    EXPECT_EQ(malformed.localizedDescription(),
              QStringLiteral("An error occurred when parsing languages data."));
    EXPECT_EQ(malformed.localizedFailureReason(), QStringLiteral("json serialization failed"));
    EXPECT_TRUE(malformed.underlyingError());
}

TEST_F(LanguageTable, CandidatesForImportedNamesExtensionsAndTypes) {
    // Python and Boo share the alias "snake", so a name can match two languages and the extension
    // or the active list has to rank them.
    useTable("[" + entry("MarkdownLexer", "Markdown", "\"md\"", "\"md\"") + "," +
             entry("PythonLexer", "Python", "\"py\",\"snake\"", "\"py\"", "\"text/x-python\"") + "," +
             entry("BooLexer", "Boo", "\"snake\"", "\"boo\"") + "," +
             entry("CobraLexer", "Cobra", "", "\"cobra\"") + "]");
    environment->activeLanguages = {QStringLiteral("CobraLexer")};

    // A display name in another case answers that language alone, even with an extension given.
    EXPECT_EQ(identifiers(QYLanguage::languagesFromLanguageName(QStringLiteral("markdown"),
                                                                QStringLiteral("py"), QString())),
              QStringList{QStringLiteral("MarkdownLexer")});
    // So does a type identifier.
    EXPECT_EQ(identifiers(QYLanguage::languagesFromLanguageName(QString(), QString(),
                                                                QStringLiteral("TEXT/X-PYTHON"))),
              QStringList{QStringLiteral("PythonLexer")});

    // An alias of one and the extension of another score one each; the active one scores two.
    const QStringList ranked = identifiers(
        QYLanguage::languagesFromLanguageName(QStringLiteral("nothing"), QStringLiteral("COBRA"), QString()));
    EXPECT_EQ(ranked, QStringList{QStringLiteral("CobraLexer")});
    // Replaces the list, so Cobra loses its point for being active and Boo gains one.
    environment->activeLanguages = {QStringLiteral("BooLexer")};
    const QStringList shared = identifiers(
        QYLanguage::languagesFromLanguageName(QStringLiteral("snake"), QStringLiteral("py"), QString()));
    // Python: alias + extension = 2; Boo: alias + active = 2. Both come, in either order.
    EXPECT_EQ(shared.size(), 2);
    EXPECT_TRUE(shared.contains(QStringLiteral("PythonLexer")) &&
                shared.contains(QStringLiteral("BooLexer")));
    // Boo scores alias + extension + active = 3 and Python scores 1 for the alias, so here the
    // order is fixed and is checked.
    const QStringList best = identifiers(
        QYLanguage::languagesFromLanguageName(QStringLiteral("snake"), QStringLiteral("boo"), QString()));
    EXPECT_EQ(best, (QStringList{QStringLiteral("BooLexer"), QStringLiteral("PythonLexer")}));

    EXPECT_TRUE(QYLanguage::languagesFromLanguageName(QString(), QString(), QString()).isEmpty());
    // Boo is still active, yet the result is empty: being active adds to a match but doesn't make
    // a language a candidate by itself.
    EXPECT_TRUE(QYLanguage::languagesFromLanguageName(QStringLiteral("none"), QStringLiteral("zz"), QString())
                    .isEmpty());
}

TEST_F(LanguageTable, KeywordMatching) {
    const QYLanguage javascript(QStringLiteral("JavascriptLexer"), QStringLiteral("JavaScript"),
                                {QStringLiteral("javascript"), QStringLiteral("js")}, {}, {},
                                {QStringLiteral("js")});
    const QYLanguage json(QStringLiteral("JsonLexer"), QStringLiteral("JSON"), {QStringLiteral("json")}, {},
                          {}, {QStringLiteral("json")});
    // Starts false, so the true after the first call must have been written by it. It is then
    // still true before the "js" lookup on JSON, which must write false.
    bool exact = false;
    EXPECT_TRUE(javascript.matchesKeyword(QStringLiteral("JS"), &exact));
    EXPECT_TRUE(exact);
    // "js" is only a part of the alias "json", so it matches without being exact.
    EXPECT_TRUE(json.matchesKeyword(QStringLiteral("js"), &exact));
    EXPECT_FALSE(exact);
    EXPECT_FALSE(json.matchesKeyword(QStringLiteral("python"), &exact));
    // The out-parameter may be left out.
    EXPECT_TRUE(javascript.matchesKeyword(QStringLiteral("script")));

    EXPECT_TRUE(
        QYLanguage::stringArrayCaseInsensitiveContainsString({QStringLiteral("Py")}, QStringLiteral("pY")));
    // A null string is not found, even though a plain substring search would find it in anything.
    EXPECT_FALSE(QYLanguage::stringArrayCaseInsensitiveContainsString({QStringLiteral("Py")}, QString()));
}
