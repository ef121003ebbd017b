// Backups at 10k and 100k snippets: the content digest of the whole library package (every tick
// of the automatic-backup timer computes it) and a manual backup (the digest, the exchange export
// and a copy of the package). Both block the main thread.
//
// The libraries are the ones bench_library_store generates (run once with --generate when missing;
// $QUILLERY_BENCH_DIR as there). Peak memory is reported per benchmark.
#include "backups/BackupManager.h"
#include "backups/FileWrapperContentDigest.h"
#include "backups/PackageSnapshot.h"
#include "backups/WritableBackupFile.h"
#include "bench/BenchLibraries.h"
#include "bench/BenchMain.h"
#include "bench/PeakMemory.h"
#include "exchange/AnyEncoder.h"
#include "exchange/ExportedLibrary.h"
#include "library/QYDataCenter.h"
#include "platform/foundation/FileWrapper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace {

using namespace benchlibraries;

using platform::FileWrapper;

void sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

// CPU time of every thread of the process, in milliseconds: the backup's work runs on the store's
// queue and on worker threads, which the CPU column (the main thread's) does not see.
double processCPUMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The digest as the timer computes it: on the store's file-system queue, the main thread waiting.
void BM_ContentDigest(benchmark::State& state) {
    LoadedLibrary library(int(state.range(0)));
    benchmemory::resetPeakMemory();
    double processCPU = 0;
    for (auto _ : state) {
        QString digest;
        const double cpuBefore = processCPUMilliseconds();
        readPackageOnFileSystemQueue(library.store, [&](const FileWrapper::Ptr& tree, platform::Error*) {
            digest = contentDigest(*tree);
            return true;
        });
        processCPU += processCPUMilliseconds() - cpuBefore;
        benchmark::DoNotOptimize(digest);
    }
    state.counters["all_threads_cpu_ms"] = processCPU / double(state.iterations());
    state.counters["peak_MB"] = benchmemory::peakMemoryMegabytes();
}

// A manual backup as the user waits for it: the wall time of the whole call.
void BM_ManualBackup(benchmark::State& state) {
    LoadedLibrary library(int(state.range(0)));
    BackupManager manager;
    benchmemory::resetPeakMemory();
    double processCPU = 0;
    for (auto _ : state) {
        platform::Error error;
        const double cpuBefore = processCPUMilliseconds();
        if (!manager.createBackup(BackupSource::manual, &error))
            state.SkipWithError("backup failed");
        processCPU += processCPUMilliseconds() - cpuBefore;
        state.PauseTiming();
        QDir(*manager.folderURL()).removeRecursively();
        QDir().mkpath(*manager.folderURL());
        state.ResumeTiming();
    }
    state.counters["all_threads_cpu_ms"] = processCPU / double(state.iterations());
    state.counters["peak_MB"] = benchmemory::peakMemoryMegabytes();
}

// The steps of a manual backup one after another, each timed on its own (milliseconds per
// backup as counters): where BM_ManualBackup's time goes. The backup itself encodes the export
// while it copies the package, so its time is less than the sum.
void BM_ManualBackupSteps(benchmark::State& state) {
    LoadedLibrary library(int(state.range(0)));
    BackupManager manager;
    using Clock = std::chrono::steady_clock;
    double exportMs = 0, encodeMs = 0, copyMs = 0;
    auto since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (auto _ : state) {
        auto start = Clock::now();
        const ExportedLibrary exported(library.store);
        exportMs += since(start);
        start = Clock::now();
        const std::optional<QByteArray> json = JSONEncoder().encode(exported, nullptr);
        encodeMs += since(start);
        const bool written = readPackageOnFileSystemQueue(
            library.store, [&](const FileWrapper::Ptr& tree, platform::Error* error) {
                const auto step = Clock::now();
                BackupMetadata meta;
                meta.filename = tree->preferredFilename();
                meta.snippetsCount = *exported.snippets;
                meta.dateCreated = QDateTime::currentDateTimeUtc();
                // The digest, the copy of the package and its sync.
                const bool done = WritableBackupFile{meta, tree, json}
                                      .writeDigesting(*manager.folderURL(), {}, error)
                                      .has_value();
                copyMs += since(step);
                return done;
            });
        if (!written)
            state.SkipWithError("backup failed");
        state.PauseTiming();
        QDir(*manager.folderURL()).removeRecursively();
        QDir().mkpath(*manager.folderURL());
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["export_ms"] = exportMs / runs;
    state.counters["encode_ms"] = encodeMs / runs;
    state.counters["copy_ms"] = copyMs / runs;
}

BENCHMARK(BM_ContentDigest)->Apply(sizes)->Iterations(3);
BENCHMARK(BM_ManualBackup)->Apply(sizes)->Iterations(2);
BENCHMARK(BM_ManualBackupSteps)->Apply(sizes)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    return benchmain::runBenchmarksInTemporaryHome(argc, argv);
}
