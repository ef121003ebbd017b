// Keyword search over libraries of 10,000 and 100,000 snippets: query latency (p50 and p99) for
// 1-, 2- and 3-word keywords, fuzzy and phrase, title-only and full text; index build time; memory
// held by the indexes. Two kinds of library: made-up words (BM_Query, BM_BuildIndex) and real code
// cut from the source files installed on this machine (BM_CodeQuery, BM_BuildIndex/.../1), the
// latter also searched side by side with SQLite FTS5 (BM_CodeVersusFts5) and on an idle and a
// busy machine in one run (BM_CodeQuietBusy).

#include "bench/BenchMain.h"
#include "search/QYSearchEngine.h"
#include "search/SearchLibrary.h"
#include "tests/search/KeywordPredicateScan.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class BenchLibrary : public SearchLibrary {
public:
    QList<QYSnippet::Ptr> snippetList;
    bool hasValidLibrary() const override { return true; }
    QList<QYSnippet::Ptr> snippets() const override { return snippetList; }
    QList<QYTag::Ptr> tags() const override { return {}; }
    QList<QYCategoryNode::Ptr> rootFolderNodes() const override { return {}; }
};

QYSnippet::Ptr makeSnippet(const QString& title, const QList<std::pair<QString, QString>>& fragments,
                           int serial) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString uuid = QStringLiteral("BENCH-%1").arg(serial, 8, 10, QLatin1Char('0'));
    QList<QYSnippetPart::Ptr> parts;
    for (const auto& [content, note] : fragments) {
        parts.append(std::make_shared<QYSnippetPart>(
            QStringLiteral("Fragment"), uuid + QStringLiteral("-P%1").arg(parts.size()),
            QYLanguage::plainTextLanguage(), note, QList<QYUserAttachment::Ptr>(), content, now, now, uuid));
    }
    return std::make_shared<QYSnippet>(title, uuid, QStringLiteral("F"), QStringList(), QString(), QString(),
                                       QString(), parts, false, now, now);
}

// A library whose words follow a Zipf distribution over a vocabulary of made-up words, with
// code-like punctuation and a few accented words.
struct Corpus {
    std::shared_ptr<BenchLibrary> library = std::make_shared<BenchLibrary>();
    // Per snippet: the title's words and runs of consecutive words of the content.
    std::vector<QStringList> titleWords;
    std::vector<std::vector<QStringList>> contentRuns;
};

class CorpusMaker {
public:
    explicit CorpusMaker(unsigned seed) : m_random(seed) {
        // Letters drawn with their frequency in English text, words of 3 to 10 letters.
        static const char letters[] = "etaoinshrdlcumwfgypbvkjxqz";
        static const double frequencies[] = {12.7, 9.1, 8.2, 7.5, 7.0,  6.7,  6.3, 6.1, 6.0,
                                             4.3,  4.0, 2.8, 2.8, 2.4,  2.4,  2.2, 2.0, 2.0,
                                             1.9,  1.5, 1.0, 0.8, 0.15, 0.15, 0.1, 0.07};
        std::discrete_distribution<int> letter(std::begin(frequencies), std::end(frequencies));
        std::discrete_distribution<int> length({0, 0, 0, 4, 8, 12, 13, 11, 8, 5, 3});
        QSet<QString> seen;
        while (m_vocabulary.size() < 20000) {
            QString word;
            for (int n = length(m_random); n > 0; --n)
                word += QLatin1Char(letters[letter(m_random)]);
            if (below(100) < 3)
                word.replace(QLatin1Char('e'), QChar(0x00E9));
            if (!seen.contains(word)) {
                seen.insert(word);
                m_vocabulary.append(word);
            }
        }
        double total = 0;
        for (int rank = 1; rank <= m_vocabulary.size(); ++rank) {
            total += 1.0 / rank;
            m_cumulative.push_back(total);
        }
    }

    Corpus make(int count) {
        Corpus corpus;
        static const char* punctuation[] = {"(",  ")",  "=",    ";",  "{", "}",
                                            "->", "::", "0x1F", "\n", "+", "[i]"};
        for (int s = 0; s < count; ++s) {
            QStringList title;
            for (int n = 3 + below(4); n > 0; --n)
                title.append(word());
            std::vector<QStringList> runs;
            QList<FragmentText> fragments;
            for (int f = below(100) < 20 ? 2 : 1; f > 0; --f) {
                QStringList tokens;
                QStringList run;
                for (int n = 60 + below(90); n > 0; --n) {
                    const int kind = below(100);
                    if (kind < 70) {
                        tokens.append(word());
                        run.append(tokens.last());
                        continue;
                    }
                    if (run.size() >= 3)
                        runs.push_back(run);
                    run.clear();
                    // Identifiers: snake_case, and camelCase, which makes a new term for nearly every
                    // pair of words and so a large vocabulary.
                    if (kind < 75) {
                        tokens.append(word() + QLatin1Char('_') + word());
                    } else if (kind < 80) {
                        QString second = word();
                        second[0] = second[0].toUpper();
                        tokens.append(word() + second);
                    } else {
                        tokens.append(QLatin1String(punctuation[below(12)]));
                    }
                }
                if (run.size() >= 3)
                    runs.push_back(run);
                QStringList note;
                for (int n = below(9); n > 0; --n)
                    note.append(word());
                fragments.append({tokens.join(QLatin1Char(' ')), note.join(QLatin1Char(' '))});
            }
            corpus.library->snippetList.append(snippet(title.join(QLatin1Char(' ')), fragments));
            corpus.titleWords.push_back(title);
            corpus.contentRuns.push_back(std::move(runs));
        }
        return corpus;
    }

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

private:
    struct FragmentText {
        QString content;
        QString note;
    };

    QString word() {
        const double x = std::uniform_real_distribution<double>(0, m_cumulative.back())(m_random);
        const auto at = std::lower_bound(m_cumulative.begin(), m_cumulative.end(), x);
        return m_vocabulary.at(qsizetype(at - m_cumulative.begin()));
    }

    QYSnippet::Ptr snippet(const QString& title, const QList<FragmentText>& fragments) {
        QList<std::pair<QString, QString>> texts;
        for (const FragmentText& fragment : fragments)
            texts.append({fragment.content, fragment.note});
        return makeSnippet(title, texts, ++m_serial);
    }

    std::mt19937 m_random;
    QStringList m_vocabulary;
    std::vector<double> m_cumulative;
    int m_serial = 0;
};

// Sleeps in an event loop until the engine reports its index built, as the program's main thread
// does. (processEvents with a time limit ignores WaitForMoreEvents: polling it in a loop kept a
// CPU busy beside the build threads.) The report is posted to this thread, so it cannot come
// before the loop runs.
void waitForBuild(QYSearchEngine& engine) {
    QEventLoop loop;
    const auto connection = QObject::connect(&engine, &QYSearchEngine::searchIndexDidBuild, &loop,
                                             &QEventLoop::quit, Qt::QueuedConnection);
    loop.exec();
    QObject::disconnect(connection);
}

double residentMegabytes() {
    QFile file(QStringLiteral("/proc/self/statm"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

struct Prepared {
    Corpus corpus;
    std::unique_ptr<QYSearchEngine> engine;
    double buildSeconds = 0;
};

Prepared& prepared(int size) {
    static std::map<int, Prepared> cache;
    auto it = cache.find(size);
    if (it == cache.end()) {
        CorpusMaker maker{unsigned(size)};
        Prepared entry;
        entry.corpus = maker.make(size);
        entry.engine = std::make_unique<QYSearchEngine>(entry.corpus.library);
        entry.engine->rebuildIndex();
        waitForBuild(*entry.engine);
        it = cache.emplace(size, std::move(entry)).first;
    }
    return it->second;
}

// CPU time of the calling thread, in milliseconds: unlike the wall clock it does not count the
// time other processes of a busy machine take from us.
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double processMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// The sum of the times measured, in seconds, as the benchmark's own time.
void setIterationTime(benchmark::State& state, const std::vector<double>& milliseconds) {
    double total = 0;
    for (const double ms : milliseconds)
        total += ms;
    state.SetIterationTime(total / 1000.0);
}

// Keywords that occur in the library: words of one snippet (any order for fuzzy), or a run of
// consecutive words for a phrase.
QStringList keywords(const Corpus& corpus, int words, bool fuzzy, bool fullText, int count) {
    std::mt19937 random(unsigned(words * 31 + fuzzy * 7 + fullText));
    auto below = [&](std::size_t n) {
        return std::size_t(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
    };
    QStringList result;
    while (result.size() < count) {
        const std::size_t s = below(corpus.titleWords.size());
        QStringList source;
        if (!fullText) {
            source = corpus.titleWords[s];
        } else {
            if (corpus.contentRuns[s].empty())
                continue;
            source = corpus.contentRuns[s][below(corpus.contentRuns[s].size())];
        }
        if (source.size() < words)
            continue;
        QStringList picked;
        if (fuzzy) {
            for (int w = 0; w < words; ++w)
                picked.append(source.at(qsizetype(below(std::size_t(source.size())))));
        } else {
            const qsizetype start = qsizetype(below(std::size_t(source.size() - words + 1)));
            picked = source.mid(start, words);
        }
        result.append(picked.join(QLatin1Char(' ')));
    }
    return result;
}

void BM_Query(benchmark::State& state) {
    const int size = int(state.range(0));
    const int words = int(state.range(1));
    const bool fuzzy = state.range(2) != 0;
    const bool fullText = state.range(3) != 0;
    Prepared& entry = prepared(size);
    // As many queries as iterations, so that an answer the engine keeps counts only when a
    // later query shares a word with an earlier one, as typed queries do.
    const QStringList queries = keywords(entry.corpus, words, fuzzy, fullText, int(state.max_iterations));
    std::vector<double> milliseconds;
    std::vector<double> cpu;
    double results = 0;
    qsizetype next = 0;
    for (auto _ : state) {
        const QString& keyword = queries.at(next++ % queries.size());
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadMilliseconds();
        const auto found = entry.engine->snippetsWithKeyword(keyword, {}, fullText, fuzzy, false);
        cpu.push_back(threadMilliseconds() - cpuStart);
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(found);
        state.SetIterationTime(elapsed / 1000.0);
        milliseconds.push_back(elapsed);
        results += double(found.size());
    }
    state.counters["p50_ms"] = percentile(milliseconds, 0.50);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    state.counters["cpu_p50_ms"] = percentile(cpu, 0.50);
    state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
    state.counters["results"] = results / double(milliseconds.size());
    state.SetLabel(QStringLiteral("%1 words, %2, %3")
                       .arg(words)
                       .arg(fuzzy ? QStringLiteral("fuzzy") : QStringLiteral("phrase"),
                            fullText ? QStringLiteral("full text") : QStringLiteral("title only"))
                       .toStdString());
}

void queryArguments(benchmark::internal::Benchmark* benchmark) {
    for (int size : {10000, 100000})
        for (int words : {1, 2, 3})
            for (int fuzzy : {1, 0})
                for (int fullText : {1, 0})
                    benchmark->Args({size, words, fuzzy, fullText});
}
BENCHMARK(BM_Query)->Apply(queryArguments)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Where the time of a query goes: the keyword filter alone, the ranking alone, and the whole search
// (filter, ranking and ordering).
void BM_QueryPhases(benchmark::State& state) {
    const int size = int(state.range(0));
    const int words = int(state.range(1));
    const bool fuzzy = state.range(2) != 0;
    const bool fullText = state.range(3) != 0;
    Prepared& entry = prepared(size);
    const QStringList queries = keywords(entry.corpus, words, fuzzy, fullText, 200);
    std::vector<double> filter, ranking, whole;
    qsizetype next = 0;
    for (auto _ : state) {
        const QString& keyword = queries.at(next++ % queries.size());
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(entry.engine->privateSearchWithKeyword(keyword, fullText, fuzzy, false));
        filter.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        benchmark::DoNotOptimize(entry.engine->rankCollectionWithKeyword(keyword, fullText, fuzzy));
        ranking.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        benchmark::DoNotOptimize(entry.engine->snippetsWithKeyword(keyword, {}, fullText, fuzzy, false));
        whole.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.SetIterationTime(whole.back() / 1000.0);
    }
    state.counters["filter_p50_ms"] = percentile(filter, 0.50);
    state.counters["rank_p50_ms"] = percentile(ranking, 0.50);
    state.counters["search_p50_ms"] = percentile(whole, 0.50);
    state.counters["filter_p99_ms"] = percentile(filter, 0.99);
    state.counters["rank_p99_ms"] = percentile(ranking, 0.99);
    state.counters["search_p99_ms"] = percentile(whole, 0.99);
}
BENCHMARK(BM_QueryPhases)
    ->Args({100000, 2, 1, 1})
    ->Args({100000, 2, 0, 1})
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// --- Real code ---

// Snippets of real code: the Python standard library and the C and C++ headers installed on this
// machine, each file cut at line ends into pieces of about 1.5 KB (what is missing is skipped).
// The pieces are shuffled with a fixed seed, so a smaller library is a part of a larger one.
class CodeCorpus {
public:
    static const CodeCorpus& shared() {
        static const CodeCorpus corpus;
        return corpus;
    }

    std::size_t pieceCount() const { return m_pieces.size(); }

    // A library of the first `count` pieces (fewer when the machine has fewer).
    std::shared_ptr<BenchLibrary> library(std::size_t count) const {
        auto library = std::make_shared<BenchLibrary>();
        for (std::size_t i = 0; i < std::min(count, m_pieces.size()); ++i) {
            const Piece& piece = m_pieces[i];
            library->snippetList.append(makeSnippet(piece.title, {{piece.content, QString()}}, int(i) + 1));
        }
        return library;
    }

    const QString& title(std::size_t i) const { return m_pieces[i].title; }
    const QString& content(std::size_t i) const { return m_pieces[i].content; }

private:
    struct Piece {
        QString title;
        QString content;
    };

    CodeCorpus() {
        QStringList files;
        const QStringList pythonRoots =
            QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("python3*")}, QDir::Dirs, QDir::Name);
        for (const QString& root : pythonRoots)
            collect(QStringLiteral("/usr/lib/") + root, {QStringLiteral("*.py")}, files);
        collect(QStringLiteral("/usr/include"), {QStringLiteral("*.h"), QStringLiteral("*.hpp")}, files);
        for (const QString& path : std::as_const(files))
            cut(path);
        std::mt19937 random(20261214);
        std::shuffle(m_pieces.begin(), m_pieces.end(), random);
    }

    static void collect(const QString& root, const QStringList& patterns, QStringList& out) {
        QStringList found;
        QDirIterator it(root, patterns, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        found.sort(); // the same library on every run
        out += found;
    }

    void cut(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QString text = QString::fromUtf8(file.readAll());
        const QString name = QFileInfo(path).fileName();
        qsizetype start = 0;
        int line = 1;
        while (start < text.size()) {
            qsizetype end = text.indexOf(QLatin1Char('\n'), start + 1500);
            end = end < 0 ? text.size() : end + 1;
            const QString content = text.mid(start, end - start);
            m_pieces.push_back(Piece{QStringLiteral("%1 line %2").arg(name).arg(line), content});
            line += int(content.count(QLatin1Char('\n')));
            start = end;
        }
    }

    std::vector<Piece> m_pieces;
};

// The kinds of query measured on real code.
enum class CodeQuery {
    OneWord,
    TwoWords,
    TwoPlainWords,    // identifiers of letters only
    TwoWordsShortCut, // one identifier whose separators leave a piece of 1 or 2 characters
    ThreeWords,
    Phrase,      // 2 or 3 identifiers in a row, fuzzy off
    Typing,      // every prefix of a 15-character query, in order
    Underscores, // `_` and `__`
    OneLetter,
    TwoWordsMatchingCase, // the queries of TwoWords and Typing, matching case
    TypingMatchingCase,
};

const char* codeQueryName(CodeQuery kind) {
    switch (kind) {
    case CodeQuery::OneWord:
        return "1 word";
    case CodeQuery::TwoWords:
        return "2 words";
    case CodeQuery::TwoPlainWords:
        return "2 plain words";
    case CodeQuery::TwoWordsShortCut:
        return "2 words, a separator leaving a 1-2 character piece";
    case CodeQuery::ThreeWords:
        return "3 words";
    case CodeQuery::Phrase:
        return "phrase";
    case CodeQuery::Typing:
        return "typing";
    case CodeQuery::Underscores:
        return "_ and __";
    case CodeQuery::OneLetter:
        return "one letter";
    case CodeQuery::TwoWordsMatchingCase:
        return "2 words, matching case";
    case CodeQuery::TypingMatchingCase:
        return "typing, matching case";
    }
    return "";
}

// Identifiers of code: letters, digits and underscores, `::` joining them.
QStringList identifiersOf(const QString& text) {
    static const QRegularExpression identifier(
        QStringLiteral("[A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*"));
    QStringList result;
    for (auto it = identifier.globalMatch(text); it.hasNext();)
        result.append(it.next().captured());
    return result;
}

bool isPlainWord(const QString& word) {
    static const QRegularExpression letters(QStringLiteral("^[A-Za-z]{2,}$"));
    return letters.match(word).hasMatch();
}

// Whether cutting the identifier at its separators leaves a piece of 1 or 2 characters (or an
// empty one, at a leading or trailing separator): `int8_t`, `__rvv_ai`.
bool hasShortPiece(const QString& word) {
    static const QRegularExpression separators(QStringLiteral("_|::"));
    const QStringList pieces = word.split(separators);
    if (pieces.size() < 2)
        return false;
    for (const QString& piece : pieces) {
        if (piece.size() <= 2)
            return true;
    }
    return false;
}

// `draw` picks another list of the same kind (0: the usual one).
QStringList codeQueries(std::size_t snippets, CodeQuery kind, int count, unsigned draw = 0) {
    const CodeCorpus& corpus = CodeCorpus::shared();
    std::mt19937 random(unsigned(kind) * 977 + unsigned(snippets) + draw * 7919);
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const std::size_t available = std::min(snippets, corpus.pieceCount());
    QStringList result;
    if (kind == CodeQuery::TwoWordsMatchingCase)
        return codeQueries(snippets, CodeQuery::TwoWords, count, draw);
    if (kind == CodeQuery::TypingMatchingCase)
        return codeQueries(snippets, CodeQuery::Typing, count, draw);
    if (kind == CodeQuery::Underscores) {
        while (result.size() < count)
            result.append(result.size() % 2 ? QStringLiteral("__") : QStringLiteral("_"));
        return result;
    }
    if (kind == CodeQuery::OneLetter) {
        while (result.size() < count)
            result.append(QChar(QLatin1Char(char('a' + below(26)))));
        return result;
    }
    int attempts = 0;
    while (result.size() < count && ++attempts < 100 * count) {
        const QString& content = corpus.content(below(available));
        const QStringList words = identifiersOf(content);
        if (words.size() < 3)
            continue;
        auto any = [&] { return words.at(qsizetype(below(std::size_t(words.size())))); };
        auto pick = [&](auto&& accept) -> QString {
            for (int tries = 0; tries < 50; ++tries) {
                const QString word = any();
                if (accept(word))
                    return word;
            }
            return QString();
        };
        switch (kind) {
        case CodeQuery::OneWord:
            result.append(any());
            break;
        case CodeQuery::TwoWords:
            result.append(any() + QLatin1Char(' ') + any());
            break;
        case CodeQuery::TwoPlainWords: {
            const QString a = pick(isPlainWord);
            const QString b = pick(isPlainWord);
            if (!a.isEmpty() && !b.isEmpty())
                result.append(a + QLatin1Char(' ') + b);
            break;
        }
        case CodeQuery::TwoWordsShortCut: {
            const QString a = pick(hasShortPiece);
            if (!a.isEmpty())
                result.append(below(2) ? a + QLatin1Char(' ') + any() : any() + QLatin1Char(' ') + a);
            break;
        }
        case CodeQuery::ThreeWords:
            result.append(QStringList{any(), any(), any()}.join(QLatin1Char(' ')));
            break;
        case CodeQuery::Phrase: {
            // Identifiers in a row as the text has them, space-separated.
            static const QRegularExpression run(
                QStringLiteral("[A-Za-z_][A-Za-z0-9_]*(?: [A-Za-z_][A-Za-z0-9_]*){1,2}"));
            QStringList runs;
            for (auto it = run.globalMatch(content); it.hasNext();)
                runs.append(it.next().captured());
            if (!runs.isEmpty())
                result.append(runs.at(qsizetype(below(std::size_t(runs.size())))));
            break;
        }
        case CodeQuery::Typing: {
            const QString typed = (any() + QLatin1Char(' ') + any()).left(15);
            if (typed.size() < 15)
                break;
            for (qsizetype length = 1; length <= typed.size(); ++length)
                result.append(typed.left(length));
            break;
        }
        case CodeQuery::Underscores:
        case CodeQuery::OneLetter:
        case CodeQuery::TwoWordsMatchingCase:
        case CodeQuery::TypingMatchingCase:
            break;
        }
    }
    return result;
}

Prepared& preparedCode(int size) {
    static std::map<int, Prepared> cache;
    auto it = cache.find(size);
    if (it == cache.end()) {
        Prepared entry;
        entry.corpus.library = CodeCorpus::shared().library(std::size_t(size));
        entry.engine = std::make_unique<QYSearchEngine>(entry.corpus.library);
        QElapsedTimer timer;
        timer.start();
        entry.engine->rebuildIndex();
        waitForBuild(*entry.engine);
        entry.buildSeconds = double(timer.nsecsElapsed()) / 1e9;
        it = cache.emplace(size, std::move(entry)).first;
    }
    return it->second;
}

// The user's default search (full text, ignoring case) on real code: p50, p99 and max of the
// wall-clock time of each query, in ms. Fuzzy except for phrases.
void BM_CodeQuery(benchmark::State& state) {
    const int size = int(state.range(0));
    const auto kind = CodeQuery(state.range(1));
    Prepared& entry = preparedCode(size);
    // Fewer queries for the large library, where each takes longer: 400 still put 4 above the p99.
    int count = size > 10000 ? 400 : 1000;
    if (kind == CodeQuery::Underscores || kind == CodeQuery::OneLetter)
        count = 200;
    QStringList queries = codeQueries(std::size_t(size), kind, count);
    // For a profiler: SEARCH_BENCH_QUERIES="a define|or re" searches these instead, each
    // SEARCH_BENCH_REPEAT times (default 1), and prints the ranking's and then the filter's time
    // of each the first time it is asked for (what the ranking keeps of a word makes it cheaper
    // the next time), then the whole search's.
    if (const QString only = qEnvironmentVariable("SEARCH_BENCH_QUERIES"); !only.isEmpty()) {
        queries = only.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        const int repeat = std::max(1, qEnvironmentVariableIntValue("SEARCH_BENCH_REPEAT"));
        const bool fuzzyOnly = kind != CodeQuery::Phrase;
        // SEARCH_BENCH_SWEEP_MB=n reads and writes n MB of other memory before each search, as
        // another program between two searches would: the search then starts from cold caches.
        std::vector<std::uint64_t> sweep(std::size_t(qEnvironmentVariableIntValue("SEARCH_BENCH_SWEEP_MB")) *
                                         (1u << 20) / sizeof(std::uint64_t));
        auto sweepCaches = [&] {
            std::uint64_t sum = 0;
            for (std::uint64_t& word : sweep)
                sum += ++word;
            benchmark::DoNotOptimize(sum);
        };
        for (const QString& keyword : std::as_const(queries)) {
            std::vector<double> wholeMs, filterMs, rankMs;
            for (int r = 0; r < repeat; ++r) {
                sweepCaches();
                QElapsedTimer timer;
                timer.start();
                benchmark::DoNotOptimize(entry.engine->rankCollectionWithKeyword(keyword, true, fuzzyOnly));
                rankMs.push_back(double(timer.nsecsElapsed()) / 1e6);
                sweepCaches();
                timer.restart();
                benchmark::DoNotOptimize(
                    entry.engine->privateSearchWithKeyword(keyword, true, fuzzyOnly, false));
                filterMs.push_back(double(timer.nsecsElapsed()) / 1e6);
                sweepCaches();
                timer.restart();
                benchmark::DoNotOptimize(
                    entry.engine->snippetsWithKeyword(keyword, {}, true, fuzzyOnly, false));
                wholeMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
            fprintf(stderr, "  phases: first rank %7.2f ms, first filter %7.2f ms, then whole %7.2f  [%s]\n",
                    rankMs.front(), filterMs.front(), wholeMs.front(), qPrintable(keyword));
        }
        QStringList repeated;
        for (int r = 0; r < repeat; ++r)
            repeated += queries;
        queries = repeated;
    }
    const bool fuzzy = kind != CodeQuery::Phrase;
    const bool matchesCase = kind == CodeQuery::TwoWordsMatchingCase || kind == CodeQuery::TypingMatchingCase;
    std::vector<double> milliseconds;
    std::vector<double> cpu;
    std::vector<qsizetype> resultCounts;
    double results = 0;
    // SEARCH_BENCH_ANSWERS=file writes each query's answer (the snippets in their order) there,
    // to compare two builds' answers.
    QFile answers(qEnvironmentVariable("SEARCH_BENCH_ANSWERS"));
    if (!answers.fileName().isEmpty() && !answers.open(QIODevice::WriteOnly | QIODevice::Append))
        fprintf(stderr, "cannot write %s\n", qPrintable(answers.fileName()));
    for (auto _ : state) {
        for (const QString& keyword : queries) {
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = processMilliseconds();
            const auto found = entry.engine->snippetsWithKeyword(keyword, {}, true, fuzzy, matchesCase);
            cpu.push_back(processMilliseconds() - cpuStart);
            milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
            benchmark::DoNotOptimize(found);
            if (answers.isOpen()) {
                QStringList order;
                for (const QYSnippet::Ptr& snippet : found)
                    order.append(snippet->UUID());
                answers.write((keyword + QLatin1Char('\t') + order.join(QLatin1Char(' ')) + QLatin1Char('\n'))
                                  .toUtf8());
            }
            results += double(found.size());
            resultCounts.push_back(found.size());
        }
        setIterationTime(state, milliseconds);
    }
    state.counters["p50_ms"] = percentile(milliseconds, 0.50);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    state.counters["max_ms"] = *std::max_element(milliseconds.begin(), milliseconds.end());
    // CPU time of every thread of the process (the search and its helpers): on a busy machine the
    // wall clock counts the time other processes take, this does not. It adds up the work done
    // side by side, so on an idle machine a query takes no longer than this.
    state.counters["cpu_p50_ms"] = percentile(cpu, 0.50);
    state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
    state.counters["cpu_max_ms"] = *std::max_element(cpu.begin(), cpu.end());
    state.counters["queries"] = double(milliseconds.size());
    state.counters["results"] = results / double(milliseconds.size());
    state.counters["snippets"] = double(entry.corpus.library->snippetList.size());
    state.SetLabel(codeQueryName(kind));
    // SEARCH_BENCH_SLOWEST=n lists the n slowest queries by CPU time, to look at with a profiler.
    if (const int slowest = qEnvironmentVariableIntValue("SEARCH_BENCH_SLOWEST"); slowest > 0) {
        std::vector<std::size_t> order(cpu.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cpu[a] > cpu[b]; });
        for (std::size_t k = 0; k < order.size() && k < std::size_t(slowest); ++k) {
            const std::size_t i = order[k];
            fprintf(stderr, "  slow: %8.2f ms cpu %8.2f ms wall %7lld results  [%s]\n", cpu[i],
                    milliseconds[i], (long long)resultCounts[i],
                    qPrintable(queries.at(qsizetype(i % std::size_t(queries.size())))));
        }
    }
}

void codeQueryArguments(benchmark::internal::Benchmark* benchmark) {
    for (int size : {10000, 100000})
        for (int kind = 0; kind <= int(CodeQuery::OneLetter); ++kind)
            benchmark->Args({size, kind});
}
BENCHMARK(BM_CodeQuery)
    ->Apply(codeQueryArguments)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodeQuery)
    ->ArgsProduct({{10000, 100000},
                   {int(CodeQuery::TwoWordsMatchingCase), int(CodeQuery::TypingMatchingCase)}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// --- Quiet and busy ---

// Keeps every core of the machine busy at normal priority while it lives, as a build running one
// compile job per core beside the program does: one spinning shell per core. Processes, not
// threads, so that the process CPU time of the searches counts the searches alone.
class BusyMachine {
public:
    // Spinners are programs of their own, as a compiler's jobs are: a child forked from this
    // process would share its memory copy-on-write, and every page a search writes while it runs
    // (and once after) would fault and be copied, which no other program on the machine causes.
    BusyMachine() {
        const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
        char sh[] = "sh";
        char dashC[] = "-c";
        char loop[] = "while :; do :; done";
        char* const arguments[] = {sh, dashC, loop, nullptr};
        for (long i = 0; i < cores; ++i) {
            pid_t child = 0;
            if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, arguments, environ) == 0)
                m_children.push_back(child);
        }
    }
    ~BusyMachine() {
        for (const pid_t child : m_children)
            kill(child, SIGKILL);
        for (const pid_t child : m_children)
            waitpid(child, nullptr, 0);
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;
    std::size_t spinners() const { return m_children.size(); }

private:
    std::vector<pid_t> m_children;
};

// The text the indexes hold, as UTF-8 bytes: each snippet's title and text representation.
double indexedTextBytes(const QList<QYSnippet::Ptr>& snippets) {
    double bytes = 0;
    for (const QYSnippet::Ptr& snippet : snippets) {
        const QYSearchDocument document = QYSearchDocument::fromSnippet(snippet, {});
        bytes += double(document.title.toUtf8().size() + document.stringRepresentation.toUtf8().size());
    }
    return bytes;
}

// Work for the processor alone (no memory beyond a few registers), `steps` long.
void fixedWork(std::uint64_t steps) {
    std::uint64_t sum = 0;
    for (std::uint64_t k = 0; k < steps; ++k) {
        sum += k * k;
        benchmark::DoNotOptimize(sum);
    }
}

// The steps of fixedWork() that take about `milliseconds` of this thread's processor time: the
// middle of a few tries, measured on the thread's own clock so that other programs do not count.
std::uint64_t fixedWorkSteps(double milliseconds) {
    constexpr std::uint64_t kTrySteps = 4'000'000;
    std::vector<double> tries;
    for (int attempt = 0; attempt < 5; ++attempt) {
        timespec start{};
        timespec end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        fixedWork(kTrySteps);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        tries.push_back(double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6);
    }
    const double took = percentile(tries, 0.5);
    return took > 0 ? std::uint64_t(double(kTrySteps) * milliseconds / took) : kTrySteps;
}

// The user's default search on real code, each kind of query run on an idle machine and then
// with every core spinning, in one run: p50, p99 and max of the wall-clock time of each query, and
// p50/p99 of its process CPU time, in ms, printed as a table with the index's build time and
// memory over the text. "1-2 chars" are the typing queries of one or two characters.
// As a person types words nobody searched before, each pass (quiet, then busy) starts with every
// cache the engine keeps for the next searches empty, and the busy pass runs another draw of
// queries than the quiet one: no answer of a pass is kept from a query before it that asked the
// same. Below the table, the slowest queries of each pass with their main thread's CPU time (the
// search's own work, not waiting for a processor): SEARCH_BENCH_SLOWEST=n of them (3).
// SEARCH_BENCH_QUERY_COUNT sets the queries of each kind (400); SEARCH_BENCH_PAUSE_MS=n pauses
// before each (see below).
// The last rows time work of a fixed size with no search in it, as many times, quiet and busy: on a
// busy machine their p99 shows how long the processor is taken from a thread in the middle of that
// much work, whatever the work is.
void BM_CodeQuietBusy(benchmark::State& state) {
    const int size = int(state.range(0));
    Prepared& entry = preparedCode(size);
    const int count = qEnvironmentVariableIsSet("SEARCH_BENCH_QUERY_COUNT")
                          ? qEnvironmentVariableIntValue("SEARCH_BENCH_QUERY_COUNT")
                          : 400;
    struct Times {
        std::vector<double> wall;
        std::vector<double> cpu;
    };
    // SEARCH_BENCH_PAUSE_MS=n: each query, and each piece of fixed work, follows a pause of n ms,
    // as a search the list runs for a keystroke follows the wait for that key (0, the default:
    // back to back, with the processor's caches as warm as the last query left them).
    const std::chrono::milliseconds pause(qEnvironmentVariableIntValue("SEARCH_BENCH_PAUSE_MS"));
    // Runs the work once (after the pause), keeping its wall-clock and process CPU time; answers
    // the main thread's CPU time.
    auto timeOnce = [pause](Times& times, auto&& work) {
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = processMilliseconds();
        const double threadStart = threadMilliseconds();
        work();
        const double threadCpu = threadMilliseconds() - threadStart;
        times.cpu.push_back(processMilliseconds() - cpuStart);
        times.wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        return threadCpu;
    };
    const int slowest = qEnvironmentVariableIsSet("SEARCH_BENCH_SLOWEST")
                            ? qEnvironmentVariableIntValue("SEARCH_BENCH_SLOWEST")
                            : 3;
    struct Slow {
        double wall;
        double mainCpu;
        QString keyword;
    };
    std::vector<QString> slowLines;
    auto run = [&](const QStringList& queries, bool fuzzy, Times& all, Times& short_, const QString& pass) {
        // Every pass starts as a person's first searches for these words.
        entry.engine->forgetSearches();
        std::vector<Slow> timed;
        for (const QString& keyword : queries) {
            QList<QYSnippet::Ptr> found; // let go after the timing, as the list would
            const double mainCpu = timeOnce(
                all, [&] { found = entry.engine->snippetsWithKeyword(keyword, {}, true, fuzzy, false); });
            benchmark::DoNotOptimize(found);
            const double wall = all.wall.back();
            const double cpu = all.cpu.back();
            timed.push_back(Slow{wall, mainCpu, keyword});
            if (keyword.size() <= 2) {
                short_.wall.push_back(wall);
                short_.cpu.push_back(cpu);
            }
        }
        std::sort(timed.begin(), timed.end(), [](const Slow& a, const Slow& b) { return a.wall > b.wall; });
        QStringList cells;
        for (std::size_t i = 0; i < std::min(timed.size(), std::size_t(std::max(slowest, 0))); ++i)
            cells << QStringLiteral("'%1' %2 ms (%3 CPU)")
                         .arg(timed[i].keyword.left(16))
                         .arg(timed[i].wall, 0, 'f', 0)
                         .arg(timed[i].mainCpu, 0, 'f', 0);
        if (!cells.isEmpty())
            slowLines.push_back(pass + QStringLiteral(": ") + cells.join(QStringLiteral(", ")));
    };
    const CodeQuery kinds[] = {CodeQuery::OneWord, CodeQuery::TwoWords, CodeQuery::ThreeWords,
                               CodeQuery::Phrase, CodeQuery::Typing};
    struct Row {
        QString name;
        Times quiet;
        Times busy;
    };
    std::vector<Row> rows;
    std::size_t spinners = 0;
    std::vector<double> allWall;
    for (auto _ : state) {
        for (const CodeQuery kind : kinds) {
            const QString name = QString::fromLatin1(codeQueryName(kind));
            const bool fuzzy = kind != CodeQuery::Phrase;
            Row row{name, {}, {}};
            Row shortRow{QStringLiteral("1-2 chars"), {}, {}};
            run(codeQueries(std::size_t(size), kind, count), fuzzy, row.quiet, shortRow.quiet,
                name + QStringLiteral(" quiet"));
            {
                const QStringList others = codeQueries(std::size_t(size), kind, count, 1);
                const BusyMachine busy;
                spinners = busy.spinners();
                run(others, fuzzy, row.busy, shortRow.busy, name + QStringLiteral(" busy"));
            }
            allWall.insert(allWall.end(), row.quiet.wall.begin(), row.quiet.wall.end());
            rows.push_back(std::move(row));
            if (kind == CodeQuery::Typing)
                rows.push_back(std::move(shortRow));
        }
        for (const double milliseconds : {1.0, 8.0}) {
            const std::uint64_t steps = fixedWorkSteps(milliseconds);
            Row row{QStringLiteral("%1 ms work").arg(milliseconds), {}, {}};
            auto timeWork = [&](Times& times) {
                for (int i = 0; i < count; ++i)
                    timeOnce(times, [&] { fixedWork(steps); });
            };
            timeWork(row.quiet);
            {
                const BusyMachine busy;
                timeWork(row.busy);
            }
            rows.push_back(std::move(row));
        }
        setIterationTime(state, allWall);
    }
    const QYSearchEngine::MemoryUsage memory = entry.engine->memoryUsageByPart();
    const double text = indexedTextBytes(entry.corpus.library->snippetList);
    fprintf(stdout,
            "\n%lld snippets, index built in %.1f s, index %.1f MB over %.1f MB of text = %.2f; busy: %zu "
            "spinning processes\n",
            (long long)entry.corpus.library->snippetList.size(), entry.buildSeconds,
            double(memory.total()) / 1048576.0, text / 1048576.0, double(memory.total()) / text, spinners);
    fprintf(stdout, "%-10s | %-38s | %-38s\n", "", "quiet: wall p50/p99/max, CPU p50/p99",
            "busy: wall p50/p99/max, CPU p50/p99");
    for (const Row& row : rows) {
        auto cell = [](const Times& times) {
            return QStringLiteral("%1 / %2 / %3, %4 / %5")
                .arg(percentile(times.wall, 0.5), 0, 'f', 1)
                .arg(percentile(times.wall, 0.99), 0, 'f', 1)
                .arg(*std::max_element(times.wall.begin(), times.wall.end()), 0, 'f', 1)
                .arg(percentile(times.cpu, 0.5), 0, 'f', 1)
                .arg(percentile(times.cpu, 0.99), 0, 'f', 1);
        };
        fprintf(stdout, "%-10s | %-38s | %-38s\n", qPrintable(row.name), qPrintable(cell(row.quiet)),
                qPrintable(cell(row.busy)));
        const std::string key = row.name.toStdString();
        state.counters[key + " quiet_p99_ms"] = percentile(row.quiet.wall, 0.99);
        state.counters[key + " busy_p99_ms"] = percentile(row.busy.wall, 0.99);
    }
    if (!slowLines.empty())
        fprintf(stdout, "slowest, wall ms (main thread CPU ms):\n");
    for (const QString& line : slowLines)
        fprintf(stdout, "  %s\n", qPrintable(line));
    fflush(stdout);
    state.counters["index_per_text"] = double(memory.total()) / text;
    state.counters["build_s"] = entry.buildSeconds;
}
BENCHMARK(BM_CodeQuietBusy)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// --- Side by side with SQLite FTS5 ---

// The same library in SQLite's full-text search (FTS5, trigram tokenizer, which matches any
// substring of three or more characters without case), in memory: each snippet a row of its
// title and content, the rowid its position in the library plus one. A keyword's words become
// FTS5 string literals, bound as a parameter: `"word"` (an inner `"` doubled), ANDed; the whole
// keyword one literal for a phrase. Words of fewer than three characters, which the trigram
// index cannot look up, are checked with LIKE on both columns instead (their `%`, `_` and `\`
// escaped). Ranked by FTS5's own relevance, at most MaximumRankedMatches rows.
class Fts5Library {
public:
    explicit Fts5Library(std::size_t count) {
        QElapsedTimer timer;
        timer.start();
        if (sqlite3_open(":memory:", &m_db) != SQLITE_OK)
            fail("open");
        execute("CREATE VIRTUAL TABLE docs USING fts5(title, content, tokenize='trigram')");
        execute("BEGIN");
        sqlite3_stmt* insert = prepare("INSERT INTO docs(rowid, title, content) VALUES (?1, ?2, ?3)");
        const CodeCorpus& corpus = CodeCorpus::shared();
        for (std::size_t i = 0; i < std::min(count, corpus.pieceCount()); ++i) {
            const QByteArray title = corpus.title(i).toUtf8();
            const QByteArray content = corpus.content(i).toUtf8();
            sqlite3_bind_int64(insert, 1, sqlite3_int64(i) + 1);
            sqlite3_bind_text(insert, 2, title.constData(), int(title.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, content.constData(), int(content.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE)
                fail("insert");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        execute("COMMIT");
        // One segment, as a library indexed once and then searched would have.
        execute("INSERT INTO docs(docs) VALUES ('optimize')");
        buildMilliseconds = double(timer.nsecsElapsed()) / 1e6;
        sqlite3_stmt* pages = prepare("PRAGMA page_count");
        sqlite3_stmt* pageSize = prepare("PRAGMA page_size");
        if (sqlite3_step(pages) == SQLITE_ROW && sqlite3_step(pageSize) == SQLITE_ROW)
            databaseMegabytes = double(sqlite3_column_int64(pages, 0)) *
                                double(sqlite3_column_int64(pageSize, 0)) / 1048576.0;
        sqlite3_finalize(pages);
        sqlite3_finalize(pageSize);
    }
    ~Fts5Library() {
        for (sqlite3_stmt* statement : std::as_const(m_statements))
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }
    Fts5Library(const Fts5Library&) = delete;
    Fts5Library& operator=(const Fts5Library&) = delete;

    // The rowids of the rows holding every word (the keyword with fuzzy off), best first.
    std::vector<sqlite3_int64> search(const QString& keyword, bool fuzzy) {
        const QStringList words =
            fuzzy ? keyword.split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList{keyword};
        QStringList literals;
        QList<QByteArray> likePatterns;
        for (const QString& word : words) {
            if (word.toUcs4().size() >= 3) {
                QString literal = word;
                literal.replace(QLatin1Char('"'), QStringLiteral("\"\""));
                literals.append(QLatin1Char('"') + literal + QLatin1Char('"'));
            } else {
                QString pattern = word;
                pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                    .replace(QLatin1Char('%'), QStringLiteral("\\%"))
                    .replace(QLatin1Char('_'), QStringLiteral("\\_"));
                likePatterns.append((QLatin1Char('%') + pattern + QLatin1Char('%')).toUtf8());
            }
        }
        // The statement's text holds parameters only, never the keyword.
        QStringList conditions;
        int parameter = 1;
        if (!literals.isEmpty())
            conditions.append(QStringLiteral("docs MATCH ?%1").arg(parameter++));
        for (qsizetype k = 0; k < likePatterns.size(); ++k, ++parameter)
            conditions.append(QStringLiteral("(title LIKE ?%1 ESCAPE '\\' OR content LIKE ?%1 ESCAPE '\\')")
                                  .arg(parameter));
        if (conditions.isEmpty())
            conditions.append(QStringLiteral("1"));
        const QString sql = QStringLiteral("SELECT rowid FROM docs WHERE %1%2 LIMIT %3")
                                .arg(conditions.join(QStringLiteral(" AND ")),
                                     literals.isEmpty() ? QString() : QStringLiteral(" ORDER BY rank"))
                                .arg(QYSearchEngine::MaximumRankedMatches);
        sqlite3_stmt*& statement = m_statements[sql];
        if (!statement)
            statement = prepare(sql.toUtf8().constData());
        parameter = 1;
        const QByteArray match = literals.join(QLatin1Char(' ')).toUtf8();
        if (!literals.isEmpty())
            sqlite3_bind_text(statement, parameter++, match.constData(), int(match.size()), SQLITE_STATIC);
        for (const QByteArray& pattern : std::as_const(likePatterns))
            sqlite3_bind_text(statement, parameter++, pattern.constData(), int(pattern.size()),
                              SQLITE_STATIC);
        std::vector<sqlite3_int64> rows;
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW)
            rows.push_back(sqlite3_column_int64(statement, 0));
        if (step != SQLITE_DONE)
            fprintf(stderr, "FTS5 query failed (%s): %s\n", sqlite3_errmsg(m_db), qPrintable(keyword));
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return rows;
    }

    double buildMilliseconds = 0;
    double databaseMegabytes = 0;

private:
    [[noreturn]] void fail(const char* what) {
        fprintf(stderr, "SQLite %s failed: %s\n", what, m_db ? sqlite3_errmsg(m_db) : "");
        std::abort();
    }
    void execute(const char* sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
            fail(sql);
        return statement;
    }

    sqlite3* m_db = nullptr;
    QHash<QString, sqlite3_stmt*> m_statements;
};

Fts5Library& preparedFts5(int size) {
    static std::map<int, std::unique_ptr<Fts5Library>> cache;
    std::unique_ptr<Fts5Library>& entry = cache[size];
    if (!entry)
        entry = std::make_unique<Fts5Library>(std::size_t(size));
    return *entry;
}

// The engine and FTS5 on the same queries of real code, taking turns query by query (who goes
// first alternates), in one process: p50, p99 and max of each side's wall-clock time, in ms.
// Then the exactness check: for the first SEARCH_BENCH_EXACT queries (by default 200 at 10k, 25
// at 100k: the plain scan is slow), the engine's filter must give the predicate scan's
// snippets in library order, and its ranked search the same set; `exact_mismatches` counts the
// queries that differ (each is printed).
void BM_CodeVersusFts5(benchmark::State& state) {
    const int size = int(state.range(0));
    const auto kind = CodeQuery(state.range(1));
    Prepared& entry = preparedCode(size);
    Fts5Library& fts5 = preparedFts5(size);
    int count = size > 10000 ? 400 : 1000;
    if (kind == CodeQuery::Underscores || kind == CodeQuery::OneLetter)
        count = 200;
    const QStringList queries = codeQueries(std::size_t(size), kind, count);
    const bool fuzzy = kind != CodeQuery::Phrase;
    std::vector<double> engineWall, engineCpu, ftsWall, ftsCpu;
    double engineResults = 0;
    double ftsResults = 0;
    for (auto _ : state) {
        for (qsizetype q = 0; q < queries.size(); ++q) {
            const QString& keyword = queries.at(q);
            auto runEngine = [&] {
                QElapsedTimer timer;
                timer.start();
                const double cpuStart = processMilliseconds();
                const auto found = entry.engine->snippetsWithKeyword(keyword, {}, true, fuzzy, false);
                engineCpu.push_back(processMilliseconds() - cpuStart);
                engineWall.push_back(double(timer.nsecsElapsed()) / 1e6);
                engineResults += double(found.size());
            };
            auto runFts5 = [&] {
                QElapsedTimer timer;
                timer.start();
                const double cpuStart = processMilliseconds();
                const auto rows = fts5.search(keyword, fuzzy);
                ftsCpu.push_back(processMilliseconds() - cpuStart);
                ftsWall.push_back(double(timer.nsecsElapsed()) / 1e6);
                ftsResults += double(rows.size());
            };
            if (q % 2 == 0) {
                runEngine();
                runFts5();
            } else {
                runFts5();
                runEngine();
            }
        }
        setIterationTime(state, engineWall);
    }
    const double n = double(engineWall.size());
    state.counters["engine_p50_ms"] = percentile(engineWall, 0.50);
    state.counters["engine_p99_ms"] = percentile(engineWall, 0.99);
    state.counters["engine_max_ms"] = *std::max_element(engineWall.begin(), engineWall.end());
    state.counters["engine_cpu_p50_ms"] = percentile(engineCpu, 0.50);
    state.counters["engine_cpu_p99_ms"] = percentile(engineCpu, 0.99);
    state.counters["engine_results"] = engineResults / n;
    state.counters["fts5_p50_ms"] = percentile(ftsWall, 0.50);
    state.counters["fts5_p99_ms"] = percentile(ftsWall, 0.99);
    state.counters["fts5_max_ms"] = *std::max_element(ftsWall.begin(), ftsWall.end());
    state.counters["fts5_cpu_p50_ms"] = percentile(ftsCpu, 0.50);
    state.counters["fts5_cpu_p99_ms"] = percentile(ftsCpu, 0.99);
    state.counters["fts5_results"] = ftsResults / n;
    state.counters["queries"] = n;
    state.counters["snippets"] = double(entry.corpus.library->snippetList.size());
    state.counters["engine_build_s"] = entry.buildSeconds;
    state.counters["fts5_build_s"] = fts5.buildMilliseconds / 1000.0;
    state.counters["fts5_db_MB"] = fts5.databaseMegabytes;
    // SEARCH_BENCH_SLOWEST=n lists the engine's n slowest queries (wall clock) of this run.
    if (const int slowest = qEnvironmentVariableIntValue("SEARCH_BENCH_SLOWEST"); slowest > 0) {
        std::vector<std::size_t> order(engineWall.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return engineWall[a] > engineWall[b]; });
        for (std::size_t k = 0; k < order.size() && k < std::size_t(slowest); ++k) {
            const std::size_t i = order[k];
            fprintf(stderr, "  slow: %8.2f ms wall %8.2f ms cpu  [%s]\n", engineWall[i], engineCpu[i],
                    qPrintable(queries.at(qsizetype(i % std::size_t(queries.size())))));
        }
    }

    // Exactness, outside the timed part.
    const QList<QYSnippet::Ptr>& snippets = entry.corpus.library->snippetList;
    static std::map<int, std::vector<searchtest::SnippetTexts>> textCache;
    auto& texts = textCache[size];
    if (texts.empty())
        texts = searchtest::snippetTexts(snippets);
    qsizetype checks = size > 10000 ? 25 : 200;
    if (qEnvironmentVariableIsSet("SEARCH_BENCH_EXACT"))
        checks = qEnvironmentVariableIntValue("SEARCH_BENCH_EXACT");
    checks = std::min(checks, queries.size());
    int mismatches = 0;
    for (qsizetype q = 0; q < checks; ++q) {
        const QString& keyword = queries.at(q);
        const auto expected = searchtest::predicateScan(snippets, texts, keyword, true, fuzzy, false);
        const auto filtered = entry.engine->privateSearchWithKeyword(keyword, true, fuzzy, false);
        const auto ranked = entry.engine->snippetsWithKeyword(keyword, {}, true, fuzzy, false);
        if (!expected || filtered != *expected ||
            QSet<QYSnippet::Ptr>(ranked.begin(), ranked.end()) !=
                QSet<QYSnippet::Ptr>(expected->begin(), expected->end())) {
            ++mismatches;
            fprintf(stderr, "  NOT EXACT: [%s] scan %lld, filter %lld, ranked %lld\n", qPrintable(keyword),
                    expected ? (long long)expected->size() : -1LL, (long long)filtered.size(),
                    (long long)ranked.size());
        }
    }
    state.counters["exact_checked"] = double(checks);
    state.counters["exact_mismatches"] = mismatches;
    state.SetLabel(codeQueryName(kind));
}
BENCHMARK(BM_CodeVersusFts5)
    ->Apply(codeQueryArguments)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One snippet of real code edited (a word added to its text): the time the full-text index takes
// to replace its document, from the new text to the change searchable (on the engine's queue,
// while the filter has the change at once). p50 and p99 over 200 snippets, in ms.
void BM_EditFullText(benchmark::State& state) {
    Prepared& entry = preparedCode(int(state.range(0)));
    const std::shared_ptr<InvertedIndex> index = entry.engine->fullTextSnippetIndex();
    const QList<QYSnippet::Ptr>& snippets = entry.corpus.library->snippetList;
    std::mt19937 random(20261216);
    std::vector<double> milliseconds;
    for (auto _ : state) {
        for (int edit = 0; edit < 200; ++edit) {
            const QYSnippet::Ptr& snippet = snippets.at(qsizetype(random() % std::size_t(snippets.size())));
            const QYSearchDocument document = QYSearchDocument::fromSnippet(snippet, {});
            const QString url = QYSearchEngine::documentURLForUUID(document.UUID);
            const QString text = document.stringRepresentation + QStringLiteral(" edited%1").arg(edit);
            QElapsedTimer timer;
            timer.start();
            index->addDocument(url, text, true);
            index->flush();
            milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        setIterationTime(state, milliseconds);
    }
    state.counters["p50_ms"] = percentile(milliseconds, 0.50);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
}
BENCHMARK(BM_EditFullText)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A full rebuild: the documents read on the main thread, then both indexes and the filter.
// Second argument: 0 for made-up words, 1 for real code.
void BM_BuildIndex(benchmark::State& state) {
    const int size = int(state.range(0));
    Corpus corpus;
    if (state.range(1) == 0) {
        CorpusMaker maker{unsigned(size) + 1};
        corpus = maker.make(size);
    } else {
        corpus.library = CodeCorpus::shared().library(std::size_t(size));
    }
    double snapshot = 0;
    double resident = 0;
    QYSearchEngine::MemoryUsage memory;
    for (auto _ : state) {
        const double residentBefore = residentMegabytes();
        auto engine = std::make_unique<QYSearchEngine>(corpus.library);
        QElapsedTimer timer;
        timer.start();
        engine->rebuildIndex(); // returns once the documents are read and the rebuild queued
        snapshot = double(timer.nsecsElapsed()) / 1e6;
        waitForBuild(*engine);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        memory = engine->memoryUsageByPart();
        resident = residentMegabytes() - residentBefore;
    }
    const double textBytes = indexedTextBytes(corpus.library->snippetList);
    const auto megabytes = [](std::size_t bytes) { return double(bytes) / (1024.0 * 1024.0); };
    state.counters["main_thread_ms"] = snapshot;
    state.counters["text_MB"] = textBytes / (1024.0 * 1024.0);
    state.counters["index_MB"] = megabytes(memory.total());
    state.counters["index_per_text"] = double(memory.total()) / textBytes;
    state.counters["filter_MB"] = megabytes(memory.filter);
    state.counters["filter_texts_MB"] = megabytes(memory.filterTexts); // part of filter_MB
    state.counters["fulltext_MB"] = megabytes(memory.fullText);
    state.counters["titles_MB"] = megabytes(memory.titles);
    state.counters["vocabularies_MB"] = megabytes(memory.vocabularies);
    state.counters["rss_growth_MB"] = resident;
}
BENCHMARK(BM_BuildIndex)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::runBenchmarksInTemporaryHome(argc, argv);
}
