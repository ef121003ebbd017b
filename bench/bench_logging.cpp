#include "QuilleryKit/Logging/Logger.h"

#include <benchmark/benchmark.h>

// The cost of a log call whose line the filter drops: it must never build its message.
static void BM_DroppedLogLine(benchmark::State& state) {
    for (auto _ : state)
        QY_LOG(verbose, core, QStringLiteral("never built %1").arg(42));
}
BENCHMARK(BM_DroppedLogLine);

// The caller's share of a written line: the date in Pacific time and the fixed columns.
static void BM_FormatLine(benchmark::State& state) {
    const QString message = QStringLiteral("Library loaded with 1200 snippets");
    const QString file = QStringLiteral("/src/library/QYDataCenter.cpp");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Logger::formatLine(LoggingLevel::info(), LoggingDomain::library(), message, file, 120));
}
BENCHMARK(BM_FormatLine);

BENCHMARK_MAIN();
