// Markdown rendering, the Markdown cache and the scroll maps, measured in a Release build.

#include "BenchMain.h"
#include "editor/Cache/SourceEditorSharedCache.h"
#include "editor/Python/QYPythonKit.h"
#include "markdown/ScrollMap/BuildScrollMapOperation.h"
#include "markdown/ScrollMap/ScrollSyncGeometry.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace {

// A Markdown text of about `bytes` bytes: headings, paragraphs, lists, code, tables and math.
// `salt` goes into every block, so that no block was rendered before.
QString sampleMarkdown(qsizetype bytes, int salt = 0) {
    QString text;
    int section = 0;
    while (text.size() < bytes) {
        ++section;
        text += QStringLiteral("## Section %1 (%2)\n\nSome *emphasis*, **strong** text and `code` with a "
                               "[link](https://example.com/%1) in paragraph %1, run %2.\nA second line.\n\n")
                    .arg(section)
                    .arg(salt);
        text += QStringLiteral("- item one %1\n- item two\n- item three\n\n").arg(salt);
        text += QStringLiteral("```python\ndef f%1(x):\n    return x * %2\n```\n\n").arg(section).arg(salt);
        text += QStringLiteral("| a | b |\n|---|---|\n| %1 | %2 |\n\n").arg(section).arg(salt);
        if (section % 5 == 0)
            text += QStringLiteral("$$E_{%1} = mc^2$$\n\n").arg(salt);
    }
    return text;
}

// The same text with what makes its blocks depend on each other: a footnote in every paragraph,
// its links reference links, a raw HTML block with blank lines inside every fifth section, an
// abbreviation and a table of contents. Definitions follow their section.
QString featuredMarkdown(qsizetype bytes, int salt = 0) {
    QString text = QStringLiteral("[TOC]\n\n");
    int section = 0;
    while (text.size() < bytes) {
        ++section;
        text += QStringLiteral("## Section %1 (%2)\n\nSome *emphasis*, **strong** HTML text and `code` with a "
                               "[link][ref %1] in paragraph %1, run %2.[^n%1]\nA second line.\n\n")
                    .arg(section)
                    .arg(salt);
        text += QStringLiteral("- item one %1\n- item two\n- item three\n\n").arg(salt);
        text += QStringLiteral("```python\ndef f%1(x):\n    return x * %2\n```\n\n").arg(section).arg(salt);
        text += QStringLiteral("| a | b |\n|---|---|\n| %1 | %2 |\n\n").arg(section).arg(salt);
        text += QStringLiteral("[^n%1]: The note of section %1, run %2.\n\n[ref %1]: https://example.com/%1 \"Section %1\"\n\n")
                    .arg(section)
                    .arg(salt);
        if (section % 5 == 0) {
            text += QStringLiteral("$$E_{%1} = mc^2$$\n\n").arg(salt);
            text += QStringLiteral("<details><summary>More %1</summary>\n\nHidden *text* %2.\n\n</details>\n\n")
                        .arg(section)
                        .arg(salt);
        }
    }
    return text + QStringLiteral("*[HTML]: Hyper Text Markup Language\n");
}

QString benchText(bool featured, qsizetype bytes, int salt = 0) {
    return featured ? featuredMarkdown(bytes, salt) : sampleMarkdown(bytes, salt);
}

// Where a keystroke goes: 0 the first heading, 1 the middle paragraph, 2 the last paragraph.
qsizetype typingPlace(const QString& text, int where) {
    if (where == 0)
        return text.indexOf(QStringLiteral("## Section ")) + 6;
    if (where == 1)
        return text.indexOf(QStringLiteral("A second line."), text.size() / 2);
    return text.lastIndexOf(QStringLiteral("A second line."));
}

// Counters "p99_ms" and "worst_ms" of the iterations' times.
void reportSpread(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    state.counters["worst_ms"] = ms.back();
}

void BM_CacheHit(benchmark::State& state) {
    SourceEditorCacheStoreOptions options;
    options.directory = std::nullopt;
    SourceEditorSharedCache cache(options);
    const QString text = sampleMarkdown(state.range(0));
    cache.storeMarkdownHTML(QStringLiteral("<p>x</p>"), QStringLiteral("id"), text);
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.cachedMarkdownHTML(QStringLiteral("id"), text));
}
BENCHMARK(BM_CacheHit)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Every block new to the renderer: the cost of showing a text for the first time.
void BM_PythonRenderCold(benchmark::State& state) {
    QYPythonKit::shared().parseMarkdown(QStringLiteral("warm up"));
    int salt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = sampleMarkdown(state.range(0), ++salt);
        state.ResumeTiming();
        benchmark::DoNotOptimize(QYPythonKit::shared().parseMarkdown(text));
    }
}
BENCHMARK(BM_PythonRenderCold)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(2);

// One character typed into a rendered text: the blocks that did not change are reused.
void BM_PythonRenderAfterKeystroke(benchmark::State& state) {
    QString text = sampleMarkdown(state.range(0), 7);
    QYPythonKit::shared().parseMarkdown(text);
    const qsizetype middle = text.indexOf(QStringLiteral("A second line."), text.size() / 2);
    int typed = 0;
    for (auto _ : state) {
        text.insert(middle, QChar(u'a' + (typed++ % 26)));
        benchmark::DoNotOptimize(QYPythonKit::shared().parseMarkdown(text));
    }
}
BENCHMARK(BM_PythonRenderAfterKeystroke)->Arg(20 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(20);

// Plain and featured twins (argument 2: 0 plain, 1 featured), cold and after a keystroke at the
// first heading, in the middle and in the last paragraph (argument 3).
void BM_PythonRenderColdTwins(benchmark::State& state) {
    QYPythonKit::shared().parseMarkdown(QStringLiteral("warm up"));
    static int salt = 500;
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = benchText(state.range(1) != 0, state.range(0), ++salt);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(QYPythonKit::shared().parseMarkdown(text));
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    reportSpread(state, ms);
}
BENCHMARK(BM_PythonRenderColdTwins)
    ->ArgsProduct({{100 << 10, 1 << 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_PythonRenderKeystrokeTwins(benchmark::State& state) {
    QString text = benchText(state.range(1) != 0, state.range(0), 9);
    QYPythonKit::shared().parseMarkdown(text);
    const qsizetype place = typingPlace(text, int(state.range(2)));
    int typed = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        text.insert(place, QChar(u'a' + (typed++ % 26)));
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(QYPythonKit::shared().parseMarkdown(text));
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    reportSpread(state, ms);
}
BENCHMARK(BM_PythonRenderKeystrokeTwins)
    ->ArgsProduct({{1 << 20}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The whole map build: the source-position rendering and the reading of its top-level elements.
// Alone: nothing of the text was rendered before.
void BM_MapBuild(benchmark::State& state) {
    int salt = 100;
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = sampleMarkdown(state.range(0), ++salt);
        state.ResumeTiming();
        BuildScrollMapOperation operation(text);
        operation.start();
        benchmark::DoNotOptimize(operation.scrollMap());
    }
}
BENCHMARK(BM_MapBuild)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

// The map build as the preview asks for it: right after the preview rendered the same text.
void BM_MapBuildAfterPreview(benchmark::State& state) {
    int salt = 200;
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = sampleMarkdown(state.range(0), ++salt);
        QYPythonKit::shared().parseMarkdown(text);
        state.ResumeTiming();
        BuildScrollMapOperation operation(text);
        operation.start();
        benchmark::DoNotOptimize(operation.scrollMap());
    }
}
BENCHMARK(BM_MapBuildAfterPreview)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

// The C++ part of it alone: libxml2 reading the HTML and the maps.
void BM_MapFromHTML(benchmark::State& state) {
    const QString html = *QYPythonKit::shared().parseMarkdownWithSourceMap(sampleMarkdown(state.range(0)));
    for (auto _ : state) {
        auto maps = BuildScrollMapOperation::buildMaps(BuildScrollMapOperation::elementsFromHTML(html));
        benchmark::DoNotOptimize(maps);
    }
    state.counters["elements"] = double(BuildScrollMapOperation::elementsFromHTML(html).size());
}
BENCHMARK(BM_MapFromHTML)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(5);

// One scroll step each way on the maps of a 1 MB text (about 20 000 elements).
void BM_ScrollStep(benchmark::State& state) {
    scrollsync::Map scrollMap{{0, 0}}, reverseMap{{0, 0}};
    QList<scrollsync::ElementGeometry> roots;
    for (int i = 0; i < 20000; ++i) {
        roots.append({i * 40.0, 36.0});
        if (i > 0) {
            scrollMap.insert(i * 5, i);
            reverseMap.insert(i, i * 5);
        }
    }
    qint64 line = 0;
    double y = 0;
    for (auto _ : state) {
        line = (line + 37) % 100000;
        y = std::fmod(y + 333, 790000);
        benchmark::DoNotOptimize(scrollsync::previewTargetForLine(scrollMap, line, 100000, roots, 800000));
        benchmark::DoNotOptimize(scrollsync::editorAnchorForOffset(reverseMap, roots, y, 100000));
    }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::runBenchmarksInTemporaryHome(argc, argv);
}
