#pragma once

#include "bench/WidgetBenchMain.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

// What the editor view benchmarks share: a private home, a view with a lexer that finds no
// tokens (the highlighter's own cost is measured in bench_editor_highlighting), and percentiles
// of the samples taken by hand.
namespace editorbench {

inline SyntaxHighlighter::Options quietHighlighter() {
    SyntaxHighlighter::Options options;
    options.lexer = [](const QString&, const QString&, qint32, qint32) {
        return std::optional<QList<HighlightToken>>(QList<HighlightToken>());
    };
    return options;
}

inline std::unique_ptr<QYSyntaxHighlightedTextView> makeEditor() {
    auto view = std::make_unique<QYSyntaxHighlightedTextView>();
    view->resize(900, 700);
    view->prepareEditor(nullptr, QYTextViewRoleSnippetEditor, quietHighlighter());
    view->show();
    return view;
}

inline void addPercentiles(benchmark::State& state, std::vector<double>& samples) {
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["p50_ms"] = samples[samples.size() / 2];
    state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters["max_ms"] = samples.back();
}

// Runs the registered benchmarks in a private home, so the settings the editor reads and writes
// never touch the real one.
inline int runBenchmarks(int argc, char** argv) {
    return benchmain::runWidgetBenchmarksInTemporaryHome(argc, argv);
}

} // namespace editorbench
