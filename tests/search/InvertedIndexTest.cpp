#include "search/InvertedIndex.h"
#include "search/KeywordIndex.h"
#include "search/QYSearchEngine.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>

using namespace std::chrono_literals;

namespace {

std::unique_ptr<InvertedIndex> makeIndex() {
    return std::make_unique<InvertedIndex>(QStringLiteral("Test"), InvertedIndex::IndexType::Inverted,
                                           InvertedIndex::AnalysisProperties());
}

QSet<QString> found(const InvertedIndex& index, const QString& query, std::size_t maximum = 3000) {
    QSet<QString> urls;
    for (const auto& match : index.findMatches(query, maximum, 3000ms))
        urls.insert(index.documentURL(match.documentID));
    return urls;
}

// The documents that hold "w", best first.
QStringList rankedForW(const InvertedIndex& index) {
    QStringList urls;
    for (const auto& match : index.findMatches(QStringLiteral("w"), 10, 3000ms))
        urls << index.documentURL(match.documentID);
    return urls;
}

// A text of 400 words, `times` of them "w": texts of one length, so that only the frequency of
// "w" orders them.
QString textWithW(int times) {
    QStringList words;
    for (int i = 0; i < 400; ++i)
        words << (i < times ? QStringLiteral("w") : QStringLiteral("pad%1").arg(i));
    return words.join(QLatin1Char(' '));
}

// The score of each document found, by its URL.
QHash<QString, float> scoresByURL(const InvertedIndex& index, const QString& query) {
    QHash<QString, float> scores;
    for (const auto& match : index.findMatches(query, 100, 3000ms))
        scores.insert(index.documentURL(match.documentID), match.score);
    return scores;
}

QSet<QString> set(std::initializer_list<const char*> names) {
    QSet<QString> result;
    for (const char* name : names)
        result.insert(QString::fromUtf8(name));
    return result;
}

// A query and the documents it must find.
struct FoundCase {
    const char* query;
    QSet<QString> expected;
};

void expectFound(const InvertedIndex& index, std::initializer_list<FoundCase> cases) {
    for (const FoundCase& c : cases)
        EXPECT_EQ(found(index, QString::fromUtf8(c.query)), c.expected) << c.query;
}

// `middle` among `count` words of padding, at `place`: a document long enough to note which
// characters meet between its terms.
QString padded(const QString& middle, int place = 20, int count = 40) {
    QStringList words;
    for (int i = 0; i < count; ++i)
        words << QStringLiteral("pad%1").arg(i);
    words.insert(place, middle);
    return words.join(QLatin1Char(' '));
}

} // namespace

TEST(InvertedIndex, QuerySyntax) {
    auto index = makeIndex();
    index->addDocument(QStringLiteral("a"), QStringLiteral("alpha beta gamma"));
    index->addDocument(QStringLiteral("b"), QStringLiteral("beta alpha"));
    index->addDocument(QStringLiteral("c"), QStringLiteral("Metadata for the DATABASE"));
    index->addDocument(QStringLiteral("d"), QStringLiteral("std::vector<int> v; // Café au lait"));
    index->addDocument(QStringLiteral("e"), QStringLiteral("alphabet soup"));
    index->flush();

    expectFound(*index, {
        {"alpha", set({"a", "b"})},      // whole terms
        {"alpha beta", set({"a", "b"})}, // every term, any order
        {"alpha soup", set({})},         // every term must match
        {"\"alpha beta\"", set({"a"})},  // a phrase keeps its order
        {"\"beta alpha\"", set({"b"})},
        {"\"alpha gamma\"", set({})},     // terms must be adjacent
        {"alpha*", set({"a", "b", "e"})}, // prefix
        {"*data*", set({"c"})},           // inside a term, case ignored
        {"*base", set({"c"})},            // suffix
        {"d*e", set({"c"})},              // wildcard inside a term
        {"m*a", set({"c"})},
        {"CAFE", set({"d"})},           // case and diacritics ignored
        {"std::vector", set({"d"})},    // cut into a phrase of two terms
        {"\"vector int\"", set({"d"})}, // punctuation between phrase terms
        {"*alp* *bet*", set({"a", "b", "e"})},
        {"\"alpha", set({"a", "b"})}, // an unclosed quotation runs to the end
        {"", set({})},
        {"   ", set({})},
        {"\"...\"", set({})},                   // nothing left to look for
        {"**", set({"a", "b", "c", "d", "e"})}, // a bare wildcard matches every document
        // A bare wildcard in a phrase takes any term, but still holds its place.
        {"\"* beta\"", set({"a"})},
        {"\"alpha *\"", set({"a"})},
        {"*_beta*", set({"a"})},
        {"\"* * *\"", set({"a", "c", "d"})},
        // Pieces that start or end terms, however short.
        {"\"*ha beta\"", set({"a"})},
        {"\"vector i*\"", set({"d"})},
        {"*e", set({"c", "d"})},
    });
}

TEST(InvertedIndex, APatternBetweenBareWildcardsCountsOnlyThePlacesWithRoomAroundIt) {
    auto index = makeIndex();
    index->addDocument(QStringLiteral("one"), QStringLiteral("beta x"));
    index->addDocument(QStringLiteral("two"), QStringLiteral("x beta"));
    index->addDocument(QStringLiteral("three"), QStringLiteral("x beta y beta"));
    index->addDocument(QStringLiteral("four"), QStringLiteral("beta"));
    index->flush();
    EXPECT_EQ(found(*index, QStringLiteral("\"* beta\"")), set({"two", "three"}));
    EXPECT_EQ(found(*index, QStringLiteral("\"beta *\"")), set({"one", "three"}));
    EXPECT_EQ(found(*index, QStringLiteral("\"* beta *\"")), set({"three"}));
    EXPECT_EQ(found(*index, QStringLiteral("\"* * beta\"")), set({"three"}));
    // Two places count twice: "three" holds beta after a term twice, "two" once.
    const auto matches = index->findMatches(QStringLiteral("\"* beta\""), 10, 3000ms);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(index->documentURL(matches[0].documentID), QStringLiteral("three"));

    // The same after a document is replaced in place (its ends change), one is removed and
    // the ids are compacted, and one is added.
    index->addDocument(QStringLiteral("one"), QStringLiteral("y beta"));
    index->removeDocument(QStringLiteral("two"));
    index->flush();
    index->compact();
    index->addDocument(QStringLiteral("five"), QStringLiteral("beta beta"));
    index->flush();
    EXPECT_EQ(found(*index, QStringLiteral("\"* beta\"")), set({"one", "three", "five"}));
    EXPECT_EQ(found(*index, QStringLiteral("\"beta *\"")), set({"three", "five"}));
    EXPECT_EQ(found(*index, QStringLiteral("\"* beta *\"")), set({"three"}));
}

TEST(InvertedIndex, APhraseBesideBareWildcardsCountsOnlyThePlacesWithRoomAroundIt) {
    // Two patterns and wildcards around them, as `alpha_beta_` typed asks: an occurrence counts
    // where as many terms stand before and after it. Texts of six terms but for "alone", so that
    // only the counts order them; "long" is long enough to note which characters meet.
    auto index = makeIndex();
    index->addDocument(QStringLiteral("start"), QStringLiteral("alpha beta x y z w"));
    index->addDocument(QStringLiteral("end"), QStringLiteral("x y z w alpha beta"));
    index->addDocument(QStringLiteral("middle"), QStringLiteral("x y alpha beta z w"));
    index->addDocument(QStringLiteral("twice"), QStringLiteral("x alpha_beta y alpha.beta"));
    index->addDocument(QStringLiteral("alone"), QStringLiteral("alpha beta"));
    index->addDocument(QStringLiteral("long"), padded(QStringLiteral("alpha_beta"), 40));
    index->flush();
    expectFound(*index, {
        {"\"* alpha beta\"", set({"end", "middle", "twice", "long"})},
        {"\"alpha beta *\"", set({"start", "middle", "twice"})},
        {"\"* alpha beta *\"", set({"middle", "twice"})},
        {"\"* * alpha beta\"", set({"end", "middle", "twice", "long"})},
        {"\"* * * alpha beta\"", set({"end", "twice", "long"})},
        {"*lpha_beta_*", set({"start", "middle", "twice"})},
        {"*lpha_bet*", set({"start", "end", "middle", "twice", "alone", "long"})},
    });
    // "twice" holds the phrase after a term twice, "end" once.
    const QHash<QString, float> scores = scoresByURL(*index, QStringLiteral("\"* alpha beta\""));
    EXPECT_GT(scores.value(QStringLiteral("twice")), scores.value(QStringLiteral("end")));
    EXPECT_EQ(scores.value(QStringLiteral("end")), scores.value(QStringLiteral("middle")));
}

TEST(InvertedIndex, APhraseIsFoundInLongDocumentsWhereverItsTermsMeetAndNowhereElse) {
    // Long documents note which characters meet between their terms; short ones are read whole.
    auto index = makeIndex();
    index->addDocument(QStringLiteral("first"), padded(QStringLiteral("zero")));
    index->addDocument(QStringLiteral("meets"), padded(QStringLiteral("numpy.value")));
    index->addDocument(QStringLiteral("apart"), padded(QStringLiteral("numpy pad value")));
    index->addDocument(QStringLiteral("reversed"), padded(QStringLiteral("value numpy")));
    index->addDocument(QStringLiteral("short"), QStringLiteral("numpy value"));
    index->addDocument(QStringLiteral("letters"), padded(QStringLiteral("y v")));
    index->addDocument(QStringLiteral("three"), padded(QStringLiteral("sum py valid")));
    index->flush();
    expectFound(*index, {
        {"*py_v*", set({"meets", "short", "three"})},
        {"*y_v*", set({"meets", "short", "letters", "three"})},
        {"*mpy_val*", set({"meets", "short"})},
        {"*um_py_val*", set({"three"})},
        {"*e_n*", set({"reversed"})},
        {"\"pad19 *py v*\"", set({"meets"})},
    });

    // The same after documents are replaced in place, one is removed and the ids are compacted
    // (the documents after it move), and one is added.
    index->addDocument(QStringLiteral("meets"), padded(QStringLiteral("numpy pad value")));
    index->addDocument(QStringLiteral("apart"), padded(QStringLiteral("numpy value")));
    index->removeDocument(QStringLiteral("first"));
    index->flush();
    index->compact();
    index->addDocument(QStringLiteral("added"), padded(QStringLiteral("happy vale")));
    index->flush();
    expectFound(*index, {
        {"*py_v*", set({"apart", "short", "three", "added"})},
        {"*y_v*", set({"apart", "short", "letters", "three", "added"})},
        {"*mpy_val*", set({"apart", "short"})},
        {"*um_py_val*", set({"three"})},
        {"*e_n*", set({"reversed"})},
    });
}

TEST(InvertedIndex, APhraseIsCountedWhereverItStandsAfterItsFirstTermsLoneOccurrences) {
    // `*size_t*` is counted from the places of its first pattern's terms, the rarer: in "late" they
    // stand alone three times before the phrase, in "twice" the phrase is met again after them.
    // Texts of one length, so that only the count orders them.
    auto index = makeIndex();
    index->addDocument(QStringLiteral("late"), QStringLiteral("size size size size_t"));
    index->addDocument(QStringLiteral("plain"), QStringLiteral("pad pad pad size_t"));
    index->addDocument(QStringLiteral("twice"), QStringLiteral("size_t size size_t"));
    index->addDocument(QStringLiteral("none"), QStringLiteral("size pad pad pad t"));
    index->addDocument(QStringLiteral("more"), QStringLiteral("t to top tip the"));
    index->flush();
    const QHash<QString, float> scores = scoresByURL(*index, QStringLiteral("*size_t*"));
    ASSERT_EQ(QSet<QString>(scores.keyBegin(), scores.keyEnd()), set({"late", "plain", "twice"}));
    EXPECT_EQ(scores.value(QStringLiteral("late")), scores.value(QStringLiteral("plain")));
    EXPECT_GT(scores.value(QStringLiteral("twice")), scores.value(QStringLiteral("plain")));
}

TEST(InvertedIndex, APhraseWhoseFirstPatternTakesManyTermsIsCountedFromTheFewATextHolds) {
    // `*size` takes more terms than a text is looked through for at once: each text is looked
    // through for those of them it holds. Texts of six terms, so that only the count orders them.
    auto index = makeIndex();
    QStringList many;
    for (char c = 'a'; c <= 'p'; ++c) // (none starts with "t")
        many << QStringLiteral("%1%2size").arg(QChar(QLatin1Char(c))).arg(QChar(QLatin1Char(c)));
    index->addDocument(QStringLiteral("others"), many.join(QLatin1Char(' ')));
    for (int i = 0; i < 30; ++i) // (so that `t*` has more postings than `*size`)
        index->addDocument(QStringLiteral("t%1").arg(i), QStringLiteral("t top tip"));
    index->addDocument(QStringLiteral("sizes"), QStringLiteral("size size size size size_t"));
    index->addDocument(QStringLiteral("tees"), QStringLiteral("size_t t t t t"));
    index->addDocument(QStringLiteral("mixed"), QStringLiteral("bufsize_t keysize pad top tip"));
    index->addDocument(QStringLiteral("both"), QStringLiteral("size_t bbsize_top t pad"));
    index->addDocument(QStringLiteral("none"), QStringLiteral("size pad t keysize pad top"));
    index->flush();
    const QHash<QString, float> scores = scoresByURL(*index, QStringLiteral("*size_t*"));
    ASSERT_EQ(QSet<QString>(scores.keyBegin(), scores.keyEnd()), set({"sizes", "tees", "mixed", "both"}));
    EXPECT_EQ(scores.value(QStringLiteral("sizes")), scores.value(QStringLiteral("tees")));
    EXPECT_EQ(scores.value(QStringLiteral("sizes")), scores.value(QStringLiteral("mixed")));
    EXPECT_GT(scores.value(QStringLiteral("both")), scores.value(QStringLiteral("sizes")));
}

TEST(TermVocabulary, TermsStartingAndEndingWithAPiece) {
    // Terms over a small alphabet, so that pieces of one to three units match many of them;
    // checked against a plain scan while terms wait for their batch, after batches have joined
    // the sorted orders, and after sortTerms().
    TermVocabulary vocabulary;
    QStringList terms;
    std::mt19937 random(7);
    const QString alphabet = QStringLiteral("ab\u00E9\U0001D518");
    auto check = [&](const char* when) {
        for (const QString piece :
             {QStringLiteral("a"), QStringLiteral("ba"), QStringLiteral("\u00E9a"),
              QStringLiteral("\U0001D518"), QStringLiteral("abab"), QStringLiteral("zz")}) {
            std::vector<TermVocabulary::TermID> starting;
            std::vector<TermVocabulary::TermID> ending;
            vocabulary.termsStartingWith(piece, starting);
            vocabulary.termsEndingWith(piece, ending);
            std::sort(starting.begin(), starting.end());
            std::sort(ending.begin(), ending.end());
            std::vector<TermVocabulary::TermID> expectedStarting;
            std::vector<TermVocabulary::TermID> expectedEnding;
            for (qsizetype id = 0; id < terms.size(); ++id) {
                if (terms.at(id).startsWith(piece))
                    expectedStarting.push_back(TermVocabulary::TermID(id));
                if (terms.at(id).endsWith(piece))
                    expectedEnding.push_back(TermVocabulary::TermID(id));
            }
            EXPECT_EQ(starting, expectedStarting) << when << ' ' << piece.toStdString();
            EXPECT_EQ(ending, expectedEnding) << when << ' ' << piece.toStdString();
        }
        // Containing, by trigrams or a pass over the buffer (one or two units, a surrogate pair
        // among them): in ascending order, each term once.
        for (const QString piece :
             {QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("ba"), QStringLiteral("éa"),
              QStringLiteral("é"), QStringLiteral("𝔘"), QStringLiteral("bab"),
              QStringLiteral("zz")}) {
            std::vector<TermVocabulary::TermID> containing;
            vocabulary.termsContaining(piece, containing);
            std::vector<TermVocabulary::TermID> expected;
            for (qsizetype id = 0; id < terms.size(); ++id) {
                if (terms.at(id).contains(piece))
                    expected.push_back(TermVocabulary::TermID(id));
            }
            EXPECT_EQ(containing, expected) << when << ' ' << piece.toStdString();
        }
    };
    auto add = [&](int count) {
        while (count > 0) {
            QString term;
            for (int n = 1 + int(random() % 8); n > 0; --n)
                term += alphabet.mid(qsizetype(random() % 5), 1); // a lone surrogate is a unit like any other
            if (vocabulary.find(term))
                continue;
            EXPECT_EQ(vocabulary.intern(term), TermVocabulary::TermID(terms.size()));
            terms.append(term);
            --count;
        }
    };
    add(300);
    check("unsorted");
    add(6000);
    check("after a batch");
    vocabulary.sortTerms();
    check("sorted");
    add(10);
    check("sorted with new terms");
    // squeeze() packs the trigram lists and fits the term table; terms added later join both.
    auto findsEveryTerm = [&](const char* when) {
        for (qsizetype id = 0; id < terms.size(); ++id)
            EXPECT_EQ(vocabulary.find(terms.at(id)), std::optional(TermVocabulary::TermID(id))) << when;
    };
    vocabulary.squeeze();
    check("squeezed");
    findsEveryTerm("squeezed");
    add(3000);
    check("squeezed with new terms");
    findsEveryTerm("squeezed with new terms");
    vocabulary.squeeze();
    check("squeezed again");
    findsEveryTerm("squeezed again");
}

TEST(InvertedIndex, ScoresAreNonNegativeAndFavourFrequentRareTerms) {
    auto index = makeIndex();
    index->addDocument(QStringLiteral("once"), QStringLiteral("socket and some other words here"));
    index->addDocument(QStringLiteral("often"), QStringLiteral("socket socket socket"));
    index->addDocument(QStringLiteral("none"), QStringLiteral("nothing to see"));
    index->flush();
    const auto matches = index->findMatches(QStringLiteral("socket"), 10, 3000ms);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(index->documentURL(matches[0].documentID), QStringLiteral("often"));
    EXPECT_GT(matches[0].score, matches[1].score);
    for (const auto& match : index->findMatches(QStringLiteral("**"), 10, 3000ms))
        EXPECT_GE(match.score, 0.0f);
    for (const auto& match : matches)
        EXPECT_GT(match.score, 0.0f);
}

TEST(InvertedIndex, ChangesBecomeSearchableAtFlushAndReplacingKeepsTheID) {
    auto index = makeIndex();
    index->addDocument(QStringLiteral("x"), QStringLiteral("old words"));
    EXPECT_TRUE(found(*index, QStringLiteral("old")).isEmpty());
    EXPECT_EQ(index->documentCount(), 0);
    index->flush();
    EXPECT_EQ(found(*index, QStringLiteral("old")), set({"x"}));
    const auto id = index->findMatches(QStringLiteral("old"), 1, 3000ms).front().documentID;

    EXPECT_FALSE(index->addDocument(QStringLiteral("x"), QStringLiteral("refused"), false));
    index->addDocument(QStringLiteral("x"), QStringLiteral("new words"));
    EXPECT_EQ(found(*index, QStringLiteral("old")), set({"x"})); // not flushed yet
    index->flush();
    EXPECT_TRUE(found(*index, QStringLiteral("old")).isEmpty());
    ASSERT_EQ(found(*index, QStringLiteral("new")), set({"x"}));
    EXPECT_EQ(index->findMatches(QStringLiteral("new"), 1, 3000ms).front().documentID, id);
    EXPECT_EQ(index->documentCount(), 1);

    EXPECT_TRUE(index->removeDocument(QStringLiteral("x")));
    EXPECT_FALSE(index->removeDocument(QStringLiteral("nope")));
    index->flush();
    EXPECT_TRUE(found(*index, QStringLiteral("new")).isEmpty());
    EXPECT_EQ(index->documentCount(), 0);
    EXPECT_EQ(index->documentURL(id), QString());
}

// A long document (many terms) keeps a table of which terms meet, and a phrase skips the
// documents whose table says it cannot be there: each table must follow its document through
// replacement (by a long or a short text), removal, new documents and compaction.
TEST(InvertedIndex, PhraseFindsLongDocumentsThroughReplacementRemovalAndCompaction) {
    auto longText = [](const char* middle) { return padded(QString::fromLatin1(middle), 15, 30); };
    auto index = makeIndex();
    const QString phrase = QStringLiteral("*alpha_beta*");
    index->addDocument(QStringLiteral("a"), longText("alpha beta"));
    index->addDocument(QStringLiteral("b"), longText("alpha gamma"));
    index->addDocument(QStringLiteral("c"), longText("gamma beta"));
    index->flush();
    EXPECT_EQ(found(*index, phrase), set({"a"}));

    // Long by long: the phrase moves from a to b.
    index->addDocument(QStringLiteral("a"), longText("alpha gamma"));
    index->addDocument(QStringLiteral("b"), longText("alpha beta"));
    index->flush();
    EXPECT_EQ(found(*index, phrase), set({"b"}));

    // Long by short and back; one removed, one new.
    index->addDocument(QStringLiteral("c"), QStringLiteral("alpha beta"));
    index->removeDocument(QStringLiteral("b"));
    index->addDocument(QStringLiteral("d"), longText("alpha beta"));
    index->flush();
    EXPECT_EQ(found(*index, phrase), set({"c", "d"}));
    index->addDocument(QStringLiteral("c"), longText("beta alpha beta"));
    index->flush();
    EXPECT_EQ(found(*index, phrase), set({"c", "d"}));

    index->compact();
    EXPECT_EQ(found(*index, phrase), set({"c", "d"}));
    index->addDocument(QStringLiteral("a"), longText("alpha beta"));
    index->flush();
    EXPECT_EQ(found(*index, phrase), set({"a", "c", "d"}));
}

TEST(InvertedIndex, CompactionDropsUnusedIDs) {
    auto index = makeIndex();
    for (int i = 0; i < 150; ++i)
        index->addDocument(QStringLiteral("doc%1").arg(i), QStringLiteral("word%1 common").arg(i));
    index->flush();
    for (int i = 0; i < 120; ++i)
        index->removeDocument(QStringLiteral("doc%1").arg(i));
    index->flush();
    EXPECT_EQ(index->maximumDocumentID(), 150);
    EXPECT_EQ(index->documentCount(), 30);
    // Answers the index keeps must not outlive the numbering.
    EXPECT_EQ(found(*index, QStringLiteral("common")).size(), 30);
    index->compact();
    EXPECT_EQ(index->maximumDocumentID(), 30);
    EXPECT_EQ(found(*index, QStringLiteral("common")).size(), 30);
    EXPECT_EQ(found(*index, QStringLiteral("word140")), set({"doc140"}));
    // The URLs still name their renumbered documents: a replaced one keeps its new id, and one
    // removed before the compaction comes back under a new id.
    index->addDocument(QStringLiteral("doc140"), QStringLiteral("fresh"));
    index->addDocument(QStringLiteral("doc5"), QStringLiteral("back"));
    index->flush();
    EXPECT_EQ(index->maximumDocumentID(), 31);
    EXPECT_EQ(index->documentCount(), 31);
    EXPECT_EQ(found(*index, QStringLiteral("fresh")), set({"doc140"}));
    EXPECT_TRUE(found(*index, QStringLiteral("word140")).isEmpty());
    EXPECT_EQ(index->documentURL(31), QStringLiteral("doc5"));
}

TEST(InvertedIndex, TermsNumberedPastTwoBytesKeepTheirPlacesInPhrases) {
    // A document keeps each term in as few bytes as its id needs, up to four past 0xFFFF:
    // phrases, removal and compaction read them back in order, whatever their width.
    auto index = makeIndex();
    QStringList filler;
    for (int i = 0; i < 70000; ++i)
        filler << QStringLiteral("f%1").arg(i);
    index->addDocument(QStringLiteral("filler"), filler.join(QLatin1Char(' ')));
    index->flush(); // the terms met from now on are numbered past 0xFFFF
    index->addDocument(QStringLiteral("a"), QStringLiteral("late1 alpha late2 late3 f65535 beta"));
    index->addDocument(QStringLiteral("b"), QStringLiteral("late2 alpha late1 f65536 f3"));
    index->flush();
    EXPECT_EQ(found(*index, QStringLiteral("\"alpha late2 late3 f65535 beta\"")), set({"a"}));
    EXPECT_EQ(found(*index, QStringLiteral("\"late1 f65536 f3\"")), set({"b"}));
    EXPECT_EQ(found(*index, QStringLiteral("\"f65534 f65535 f65536\"")), set({"filler"}));
    EXPECT_EQ(found(*index, QStringLiteral("\"f69998 f69999\"")), set({"filler"}));
    EXPECT_TRUE(found(*index, QStringLiteral("\"late1 late2\"")).isEmpty());
    // A term between bare wildcards needs room around it, read from either end of a document.
    EXPECT_TRUE(found(*index, QStringLiteral("\"beta *\"")).isEmpty());
    EXPECT_EQ(found(*index, QStringLiteral("\"* beta\"")), set({"a"}));
    EXPECT_EQ(found(*index, QStringLiteral("\"f3 *\"")), set({"filler"}));
    EXPECT_EQ(found(*index, QStringLiteral("\"* late2\"")), set({"a"}));
    index->removeDocument(QStringLiteral("a"));
    index->flush();
    EXPECT_TRUE(found(*index, QStringLiteral("late3")).isEmpty());
    EXPECT_EQ(found(*index, QStringLiteral("f65535")), set({"filler"}));
    index->compact();
    EXPECT_EQ(found(*index, QStringLiteral("\"late1 f65536 f3\"")), set({"b"}));
    EXPECT_EQ(found(*index, QStringLiteral("\"alpha late1\"")), set({"b"}));
}

TEST(InvertedIndex, FrequenciesPastAByteScoreAsTheyAre) {
    // A posting's frequency takes a byte where it fits and is kept apart, exactly, where it does
    // not; texts of one length, so that only the frequency orders them.
    auto index = makeIndex();
    index->addDocument(QStringLiteral("once"), textWithW(1));
    index->addDocument(QStringLiteral("many"), textWithW(256));
    index->addDocument(QStringLiteral("most"), textWithW(300));
    index->addDocument(QStringLiteral("byte"), textWithW(254));
    index->flush();
    EXPECT_EQ(rankedForW(*index), (QStringList{"most", "many", "byte", "once"}));
    index->removeDocument(QStringLiteral("many"));
    index->flush();
    EXPECT_EQ(rankedForW(*index), (QStringList{"most", "byte", "once"}));
    index->compact();
    EXPECT_EQ(rankedForW(*index), (QStringList{"most", "byte", "once"}));
}

TEST(InvertedIndex, MatchCountAndTimeLimit) {
    auto index = makeIndex();
    for (int i = 0; i < 50; ++i)
        index->addDocument(QStringLiteral("doc%1").arg(i),
                           QStringLiteral("shared %1").arg(QString(i % 5 + 1, 'x')));
    index->flush();
    EXPECT_EQ(index->findMatches(QStringLiteral("shared"), 7, 3000ms).size(), 7u);
    EXPECT_TRUE(index->findMatches(QStringLiteral("shared"), 7, 0ms).empty());
}

TEST(InvertedIndex, TheBestFewMatchesAreTheFirstOfAllInOrder) {
    // Many documents of a few lengths and frequencies: long runs of equal scores, told apart by
    // their ids, and scores close together. However many are asked for, they are the first of
    // all the matches in order (the best score, then the lowest id).
    auto index = makeIndex();
    std::mt19937 random(11);
    for (int d = 0; d < 3000; ++d) {
        QStringList text;
        for (int n = int(random() % 4); n >= 0; --n)
            text.append(QStringLiteral("common"));
        for (int n = int(random() % (d % 3 ? 4 : 60)); n > 0; --n)
            text.append(QStringLiteral("filler%1").arg(random() % 5));
        index->addDocument(QStringLiteral("doc%1").arg(d), text.join(QLatin1Char(' ')));
    }
    index->flush();
    for (const QString& query : {QStringLiteral("common"), QStringLiteral("*ill* common")}) {
        const auto all = index->findMatches(query, 100000, 3000ms);
        ASSERT_GT(all.size(), 2000u);
        for (std::size_t k = 1; k < all.size(); ++k) {
            ASSERT_TRUE(all[k - 1].score > all[k].score ||
                        (all[k - 1].score == all[k].score && all[k - 1].documentID < all[k].documentID));
        }
        for (const std::size_t count : {std::size_t(1), std::size_t(2), std::size_t(17), std::size_t(500),
                                         std::size_t(1999), all.size() - 1}) {
            const auto best = index->findMatches(query, count, 3000ms);
            ASSERT_EQ(best.size(), count);
            for (std::size_t k = 0; k < count; ++k) {
                EXPECT_EQ(best[k].documentID, all[k].documentID) << query.toStdString() << " " << count << " " << k;
                EXPECT_EQ(best[k].score, all[k].score);
            }
        }
    }
}

TEST(InvertedIndex, AShortWordNextToAnotherScoresAsItsCachedWeightsDo) {
    // Of two words the one with fewer postings is weighed first, and a word after others that
    // leave few documents is weighed on those documents' own terms: in either word order, cold
    // or with every word's weights over all postings cached, the scores must be the very same
    // floats.
    auto index = makeIndex();
    std::mt19937 random(7);
    const QStringList words = {QStringLiteral("tree"), QStringLiteral("leaf"), QStringLiteral("bark"),
                               QStringLiteral("seed"), QStringLiteral("root"), QStringLiteral("twig"),
                               QStringLiteral("moss"), QStringLiteral("fern"), QStringLiteral("e"),
                               QStringLiteral("élan")};
    for (int d = 0; d < 640; ++d) {
        QStringList text;
        for (int n = 3 + int(random() % 20); n > 0; --n)
            text.append(words.at(qsizetype(random() % std::uint32_t(words.size()))));
        if (d % 80 == 0)
            text.append(QStringLiteral("rarebird rarebird"));
        if (d % 7 == 0)
            text.append(QStringLiteral("treetop"));
        index->addDocument(QStringLiteral("doc%1").arg(d), text.join(QLatin1Char(' ')));
    }
    index->flush();
    auto ranked = [&](const QString& query) {
        std::vector<std::pair<QString, float>> result;
        for (const auto& match : index->findMatches(query, 3000, 3000ms))
            result.emplace_back(index->documentURL(match.documentID), match.score);
        return result;
    };
    // Pairs of words, each also asked for in the other order.
    const QList<std::pair<QString, QString>> pairs = {
        {QStringLiteral("*rarebird*"), QStringLiteral("*e*")},
        {QStringLiteral("*rarebird*"), QStringLiteral("*a*")},
        {QStringLiteral("*rarebird*"), QStringLiteral("*x*")},
        {QStringLiteral("*rarebird*"), QStringLiteral("*ee*")},
        {QStringLiteral("*rarebird*"), QStringLiteral("*tw*")},
        {QStringLiteral("*treetop*"), QStringLiteral("*ar*")},
        {QStringLiteral("*treetop*"), QStringLiteral("*e*")},
        {QStringLiteral("*mo*"), QStringLiteral("*ee*")},
        {QStringLiteral("*e*"), QStringLiteral("*r*")},
        {QStringLiteral("*tree*"), QStringLiteral("*tree*")},
        {QStringLiteral("*rarebird*"), QStringLiteral("*é*")},
    };
    QStringList queries;
    for (const auto& [first, second] : pairs)
        queries << first + QLatin1Char(' ') + second << second + QLatin1Char(' ') + first;
    // Three words keep their order; a phrase weighs what the words before it left.
    queries << QStringLiteral("*rarebird* *e* *ee*") << QStringLiteral("*treetop* *r* *a*")
            << QStringLiteral("*rarebird* \"*e* *e*\"") << QStringLiteral("*treetop* \"*tree* *e*\"")
            << QStringLiteral("\"*tree* *e*\" *rarebird*");
    std::vector<std::vector<std::pair<QString, float>>> cold;
    for (const QString& query : queries)
        cold.push_back(ranked(query));
    for (qsizetype p = 0; p < pairs.size(); ++p)
        EXPECT_EQ(cold[std::size_t(2 * p)], cold[std::size_t(2 * p + 1)]) << queries.at(2 * p).toStdString();
    // Each word's weights over all postings, kept for the next searches.
    for (const auto& [first, second] : pairs) {
        ranked(first);
        ranked(second);
    }
    // And phrases counted alone, over every document, then weighed after other words.
    for (const QString& unit : {QStringLiteral("*r*"), QStringLiteral("*a*"), QStringLiteral("*ee*"),
                                QStringLiteral("\"*e* *e*\""), QStringLiteral("\"*tree* *e*\"")})
        ranked(unit);
    for (qsizetype q = 0; q < queries.size(); ++q)
        EXPECT_EQ(cold[std::size_t(q)], ranked(queries.at(q))) << queries.at(q).toStdString();
    EXPECT_EQ(cold[0].size(), 8u);
    EXPECT_TRUE(cold[4].empty());
    EXPECT_FALSE(cold[10].empty());
    // A word given twice counts twice in every document, cold as cached.
    std::vector<std::pair<QString, float>> doubled = ranked(QStringLiteral("*tree*"));
    ASSERT_FALSE(doubled.empty());
    for (auto& [url, score] : doubled)
        score *= 2;
    EXPECT_EQ(cold[18], doubled);
}

TEST(InvertedIndex, TypingOnRanksAsAFreshIndexAndForgetsTheLastAnswerOnChanges) {
    // Each search keeps what it matched; a search whose words narrow the last one's looks only
    // among those documents, and a phrase's weights are kept. Typed in order (and typed back),
    // every query must score exactly as on a fresh index, also after the documents change.
    const QStringList identifiers = {
        "r_n",           "rn",     "r__n",     "for n",   "num_a", "num_ab",   "numb", "ossl_check_type",
        "ossl_check_ty", "ossl_c", "ssl_g",    "SSL_get", "py_v",  "py_value", "a",    "ab",
        "b_a",           "x::y",   "my_x::y_z"};
    const QStringList separators = {" ", "_", "::", "(", ", ", "__", "\n  "};
    std::mt19937 random(11);
    std::vector<std::pair<QString, QString>> documents;
    for (int d = 0; d < 300; ++d) {
        QString text;
        for (int n = 2 + int(random() % 12); n > 0; --n) {
            text += identifiers.at(qsizetype(random() % std::uint32_t(identifiers.size())));
            text += separators.at(qsizetype(random() % std::uint32_t(separators.size())));
        }
        documents.emplace_back(QStringLiteral("doc%1").arg(d), text);
    }
    auto fill = [&](InvertedIndex& index) {
        for (const auto& [url, text] : documents)
            index.addDocument(url, text);
        index.flush();
    };
    auto ranked = [](const InvertedIndex& index, const QString& query) {
        std::vector<std::pair<QString, float>> result;
        for (const auto& match : index.findMatches(query, 3000, 3000ms))
            result.emplace_back(index.documentURL(match.documentID), match.score);
        return result;
    };
    auto fresh = [&](const QString& query) {
        auto index = makeIndex();
        fill(*index);
        return ranked(*index, query);
    };
    auto typed = makeIndex();
    fill(*typed);
    // Keywords typed a key at a time (with fuzzy, each word becomes `*word*`), typed back, and
    // phrases (without fuzzy).
    auto typing = [](const QString& keyword, bool fuzzy) {
        QStringList queries;
        for (qsizetype length = 1; length <= keyword.size(); ++length)
            queries << QYSearchEngine::rankingQuery(keyword.left(length), fuzzy);
        return queries;
    };
    QStringList queries;
    for (const char* keyword : {"r_n r", "num_ab", "ossl_check_ ty", "SSL_g py_v", "my_x::y_z", "b_a ab"})
        queries += typing(QString::fromUtf8(keyword), true);
    QStringList back = typing(QStringLiteral("num_ab x"), true);
    std::reverse(back.begin(), back.end());
    queries += back;
    queries += typing(QStringLiteral("ossl_check_type"), false);
    queries += typing(QStringLiteral("r_n"), false);
    queries << QStringLiteral("*a*") << QStringLiteral("*a* *b*") << QStringLiteral("*b* *a*")
            << QStringLiteral("*ab* *a_*") << QStringLiteral("*_a*") << QStringLiteral("*_*")
            << QStringLiteral("*__*") << QStringLiteral("*y_z*") << QStringLiteral("*x::y*");
    // Before each, the same search out of time: it finds nothing, and leaves nothing for the
    // next searches to build on.
    std::size_t nonEmpty = 0;
    for (const QString& query : std::as_const(queries)) {
        const auto expected = fresh(query);
        nonEmpty += !expected.empty();
        EXPECT_TRUE(typed->findMatches(query, 3000, 0ms).empty()) << query.toStdString();
        EXPECT_EQ(ranked(*typed, query), expected) << query.toStdString();
    }
    EXPECT_GT(nonEmpty, std::size_t(queries.size()) * 3 / 4);

    // A document that held none of a query's words comes to hold them (in place: it keeps its
    // id), one that held them loses them, and a new one holds them: the next, narrower query must
    // see all three changes.
    ASSERT_TRUE(ranked(*typed, QStringLiteral("*ab*")) == fresh(QStringLiteral("*ab*")));
    std::size_t gaining = 0;
    while (documents[gaining].second.contains(QLatin1String("ab")))
        ++gaining;
    std::size_t losing = 0;
    while (!documents[losing].second.contains(QLatin1String("num_ab")))
        ++losing;
    documents[gaining].second = QStringLiteral("num_abc");
    documents[losing].second = QStringLiteral("nothing here");
    documents.emplace_back(QStringLiteral("late"), QStringLiteral("num_abc num_abc"));
    for (const std::size_t d : {gaining, losing})
        typed->addDocument(documents[d].first, documents[d].second);
    typed->addDocument(documents.back().first, documents.back().second);
    typed->flush();
    const auto after = fresh(QStringLiteral("*num_abc*"));
    EXPECT_EQ(ranked(*typed, QStringLiteral("*num_abc*")), after);
    EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                            [&](const auto& match) { return match.first == documents[gaining].first; }));
}

TEST(InvertedIndex, PostingsFarApartKeepTheirDocumentsAndFrequenciesThroughChanges) {
    // A term's postings are kept as gaps between documents: gaps of one, two and three bytes on
    // either side of a posting replaced, removed or added in the middle, at the front and at the
    // end, with frequencies of one and two bytes.
    auto index = makeIndex();
    const std::map<int, std::pair<const char*, int>> holders{
        {0, {"front", 3}}, {130, {"middle", 200}}, {17000, {"far", 2}}, {19999, {"end", 5}}};
    for (int i = 0; i < 20000; ++i) {
        const auto holder = holders.find(i);
        if (holder == holders.end())
            index->addDocument(QStringLiteral("filler%1").arg(i), QStringLiteral("x"));
        else
            index->addDocument(QString::fromUtf8(holder->second.first), textWithW(holder->second.second));
    }
    index->flush();
    EXPECT_EQ(rankedForW(*index), (QStringList{"middle", "end", "front", "far"}));
    index->addDocument(QStringLiteral("middle"), textWithW(1)); // keeps its place among the documents
    index->flush();
    EXPECT_EQ(rankedForW(*index), (QStringList{"end", "front", "far", "middle"}));
    index->addDocument(QStringLiteral("middle"), textWithW(130));
    index->removeDocument(QStringLiteral("front"));
    index->removeDocument(QStringLiteral("end"));
    index->addDocument(QStringLiteral("late"), textWithW(4));
    index->flush();
    EXPECT_EQ(rankedForW(*index), (QStringList{"middle", "late", "far"}));
    index->removeDocument(QStringLiteral("far"));
    index->removeDocument(QStringLiteral("middle"));
    index->flush();
    EXPECT_EQ(rankedForW(*index), (QStringList{"late"}));
}

TEST(InvertedIndex, URLsReadBackExactlyAsTheyWereGivenWhateverTheirForm) {
    // A URL is kept as a numbered prefix and a compact rest where it can be, else whole: each
    // must find its own document and read back unchanged, also next to a near twin.
    const QString uuid = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    const QString engine = QStringLiteral("quillery://GlobalIdentifier/");
    QStringList urls{
        engine + uuid,
        engine + uuid.toLower(),                                         // the other case
        QStringLiteral("other://place/") + uuid,                         // another prefix
        engine + QStringLiteral("0F8fad5B-D9CB-469F-A165-70867728950E"), // mixed case
        engine + QStringLiteral("12345678-1234-1234-1234-123456789012"), // digits alone
        engine + QStringLiteral("0F8FAD5B+D9CB-469F-A165-70867728950E"), // not a UUID
        engine + uuid.left(35),
        engine + QStringLiteral("BENCH-00000001"),
        engine + QStringLiteral("exactly16chars.."),
        engine + QStringLiteral("seventeen-chars.."),
        engine + QStringLiteral("na\u00efve"),
        engine + QStringLiteral("d\u00e9j\u00e0/"),
        engine,
        QStringLiteral("doc1"),
        QStringLiteral("/"),
        QString(QLatin1Char('\0')) + QStringLiteral("zero"),
        QStringLiteral(""),
    };
    // More prefixes than the index numbers: the later ones' URLs are kept whole.
    for (int i = 0; i < 70; ++i)
        urls << QStringLiteral("folder%1/item").arg(i);
    auto index = makeIndex();
    auto add = [&](qsizetype i, const char* word) {
        index->addDocument(urls[i], QStringLiteral("%1%2 common").arg(QLatin1String(word)).arg(i));
    };
    for (qsizetype i = 0; i < urls.size(); ++i)
        add(i, "word");
    index->flush();
    auto expectFound = [&](qsizetype i, const char* word) {
        const auto matches = index->findMatches(QStringLiteral("%1%2").arg(QLatin1String(word)).arg(i), 5, 3000ms);
        ASSERT_EQ(matches.size(), 1u) << i;
        const QString url = index->documentURL(matches.front().documentID);
        EXPECT_EQ(url, urls[i]) << i;
        EXPECT_EQ(url.isNull(), urls[i].isNull()) << i;
        EXPECT_EQ(index->documentURLs({matches.front().documentID}), QList<QString>{urls[i]}) << i;
    };
    for (qsizetype i = 0; i < urls.size(); ++i) {
        expectFound(i, "word");
        EXPECT_FALSE(index->addDocument(urls[i], QStringLiteral("refused"), false)) << i;
    }
    EXPECT_EQ(index->documentCount(), urls.size());

    // Replaced, removed and added again through their URLs, across a compaction.
    for (qsizetype i = 0; i < urls.size(); ++i) {
        if (i % 2 == 0)
            add(i, "again");
        else
            index->removeDocument(urls[i]);
    }
    index->flush();
    index->compact();
    for (qsizetype i = 0; i < urls.size(); ++i) {
        if (i % 2 == 0)
            expectFound(i, "again");
        else
            EXPECT_FALSE(index->removeDocument(urls[i])) << i;
    }
    for (qsizetype i = 1; i < urls.size(); i += 2)
        add(i, "back");
    index->flush();
    for (qsizetype i = 1; i < urls.size(); i += 2)
        expectFound(i, "back");
    EXPECT_EQ(index->documentCount(), urls.size());
    EXPECT_EQ(found(*index, QStringLiteral("common")).size(), urls.size());
}

TEST(InvertedIndex, ATermGoingFromOneDocumentToSeveralAndBackKeepsItsPostings) {
    // A term's one posting lies with the term, more go to a list apart: each way between the two,
    // one change at a time and in a flush of many (which sizes the lists first), keeps the
    // documents and frequencies, which the order of "w" shows.
    auto index = makeIndex();
    index->addDocument(QStringLiteral("a"), textWithW(3));
    index->flush();
    EXPECT_EQ(rankedForW(*index), (QStringList{"a"}));
    index->addDocument(QStringLiteral("b"), textWithW(5));
    index->flush();
    EXPECT_EQ(rankedForW(*index), (QStringList{"b", "a"}));
    index->removeDocument(QStringLiteral("a"));
    index->flush();
    EXPECT_EQ(rankedForW(*index), (QStringList{"b"}));
    index->addDocument(QStringLiteral("a"), textWithW(7)); // its old id, before b's
    index->flush();
    EXPECT_EQ(rankedForW(*index), (QStringList{"a", "b"}));
    index->removeDocument(QStringLiteral("b"));
    index->removeDocument(QStringLiteral("a"));
    index->flush();
    EXPECT_TRUE(rankedForW(*index).isEmpty());
    index->addDocument(QStringLiteral("c"), textWithW(2));
    index->flush();
    EXPECT_EQ(rankedForW(*index), (QStringList{"c"}));

    // Many changes at once: "w" gains documents beside its one, and "solo" two documents that
    // leave in the same flush.
    for (int i = 0; i < 300; ++i)
        index->addDocument(QStringLiteral("filler%1").arg(i), QStringLiteral("x"));
    index->addDocument(QStringLiteral("d"), textWithW(4));
    index->addDocument(QStringLiteral("e"), textWithW(9));
    index->addDocument(QStringLiteral("s1"), QStringLiteral("solo"));
    index->addDocument(QStringLiteral("s2"), QStringLiteral("solo solo"));
    index->removeDocument(QStringLiteral("s1"));
    index->removeDocument(QStringLiteral("s2"));
    index->flush();
    EXPECT_EQ(rankedForW(*index), (QStringList{"e", "d", "c"}));
    EXPECT_TRUE(found(*index, QStringLiteral("solo")).isEmpty());
    index->addDocument(QStringLiteral("s2"), QStringLiteral("solo"));
    index->flush();
    EXPECT_EQ(found(*index, QStringLiteral("solo")), set({"s2"}));
    index->removeDocument(QStringLiteral("e"));
    index->removeDocument(QStringLiteral("c"));
    index->flush();
    index->compact();
    EXPECT_EQ(rankedForW(*index), (QStringList{"d"}));
    index->addDocument(QStringLiteral("c"), textWithW(6));
    index->flush();
    EXPECT_EQ(rankedForW(*index), (QStringList{"c", "d"}));
}

TEST(InvertedIndex, ADocumentHoldingAFiltersCodedTextReadsItsTermsPastTheSeparators) {
    // The filter's caseless table codes a text with its separator runs; the index holds that block
    // and walks its terms only, from either end, with ids of any width. Each holds the block as
    // long as it needs it, and the index counts its memory only once the filter has let it go.
    auto vocabulary = std::make_shared<TermVocabulary>(true);
    const auto caseless =
        platform::Predicate::Option::CaseInsensitive | platform::Predicate::Option::DiacriticInsensitive;
    KeywordIndex table(caseless, vocabulary, true);
    InvertedIndex index(QStringLiteral("Test"), InvertedIndex::IndexType::Inverted,
                        InvertedIndex::AnalysisProperties(), vocabulary);
    ASSERT_TRUE(index.keepsEveryTerm());
    QStringList filler;
    for (int i = 0; i < 9000; ++i) // later terms take three bytes
        filler << QStringLiteral("f%1").arg(i);
    const QStringList texts{filler.join(QStringLiteral(", ")),
                            QStringLiteral("  Late1 (alpha) -- late2\n\tLATE3::f8999 Beta; "),
                            QStringLiteral("late2 alpha late1 f65 f3")};
    for (int slot = 0; slot < texts.size(); ++slot) {
        table.addDocument(KeywordIndex::Slot(slot), texts[slot]);
        CodedText kept = table.keptText(KeywordIndex::Slot(slot));
        ASSERT_TRUE(kept);
        EXPECT_TRUE(index.addCodedDocument(QStringLiteral("d%1").arg(slot), std::move(kept)));
    }
    index.flush();
    const std::size_t shared = index.memoryUsage();
    EXPECT_EQ(found(index, QStringLiteral("\"alpha late2 late3 f8999 beta\"")), set({"d1"}));
    EXPECT_EQ(found(index, QStringLiteral("\"late1 f65 f3\"")), set({"d2"}));
    EXPECT_EQ(found(index, QStringLiteral("\"f8997 f8998 f8999\"")), set({"d0"}));
    EXPECT_TRUE(found(index, QStringLiteral("\"late1 late2\"")).isEmpty());
    EXPECT_TRUE(found(index, QStringLiteral("\"beta *\"")).isEmpty());
    EXPECT_EQ(found(index, QStringLiteral("\"* beta\"")), set({"d1"}));
    EXPECT_EQ(found(index, QStringLiteral("\"* late1\"")), set({"d2"}));
    EXPECT_EQ(found(index, QStringLiteral("\"f3 *\"")), set({"d0"})); // last in d2: no room after it

    for (int slot = 0; slot < texts.size(); ++slot)
        table.forgetText(KeywordIndex::Slot(slot));
    EXPECT_GT(index.memoryUsage(), shared + 9000);
    EXPECT_EQ(found(index, QStringLiteral("\"alpha late2 late3 f8999 beta\"")), set({"d1"}));
    index.removeDocument(QStringLiteral("d1"));
    index.flush();
    index.compact();
    EXPECT_TRUE(found(index, QStringLiteral("late3")).isEmpty());
    EXPECT_EQ(found(index, QStringLiteral("\"alpha late1\"")), set({"d2"}));
}

TEST(CodedText, TermsReadFromEitherEndAndRunsCountedAroundAnAnchorAsAWalkWouldCountThem) {
    // Texts of terms and separator runs with ids of one to four bytes; the terms read front to
    // back and back to front, and the runs of places counted from an anchor term's places match
    // a plain count over the decoded terms, for every anchor place.
    std::mt19937 random(7);
    // (8197 shares its low thirteen bits with 5, and 4101 its low twelve.)
    const std::vector<TermVocabulary::TermID> ids{0, 1, 5, 63, 64, 65, 127, 4101, 8191, 8192, 8197, 70000, 2000000};
    for (int round = 0; round < 200; ++round) {
        std::vector<TermVocabulary::TermID> terms;
        std::vector<std::uint8_t> bytes;
        const int count = int(random() % 40);
        CodedText::put(bytes, random() % 2 ? 0 : 70, CodedText::kGapBit);
        for (int i = 0; i < count; ++i) {
            terms.push_back(ids[random() % (round % 2 ? 4 : ids.size())]);
            CodedText::put(bytes, terms.back(), 0);
            CodedText::put(bytes, TermVocabulary::TermID(random() % 3 ? 1 : 9000), CodedText::kGapBit);
        }
        const CodedText text(bytes.data(), std::uint32_t(bytes.size()), std::uint32_t(terms.size()));
        std::vector<TermVocabulary::TermID> decoded;
        text.decodeTerms(decoded);
        ASSERT_EQ(decoded, terms);
        std::vector<TermVocabulary::TermID> lastThree;
        text.forEachLastTerm(3,
                             [&](TermVocabulary::TermID term) { lastThree.insert(lastThree.begin(), term); });
        EXPECT_EQ(lastThree,
                  std::vector<TermVocabulary::TermID>(terms.end() - std::min<int>(3, count), terms.end()));

        // A phrase of up to three places, each one id, any id (empty), two ids, or more than a few.
        const std::size_t places = 1 + random() % 3;
        std::vector<std::vector<TermVocabulary::TermID>> sets(places);
        for (auto& set : sets) {
            const int kind = int(random() % 5);
            if (kind > 0)
                set.push_back(ids[random() % 5]);
            if (kind == 3)
                set.push_back(ids[random() % ids.size()]);
            for (int more = 0; kind == 4 && more < int(CodedText::kFewAnchors) + 2; ++more)
                set.push_back(TermVocabulary::TermID(100000 + random() % 50000));
        }
        auto fits = [&](std::size_t k, TermVocabulary::TermID term) {
            return sets[k].empty() || std::find(sets[k].begin(), sets[k].end(), term) != sets[k].end();
        };
        std::uint32_t expected = 0;
        for (std::size_t start = 0; start + places <= terms.size(); ++start) {
            std::size_t k = 0;
            while (k < places && fits(k, terms[start + k]))
                ++k;
            expected += k == places;
        }
        for (std::size_t anchor = 0; anchor < places; ++anchor) {
            if (!sets[anchor].empty()) {
                const CodedText::Anchors anchors(sets[anchor]);
                EXPECT_EQ(text.countRuns(anchors, anchor, places, fits), expected)
                    << "round " << round << " anchor " << anchor;
                // Told how many anchor terms the text holds, the walk ends at the last of them
                // and counts the same (ids that share their low bits with an anchor are no anchor).
                const auto held = std::uint32_t(std::count_if(
                    terms.begin(), terms.end(), [&](TermVocabulary::TermID term) { return fits(anchor, term); }));
                EXPECT_EQ(text.countRuns(anchors, anchor, places, fits, held), expected)
                    << "round " << round << " anchor " << anchor << " held " << held;
                // Looking only for the last bytes of the anchor terms this text holds counts the
                // same, when they are few.
                CodedText::FewAnchors ofText;
                for (const TermVocabulary::TermID term : sets[anchor]) {
                    if (std::find(terms.begin(), terms.end(), term) != terms.end())
                        ofText.add(term);
                }
                if (!ofText.empty() && !ofText.tooMany())
                    EXPECT_EQ(text.countRuns(ofText, anchor, places, fits, held), expected)
                        << "round " << round << " anchor " << anchor << " (terms of the text)";
            }
        }
    }
}

TEST(InvertedIndex, ALargeFlushIndexesEachDocumentAsFlushingItAloneWould) {
    // A flush of thousands of changes prepares the documents in chunks beside the writing of the
    // postings: every document must come out as one flushed on its own would, whatever chunk it
    // fell in, a document replaced or removed within the same flush included.
    std::mt19937 random(5);
    const QStringList words = {QStringLiteral("size_t"), QStringLiteral("void"), QStringLiteral("free"),
                               QStringLiteral("sk_free"), QStringLiteral("openssl"), QStringLiteral("ptr"),
                               QStringLiteral("define"), QStringLiteral("x")};
    std::vector<std::pair<QString, std::optional<QString>>> changes;
    for (int d = 0; d < 2600; ++d) {
        QStringList text;
        // Some documents long enough for their neighbouring characters to be kept.
        for (int n = 1 + int(random() % (d % 5 ? 8 : 40)); n > 0; --n)
            text.append(words.at(qsizetype(random() % words.size())) + (random() % 3 ? QString() : QStringLiteral("%1").arg(random() % 9)));
        changes.emplace_back(QStringLiteral("doc%1").arg(d), text.join(random() % 2 ? QLatin1Char(' ') : QLatin1Char('.')));
    }
    changes.emplace_back(QStringLiteral("doc7"), QStringLiteral("void size_t free openssl"));
    changes.emplace_back(QStringLiteral("doc1500"), std::nullopt);
    changes.emplace_back(QStringLiteral("doc2100"), QStringLiteral("x x x define"));

    auto together = makeIndex();
    auto alone = makeIndex();
    for (const auto& [url, text] : changes) {
        if (text) {
            together->addDocument(url, *text, true);
            alone->addDocument(url, *text, true);
        } else {
            together->removeDocument(url);
            alone->removeDocument(url);
        }
        alone->flush();
    }
    together->flush();
    ASSERT_EQ(together->documentCount(), alone->documentCount());
    for (const QString& query : {QStringLiteral("void"), QStringLiteral("\"size t\""), QStringLiteral("*size t* void"),
                                 QStringLiteral("\"openssl sk free\""), QStringLiteral("*__x*"), QStringLiteral("* x*"),
                                 QStringLiteral("\"x define\""), QStringLiteral("*e* *r*")}) {
        const auto expected = alone->findMatches(query, 100000, 3000ms);
        const auto actual = together->findMatches(query, 100000, 3000ms);
        ASSERT_FALSE(expected.empty()) << query.toStdString();
        ASSERT_EQ(actual.size(), expected.size()) << query.toStdString();
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(together->documentURL(actual[k].documentID), alone->documentURL(expected[k].documentID))
                << query.toStdString() << " " << k;
            EXPECT_EQ(actual[k].score, expected[k].score) << query.toStdString() << " " << k;
        }
    }
}
