// The import and export windows: a Quiver notebook of 1k notes with one text cell each imported
// through the import window (from Import to the counts alert), a legacy JSON export of 10k
// snippets, and the gist review table filled with 3000 rows.
//
//     bench_exchangeUI_window [--benchmark_filter=...]
#include "bench/BenchLibraries.h"
#include "exchange/UI/QYExportPanelAccessoryViewController.h"
#include "exchange/UI/QYImportWindowController.h"
#include "github/UI/QYGitHubImportReviewWindowController.h"
#include "library/DataCenterModelEnvironment.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"
#include "library/QYSnippet.h"
#include "library/QYSnippetPart.h"
#include "platform/appkit/SheetQueue.h"
#include "bench/WidgetBenchMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <map>

namespace {

using benchlibraries::EmptyLibrary;
using benchlibraries::quiverNotebook;

// The directory is created on the first call and deleted with its contents when statics are
// destroyed at exit, so a path built from it stays valid for the whole run.
QTemporaryDir& sources() {
    static QTemporaryDir dir;
    return dir;
}

// Each iteration gets a new store and a new window, both built and torn down with the timer
// paused, so the reported time runs from the click to the appearance of the alert.
void BM_QuiverImport1kThroughTheImportWindow(benchmark::State& state) {
    const QString source = quiverNotebook(sources().filePath(QStringLiteral("Bench.qvnotebook")));
    double cpuSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<EmptyLibrary>();
        auto window = std::make_unique<QYImportWindowController>();
        window->show();
        window->setMode(4, source);
        state.ResumeTiming();
        // std::clock counts the CPU time of the whole process, so work done on the import's
        // threads is included, which the wall time alone would not show.
        const std::clock_t start = std::clock();
        window->importButton()->click();
        QMessageBox* alert = nullptr;
        // Polls without spinning, so the import's threads have the cores.
        while (!(alert = qobject_cast<QMessageBox*>(platform::SheetQueue::currentSheet(window.get())))) {
            // Events have to be delivered here because this loop occupies the main thread: without
            // it neither work queued to that thread nor the alert could get through.
            QCoreApplication::processEvents();
            // The sleep also sets the resolution of the measurement: the alert can be noticed
            // about 2 ms after it opens.
            QThread::msleep(2);
        }
        cpuSeconds += double(std::clock() - start) / CLOCKS_PER_SEC;
        state.PauseTiming();
        // An alert by itself does not prove success, so the store must hold exactly the notebook's
        // 1000 notes.
        if (library->store.snippets().size() != 1000)
            state.SkipWithError("Quiver import failed");
        // The alert is closed before the window it is attached to is destroyed, and the window
        // goes before the library, so the store outlives the interface that was importing into it.
        alert->done(0);
        window.reset();
        library.reset();
        // The timer has to be running when the loop body ends, because the library stops it itself
        // after the last iteration.
        state.ResumeTiming();
    }
    // Converts the summed seconds to milliseconds per iteration: 1.5 s over 3 iterations gives
    // 500.
    state.counters["process_cpu_ms"] = cpuSeconds * 1e3 / double(state.iterations());
}

void BM_LegacyJSONExport10k(benchmark::State& state) {
    EmptyLibrary library;
    QList<QYSnippet::Ptr> snippets;
    const QYLanguage::Ptr python = QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer"));
    // 31 characters repeated 8 times, so every snippet carries 248 characters of code.
    const QString content = QStringLiteral("def main():\n    print('hello')\n").repeated(8);
    for (int i = 0; i < 10000; ++i) {
        // The same identifier goes to the part as its last argument and to the snippet as its own,
        // which ties the two together. The part's own identifier is generated separately.
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        auto part = std::make_shared<QYSnippetPart>(QStringLiteral("main.py"),
                                                    QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), python,
                                                    QStringLiteral("a note"), QList<QYUserAttachment::Ptr>{}, content,
                                                    QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), uuid);
        snippets.append(std::make_shared<QYSnippet>(QStringLiteral("Snippet %1").arg(i), uuid,
                                                    QStringLiteral("com.halvorn.Quillery.UUID.Predefined.Uncategorized"),
                                                    QStringList{}, QString(), QString(), QString(),
                                                    QList<QYSnippetPart::Ptr>{part}, false, QDateTime::currentDateTimeUtc(),
                                                    QDateTime::currentDateTimeUtc()));
    }
    library.store.addSnippetsFromArray(snippets);
    // Pending store work is drained before the clock starts, otherwise it would be counted as
    // export time.
    library.store.waitUntilAllOperationsAreFinished();
    QCoreApplication::processEvents();
    QYExportPanelAccessoryViewController controller;
    controller.setCurrentType(QStringLiteral("JSON Document"));
    controller.checkbox()->setChecked(true);
    const QString path = library.dir.filePath(QStringLiteral("legacy.json"));
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        if (!controller.reallyExportToURL(path))
            state.SkipWithError("legacy export failed");
    }
    state.counters["process_cpu_ms"] = double(std::clock() - start) / CLOCKS_PER_SEC * 1e3 / double(state.iterations());
    // Every iteration writes to the same path, so this is the size of the file left by the last
    // export, not a sum.
    state.counters["bytes"] = double(QFileInfo(path).size());
}

void BM_ReviewRows3000(benchmark::State& state) {
    QList<QYGitHubGist::Ptr> gists;
    for (int i = 0; i < 3000; ++i) {
        auto gist = std::make_shared<QYGitHubGist>(QStringLiteral("g%1").arg(i), QDateTime::currentDateTimeUtc(),
                                                   QDateTime::currentDateTimeUtc(), QStringLiteral("description %1").arg(i),
                                                   QStringLiteral("octo"), QUrl(QStringLiteral("https://gist.github.com/g%1").arg(i)));
        // The file object takes its gist as a constructor argument, so the gist must exist first
        // and receive its file list afterwards.
        gist->setFiles({std::make_shared<QYGitHubGistFile>(QStringLiteral("f%1.py").arg(i), QUrl(), QStringLiteral("Python"),
                                                           QString(), gist)});
        gists.append(gist);
    }
    QYGitHubImportReviewWindowController review;
    review.show();
    // The window's first showing is handled here, outside the timed loop.
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // From the second iteration on, this call meets a window that was already given the same
        // 3000 gists, so the time covers refilling as well as the first fill.
        review.setGists(gists);
        // The count label and the table's first paint.
        QCoreApplication::processEvents();
        // Paints immediately instead of scheduling an update, so the cost of drawing falls inside
        // the iteration.
        review.repaint();
    }
}

BENCHMARK(BM_QuiverImport1kThroughTheImportWindow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LegacyJSONExport10k)->Unit(benchmark::kMillisecond)->Iterations(3);
// No iteration count is fixed here, so the library picks one from the measured time, unlike the
// two benchmarks above.
BENCHMARK(BM_ReviewRows3000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::runWidgetBenchmarksInTemporaryHome(argc, argv, [] { ModelEnvironment::install(std::make_shared<DataCenterModelEnvironment>()); });
}
