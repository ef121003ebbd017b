#include "QuilleryKit/Logging/Logger.h"

#include <benchmark/benchmark.h>

// The cost of a log call whose line the filter drops: it must never build its message.
static void BM_DroppedLogLine(benchmark::State& state) {
    for (auto _ : state)
        QY_LOG(verbose, core, QStringLiteral("never built %1").arg(42));
}
BENCHMARK(BM_DroppedLogLine);

BENCHMARK_MAIN();
