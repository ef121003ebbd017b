// Backups at 10k and 100k snippets: the content digest of the whole library package (every tick
// of the automatic-backup timer computes it) and a manual backup (the digest, the exchange export
// and a copy of the package). Both block the main thread.
//
// The libraries are the ones bench_library_store generates (run once with --generate when missing;
// $QUILLERY_BENCH_DIR as there). Peak memory is reported per benchmark.
#include "bench/BenchMain.h"
#include "bench/BenchLibraries.h"
#include "bench/PeakMemory.h"
#include "backups/BackupManager.h"
#include "backups/FileWrapperContentDigest.h"
#include "backups/PackageSnapshot.h"
#include "library/QYDataCenter.h"
#include "platform/foundation/FileWrapper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace benchlibraries;

using platform::FileWrapper;

void sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

// The digest as the timer computes it: on the store's file-system queue, the main thread waiting.
void BM_ContentDigest(benchmark::State& state) {
    LoadedLibrary library(int(state.range(0)));
    benchmemory::resetPeakMemory();
    for (auto _ : state) {
        QString digest;
        readPackageOnFileSystemQueue(library.store, [&](const FileWrapper::Ptr& tree, platform::Error*) {
            digest = contentDigest(*tree);
            return true;
        });
        benchmark::DoNotOptimize(digest);
    }
    state.counters["peak_MB"] = benchmemory::peakMemoryMegabytes();
}

void BM_ManualBackup(benchmark::State& state) {
    LoadedLibrary library(int(state.range(0)));
    BackupManager manager;
    benchmemory::resetPeakMemory();
    for (auto _ : state) {
        platform::Error error;
        if (!manager.createBackup(BackupSource::manual, &error))
            state.SkipWithError("backup failed");
        state.PauseTiming();
        QDir(*manager.folderURL()).removeRecursively();
        QDir().mkpath(*manager.folderURL());
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = benchmemory::peakMemoryMegabytes();
}

BENCHMARK(BM_ContentDigest)->Apply(sizes)->Iterations(3);
BENCHMARK(BM_ManualBackup)->Apply(sizes)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    return benchmain::runBenchmarksInTemporaryHome(argc, argv);
}
