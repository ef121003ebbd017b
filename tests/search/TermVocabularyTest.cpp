#include "search/TermVocabulary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

// A vocabulary over a caseless base must answer exactly as a vocabulary holding its terms itself.
namespace {

using IDs = std::vector<TermVocabulary::TermID>;

IDs sorted(IDs ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Terms that are case variants of one another, ASCII or not: ß, İ, the ligature ﬁ, the three
// sigmas, é composed and decomposed, digits, underscores, and long terms whose upper case sits on
// either side of the places where a word of case bits ends (30/31, 31/32, 63/64).
QStringList mixedTerms() {
    QStringList terms{
        QStringLiteral("value"), QStringLiteral("Value"), QStringLiteral("VALUE"), QStringLiteral("vAlUe"),
        QStringLiteral("getValue"), QStringLiteral("GetValue"), QStringLiteral("get_value"),
        QStringLiteral("GET_VALUE"), QStringLiteral("__init__"), QStringLiteral("_"), QStringLiteral("A"),
        QStringLiteral("a"), QStringLiteral("int8_t"), QStringLiteral("INT8_T"), QStringLiteral("x86_64"),
        QStringLiteral("0xFF"), QStringLiteral("0xff"), QStringLiteral("2024"), QStringLiteral("straße"),
        QStringLiteral("STRASSE"), QStringLiteral("Strasse"), QStringLiteral("İstanbul"),
        QStringLiteral("istanbul"), QStringLiteral("ﬁle"), QStringLiteral("FILE"), QStringLiteral("file"),
        QStringLiteral("Σίσυφος"), QStringLiteral("σίσυφοσ"), QStringLiteral("ΣΊΣΥΦΟΣ"), QStringLiteral("ς"),
        QStringLiteral("café"), QStringLiteral("cafe\u0301"), QStringLiteral("CAFÉ"), QStringLiteral("Café"),
        QStringLiteral("K"), QStringLiteral("\u212A"), // KELVIN SIGN, whose fold is ASCII
        QStringLiteral("\U0001D518abc"), QStringLiteral("ABC\U0001D518")};
    const QString lower = QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmn");
    for (const int at : {0, 30, 31, 32, 63, 64, 65}) {
        QString term = lower.left(66);
        term[at] = term[at].toUpper();
        terms.append(term);
    }
    terms.append(lower.toUpper());
    terms.append(lower.left(31).toUpper());
    terms.append(lower.left(32).toUpper());
    terms.append(lower.left(31) + QStringLiteral("é") + lower.left(40).toUpper());
    return terms;
}

// Pieces looked for: with and without case, across the places of long terms, beyond ASCII.
QStringList pieces() {
    return {QStringLiteral("a"),         QStringLiteral("A"),        QStringLiteral("v"),
            QStringLiteral("V"),         QStringLiteral("al"),       QStringLiteral("Al"),
            QStringLiteral("aL"),        QStringLiteral("value"),    QStringLiteral("Value"),
            QStringLiteral("VALUE"),     QStringLiteral("tV"),       QStringLiteral("_"),
            QStringLiteral("__"),        QStringLiteral("_t"),       QStringLiteral("T"),
            QStringLiteral("8_"),        QStringLiteral("xff"),      QStringLiteral("xFF"),
            QStringLiteral("ß"),         QStringLiteral("ss"),       QStringLiteral("SS"),
            QStringLiteral("İ"),         QStringLiteral("ﬁ"),        QStringLiteral("fi"),
            QStringLiteral("σ"),         QStringLiteral("Σ"),        QStringLiteral("ς"),
            QStringLiteral("é"),         QStringLiteral("e\u0301"),  QStringLiteral("\u0301"),
            QStringLiteral("\u212A"),    QStringLiteral("k"),        QStringLiteral("K"),
            QStringLiteral("\U0001D518"), QStringLiteral("Ca"),      QStringLiteral("ABC"),
            QStringLiteral("efG"),       QStringLiteral("eFg"),      QStringLiteral("EFG"),
            QStringLiteral("cdeF"),      QStringLiteral("fgh"),      QStringLiteral("lmN"),
            QStringLiteral("LMN"),       QStringLiteral("zzz"),      QStringLiteral("Zz"),
            QStringLiteral("aAb"),       QStringLiteral("bB1_"),     QStringLiteral("ßé"),
            QStringLiteral("_é"),        QStringLiteral("aaaa"),     QStringLiteral("a\0b")};
}

// Asks both vocabularies everything a table asks and expects the same answers of the second.
void expectSameAnswers(const TermVocabulary& plain, const TermVocabulary& variants, const QStringList& terms,
                       const char* when) {
    ASSERT_EQ(variants.size(), plain.size()) << when;
    for (qsizetype id = 0; id < terms.size(); ++id) {
        const QString& term = terms.at(id);
        EXPECT_EQ(variants.find(term), plain.find(term)) << when << ' ' << term.toStdString();
        EXPECT_EQ(variants.termString(TermVocabulary::TermID(id)), term) << when;
        // The same units with another case, found only if they are a term as well.
        for (const QString& other : {term.toLower(), term.toUpper()})
            EXPECT_EQ(variants.find(other), plain.find(other)) << when << ' ' << other.toStdString();
    }
    EXPECT_EQ(variants.termString(TermVocabulary::TermID(terms.size())), QString()) << when;

    // The acceptor sees each term's units and whether they are ASCII.
    QStringList seenPlain, seenVariants;
    auto recorder = [](QStringList& seen) {
        return [&seen](QStringView term, bool ascii) {
            seen.append(term.toString() + (ascii ? u'+' : u'-'));
            return term.size() % 2 == 0;
        };
    };
    QStringList asked = pieces();
    asked.append(QString());
    for (const QString& piece : std::as_const(asked)) {
        const std::string name = piece.toStdString();
        IDs a, b;
        plain.termsContaining(piece, a);
        variants.termsContaining(piece, b);
        EXPECT_EQ(b, a) << when << " containing " << name; // ascending, each once
        a.clear();
        b.clear();
        seenPlain.clear();
        seenVariants.clear();
        plain.termsContaining(piece, a, recorder(seenPlain));
        variants.termsContaining(piece, b, recorder(seenVariants));
        EXPECT_EQ(b, a) << when << " containing, accepted " << name;
        EXPECT_EQ(seenVariants, seenPlain) << when << ' ' << name;
        if (piece.isEmpty())
            continue;
        a.clear();
        b.clear();
        plain.termsStartingWith(piece, a);
        variants.termsStartingWith(piece, b);
        EXPECT_EQ(sorted(b), sorted(a)) << when << " starting " << name;
        a.clear();
        b.clear();
        plain.termsEndingWith(piece, a);
        variants.termsEndingWith(piece, b);
        EXPECT_EQ(sorted(b), sorted(a)) << when << " ending " << name;
    }

    // Every id, in a shuffled order with repeats and an id the vocabulary does not hold.
    IDs ids;
    for (TermVocabulary::TermID id = 0; id <= terms.size(); ++id)
        ids.insert(ids.end(), {id, id});
    std::shuffle(ids.begin(), ids.end(), std::mt19937(3));
    seenPlain.clear();
    seenVariants.clear();
    plain.forEachTerm(ids, [&](TermVocabulary::TermID id, QStringView term, bool ascii) {
        seenPlain.append(QString::number(id) + term.toString() + (ascii ? u'+' : u'-'));
    });
    variants.forEachTerm(ids, [&](TermVocabulary::TermID id, QStringView term, bool ascii) {
        seenVariants.append(QString::number(id) + term.toString() + (ascii ? u'+' : u'-'));
    });
    EXPECT_EQ(seenVariants, seenPlain) << when;
    IDs keptPlain = ids, keptVariants = ids;
    plain.keepTerms(keptPlain, [](QStringView term, bool ascii) { return ascii || term.size() > 4; });
    variants.keepTerms(keptVariants, [](QStringView term, bool ascii) { return ascii || term.size() > 4; });
    EXPECT_EQ(keptVariants, keptPlain) << when;
}

} // namespace

TEST(TermVocabulary, VariantsOfACaselessBaseAnswerAsTheTermsThemselves) {
    // The base already holds some terms (a caseless table of the same texts fills it too), and
    // some of its terms have no variant at all.
    auto base = std::make_shared<TermVocabulary>(true);
    for (const char* term : {"value", "other", "strasse", "getvalue"})
        base->intern(QString::fromLatin1(term));
    TermVocabulary plain;
    TermVocabulary variants(base);
    QStringList terms;
    auto add = [&](const QString& term) {
        if (plain.find(term))
            return;
        EXPECT_EQ(variants.intern(term), plain.intern(term));
        terms.append(term);
    };
    for (const QString& term : mixedTerms())
        add(term);
    // Interning again gives the same id.
    for (qsizetype id = 0; id < terms.size(); ++id)
        EXPECT_EQ(variants.intern(terms.at(id)), TermVocabulary::TermID(id));
    expectSameAnswers(plain, variants, terms, "interned");

    // Texts cut into terms, repeats among them, and random terms over a small alphabet of both
    // cases, so that most base terms have several variants and short pieces match many.
    const TermSegmenter segmenter;
    const QString text = QStringLiteral("Value value VALUE x86_64 newTerm NEWTERM straße Σσς cafe\u0301 z");
    EXPECT_EQ(variants.internTerms(text, segmenter), plain.internTerms(text, segmenter));
    segmenter.forEachTerm(text, [&](QStringView term) {
        if (!terms.contains(term))
            terms.append(term.toString());
    });
    std::mt19937 random(11);
    const QString alphabet = QStringLiteral("aAbB1_ßé");
    for (int n = 0; n < 6000; ++n) {
        QString term;
        for (int length = 1 + int(random() % 7); length > 0; --length)
            term += alphabet.at(qsizetype(random() % std::size_t(alphabet.size())));
        add(term);
    }
    expectSameAnswers(plain, variants, terms, "unsorted");
    plain.sortTerms();
    variants.sortTerms();
    plain.squeeze();
    variants.squeeze();
    expectSameAnswers(plain, variants, terms, "squeezed");
    for (const QString& term : {QStringLiteral("VALUEs"), QStringLiteral("ÆON"), QStringLiteral("bAbA")})
        add(term);
    expectSameAnswers(plain, variants, terms, "squeezed with new terms");

    // The base gains the caseless forms of the ASCII terms, and nothing else.
    for (const QString& term : std::as_const(terms)) {
        const bool ascii = std::all_of(term.begin(), term.end(), [](QChar unit) { return unit.unicode() < 0x80; });
        if (ascii) {
            EXPECT_TRUE(base->find(term.toLower())) << term.toStdString();
        }
        if (!ascii || term != term.toLower()) {
            EXPECT_FALSE(base->find(term)) << term.toStdString();
        }
    }
}

TEST(TermVocabulary, VariantsAreFilledBesideTheirBase) {
    // As in a rebuild: the caseless texts go into the base on one thread while their cased forms
    // go into the variants on another, both adding to the base.
    auto base = std::make_shared<TermVocabulary>(true);
    TermVocabulary variants(base);
    const TermSegmenter segmenter;
    QStringList texts;
    for (int n = 0; n < 2000; ++n)
        texts.append(QStringLiteral("Word%1 word%1 WORD%2 common Common é%1 ÉTÉ").arg(n).arg(n % 97));
    std::vector<IDs> cased(std::size_t(texts.size()));
    std::thread caseless([&] {
        for (const QString& text : std::as_const(texts))
            base->internTerms(text.toLower(), segmenter);
    });
    for (qsizetype n = 0; n < texts.size(); ++n)
        cased[std::size_t(n)] = variants.internTerms(texts.at(n), segmenter);
    caseless.join();
    for (qsizetype n = 0; n < texts.size(); ++n) {
        QStringList expected, found;
        segmenter.forEachTerm(texts.at(n), [&](QStringView term) { expected.append(term.toString()); });
        for (const TermVocabulary::TermID id : cased[std::size_t(n)])
            found.append(variants.termString(id));
        ASSERT_EQ(found, expected);
        for (const QString& term : std::as_const(expected)) {
            if (!term.contains(u'é') && !term.contains(u'É')) {
                ASSERT_TRUE(base->find(term.toLower())) << term.toStdString();
            }
        }
    }
}

TEST(TermVocabulary, ScanningAnswersAsTheListsDo) {
    // The same terms in a vocabulary that lists them from the start, one that never does, and one
    // that starts to list them halfway, when it holds some of them unsorted.
    TermVocabulary listed(false, 0);
    TermVocabulary scanned(false, std::size_t(1) << 40);
    TermVocabulary switching(false, 24000);
    QStringList terms;
    auto add = [&](const QString& term) {
        if (listed.find(term))
            return;
        const TermVocabulary::TermID id = listed.intern(term);
        EXPECT_EQ(scanned.intern(term), id);
        EXPECT_EQ(switching.intern(term), id);
        terms.append(term);
    };
    std::mt19937 random(5);
    const QString alphabet = QStringLiteral("aAbB1_ßé");
    auto addRandom = [&](int count) {
        for (int n = 0; n < count; ++n) {
            QString term;
            for (int length = 1 + int(random() % 9); length > 0; --length)
                term += alphabet.at(qsizetype(random() % std::size_t(alphabet.size())));
            add(term);
        }
    };
    for (const QString& term : mixedTerms())
        add(term);
    addRandom(2000);
    expectSameAnswers(listed, scanned, terms, "small");
    expectSameAnswers(listed, switching, terms, "small, not listed yet");
    EXPECT_EQ(switching.memoryUsage(), scanned.memoryUsage()); // the fixture is what it says
    addRandom(4000);
    ASSERT_GT(terms.size(), 4000);
    expectSameAnswers(listed, scanned, terms, "grown");
    expectSameAnswers(listed, switching, terms, "grown, listed since");
    EXPECT_GT(switching.memoryUsage(), scanned.memoryUsage());
    for (TermVocabulary* vocabulary : {&listed, &scanned, &switching}) {
        vocabulary->sortTerms();
        vocabulary->squeeze();
    }
    addRandom(300);
    expectSameAnswers(listed, scanned, terms, "squeezed with new terms");
    expectSameAnswers(listed, switching, terms, "listed, squeezed with new terms");
}

TEST(TermVocabulary, ScansStopAtTheEndOfTheBuffer) {
    // The last term is `abc`, so the first two units of `abcc…` (containing, ending) and of a NUL
    // and `a` (starting) match at the buffer's last places while the rest of the piece lies
    // beyond it. The scan compares eight places at a time, a scan for starts from the end of the
    // first term on: a second term of every length puts those places at each position of a
    // block. The buffer is squeezed so that any read past it leaves its allocation. A piece that
    // ends exactly where the buffer ends is still found.
    const QString beyond = QStringLiteral("ab") + QString(40, u'c');
    struct Case {
        QString piece;
        bool found;
    };
    const Case cases[] = {{QStringLiteral("abc"), true}, {QStringLiteral("abcc"), false}, {beyond, false}};
    for (int pad = 1; pad <= 17; ++pad) {
        TermVocabulary vocabulary;
        vocabulary.intern(QStringLiteral("q"));
        vocabulary.intern(QString(pad, u'x'));
        const TermVocabulary::TermID last = vocabulary.intern(QStringLiteral("abc"));
        vocabulary.squeeze();
        for (const Case& c : cases) {
            const IDs expected = c.found ? IDs{last} : IDs{};
            for (const auto match : {TermVocabulary::Match::Containing, TermVocabulary::Match::StartingWith,
                                     TermVocabulary::Match::EndingWith}) {
                IDs found;
                vocabulary.termsMatching(match, c.piece, found);
                EXPECT_EQ(found, expected)
                    << "pad " << pad << ", match " << int(match) << ", piece " << c.piece.toStdString();
            }
        }
    }
}

TEST(TermMatchMemo, ThreadsAskingForTheSamePiecesAtOnceAllGetTheOneAnswerKept) {
    // Each thread may look a piece up itself when another is slow to answer; whichever answer
    // comes first is kept and handed to every asker, never replaced while one may read it.
    TermVocabulary vocabulary;
    std::mt19937 random(5);
    for (int t = 0; t < 20000; ++t) {
        QString term;
        for (int n = 2 + int(random() % 8); n > 0; --n)
            term.append(QChar(u'a' + char16_t(random() % 6)));
        vocabulary.intern(term);
    }
    const QStringList pieces = {QStringLiteral("ab"), QStringLiteral("abc"), QStringLiteral("fa"),
                                QStringLiteral("eed"), QStringLiteral("c"), QStringLiteral("dd")};
    const auto kinds = {TermVocabulary::Match::Containing, TermVocabulary::Match::StartingWith,
                        TermVocabulary::Match::EndingWith};
    for (int round = 0; round < 20; ++round) {
        TermMatchMemo memo;
        constexpr int kThreads = 4;
        std::vector<std::vector<const IDs*>> answers(kThreads);
        std::vector<std::thread> threads;
        for (int k = 0; k < kThreads; ++k) {
            threads.emplace_back([&, k] {
                for (const QString& piece : pieces) {
                    for (const auto kind : kinds)
                        answers[k].push_back(&memo.terms(vocabulary, kind, piece));
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        std::size_t at = 0;
        for (const QString& piece : pieces) {
            for (const auto kind : kinds) {
                IDs expected;
                vocabulary.termsMatching(kind, piece, expected);
                for (int k = 0; k < kThreads; ++k) {
                    EXPECT_EQ(answers[k][at], answers[0][at]) << piece.toStdString();
                    EXPECT_EQ(*answers[k][at], expected) << piece.toStdString();
                }
                ++at;
            }
        }
    }
}
