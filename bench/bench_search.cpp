// Keyword search over synthetic libraries of 10,000 and 100,000 snippets: query latency (p50 and
// p99) for 1-, 2- and 3-word keywords, fuzzy and phrase, title-only and full text; index build
// time; memory held by the indexes.

#include "search/QYSearchEngine.h"
#include "search/SearchLibrary.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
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
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString uuid = QStringLiteral("BENCH-%1").arg(++m_serial, 8, 10, QLatin1Char('0'));
        QList<QYSnippetPart::Ptr> parts;
        for (const FragmentText& fragment : fragments) {
            parts.append(std::make_shared<QYSnippetPart>(
                QStringLiteral("Fragment"), uuid + QStringLiteral("-P%1").arg(parts.size()),
                QYLanguage::plainTextLanguage(), fragment.note, QList<QYUserAttachment::Ptr>(),
                fragment.content, now, now, uuid));
        }
        return std::make_shared<QYSnippet>(title, uuid, QStringLiteral("F"), QStringList(), QString(),
                                           QString(), QString(), parts, false, now, now);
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

// A full rebuild: the documents read on the main thread, then both indexes and the filter.
void BM_BuildIndex(benchmark::State& state) {
    const int size = int(state.range(0));
    CorpusMaker maker{unsigned(size) + 1};
    const Corpus corpus = maker.make(size);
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
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Keep the logger and settings away from the real home.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
