// Python.h first: the Pygments baseline below runs on the bridge's queue through the C API.
#define PY_SSIZE_T_CLEAN
#pragma push_macro("slots")
#undef slots
#include <Python.h>
#pragma pop_macro("slots")

#include "editor/Cache/SourceEditorSharedCache.h"
#include "editor/Highlighting/SyntaxHighlighter.h"
#include "editor/Highlighting/TextDocumentHighlightingTarget.h"
#include "editor/Python/QYPythonKit.h"
#include "platform/foundation/DispatchQueue.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextDocumentLayout>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdlib>
#include <ctime>

// Highlighting throughput against Pygments itself, the time until an edit in a 1 MB text shows
// its colours, and what a cache hit costs. The editor's documents use the plain-text layout of
// the code view, so block formats are laid out as they would be on screen.

namespace {

using namespace std::chrono_literals;

const QString kPython = QStringLiteral(R"(import os
from collections import defaultdict


class Inventory:
    """Keeps counts of items per shelf and reports what runs low."""

    LOW_WATER_MARK = 3

    def __init__(self, shelves=None):
        self._counts = defaultdict(int)
        for shelf, count in (shelves or {}).items():
            self._counts[shelf] = int(count)

    def take(self, shelf, amount=1):
        if amount <= 0:
            raise ValueError(f"cannot take {amount} from {shelf!r}")
        self._counts[shelf] = max(0, self._counts[shelf] - amount)
        return self._counts[shelf]

    def low(self):
        return sorted(s for s, c in self._counts.items() if c < self.LOW_WATER_MARK)


def load(path=os.path.expanduser("~/inventory.txt")):
    with open(path, encoding="utf-8") as handle:
        pairs = (line.split(":", 1) for line in handle if ":" in line)
        return Inventory({k.strip(): v.strip() for k, v in pairs})  # 0x1F, 3.5e-2
)");

const QString kJavaScript = QStringLiteral(R"('use strict';

const DEFAULT_TIMEOUT = 2500;

/**
 * Fetches a JSON document and retries once when the network fails.
 */
async function fetchJSON(url, { timeout = DEFAULT_TIMEOUT, retries = 1 } = {}) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeout);
  try {
    const response = await fetch(url, { signal: controller.signal });
    if (!response.ok) {
      throw new Error(`HTTP ${response.status} for ${url}`);
    }
    return await response.json();
  } catch (error) {
    if (retries > 0 && error.name !== 'AbortError') {
      return fetchJSON(url, { timeout, retries: retries - 1 });
    }
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

export class Cache extends Map {
  get(key) { return super.has(key) ? super.get(key) : null; }
  static from(entries) { return new Cache(entries.filter(([k]) => k != null)); }
}
)");

const QString kC = QStringLiteral(R"(#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define RING_CAPACITY 64u

/* A fixed-size ring of integers; the oldest value is overwritten when full. */
typedef struct {
    int values[RING_CAPACITY];
    unsigned head;
    unsigned count;
} ring_t;

static void ring_push(ring_t *ring, int value)
{
    ring->values[(ring->head + ring->count) % RING_CAPACITY] = value;
    if (ring->count < RING_CAPACITY)
        ring->count++;
    else
        ring->head = (ring->head + 1) % RING_CAPACITY;
}

static double ring_mean(const ring_t *ring)
{
    long long sum = 0;
    for (unsigned i = 0; i < ring->count; ++i)
        sum += ring->values[(ring->head + i) % RING_CAPACITY];
    return ring->count ? (double)sum / ring->count : 0.0;
}

int main(int argc, char **argv)
{
    ring_t ring = {0};
    for (int i = 1; i < argc; ++i)
        ring_push(&ring, atoi(argv[i]));
    printf("mean of %u values: %.3f\n", ring.count, ring_mean(&ring));
    return EXIT_SUCCESS;
}
)");

struct Language {
    const char* lexer;
    const QString* sample;
};
const Language kLanguages[] = {{"PythonLexer", &kPython}, {"JavascriptLexer", &kJavaScript}, {"CLexer", &kC}};
const qsizetype kSizes[] = {1024, 100 * 1024, 1024 * 1024};

// The sample repeated up to about `size` units, cut at a line end.
QString textOfSize(const QString& sample, qsizetype size) {
    QString text;
    text.reserve(size + sample.size());
    while (text.size() < size)
        text += sample;
    const qsizetype cut = text.lastIndexOf(u'\n', size - 1);
    text.truncate(cut > 0 ? cut + 1 : size);
    return text;
}

class CountingTarget : public TextDocumentHighlightingTarget {
public:
    using TextDocumentHighlightingTarget::TextDocumentHighlightingTarget;
    void apply(const QList<HighlightToken>& tokens, platform::Range range) override {
        TextDocumentHighlightingTarget::apply(tokens, range);
        ++applied;
    }
    int applied = 0;
};

// A document laid out as the code view lays it out.
struct Editor {
    QTextDocument document;
    CountingTarget target;
    std::unique_ptr<SyntaxHighlighter> highlighter;

    Editor(const QString& text, const char* lexer, SyntaxHighlighter::Options options)
        : target(prepared(document, text)) {
        target.setLanguageIdentifier(QString::fromLatin1(lexer));
        highlighter = std::make_unique<SyntaxHighlighter>(target, std::move(options));
    }

    static QTextDocument* prepared(QTextDocument& document, const QString& text) {
        document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
        document.setPlainText(text);
        return &document;
    }

    void waitForApplied(int count) {
        while (target.applied < count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

SyntaxHighlighter::Options quietOptions() {
    SyntaxHighlighter::Options options;
    // No debounced full pass or token-type step in the middle of a measurement.
    options.highlightDelay = std::chrono::hours(1);
    options.temporaryAttributeDelay = std::chrono::hours(1);
    SourceEditorCacheStoreOptions memory;
    memory.directory = std::nullopt;
    options.cache = std::make_shared<SourceEditorSharedCache>(memory);
    return options;
}

void setLabel(benchmark::State& state, const Language& language, qsizetype size) {
    state.SetLabel(
        QStringLiteral("%1 %2 KB").arg(QString::fromLatin1(language.lexer)).arg(size / 1024).toStdString());
}

// ---- Throughput: Pygments alone, the bridge, and a whole highlighting pass ----

// The lexer run over the text in the embedded interpreter and nothing else: the floor.
class RawPygments {
public:
    RawPygments(const char* lexer, const QString& text) : m_queue(QYPythonKit::shared().operationQueue()) {
        m_queue.sync([&] {
            PyObject* globals = PyDict_New();
            PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
            PyObject* ok = PyRun_String(R"(
import importlib
import pygments.lexers

def make(name):
    module = pygments.lexers.LEXERS[name][0]
    lexer = getattr(importlib.import_module(module), name)(stripnl=False, stripall=False, ensurenl=True)
    def run(text):
        for _ in lexer.get_tokens_unprocessed(text):
            pass
    return run

def support(name):
    import QYPythonSupport
    return lambda text: QYPythonSupport.QYHighlight(text, name)
)",
                                        Py_file_input, globals, globals);
            Py_XDECREF(ok);
            PyObject* make = PyDict_GetItemString(globals, "make");
            m_run = make ? PyObject_CallFunction(make, "s", lexer) : nullptr;
            PyObject* support = PyDict_GetItemString(globals, "support");
            m_support = support ? PyObject_CallFunction(support, "s", lexer) : nullptr;
            const QByteArray utf8 = text.toUtf8();
            m_text = PyUnicode_FromStringAndSize(utf8.constData(), utf8.size());
            Py_DECREF(globals);
            if (PyErr_Occurred())
                PyErr_Print();
        });
    }
    ~RawPygments() {
        m_queue.sync([this] {
            Py_XDECREF(m_run);
            Py_XDECREF(m_support);
            Py_XDECREF(m_text);
        });
    }
    bool isValid() const { return m_run && m_support && m_text; }
    void run() {
        m_queue.sync([this] { Py_XDECREF(PyObject_CallFunctionObjArgs(m_run, m_text, nullptr)); });
    }
    // The support module's highlight function called from inside the interpreter: the lexer plus
    // the formatting of its result, without the bridge around it.
    void runSupport() {
        m_queue.sync([this] { Py_XDECREF(PyObject_CallFunctionObjArgs(m_support, m_text, nullptr)); });
    }

private:
    platform::DispatchQueue& m_queue;
    PyObject* m_run = nullptr;
    PyObject* m_support = nullptr;
    PyObject* m_text = nullptr;
};

// The bridge as it was before it read the token stream: the same support module seen without its
// stream, so that every token comes back formatted in one string and is parsed here.
class StringPathKit {
public:
    StringPathKit() {
        QFile module(m_folder.filePath(QStringLiteral("QYStringPathSupport.py")));
        if (module.open(QIODevice::WriteOnly)) {
            module.write("from QYPythonSupport import (QYHighlight, QYMarkdownParse,\n"
                         "    QYMarkdownParseNoGuessLanguage, QYMarkdownParseWithSourceMap)\n");
            module.close();
        }
        QYPythonKit::Options options = QYPythonKit::defaultOptions();
        options.supportDirectories.prepend(m_folder.path());
        options.moduleName = QStringLiteral("QYStringPathSupport");
        m_kit = std::make_unique<QYPythonKit>(options);
    }
    QYPythonKit& kit() { return *m_kit; }
    SyntaxHighlighter::Lexer lexer() {
        return [kit = m_kit.get()](const QString& string, const QString& lexer, qint32 offset,
                                   qint32 upperBound) -> std::optional<QList<HighlightToken>> {
            std::optional<TokenCollector> collected = kit->highlight(string, lexer, offset, upperBound);
            if (!collected)
                return std::nullopt;
            return collected->takeTokens();
        };
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QYPythonKit> m_kit;
};

// Wall-clock and CPU milliseconds of a piece of work. The CPU time is the whole process's, every thread's:
// the work hops between the main thread, the highlighter's queue and the interpreter's queue, and the
// threads that wait use none. On a machine shared with other builds the CPU time is the steadier of the two.
struct Elapsed {
    double wall = 0;
    double cpu = 0;
    Elapsed& operator+=(const Elapsed& other) {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

double processCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

Elapsed elapsedOf(const std::function<void()>& work) {
    QElapsedTimer timer;
    const double cpu = processCpuMilliseconds();
    timer.start();
    work();
    return Elapsed{double(timer.nsecsElapsed()) / 1e6, processCpuMilliseconds() - cpu};
}

// Pygments alone, the bridge and the pass are measured in turn within each iteration, so that the load
// of the machine weighs on all of them alike. The iteration's time is the full pass; the counters give
// the mean of each and the throughput of the pass and of the bridge relative to Pygments (1.0: just as
// fast), from wall-clock time and, with the suffix "_cpu", from CPU time.
void BM_Throughput(benchmark::State& state) {
    const Language& language = kLanguages[state.range(0)];
    const QString text = textOfSize(*language.sample, kSizes[state.range(1)]);
    setLabel(state, language, text.size());
    const QString lexer = QString::fromLatin1(language.lexer);
    RawPygments raw(language.lexer, text);
    if (!raw.isValid()) {
        state.SkipWithError("Pygments is not available");
        return;
    }
    Editor editor(text, language.lexer, quietOptions());
    Elapsed rawTotal, bridgeTotal, passTotal;
    // One round before measuring: the first pass also gives every block its layout, and the
    // interpreter's and the process's heaps grow to their size.
    raw.run();
    benchmark::DoNotOptimize(QYPythonKit::shared().highlight(text, lexer));
    editor.highlighter->invalidateHighlight();
    editor.waitForApplied(1);
    int passes = 1;
    for (auto _ : state) {
        rawTotal += elapsedOf([&] { raw.run(); });
        bridgeTotal +=
            elapsedOf([&] { benchmark::DoNotOptimize(QYPythonKit::shared().highlight(text, lexer)); });
        const Elapsed pass = elapsedOf([&] {
            editor.highlighter->invalidateHighlight();
            editor.waitForApplied(++passes);
        });
        passTotal += pass;
        state.SetIterationTime(pass.wall / 1000);
    }
    const double n = double(state.iterations());
    state.counters["pygments_ms"] = rawTotal.wall / n;
    state.counters["bridge_ms"] = bridgeTotal.wall / n;
    state.counters["pass_ms"] = passTotal.wall / n;
    state.counters["pass_vs_bridge"] = bridgeTotal.wall / passTotal.wall;
    state.counters["pass_vs_pygments"] = rawTotal.wall / passTotal.wall;
    state.counters["bridge_vs_pygments"] = rawTotal.wall / bridgeTotal.wall;
    state.counters["pass_vs_pygments_cpu"] = rawTotal.cpu / passTotal.cpu;
    state.counters["bridge_vs_pygments_cpu"] = rawTotal.cpu / bridgeTotal.cpu;
    state.SetBytesProcessed(state.iterations() * text.size());
}

// The same through the support module's string (the bridge before it read the token stream), beside
// Pygments and the support module's own call, for comparison.
void BM_ThroughputStringPath(benchmark::State& state) {
    const Language& language = kLanguages[state.range(0)];
    const QString text = textOfSize(*language.sample, kSizes[state.range(1)]);
    setLabel(state, language, text.size());
    const QString lexer = QString::fromLatin1(language.lexer);
    RawPygments raw(language.lexer, text);
    if (!raw.isValid()) {
        state.SkipWithError("Pygments is not available");
        return;
    }
    static StringPathKit stringPath;
    SyntaxHighlighter::Options stringOptions = quietOptions();
    stringOptions.lexer = stringPath.lexer();
    Editor stringEditor(text, language.lexer, stringOptions);
    Elapsed rawTotal, supportTotal, stringBridgeTotal, stringPassTotal;
    int passes = 0;
    for (auto _ : state) {
        rawTotal += elapsedOf([&] { raw.run(); });
        supportTotal += elapsedOf([&] { raw.runSupport(); });
        stringBridgeTotal +=
            elapsedOf([&] { benchmark::DoNotOptimize(stringPath.kit().highlight(text, lexer)); });
        const Elapsed pass = elapsedOf([&] {
            stringEditor.highlighter->invalidateHighlight();
            stringEditor.waitForApplied(++passes);
        });
        stringPassTotal += pass;
        state.SetIterationTime(pass.wall / 1000);
    }
    const double n = double(state.iterations());
    state.counters["pygments_ms"] = rawTotal.wall / n;
    state.counters["support_ms"] = supportTotal.wall / n;
    state.counters["string_bridge_ms"] = stringBridgeTotal.wall / n;
    state.counters["string_pass_ms"] = stringPassTotal.wall / n;
    state.counters["string_pass_vs_pygments"] = rawTotal.wall / stringPassTotal.wall;
    state.counters["string_bridge_vs_pygments"] = rawTotal.wall / stringBridgeTotal.wall;
    state.counters["string_pass_vs_pygments_cpu"] = rawTotal.cpu / stringPassTotal.cpu;
    state.counters["string_bridge_vs_pygments_cpu"] = rawTotal.cpu / stringBridgeTotal.cpu;
    state.SetBytesProcessed(state.iterations() * text.size());
}

// ---- First colours after an edit in the visible part of a 1 MB text ----

void BM_FirstColoursAfterEditIn1MB(benchmark::State& state) {
    const QString text = textOfSize(kPython, 1024 * 1024);
    state.SetLabel("PythonLexer 1024 KB, 60 visible lines");
    SyntaxHighlighter::Options options = quietOptions();
    options.temporaryAttributeDelay = 1ms;
    Editor editor(text, "PythonLexer", options);
    // The view shows 60 lines around the middle of the text.
    QTextBlock first = editor.document.findBlock(int(text.size() / 2));
    const qsizetype visibleStart = first.position();
    QTextBlock last = first;
    for (int i = 0; i < 60 && last.next().isValid(); ++i)
        last = last.next();
    const platform::Range visible{visibleStart, last.position() - visibleStart};
    editor.target.setVisibleCharacterRangeProvider([visible] { return visible; });

    // As after opening: one full pass and its token types.
    editor.highlighter->invalidateHighlight();
    editor.waitForApplied(1);
    while (!editor.target.temporaryAttributeRange(QYTokenTypeAttributeKey, visibleStart + 10))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    const int typeAt = int(visibleStart + visible.length / 2);
    for (auto _ : state) {
        const int before = editor.target.applied;
        QTextCursor cursor(&editor.document);
        cursor.setPosition(typeAt);
        cursor.insertText(QStringLiteral("x"));
        editor.waitForApplied(before + 1);

        state.PauseTiming();
        cursor.deletePreviousChar();
        editor.waitForApplied(before + 2);
        state.ResumeTiming();
    }
}

// ---- Painting alone: a full pass's tokens laid over the document on the main thread ----

void BM_ApplyTokens(benchmark::State& state) {
    const QString text = textOfSize(kPython, kSizes[state.range(0)]);
    setLabel(state, kLanguages[0], text.size());
    Editor editor(text, "PythonLexer", quietOptions());
    const QList<HighlightToken> tokens =
        QYPythonKit::shared().highlight(text, QStringLiteral("PythonLexer"))->tokens();
    // Every other application takes the colours away again, so that each one changes every block
    // (an unchanged block is skipped).
    const QList<HighlightToken> none;
    bool coloured = false;
    for (auto _ : state) {
        coloured = !coloured;
        editor.target.apply(coloured ? tokens : none, {0, text.size()});
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["tokens"] = double(tokens.size());
}

// ---- Cache hits ----

void BM_CacheLookup(benchmark::State& state) {
    const QString text = textOfSize(kPython, kSizes[state.range(0)]);
    setLabel(state, kLanguages[0], text.size());
    SourceEditorCacheStoreOptions memory;
    memory.directory = std::nullopt;
    SourceEditorSharedCache cache(memory);
    const QString lexer = QStringLiteral("PythonLexer");
    std::optional<TokenCollector> tokens = QYPythonKit::shared().highlight(text, lexer);
    cache.storeSyntaxTokens(tokens->tokens(), QStringLiteral("fragment"), text, lexer);
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.cachedSyntaxTokens(QStringLiteral("fragment"), text, lexer));
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["tokens"] = double(tokens->tokens().size());
}

void BM_FullPassFromCache(benchmark::State& state) {
    const QString text = textOfSize(kPython, kSizes[state.range(0)]);
    setLabel(state, kLanguages[0], text.size());
    Editor editor(text, "PythonLexer", quietOptions());
    editor.target.setCacheIdentifier(QStringLiteral("fragment"));
    editor.highlighter->invalidateHighlight();
    editor.waitForApplied(1);
    int passes = 1;
    for (auto _ : state) {
        editor.highlighter->invalidateHighlight();
        editor.waitForApplied(++passes);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void throughputArguments(benchmark::internal::Benchmark* benchmark) {
    for (int language = 0; language < 3; ++language) {
        for (int size = 0; size < 2; ++size)
            benchmark->Args({language, size});
    }
}

// A megabyte takes seconds a pass: a fixed count of rounds instead of a minimum time.
void megabyteArguments(benchmark::internal::Benchmark* benchmark) {
    for (int language = 0; language < 3; ++language)
        benchmark->Args({language, 2});
}

} // namespace

BENCHMARK(BM_Throughput)
    ->Apply(throughputArguments)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(3);
BENCHMARK(BM_Throughput)->Apply(megabyteArguments)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(BM_ThroughputStringPath)
    ->Apply(throughputArguments)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(3);
BENCHMARK(BM_ThroughputStringPath)
    ->Apply(megabyteArguments)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK(BM_FirstColoursAfterEditIn1MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ApplyTokens)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheLookup)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullPassFromCache)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
