// The keyword filter must answer exactly as the plain predicate scan over every snippet does.
// These tests generate libraries full of the cases where the two could drift apart (case and
// diacritics folding, expansions such as ß → ss, combining marks, characters outside the Basic
// Multilingual Plane, separators inside the keyword) and compare both on random keywords.

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "platform/foundation/PredicateStringMatcher.h"
#include "search/KeywordIndex.h"
#include "search/QYSearchEngine.h"
#include "tests/common/TestSupport.h"
#include "tests/library/TestModelEnvironment.h"
#include "tests/search/KeywordPredicateScan.h"
#include "tests/search/SearchTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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

    // The keyword typed a unit at a time, each beginning in turn, in each mode.
    void compareTyped(const QString& keyword) {
        QStringList typed;
        for (qsizetype length = 1; length <= keyword.size(); ++length)
            typed.append(keyword.left(length));
        for (int mode = 0; mode < 8; ++mode)
            compareKeywords(typed, mode);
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
    for (const QString& keyword : std::as_const(keywords))
        compareTyped(keyword);
}

TEST_F(KeywordFilterExactness, KeywordsTypedFromTypographicPunctuationAnswerAsThePredicateScan) {
    // Prose pasted into snippets brings curly quotes, guillemets, dashes and ellipses, which a
    // keyword then starts with; straight quotes come along.
    for (const char* prose : {"‘quoted’ text, it’s “Hello,” she said", "print(“hello”) «done» — really…",
                              "«»——… “ alpha ”", "x‘\u0301y “é” ‘e\u0301’", "\"alpha\" and 'beta' quotes"}) {
        library->snippetList.append(makeSnippet(QString::fromUtf8(prose),
                                                {Fragment{QString::fromUtf8(prose), QStringLiteral("TextLexer"),
                                                          QStringLiteral("t"), QString()}},
                                                QStringLiteral("F"), {}));
    }
    buildIndexes();
    for (const char* keyword : {"‘qu", "“hel", "’s", "«do", "— r", "…", "“ al", "“é”", "‘e", "\"al", "'be"})
        compareTyped(QString::fromUtf8(keyword));
}

TEST_F(KeywordFilterExactness, AWordTypedOnIsLookedForFromWhereItsBeginningWasFirstFound) {
    // The texts hold the beginning of a typed word, and other words beginning alike, before the
    // whole word (or without it): the check of each longer word starts where the shorter one was
    // first found in that text, which must never pass an occurrence. Many distinct words before
    // them make most ids longer than a byte, so that ids of one byte and of more meet in a text.
    QStringList filler;
    for (int k = 0; k < 300; ++k)
        filler << QStringLiteral("w%1").arg(k);
    const QStringList endings = {
        QStringLiteral("ossl ossl_c ossl_check ossl_check_type"),
        QStringLiteral("ossl_c ossl_ch sk s\u0301k"),
        QStringLiteral("xossl_check_typ ossl_cheque"),
        QStringLiteral("ossl check_type ossl_ ossl_checks sk_free"),
        QStringLiteral("OSSL_CHECK_TYPE ossl__check_type sk"),
    };
    for (int i = 0; i < 400; ++i) {
        const QString text = filler.mid(i % 250, 1 + i % 40).join(QLatin1Char(' ')) + QLatin1Char(' ') +
                             endings.at(i % endings.size()) + QLatin1Char(' ') + filler.at((i * 7) % 300);
        library->snippetList.append(makeSnippet(QStringLiteral("t%1").arg(i), {Fragment{text}}));
    }
    buildIndexes();
    for (const QString& keyword : {QStringLiteral("ossl_check_type"), QStringLiteral("w12 ossl_check_t"),
                                   QStringLiteral("sk_free ossl_ch")}) {
        compareTyped(keyword);
    }
}

TEST_F(KeywordFilterExactness, ThousandsOfCandidatesCheckedOnTheirTextsAnswerAsThePredicateScan) {
    // Thousands of candidates are checked on their kept texts, one after another; some of them,
    // with a lone surrogate, only on their snippet's text.
    for (int i = 0; i < 4500; ++i) {
        QString content = QStringLiteral("int n = v_%1.size(); // std::vector").arg(i % 7);
        if (i % 500 == 0)
            content += QChar(0xD83D);
        library->snippetList.append(makeSnippet(QStringLiteral("t%1").arg(i), {Fragment{content}}));
    }
    buildIndexes();
    // (A word given twice is looked for once: alike in case or only once folded.)
    const QStringList keywords = {QStringLiteral("int n"), QStringLiteral("v_3.size std::vector"),
                                  QStringLiteral("n = v_"), QStringLiteral("a.b"),
                                  QStringLiteral("v_3.size int v_3.size"),
                                  QStringLiteral("V_3.size int v_3.SIZE")};
    for (const int mode : {1, 3})
        compareKeywords(keywords, mode);
}

TEST_F(KeywordFilterExactness, AShortWordBesideARareOneAnswersAsThePredicateScanReadEitherWay) {
    // A rare word leaves few candidates; a word of two letters beside it is then looked for in
    // those candidates' texts or found by its postings, whichever reads less: `sk` (in few
    // snippets) among long texts, `in` (in most) among short ones. Both ways answer alike,
    // words whose letters meet a mark or a surrogate in some texts included.
    for (int i = 0; i < 3000; ++i) {
        library->snippetList.append(makeSnippet(
            QStringLiteral("t%1").arg(i), {Fragment{QStringLiteral("int n = v_%1.size(); // print it").arg(i % 7)}}));
    }
    QString longText;
    for (int k = 0; k < 300; ++k)
        longText += QStringLiteral("alpha_%1 beta gamma ").arg(k);
    for (int i = 0; i < 40; ++i) {
        QString text = QStringLiteral("rarelong ") + longText;
        if (i % 5 == 0)
            text += QStringLiteral(" OPENSSL_sk_free(x)");
        if (i % 7 == 0)
            text += QStringLiteral(" s\u0301k ") + QChar(0xD83D);
        library->snippetList.append(makeSnippet(QStringLiteral("long%1").arg(i), {Fragment{text}}));
        library->snippetList.append(makeSnippet(
            QStringLiteral("short%1").arg(i),
            {Fragment{QStringLiteral("rareshort ") + (i % 3 ? QStringLiteral("print") : QStringLiteral("pr\u0301int"))}}));
    }
    buildIndexes();
    const QStringList keywords = {QStringLiteral("rarelong sk"),  QStringLiteral("rarelong in"),
                                  QStringLiteral("rareshort in"), QStringLiteral("rareshort sk"),
                                  QStringLiteral("rarelong SK"),  QStringLiteral("in rareshort nt"),
                                  QStringLiteral("sk rarelong sk"),
                                  QStringLiteral("\u0301 rareshort \u0301")};
    for (int mode = 0; mode < 8; ++mode)
        compareKeywords(keywords, mode);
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

TEST_F(KeywordFilterExactness, ALibraryListInAnotherOrderIsAnsweredInItsOrder) {
    // Built in one order, asked with the same snippets listed backwards, then in a shuffled order
    // with one snippet twice: the answers follow the list asked with.
    buildIndexes();
    compare(10);
    std::reverse(library->snippetList.begin(), library->snippetList.end());
    compare(20);
    for (qsizetype i = library->snippetList.size() - 1; i > 0; --i)
        library->snippetList.swapItemsAt(i, generator.below(int(i + 1)));
    library->snippetList.append(library->snippetList.front());
    compare(20);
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
    // Kept texts over many slots, renumbered by the compaction; postings of terms in one, a few
    // and most documents.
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
            const KeywordIndex::KeptPattern kept = index.keptTextPattern(pattern);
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

TEST(PostingLists, ListsReadBackAlikeWhetherPackedCodedOrAsBitsAndGrownAfter) {
    // Sparse lists stay coded id by id; dense ones, of any span (bits in whole words and a rest),
    // go to bits; a packed list grown then packed again, and one made after packing.
    std::vector<std::vector<std::uint32_t>> lists = {{7}, {0, 1}, {3, 900, 70000, 4000000000u}};
    for (const std::uint32_t span : {64u, 100u, 509u, 4096u}) {
        std::vector<std::uint32_t> dense;
        for (std::uint32_t id = 5; id < 5 + span; ++id) {
            if (id % 3 != 0 || id == 5 + span - 1)
                dense.push_back(id);
        }
        lists.push_back(dense);
    }
    auto read = [](const PostingLists& store, std::uint32_t list) {
        std::vector<std::uint32_t> ids;
        store.forEach(list, [&](std::uint32_t id) { ids.push_back(id); });
        return ids;
    };
    PostingLists built;
    std::vector<std::uint32_t> numbers;
    for (const auto& ids : lists) {
        std::uint32_t list = PostingLists::kNoList;
        for (const std::uint32_t id : ids)
            list = built.append(list, id);
        numbers.push_back(list);
    }
    PostingLists packed;
    for (std::uint32_t& list : numbers)
        list = packed.pack(built, list);
    EXPECT_FALSE(packed.hasSideLists());
    EXPECT_LT(packed.packedBytes(), 1000u); // the dense lists went to bits
    for (std::size_t k = 0; k < lists.size(); ++k) {
        ASSERT_EQ(read(packed, numbers[k]), lists[k]) << k;
        if (lists[k].back() < 4000000000u) {
            lists[k].push_back(lists[k].back() + 1000);
            numbers[k] = packed.append(numbers[k], lists[k].back());
        }
    }
    lists.push_back({12, 13});
    numbers.push_back(packed.append(packed.append(PostingLists::kNoList, 12), 13));
    PostingLists repacked;
    for (std::size_t k = 0; k < lists.size(); ++k) {
        ASSERT_EQ(read(packed, numbers[k]), lists[k]) << k;
        numbers[k] = repacked.pack(packed, numbers[k]);
        ASSERT_EQ(read(repacked, numbers[k]), lists[k]) << k;
    }
}

TEST(KeywordIndex, APackedTableGrownAndCompactedAnswersAsOneBuiltAfresh) {
    // A rebuilt (packed) table then gets documents whose terms and separator runs it knows in
    // several documents (lists that go on past their packed part), in one (a new list) or in
    // none; a compaction drops old and new documents; more come and a rebuild packs them.
    std::mt19937 random(5);
    std::vector<QString> texts;
    auto makeText = [&](int n) {
        static const QStringList runs = {QStringLiteral("a__b%1"), QStringLiteral("x->y%1"), QStringLiteral("f%1();"),
                                         QStringLiteral("p--\u0301q%1"), QStringLiteral("n::%1")};
        QStringList words{QStringLiteral("only%1").arg(n), QStringLiteral("shared")};
        for (int k = 0; k < 12; ++k)
            words << QStringLiteral("w%1").arg(random() % (n < 300 ? 400 : 800));
        for (int k = int(random() % 3); k > 0; --k)
            words << runs.at(int(random() % runs.size())).arg(random() % 5);
        return words.join(QLatin1Char(' '));
    };
    const QStringList patterns = {
        QStringLiteral("shared"), QStringLiteral("w7"),  QStringLiteral("w35"), QStringLiteral("w650"),
        QStringLiteral("only31"), QStringLiteral("ly3"), QStringLiteral("__"),  QStringLiteral("->"),
        QStringLiteral("();"),    QStringLiteral("--"),  QStringLiteral("__b"), QStringLiteral("a__"),
        QStringLiteral("::4"),    QStringLiteral("w1 w"),
    };
    const platform::Predicate::Options caseless =
        platform::Predicate::Option::CaseInsensitive | platform::Predicate::Option::DiacriticInsensitive;
    for (const platform::Predicate::Options options : {platform::Predicate::Options(), caseless}) {
        texts.clear();
        KeywordIndex grown(options, nullptr, true);
        std::vector<int> live; // the documents in the table, by slot
        auto add = [&](int count) {
            for (int k = 0; k < count; ++k) {
                texts.push_back(makeText(int(texts.size())));
                grown.addDocument(KeywordIndex::Slot(live.size()), texts.back());
                live.push_back(int(texts.size()) - 1);
            }
        };
        auto expectAsFresh = [&](const char* stage) {
            KeywordIndex fresh(options, nullptr, true);
            for (std::size_t slot = 0; slot < live.size(); ++slot)
                fresh.addDocument(KeywordIndex::Slot(slot), texts[std::size_t(live[slot])]);
            for (const QString& raw : patterns) {
                const QString pattern = platform::PredicateStringMatcher::fold(raw, options);
                bool grownExact = false;
                bool freshExact = false;
                const SlotSet grownSlots = grown.find(pattern, live.size(), &grownExact);
                const SlotSet freshSlots = fresh.find(pattern, live.size(), &freshExact);
                ASSERT_EQ(grownExact, freshExact) << stage << " " << raw.toStdString();
                ASSERT_EQ(grownSlots.count(), freshSlots.count()) << stage << " " << raw.toStdString();
                freshSlots.forEach([&](std::size_t slot) {
                    ASSERT_TRUE(grownSlots.contains(slot)) << stage << " " << raw.toStdString() << " " << slot;
                });
            }
        };
        add(300);
        grown.squeeze();
        expectAsFresh("packed");
        add(150);
        expectAsFresh("grown");
        // Every third slot goes, old and new.
        std::vector<std::int64_t> remap(live.size(), -1);
        std::vector<int> kept;
        for (std::size_t slot = 0; slot < live.size(); ++slot) {
            if (slot % 3 == 2) {
                grown.forgetText(KeywordIndex::Slot(slot));
                continue;
            }
            remap[slot] = std::int64_t(kept.size());
            kept.push_back(live[slot]);
        }
        grown.compact(remap);
        live = kept;
        expectAsFresh("compacted");
        add(100);
        expectAsFresh("grown after compaction");
        grown.squeeze();
        expectAsFresh("packed again");
    }
}

namespace {

bool hasLoneSurrogate(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return true;
    }
    return false;
}

// Drops every other text from the index (compaction moves the rest down) and gives the texts kept,
// in their new slots.
std::vector<QString> compactEveryOtherText(KeywordIndex& index, const std::vector<QString>& folded) {
    std::vector<std::int64_t> remap(folded.size());
    std::vector<QString> moved;
    for (std::size_t slot = 0; slot < folded.size(); ++slot) {
        remap[slot] = slot % 2 ? -1 : std::int64_t(moved.size());
        if (remap[slot] >= 0)
            moved.push_back(folded[slot]);
    }
    index.compact(remap);
    return moved;
}

// Checks every pattern on every slot of an index that keeps its texts against the predicate's
// own answer; a text or pattern with a lone surrogate must be left to the snippet.
void expectKeptTextsAnswerAsThePredicate(const KeywordIndex& index, const std::vector<QString>& folded,
                                         const QStringList& patterns, TermMatchMemo* memo = nullptr) {
    for (const QString& raw : patterns) {
        const QString pattern = platform::PredicateStringMatcher::fold(raw, index.options());
        if (pattern.isEmpty())
            continue; // the filter answers a word that folds away itself
        const KeywordIndex::KeptPattern kept = index.keptTextPattern(pattern, memo);
        for (std::size_t slot = 0; slot < folded.size(); ++slot) {
            if (folded[slot].isNull())
                continue; // not added
            std::optional<bool> expected;
            if (!hasLoneSurrogate(pattern) && !hasLoneSurrogate(folded[slot]))
                expected = platform::PredicateStringMatcher::matchFolded(platform::Predicate::Operator::Contains,
                                                                         folded[slot], pattern);
            std::uint32_t found = 0;
            ASSERT_EQ(index.keptTextContains(KeywordIndex::Slot(slot), kept, 0, &found), expected)
                << "pattern [" << describe(pattern).toStdString() << "] text ["
                << describe(folded[slot]).toStdString() << "]";
            if (expected != true)
                continue;
            // A longer pattern beginning with this one, as typing makes it (cut from the text where
            // this one occurs), is found from the place given for this one as from the start.
            const QString& text = folded[slot];
            int occurrences = 0;
            for (qsizetype at = text.indexOf(pattern); at >= 0 && occurrences++ < 3;
                 at = text.indexOf(pattern, at + 1)) {
                for (qsizetype extra = 1; extra <= 2 && at + pattern.size() + extra <= text.size(); ++extra) {
                    const QString longer = text.mid(at, pattern.size() + extra);
                    const QChar next = longer.at(pattern.size());
                    if (next.isSurrogate() || next.isMark() || hasLoneSurrogate(longer))
                        continue;
                    const KeywordIndex::KeptPattern longerKept = index.keptTextPattern(longer, memo);
                    ASSERT_EQ(index.keptTextContains(KeywordIndex::Slot(slot), longerKept, found),
                              index.keptTextContains(KeywordIndex::Slot(slot), longerKept))
                        << "pattern [" << describe(longer).toStdString() << "] after ["
                        << describe(pattern).toStdString() << "] from " << found << " in text ["
                        << describe(text).toStdString() << "]";
                }
            }
        }
    }
}

// The index's find() against the predicate, for every pattern on every slot where the index calls
// its answer exact or the text holds the pattern; the patterns `answeredExactly` must be answered
// exactly. The kept texts are checked as well; then all of it again once every other text has
// gone and the others have moved down.
void expectFoundAsThePredicateBeforeAndAfterCompaction(KeywordIndex& index,
                                                       const std::vector<QString>& folded,
                                                       const QStringList& patterns,
                                                       const QStringList& answeredExactly) {
    auto check = [&](const std::vector<QString>& slotTexts) {
        for (const QString& raw : patterns) {
            const QString pattern = platform::PredicateStringMatcher::fold(raw, index.options());
            bool exact = false;
            const SlotSet found = index.find(pattern, slotTexts.size(), &exact);
            for (std::size_t slot = 0; slot < slotTexts.size(); ++slot) {
                const bool expected = platform::PredicateStringMatcher::matchFolded(
                    platform::Predicate::Operator::Contains, slotTexts[slot], pattern);
                if (exact || expected)
                    ASSERT_EQ(found.contains(slot), expected)
                        << "pattern [" << describe(pattern).toStdString() << "] text ["
                        << describe(slotTexts[slot]).toStdString() << "]";
            }
        }
        for (const QString& pattern : answeredExactly) {
            bool exact = false;
            index.find(pattern, slotTexts.size(), &exact);
            EXPECT_TRUE(exact) << pattern.toStdString();
        }
    };
    check(folded);
    expectKeptTextsAnswerAsThePredicate(index, folded, patterns);
    const std::vector<QString> moved = compactEveryOtherText(index, folded);
    check(moved);
    expectKeptTextsAnswerAsThePredicate(index, moved, patterns);
}

// The same, for an index of `texts` made and squeezed with each matching: case and accents as
// they are, case ignored, both ignored.
void expectFoundAsThePredicateWithEachMatching(const QStringList& texts,
                                               const QStringList& patterns,
                                               const QStringList& answeredExactly) {
    for (const platform::Predicate::Options options :
         {platform::Predicate::Options(), platform::Predicate::Options(platform::Predicate::Option::CaseInsensitive),
          platform::Predicate::Option::CaseInsensitive | platform::Predicate::Option::DiacriticInsensitive}) {
        KeywordIndex index(options, nullptr, true);
        std::vector<QString> folded;
        for (const QString& text : texts) {
            folded.push_back(platform::PredicateStringMatcher::fold(text, options));
            index.addDocument(KeywordIndex::Slot(folded.size() - 1), text);
        }
        index.squeeze();
        expectFoundAsThePredicateBeforeAndAfterCompaction(index, folded, patterns, answeredExactly);
    }
}

} // namespace

TEST(KeywordIndex, KeptTextsAnswerAsThePredicateWhereSeparatorsMarksAndEndsMeet) {
    // The texts come twice: first, where their terms and separators are among the first met and
    // coded in one byte, and again after a text of many other terms and separators, where they
    // take two or three bytes. Without [d] the combining marks stay in the folded texts.
    const QStringList texts = {
        QString(), QStringLiteral(" "), QStringLiteral("x"), QStringLiteral("_x"), QStringLiteral("x_"),
        QStringLiteral("foo(bar) foo (bar"), QStringLiteral("p->next = q-> next;"), QStringLiteral("a.b.c"),
        QStringLiteral("a::b::c d::e"), QStringLiteral("int x = 1;"), QStringLiteral("int  x"),
        QStringLiteral("int\tx\n"), QStringLiteral("\n\tint x"), QStringLiteral("get_value(ossl_check)"),
        QStringLiteral("x\u20DD_x e\u0903_y"), QStringLiteral("x_\u20DDz"), QStringLiteral("_\u0903"),
        QString::fromUtf8("naïve_test café.x straße"), QString::fromUtf8("😀_x x😀_y a_😀 😀"),
        QString::fromUtf8("x 😀 y σοφία::x"), QStringLiteral("x__y __init__"), QStringLiteral("a . b a.b.c.d"),
        QStringLiteral("x\u00A0y —x— x\r\ny"), QStringLiteral("x") + QChar(0xD83D) + QStringLiteral("_y"),
        QStringLiteral("(("), QStringLiteral("_x_ _ x__"),
    };
    const QStringList patterns = {
        QStringLiteral("_x"), QStringLiteral("x_"), QStringLiteral("->next"), QStringLiteral("-> next"),
        QStringLiteral("foo("), QStringLiteral("o (b"), QStringLiteral("a.b.c"), QStringLiteral("a::b::c"),
        QStringLiteral("b::c"), QStringLiteral(":b:"), QStringLiteral("a.b."), QStringLiteral(".b.c.d"),
        QStringLiteral("int x"), QStringLiteral("int  x"), QStringLiteral("t x"), QStringLiteral("nt x ="),
        QStringLiteral("\tx"), QStringLiteral("x\n"), QStringLiteral("t\tx\n"), QStringLiteral(" x"),
        QStringLiteral("x "), QStringLiteral("x\u20DD"), QStringLiteral("x\u20DD_"), QStringLiteral("_\u20DD"),
        QStringLiteral("e\u0903_y"), QStringLiteral("_y"), QStringLiteral("x_\u20DD"), QStringLiteral("_\u0903"),
        QStringLiteral("ve_t"), QString::fromUtf8("ïve_"), QString::fromUtf8("é.x"), QString::fromUtf8("fé."),
        QString::fromUtf8("😀_"), QString::fromUtf8("_😀"), QString::fromUtf8("x😀_y"), QString::fromUtf8("😀_x"),
        QString::fromUtf8(" 😀 "), QString::fromUtf8("a::x"), QString::fromUtf8("ία::"), QStringLiteral("__i"),
        QStringLiteral("t__"), QStringLiteral("x__y"), QStringLiteral("zzz_x"), QStringLiteral("a.zz.c"),
        QStringLiteral("x.zz"), QStringLiteral("_ "), QStringLiteral(" _"), QStringLiteral("__"),
        QStringLiteral(" . "), QStringLiteral("\u00A0"), QString::fromUtf8("—"), QString::fromUtf8("—x"),
        QString::fromUtf8("x—"), QStringLiteral("\r\n"), QStringLiteral("(("), QStringLiteral("x\r\ny"),
        QStringLiteral("ab"), QStringLiteral("xt"), QStringLiteral("ck"), QStringLiteral("x") + QChar(0xD83D),
        QStringLiteral("_x_ _"), QStringLiteral("x_ _ x"), QStringLiteral("get_v"), QStringLiteral("ossl_che"),
    };
    for (const platform::Predicate::Options options :
         {platform::Predicate::Options(platform::Predicate::Option::CaseInsensitive),
          platform::Predicate::Option::CaseInsensitive | platform::Predicate::Option::DiacriticInsensitive}) {
        KeywordIndex index(options, nullptr, true);
        std::vector<QString> folded;
        auto add = [&](const QString& text) {
            folded.push_back(platform::PredicateStringMatcher::fold(text, options));
            index.addDocument(KeywordIndex::Slot(folded.size() - 1), text);
        };
        for (const QString& text : texts)
            add(text);
        // Ten thousand terms, many ending with x, and runs of separators starting with _ and with
        // spaces: the anchors then meet ids of every length and runs too many to look for one by one.
        QString filler;
        for (int n = 0; n < 10000; ++n) {
            filler += QStringLiteral("f%1%2").arg(n).arg(n % 2 ? QStringLiteral("x") : QString());
            filler += n % 7 ? QStringLiteral(" ") : QStringLiteral("_") + QString(n % 40, QLatin1Char(' '));
            if (n % 11 == 0)
                filler += QString(n % 13, QLatin1Char(';')) + QStringLiteral("_");
        }
        add(filler);
        for (const QString& text : texts)
            add(text);
        index.squeeze();
        expectKeptTextsAnswerAsThePredicate(index, folded, patterns);
        TermMatchMemo memo;
        expectKeptTextsAnswerAsThePredicate(index, folded, patterns, &memo);

        // A text given up is left to the snippet; the others keep their answers when renumbered.
        index.forgetText(3);
        EXPECT_EQ(index.keptTextContains(3, index.keptTextPattern(QStringLiteral("_x"))), std::nullopt);
        std::vector<std::int64_t> remap(folded.size());
        std::vector<QString> moved;
        for (std::size_t slot = 0; slot < folded.size(); ++slot) {
            remap[slot] = slot == 3 || slot % 5 == 1 ? -1 : std::int64_t(moved.size());
            if (remap[slot] >= 0)
                moved.push_back(folded[slot]);
        }
        index.compact(remap);
        expectKeptTextsAnswerAsThePredicate(index, moved, patterns);
    }
}

TEST(KeywordIndex, ALetterBesideACommonSeparatorIsFoundWhereTheTwoMeet) {
    // Such a pattern is answered from where terms meet separators alone: marks after the pair, a
    // mark or a space between, case, runs of separators and characters outside the Basic
    // Multilingual Plane decide as the predicate does; so do longer patterns checked on the text.
    const QStringList texts = {
        QStringLiteral("r_n"),           QStringLiteral("xr_"),     QStringLiteral("r_\u0301"),
        QString::fromUtf8("r_\U0001D167"), QString::fromUtf8("r_😀"), QStringLiteral("_N x"),
        QStringLiteral("a._b"),          QStringLiteral("R__N"),    QStringLiteral("r _ n"),
        QStringLiteral("r\u0301_n"),     QStringLiteral("x->y(z)"), QStringLiteral("9/8:7-6"),
        QStringLiteral("_"),             QStringLiteral("r"),       QString(),
    };
    const QStringList patterns = {
        QStringLiteral("r_"), QStringLiteral("_n"), QStringLiteral("R_"), QStringLiteral("a."), QStringLiteral("._"),
        QStringLiteral("_b"), QStringLiteral(">y"), QStringLiteral("y("), QStringLiteral("(z"), QStringLiteral("9/"),
        QStringLiteral("/8"), QStringLiteral("8:"), QStringLiteral(":7"), QStringLiteral("7-"), QStringLiteral("-6"),
        QStringLiteral("r_n"), QStringLiteral("r__n"), QStringLiteral("x->y"), QStringLiteral("_\u0301"),
    };
    for (const platform::Predicate::Options options :
         {platform::Predicate::Options(platform::Predicate::Option::CaseInsensitive),
          platform::Predicate::Option::CaseInsensitive | platform::Predicate::Option::DiacriticInsensitive}) {
        KeywordIndex index(options, nullptr, true);
        std::vector<QString> folded;
        for (const QString& text : texts) {
            folded.push_back(platform::PredicateStringMatcher::fold(text, options));
            index.addDocument(KeywordIndex::Slot(folded.size() - 1), text);
        }
        expectFoundAsThePredicateBeforeAndAfterCompaction(
            index, folded, patterns, {QStringLiteral("r_"), QStringLiteral("_n"), QStringLiteral("/8")});
    }
}

TEST(KeywordIndex, SeparatorsAndTheUnitAfterThemAreFoundWhereTheyMeet) {
    // A pattern of separators and the start of a term is looked for where a run ending with those
    // separators meets a term starting with that unit: marks after the unit, case, longer runs,
    // runs elsewhere in the text and white space between decide as the predicate does; separators
    // and one unit are answered from those places alone.
    const QStringList texts = {
        QStringLiteral("x__v"),
        QStringLiteral("x__v\u0301"),
        QStringLiteral("__V y"),
        QStringLiteral("a___vx"),
        QStringLiteral("__ v"),
        QStringLiteral("v__ __w"),
        QStringLiteral("->v"),
        QStringLiteral("x->vy"),
        QStringLiteral("__\u0301v"),
        QString::fromUtf8("__😀 __é"),
        QStringLiteral("__"),
        QStringLiteral("v"),
        QStringLiteral("x__v\u0301w __v"),
    };
    const QStringList patterns = {
        QStringLiteral("__v"),  QStringLiteral("__V"),  QStringLiteral("_v"),     QStringLiteral("__vx"),
        QStringLiteral("___v"), QStringLiteral("->v"),  QStringLiteral(">v"),     QStringLiteral("__v\u0301"),
        QStringLiteral("__w"),  QStringLiteral("__v "), QString::fromUtf8("__é"), QStringLiteral("__e"),
        QStringLiteral("->vy"), QStringLiteral("__ v"),
    };
    expectFoundAsThePredicateWithEachMatching(texts, patterns, {QStringLiteral("__v"), QStringLiteral("->v")});
}

TEST(KeywordIndex, KeptTextsAnswerAsThePredicateOnRandomTexts) {
    // Texts of a few or a few dozen terms and separators (marks, characters outside the Basic
    // Multilingual Plane, white space of several kinds among them), and patterns cut from them anywhere.
    const QStringList units = {
        QStringLiteral("a"),      QStringLiteral("b"),      QStringLiteral("ab"),     QStringLiteral("_"),
        QStringLiteral(" "),      QStringLiteral("  "),     QStringLiteral("."),      QStringLiteral("::"),
        QStringLiteral("\t"),     QStringLiteral("\n"),     QStringLiteral("\u20DD"), QStringLiteral("\u0903"),
        QString::fromUtf8("é"),   QString::fromUtf8("😀"),  QString::fromUtf8("—"),   QStringLiteral("->"),
        QStringLiteral("("),      QStringLiteral("x1"),
    };
    std::mt19937 random(7);
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const platform::Predicate::Options options = platform::Predicate::Option::CaseInsensitive;
    KeywordIndex index(options, nullptr, true);
    std::vector<QString> folded;
    // A first text numbers some terms in one byte and, after a hundred others, the rest in two:
    // the texts then hold ids of either length side by side.
    {
        QStringList intro = {QStringLiteral("a b x1 _ ::")};
        for (int k = 0; k < 100; ++k)
            intro << QStringLiteral("f%1").arg(k);
        intro << QString::fromUtf8("ab é . -> ( —");
        const QString text = intro.join(QLatin1Char(' '));
        folded.push_back(platform::PredicateStringMatcher::fold(text, options));
        index.addDocument(KeywordIndex::Slot(0), text);
    }
    for (int slot = 1; slot <= 60; ++slot) {
        QString text;
        // (Every other text long enough to be read 16 bytes at a time.)
        for (int n = slot % 2 ? below(12) : 16 + below(24); n > 0; --n)
            text += units.at(below(int(units.size())));
        folded.push_back(platform::PredicateStringMatcher::fold(text, options));
        index.addDocument(KeywordIndex::Slot(slot), text);
    }
    QStringList patterns;
    while (patterns.size() < 600) {
        const QString& source = folded[std::size_t(below(int(folded.size())))];
        if (source.isEmpty())
            continue;
        const int from = below(int(source.size()));
        QString pattern = source.mid(from, 1 + below(6));
        if (below(4) == 0)
            pattern += units.at(below(int(units.size())));
        patterns.append(pattern);
    }
    expectKeptTextsAnswerAsThePredicate(index, folded, patterns);
}

TEST(KeywordIndex, TypographicPunctuationAloneOrBeforeATermIsFoundWhereItStands) {
    // Quotation marks, dashes and ellipses beyond ASCII, as prose pasted into a snippet has them:
    // alone, in runs with other separators, before a term of either case or with a mark after its
    // first unit, before a combining mark, at either end of a text, beside white space; and the
    // straight quotes beside them. Each such separator, alone or before one unit, is answered
    // from the runs alone.
    const QStringList texts = {
        QString::fromUtf8("‘quoted’ text"),
        QString::fromUtf8("“Hello,” she said"),
        QString::fromUtf8("print(“hello”)"),
        QString::fromUtf8("it’s «done» — really…"),
        QString::fromUtf8("«»——…"),
        QString::fromUtf8("“ hello ”"),
        QString::fromUtf8("“hé” ‘e\u0301’"),
        QString::fromUtf8("x‘\u0301y “\u20DDz"),
        QString::fromUtf8("a—b–c …etc"),
        QStringLiteral("\"straight\" and 'single' quotes"),
        QStringLiteral("it's ('S' \"\u00E9\" 'e\u0301) #include <x> \t's"),
        QStringLiteral("hello world"),
        QString::fromUtf8("“"),
        QString(),
    };
    const QStringList patterns = {
        QString::fromUtf8("‘"),      QString::fromUtf8("’"),       QString::fromUtf8("“"),
        QString::fromUtf8("”"),      QString::fromUtf8("«"),       QString::fromUtf8("»"),
        QString::fromUtf8("—"),      QString::fromUtf8("–"),       QString::fromUtf8("…"),
        QStringLiteral("\""),        QStringLiteral("'"),          QString::fromUtf8("“h"),
        QString::fromUtf8("“H"),     QString::fromUtf8("“he"),     QString::fromUtf8("“hello"),
        QString::fromUtf8("“hello”"), QString::fromUtf8("‘q"),     QString::fromUtf8("’s"),
        QString::fromUtf8("«d"),     QString::fromUtf8("—b"),      QString::fromUtf8("…e"),
        QString::fromUtf8("(“"),     QString::fromUtf8("”)"),      QString::fromUtf8("“ "),
        QString::fromUtf8("“ h"),    QString::fromUtf8("“h\u00E9"), QString::fromUtf8("‘e"),
        QString::fromUtf8("‘e\u0301"), QString::fromUtf8("‘\u0301"), QString::fromUtf8("o”"),
        QString::fromUtf8("it’"),    QString::fromUtf8("——"),      QString::fromUtf8("»—"),
        QStringLiteral("\"s"),       QStringLiteral("'s"),         QStringLiteral("'S"),
        QStringLiteral("('s"),       QStringLiteral("'e"),         QStringLiteral("'e\u0301"),
        QStringLiteral("\"e"),       QStringLiteral("#i"),         QStringLiteral("<x"),
        QStringLiteral(" s"),        QStringLiteral("\ts"),        QStringLiteral("'si"),
    };
    expectFoundAsThePredicateWithEachMatching(
        texts, patterns,
        {QString::fromUtf8("‘"), QString::fromUtf8("“"), QString::fromUtf8("—"), QString::fromUtf8("…"),
         QString::fromUtf8("«"), QString::fromUtf8("“h"), QString::fromUtf8("’s"), QString::fromUtf8("——"),
         QStringLiteral("'s"), QStringLiteral("\"s"), QStringLiteral("#i")});
}
