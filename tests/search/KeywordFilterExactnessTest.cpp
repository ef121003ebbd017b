// The keyword filter must answer exactly as the plain predicate scan over every snippet does.
// These tests generate libraries full of the cases where the two could drift apart (case and
// diacritics folding, expansions such as ß → ss, combining marks, characters outside the Basic
// Multilingual Plane, separators inside the keyword) and compare both on random keywords.

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "search/KeywordIndex.h"
#include "search/QYSearchEngine.h"
#include "tests/common/TestSupport.h"
#include "tests/library/TestModelEnvironment.h"
#include "tests/search/KeywordPredicateScan.h"
#include "tests/search/SearchTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using searchtest::Fragment;
using searchtest::makeSnippet;
using searchtest::TestLibrary;

namespace {

// Pieces of text that fold in interesting ways, and plain words so that keywords hit often.
const QStringList kPieces = {
    QStringLiteral("a"),      QStringLiteral("e"),       QStringLiteral("s"),       QStringLiteral("S"),
    QStringLiteral("i"),      QStringLiteral("I"),       QStringLiteral("x"),       QStringLiteral("7"),
    QStringLiteral("_"),      QStringLiteral(" "),       QStringLiteral("  "),      QStringLiteral("."),
    QStringLiteral("::"),     QStringLiteral("-"),       QStringLiteral("\n"),      QStringLiteral("*"),
    QStringLiteral("\""),     QString::fromUtf8("é"),    QStringLiteral("e\u0301"), QString::fromUtf8("É"),
    QString::fromUtf8("ü"),   QStringLiteral("u\u0308"), QString::fromUtf8("ß"),    QString::fromUtf8("ẞ"),
    QStringLiteral("SS"),     QString::fromUtf8("İ"),    QString::fromUtf8("ı"),    QStringLiteral("i\u0307"),
    QString::fromUtf8("Σ"),   QString::fromUtf8("σ"),    QString::fromUtf8("ς"),    QString::fromUtf8("ΐ"),
    QString::fromUtf8("ᾳ"),   QStringLiteral("\u0345"),  QString::fromUtf8("ﬁ"),    QStringLiteral("fi"),
    QString::fromUtf8("ø"),   QString::fromUtf8("Å"),    QStringLiteral("\u212B"),  QStringLiteral("\u0301"),
    QStringLiteral("\u20DD"), QStringLiteral("\u0903"),  QString::fromUtf8("ǅ"),    QString::fromUtf8("𝔘"),
    QString::fromUtf8("😀"),   QString::fromUtf8("𐐀"),    QString::fromUtf8("𐐨"),    QStringLiteral("\u00A0"),
    QString::fromUtf8("—"),   QString::fromUtf8("€"),    QString::fromUtf8("中文"), QStringLiteral("\t"),
    QString(QChar(0xD83D)),   QStringLiteral("__"),      QStringLiteral("->"),      QStringLiteral("();"),
};
const QStringList kWords = {
    QStringLiteral("alpha"),       QStringLiteral("beta"),        QString::fromUtf8("café"),
    QStringLiteral("CAFE"),        QString::fromUtf8("naïve"),    QString::fromUtf8("straße"),
    QStringLiteral("STRASSE"),     QString::fromUtf8("ﬁle"),      QStringLiteral("file"),
    QString::fromUtf8("𝔘nicode"),  QString::fromUtf8("İstanbul"), QStringLiteral("istanbul"),
    QString::fromUtf8("σοφία"),    QString::fromUtf8("ΣΟΦΊΑ"),    QStringLiteral("snake_case"),
    QStringLiteral("std::vector"), QStringLiteral("data"),        QStringLiteral("metadata"),
    QStringLiteral("Data"),
};

class Generator {
public:
    explicit Generator(unsigned seed) : m_random(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(int percent) { return below(100) < percent; }

    QString token() {
        if (chance(60))
            return kWords.at(below(int(kWords.size())));
        QString token;
        for (int n = 1 + below(4); n > 0; --n)
            token += kPieces.at(below(int(kPieces.size())));
        return token;
    }
    QString text(int tokens) {
        static const QStringList separators = {QStringLiteral(" "),  QStringLiteral(" "),
                                               QStringLiteral("  "), QStringLiteral("."),
                                               QStringLiteral("\n"), QString()};
        QString text;
        for (int i = 0; i < tokens; ++i) {
            if (i > 0)
                text += separators.at(below(int(separators.size())));
            text += token();
        }
        return text;
    }
    QString mutate(QString text) {
        switch (below(4)) {
        case 0:
            return text.toUpper();
        case 1:
            return text.toLower();
        case 2:
            // Strip the marks of the decomposed form.
            text = text.normalized(QString::NormalizationForm_D);
            text.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
            return text;
        default:
            return text.normalized(QString::NormalizationForm_C);
        }
    }
    QString keyword(const QList<QYSnippet::Ptr>& snippets) {
        switch (below(5)) {
        case 0:
        case 1: {
            // A piece of some snippet's text, cut anywhere (even inside a character).
            const QString source = snippets.at(below(int(snippets.size())))->stringRepresentation();
            const int from = below(int(source.size()) + 1);
            QString piece = source.mid(from, 1 + below(12));
            return chance(50) ? mutate(piece) : piece;
        }
        case 2:
            return text(1 + below(3));
        case 3:
            return kPieces.at(below(int(kPieces.size())));
        default: {
            const QString word = kWords.at(below(int(kWords.size())));
            return chance(50) ? mutate(word) : word;
        }
        }
    }
    QYSnippet::Ptr snippet(const QStringList& tagUUIDs) {
        QList<Fragment> fragments;
        for (int n = below(3); n >= 0; --n)
            fragments.append(Fragment{text(2 + below(12)), QStringLiteral("TextLexer"), text(1 + below(2)),
                                      text(below(3))});
        QStringList tags;
        for (const QString& uuid : tagUUIDs) {
            if (chance(30))
                tags.append(uuid);
        }
        return makeSnippet(text(1 + below(4)), fragments, QStringLiteral("F"), tags);
    }

private:
    std::mt19937 m_random;
};

QString describe(const QString& keyword) {
    QString codes;
    for (const QChar c : keyword)
        codes += QStringLiteral("%1 ").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return codes;
}

class KeywordFilterExactness : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 6; ++i) {
            const auto tag = std::make_shared<QYTag>(generator.text(1), QStringLiteral("TAG-%1").arg(i));
            environment->tags.append(tag);
            tagUUIDs.append(tag->UUID());
        }
        for (int i = 0; i < 120; ++i)
            library->snippetList.append(generator.snippet(tagUUIDs));
        engine = std::make_unique<QYSearchEngine>(library);
    }

    void buildIndexes() {
        bool built = false;
        QObject::connect(engine.get(), &QYSearchEngine::searchIndexDidBuild, [&] { built = true; });
        engine->rebuildIndex();
        ASSERT_TRUE(testsupport::waitUntil([&] { return built; }));
    }

    // Every bus event posted so far has been delivered.
    static void deliverBusEvents() {
        QYMulticastDelegateHandler::globalHandler().delegates();
        testsupport::processEvents(std::chrono::milliseconds(50));
    }

    void compare(int keywords) {
        // The keywords of the previous comparison come again: the engine keeps recent answers,
        // which the changes made since must not leave stale.
        QStringList asked = previousKeywords;
        for (int k = 0; k < keywords; ++k)
            asked.append(generator.keyword(library->snippetList));
        previousKeywords = asked.mid(previousKeywords.size());
        compareKeywords(asked);
    }

    // In every mode, or only in `onlyMode` (fullText 1, fuzzy 2, matchesCase 4).
    void compareKeywords(const QStringList& asked, int onlyMode = -1) {
        const std::vector<searchtest::SnippetTexts> texts = searchtest::snippetTexts(library->snippetList);
        for (const QString& keyword : asked) {
            for (int mode = 0; mode < 8; ++mode) {
                if (onlyMode >= 0 && mode != onlyMode)
                    continue;
                const bool fullText = mode & 1, fuzzy = mode & 2, matchesCase = mode & 4;
                const auto scanned = searchtest::predicateScan(library->snippetList, texts, keyword, fullText,
                                                               fuzzy, matchesCase);
                ASSERT_TRUE(scanned.has_value()) << "keyword [" << describe(keyword).toStdString() << "]";
                const QList<QYSnippet::Ptr>& expected = *scanned;
                const auto actual = engine->privateSearchWithKeyword(keyword, fullText, fuzzy, matchesCase);
                ASSERT_EQ(searchtest::titlesOf(actual), searchtest::titlesOf(expected))
                    << "keyword [" << describe(keyword).toStdString() << "] fullText " << fullText
                    << " fuzzy " << fuzzy << " matchesCase " << matchesCase;
                ASSERT_EQ(actual, expected);
                // The whole search (filter and ranking, sharing their look-ups) keeps the same
                // snippets, in its own order.
                const auto ordered = engine->snippetsWithKeyword(keyword, {}, fullText, fuzzy, matchesCase);
                ASSERT_EQ(QSet<QYSnippet::Ptr>(ordered.begin(), ordered.end()),
                          QSet<QYSnippet::Ptr>(expected.begin(), expected.end()))
                    << "keyword [" << describe(keyword).toStdString() << "]";
                ++comparisons;
                if (!expected.isEmpty() && expected.size() < library->snippetList.size())
                    ++selective;
            }
        }
    }

    ScopedTestEnvironment environment;
    Generator generator{20240611};
    QStringList tagUUIDs;
    std::shared_ptr<TestLibrary> library = std::make_shared<TestLibrary>();
    std::unique_ptr<QYSearchEngine> engine;
    QStringList previousKeywords;
    int comparisons = 0;
    int selective = 0;
};

} // namespace

TEST_F(KeywordFilterExactness, IndexedLibraryAnswersAsThePredicateScan) {
    buildIndexes();
    compare(150);
    // The keywords must have been worth asking: many selected some snippets but not all.
    EXPECT_GT(selective, comparisons / 4);
}

TEST_F(KeywordFilterExactness, KeywordsTypedAUnitAtATimeAnswerAsThePredicateScan) {
    // Each keyword comes with every beginning of it before it, as the user types it: the filter
    // may look for a keyword only among the answers of the one before, which holds where a text
    // containing the longer keyword contains the shorter one too, and not where the next unit
    // is a combining mark or the second half of a surrogate pair.
    for (const QString& title : {QString::fromUtf8("ж\u20DD"), QString::fromUtf8("щ\u0903")})
        library->snippetList.append(makeSnippet(title, {}, QStringLiteral("F"), {}));
    buildIndexes();
    QStringList keywords = {QString::fromUtf8("ж\u20DD"), QString::fromUtf8("щ\u0903"), QStringLiteral("snake_case std::vector"), QStringLiteral("cafe\u0301 x\u20DD"),
                            QStringLiteral("e\u0903_"), QStringLiteral("i\u0307"),
                            QString::fromUtf8("𝔘nicode σοφία")};
    for (int k = 0; k < 40; ++k)
        keywords.append(generator.keyword(library->snippetList));
    for (const QString& keyword : std::as_const(keywords)) {
        QStringList typed;
        for (qsizetype length = 1; length <= keyword.size(); ++length)
            typed.append(keyword.left(length));
        for (int mode = 0; mode < 8; ++mode)
            compareKeywords(typed, mode);
    }
}

TEST_F(KeywordFilterExactness, SnippetsTheIndexHasNotSeenAreScannedExactly) {
    // Before any build nothing is indexed; afterwards snippets appear that no event announced.
    compare(20);
    buildIndexes();
    for (int i = 0; i < 30; ++i)
        library->snippetList.insert(generator.below(int(library->snippetList.size())),
                                    generator.snippet(tagUUIDs));
    compare(40);
}

TEST_F(KeywordFilterExactness, ChangesAnnouncedOnTheBusKeepTheAnswerExact) {
    buildIndexes();
    auto& bus = QYMulticastDelegateHandler::globalHandler();
    for (int round = 0; round < 4; ++round) {
        // Edit contents and titles, add and remove snippets, rename and remove tags.
        for (int i = 0; i < 10; ++i) {
            const auto snippet = library->snippetList.at(generator.below(int(library->snippetList.size())));
            snippet->fragmentAtIndex(0) ? snippet->fragmentAtIndex(0)->setContent(generator.text(6))
                                        : snippet->setTitle(generator.text(2));
            bus.noteSnippetContentChanged(snippet, nullptr);
            const auto other = library->snippetList.at(generator.below(int(library->snippetList.size())));
            other->setTitle(generator.text(2));
            bus.noteSnippetTitleChanged(other, nullptr);
        }
        const auto added = generator.snippet(tagUUIDs);
        library->snippetList.append(added);
        bus.noteSnippetAdded(added, nullptr);
        const auto removed = library->snippetList.takeAt(generator.below(int(library->snippetList.size())));
        bus.noteSnippetsRemoved({removed}, nullptr);
        const auto tag = environment->tags.at(round);
        tag->setTitle(generator.text(1));
        bus.noteTagRenamed(QYCategoryNode::tagNodeWithTitle(tag->title(), tag->UUID()), nullptr);
        deliverBusEvents();
        compare(25);
    }
}

TEST(KeywordIndex, PostingsAndKeptTextsAnswerAlikeBeforeAndAfterCompaction) {
    // Enough text that the kept texts get compressed with a dictionary on the way; postings of
    // terms in one, a few and most documents.
    const platform::Predicate::Options caseless =
        platform::Predicate::Option::CaseInsensitive | platform::Predicate::Option::DiacriticInsensitive;
    KeywordIndex index(caseless, nullptr, true);
    std::mt19937 random(11);
    std::vector<QString> texts;
    for (int slot = 0; slot < 1500; ++slot) {
        QStringList words{QStringLiteral("Item%1").arg(slot), QStringLiteral("common")};
        for (int n = 0; n < 120; ++n)
            words << QStringLiteral("w%1").arg(random() % 4000);
        if (slot % 97 == 0)
            words << QStringLiteral("rare->call();");
        texts.push_back(words.join(QLatin1Char(' ')));
        index.addDocument(KeywordIndex::Slot(slot), texts.back());
    }
    index.squeeze();
    auto check = [&](const std::vector<int>& slotOf) { // slotOf[document] is its slot, or -1
        for (const QString& pattern : {QStringLiteral("item7"), QStringLiteral("common"), QStringLiteral("w39"),
                                       QStringLiteral("rare"), QStringLiteral("e->call")}) {
            bool exact = false;
            const SlotSet found = index.find(pattern, texts.size(), &exact);
            const QByteArray kept = KeywordIndex::keptTextPattern(pattern);
            for (std::size_t d = 0; d < texts.size(); ++d) {
                const bool expected = texts[d].contains(pattern, Qt::CaseInsensitive);
                if (slotOf[d] < 0)
                    continue;
                const auto slot = KeywordIndex::Slot(slotOf[d]);
                if (exact)
                    ASSERT_EQ(found.contains(slot), expected) << pattern.toStdString() << " " << d;
                else if (expected)
                    ASSERT_TRUE(found.contains(slot)) << pattern.toStdString() << " " << d;
                ASSERT_EQ(index.keptTextContains(slot, kept), std::optional<bool>(expected))
                    << pattern.toStdString() << " " << d;
            }
        }
    };
    std::vector<int> slotOf(texts.size());
    for (std::size_t d = 0; d < texts.size(); ++d)
        slotOf[d] = int(d);
    check(slotOf);
    // Every third document goes; the others move down.
    std::vector<std::int64_t> remap(texts.size(), -1);
    int next = 0;
    for (std::size_t d = 0; d < texts.size(); ++d) {
        slotOf[d] = d % 3 == 1 ? -1 : next++;
        remap[d] = slotOf[d];
    }
    index.compact(remap);
    check(slotOf);
}
