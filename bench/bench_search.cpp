// Keyword search over libraries of 10,000 and 100,000 snippets: query latency (p50 and p99) for
// 1-, 2- and 3-word keywords, fuzzy and phrase, title-only and full text; index build time; memory
// held by the indexes. Two kinds of library: made-up words (BM_Query, BM_BuildIndex) and real code
// cut from the source files installed on this machine (BM_CodeQuery, BM_BuildIndex/.../1).

#include "bench/BenchMain.h"
#include "search/QYSearchEngine.h"
#include "search/SearchLibrary.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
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

void waitForBuild(QYSearchEngine& engine) {
    bool built = false;
    const auto connection =
        QObject::connect(&engine, &QYSearchEngine::searchIndexDidBuild, [&] { built = true; });
    while (!built)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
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

QStringList codeQueries(std::size_t snippets, CodeQuery kind, int count) {
    const CodeCorpus& corpus = CodeCorpus::shared();
    std::mt19937 random(unsigned(kind) * 977 + unsigned(snippets));
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const std::size_t available = std::min(snippets, corpus.pieceCount());
    QStringList result;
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
        entry.engine->rebuildIndex();
        waitForBuild(*entry.engine);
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
    const QStringList queries = codeQueries(std::size_t(size), kind, count);
    const bool fuzzy = kind != CodeQuery::Phrase;
    std::vector<double> milliseconds;
    std::vector<double> cpu;
    std::vector<qsizetype> resultCounts;
    double results = 0;
    for (auto _ : state) {
        for (const QString& keyword : queries) {
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = processMilliseconds();
            const auto found = entry.engine->snippetsWithKeyword(keyword, {}, true, fuzzy, false);
            cpu.push_back(processMilliseconds() - cpuStart);
            milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
            benchmark::DoNotOptimize(found);
            results += double(found.size());
            resultCounts.push_back(found.size());
        }
        double total = 0;
        for (const double ms : milliseconds)
            total += ms;
        state.SetIterationTime(total / 1000.0);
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
    double memory = 0;
    double resident = 0;
    for (auto _ : state) {
        const double residentBefore = residentMegabytes();
        auto engine = std::make_unique<QYSearchEngine>(corpus.library);
        QElapsedTimer timer;
        timer.start();
        engine->rebuildIndex(); // returns once the documents are read and the rebuild queued
        snapshot = double(timer.nsecsElapsed()) / 1e6;
        waitForBuild(*engine);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        memory = double(engine->memoryUsage()) / (1024.0 * 1024.0);
        resident = residentMegabytes() - residentBefore;
    }
    state.counters["main_thread_ms"] = snapshot;
    state.counters["index_MB"] = memory;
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
