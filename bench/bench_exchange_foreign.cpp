// Imports of other programs' libraries: a CodeBox document of 10k snippets, a Quiver notebook of
// 1k notes with one text cell each (through turndown), and turndown alone on a 2 KB cell. Each
// import runs up to and including its hand-off to an empty library store.
//
//     bench_exchange_foreign [--benchmark_filter=...]
#include "bench/BenchLibraries.h"
#include "bench/PeakMemory.h"
#include "exchange/HTMLToMarkdown/HTML2MarkdownConverter.h"
#include "exchange/QYCodeBoxImportOperation.h"
#include "exchange/QuiverImportOperation.h"
#include "library/DataCenterModelEnvironment.h"
#include "library/QYDataCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <map>

using namespace benchmemory;

namespace {

using benchlibraries::EmptyLibrary;
using benchlibraries::htmlCell;
using benchlibraries::quiverNotebook;

// Returns true only if the operation succeeded and the store holds exactly the expected number of
// snippets; a surplus counts as failure just like a shortage. The store must be empty at the start
// for that count to mean anything.
template <class Operation> bool importInto(EmptyLibrary& library, const QString& source, int expected) {
    auto operation = std::make_shared<Operation>();
    operation->setFileURL(QUrl::fromLocalFile(source));
    operation->start();
    // A finished operation may still have its hand-off waiting in the main thread's event queue,
    // so finishing successfully does not end the loop; reaching the count does. With 1000
    // expected, a successful finish at 0 snippets keeps delivering events, while a failed finish
    // ends the wait at once. Before the finish, success() is not relied on.
    while (library.store.snippets().size() < expected && (!operation->isFinished() || operation->success()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return operation->success() && library.store.snippets().size() == expected;
}

QTemporaryDir& sources() {
    static QTemporaryDir dir;
    return dir;
}

// 10k snippets of two assets each in 100 folders and lists, with 20 tags.
QString codeBoxDocument() {
    const QString path = sources().filePath(QStringLiteral("bench.cbxml"));
    // A repeated run of the benchmark reuses the document written by the first one.
    if (QFile::exists(path))
        return path;
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<database>\n";
    for (int f = 0; f < 100; ++f) {
        xml += QStringLiteral("<object type=\"%1\" id=\"f%2\"><attribute name=\"name\">Folder \\u%3</attribute>"
                              "<attribute name=\"sort\">%4</attribute>%5</object>\n")
                   .arg(f % 2 ? QStringLiteral("LIST") : QStringLiteral("FOLDER"))
                   .arg(f)
                   .arg(4100 + f % 10)
                   .arg(100 - f)
                   .arg(f % 2 ? QStringLiteral("<relationship name=\"parent\" idrefs=\"f%1\"/>").arg(f - 1) : QString())
                   .toUtf8();
    }
    for (int t = 0; t < 20; ++t)
        xml += QStringLiteral("<object type=\"TAG\" id=\"t%1\"><attribute name=\"name\">tag %1</attribute></object>\n").arg(t).toUtf8();
    // The 75 bytes of source repeated 8 times make 600 bytes, which become 800 characters of
    // Base64.
    const QByteArray content =
        QByteArray("#include <stdio.h>\nint main(void) {\n    printf(\"hello\\n\");\n    return 0;\n}\n").repeated(8).toBase64();
    for (int s = 0; s < 10000; ++s) {
        // The identifiers must match those written for folders, tags and assets. Snippet 115 goes
        // into f15, has tags t15 and t2 and refers to assets a115x and a115y. The offset of 7
        // modulo 20 guarantees that its two tags differ.
        xml += QStringLiteral("<object type=\"SNIPPET\" id=\"s%1\"><attribute name=\"name\">Snippet %1</attribute>"
                              "<attribute name=\"modified\">%2</attribute>"
                              "<relationship name=\"list\" idrefs=\"f%3\"/><relationship name=\"tags\" idrefs=\"t%4 t%5\"/>"
                              "<relationship name=\"assets\" idrefs=\"a%1x a%1y\"/></object>\n")
                   .arg(s)
                   .arg(700000000 + s)
                   .arg(s % 100)
                   .arg(s % 20)
                   .arg((s + 7) % 20)
                   .toUtf8();
        // Both assets of a snippet have the same path and content and are told apart by the suffix
        // of their id alone.
        for (const char* which : {"x", "y"}) {
            xml += QStringLiteral("<object type=\"ASSET\" id=\"a%1%2\"><attribute name=\"path\">main.c</attribute>"
                                  "<attribute name=\"content\">")
                       .arg(s)
                       .arg(QLatin1String(which))
                       .toUtf8();
            // Wraps the Base64 text into lines of 76 characters: 800 characters give ten full
            // lines and a last one of 40. The importer therefore has to cope with line breaks
            // inside the content.
            for (qsizetype i = 0; i < content.size(); i += 76)
                xml += content.mid(i, 76) + "\n";
            xml += QStringLiteral("</attribute><relationship name=\"snippet\" idrefs=\"s%1\"/></object>\n").arg(s).toUtf8();
        }
    }
    xml += "</database>\n";
    QFile file(path);
    // A short write is treated like a failed open, since a truncated document would make the
    // benchmark meaningless. Buffered data is flushed when the file object is destroyed on return,
    // before the caller opens the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size())
        std::abort();
    return path;
}

void BM_CodeBoxImport10k(benchmark::State& state) {
    const QString source = codeBoxDocument();
    // The reset comes after the document is built, so the XML held in memory while generating it
    // does not set the peak.
    resetPeakMemory();
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<EmptyLibrary>();
        state.ResumeTiming();
        if (!importInto<QYCodeBoxImportOperation>(*library, source, 10000))
            state.SkipWithError("CodeBox import failed");
        state.PauseTiming();
        // Destroying 10k snippets takes time of its own, so the store is released explicitly while
        // the timer is paused.
        library.reset();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peakMemoryMegabytes();
}

void BM_QuiverImport1k(benchmark::State& state) {
    const QString source = quiverNotebook(sources().filePath(QStringLiteral("Bench.qvnotebook")));
    resetPeakMemory();
    double cpuSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<EmptyLibrary>();
        state.ResumeTiming();
        const std::clock_t start = std::clock();
        // The result is kept in a variable so that the CPU clock can be read directly after the
        // import, before any error handling. The figure includes the main thread's polling in
        // importInto, which does not sleep between rounds.
        const bool imported = importInto<QuiverImportOperation>(*library, source, 1000);
        cpuSeconds += double(std::clock() - start) / CLOCKS_PER_SEC;
        if (!imported)
            state.SkipWithError("Quiver import failed");
        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
    state.counters["process_cpu_ms"] = cpuSeconds * 1e3 / double(state.iterations());
    state.counters["peak_MB"] = peakMemoryMegabytes();
}

void BM_Turndown2KB(benchmark::State& state) {
    HTML2MarkdownConverter converter;
    // One conversion runs before the clock starts. It checks that the converter works and keeps
    // any first-use setup out of the measured figures.
    const QString html = QString::fromUtf8(htmlCell());
    if (!converter.convert(html))
        state.SkipWithError("turndown is not available");
    // The script runs on the converter's queue: the process CPU time shows its cost, which the
    // calling thread's CPU time does not.
    const std::clock_t start = std::clock();
    for (auto _ : state)
        benchmark::DoNotOptimize(converter.convert(html));
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    // Seconds become microseconds per conversion: 2 s over 1000 iterations gives 2000.
    state.counters["process_cpu_us_per_cell"] = seconds * 1e6 / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * html.size());
}

BENCHMARK(BM_CodeBoxImport10k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QuiverImport1k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Turndown2KB)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Declared first and so destroyed last, after the application object that may still use paths
    // below it.
    QTemporaryDir home;
    const QByteArray root = home.path().toUtf8();
    // The variables are set before the application and the model environment exist, so paths
    // derived from them lead into the temporary folder instead of the user's real settings and
    // data. The map orders its keys by pointer, which is harmless because each entry is
    // independent and mkpath also creates missing parents such as .local.
    for (const auto& [name, sub] : std::map<const char*, const char*>{{"HOME", ""},
                                                                      {"XDG_CONFIG_HOME", "/.config"},
                                                                      {"XDG_DATA_HOME", "/.local/share"},
                                                                      {"XDG_CACHE_HOME", "/.cache"},
                                                                      {"XDG_STATE_HOME", "/.local/state"}}) {
        QDir().mkpath(QString::fromUtf8(root + sub));
        qputenv(name, root + sub);
    }
    QCoreApplication app(argc, argv);
    ModelEnvironment::install(std::make_shared<DataCenterModelEnvironment>());
    // Takes the benchmark options out of argc and argv; the filter has to be parsed before the run
    // below.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
