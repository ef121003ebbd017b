// Import and export at 10k and 100k snippets: JSON export, JSON import up to the hand-off, zip
// export and package import, each with the peak resident memory of its run.
//
//     bench_exchange [--benchmark_filter=...]
//
// The libraries are the ones bench_library_store generates (it is run once with --generate when
// a library is missing) in $QUILLERY_BENCH_DIR, default a folder in the temporary directory.
// Peak memory (VmHWM) is reset before each benchmark; it includes the library store's own copy.
#include "bench/BenchLibraries.h"
#include "bench/PeakMemory.h"
#include "exchange/JSONImportOperation.h"
#include "exchange/LibraryExporter.h"
#include "exchange/QYQuilleryImportOperation.h"
#include "exchange/ZipLibraryExporter.h"
#include "library/DataCenterModelEnvironment.h"
#include "library/QYDataCenter.h"
#include "platform/foundation/FileWrapper.h"
#include "bench/BenchMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>

using platform::FileWrapper;

namespace {

using namespace benchlibraries;

using benchmemory::peakMemoryMegabytes;
using benchmemory::resetPeakMemory;

// Runs an import operation and the hand-off it queues on the main queue.
template <class Operation> bool importInto(EmptyLibrary& library, const QString& source, int expected) {
    auto operation = std::make_shared<Operation>();
    operation->setFileURL(QUrl::fromLocalFile(source));
    operation->start();
    while (library.store.snippets().size() < expected && operation->success())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return operation->success() && library.store.snippets().size() == expected;
}

void BM_JSONExport(benchmark::State& state) {
    LoadedLibrary library(int(state.range(0)));
    const QString destination = library.dir.filePath(QStringLiteral("export.json"));
    resetPeakMemory();
    for (auto _ : state) {
        JSONLibraryExporter exporter(destination);
        exporter.setIncludeAttachments(false);
        platform::Error error;
        if (!exporter.exportLibrary(&error))
            state.SkipWithError(qPrintable(error.localizedDescription()));
    }
    state.counters["peak_MB"] = peakMemoryMegabytes();
}

void BM_JSONImport(benchmark::State& state) {
    const int count = int(state.range(0));
    QTemporaryDir files;
    const QString source = files.filePath(QStringLiteral("library.json"));
    {
        LoadedLibrary library(count);
        JSONLibraryExporter exporter(source);
        exporter.setIncludeAttachments(false);
        if (!exporter.exportLibrary())
            std::abort();
    }
    resetPeakMemory();
    for (auto _ : state) {
        state.PauseTiming();
        {
            EmptyLibrary library;
            state.ResumeTiming();
            if (!importInto<JSONImportOperation>(library, source, count))
                state.SkipWithError("the import did not hand over every snippet");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peakMemoryMegabytes();
}

void BM_ZipExport(benchmark::State& state) {
    LoadedLibrary library(int(state.range(0)));
    const QString destination = library.dir.filePath(QStringLiteral("export.zip"));
    resetPeakMemory();
    for (auto _ : state) {
        ZipLibraryExporter exporter(destination);
        exporter.setIncludesMetadata(true);
        platform::Error error;
        if (!exporter.exportLibrary(&error))
            state.SkipWithError(qPrintable(error.localizedDescription()));
    }
    state.counters["peak_MB"] = peakMemoryMegabytes();
}

void BM_PackageImport(benchmark::State& state) {
    const int count = int(state.range(0));
    const QString source = libraryOf(count);
    resetPeakMemory();
    for (auto _ : state) {
        state.PauseTiming();
        {
            EmptyLibrary library;
            state.ResumeTiming();
            if (!importInto<QYQuilleryImportOperation>(library, source, count))
                state.SkipWithError("the import did not hand over every snippet");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peakMemoryMegabytes();
}

void sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
}

BENCHMARK(BM_JSONExport)->Apply(sizes);
BENCHMARK(BM_JSONImport)->Apply(sizes);
BENCHMARK(BM_ZipExport)->Apply(sizes);
BENCHMARK(BM_PackageImport)->Apply(sizes);


} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    benchmain::useTemporaryHome(home);
    QCoreApplication app(argc, argv);
    ModelEnvironment::install(std::make_shared<DataCenterModelEnvironment>());
    return benchmain::runRegisteredBenchmarks(argc, argv);
}
