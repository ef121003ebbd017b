/*
 * Times one call that attaches a batch of files to a snippet. The input files are written once and
 * shared by the iterations, while each iteration gets its own temporary library, store, controller
 * and empty snippet, set up with the clock paused. The store is installed as the default center
 * before the controller exists and uninstalled before the iteration ends and destroys it.
 */
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "library/QYDataCenter.h"
#include "library/QYSnippet.h"
#include "snippetview/QYSnippetViewController.h"
#include "bench/WidgetBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QTemporaryDir>

// Adding 100 files of 1 MB each to a fragment at once: reading and hashing them, storing them in
// the library, making the attachments and showing them in the strip.

namespace {

void BM_AddHundredOneMegabyteFiles(benchmark::State& state) {
    QTemporaryDir files;
    QList<QUrl> urls;
    for (int i = 0; i < 100; ++i) {
        QByteArray data(1000000, '\0');
        // Seeding with the file's number gives each file its own content, the same on each run.
        // 1,000,000 bytes are exactly 250,000 words of four bytes, so no tail stays zero.
        QRandomGenerator generator(quint32(i + 1));
        generator.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        const QString path = files.filePath(QStringLiteral("file%1.bin").arg(i));
        // Leaving scope at the end of each pass closes the file and flushes it, so the timed call
        // finds complete files on disk.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(data);
        urls.append(QUrl::fromLocalFile(path));
    }
    SuppressibleAlertDefaults::shared().setOptimizeImagesPrompt(true);
    for (auto _ : state) {
        state.PauseTiming();
        // Declared before the store, so the directory is removed only after the store in it is
        // destroyed.
        QTemporaryDir library;
        auto store = std::make_unique<QYDataCenter>(library.filePath(QStringLiteral("bench.quillerylibrary")));
        QYDataCenter::setDefaultCenterForTesting(store.get());
        QYSnippetViewController controller;
        controller.setSnippetStoreHandler([](const QYSnippetList&) {});
        // Answers in place of a message box, which would otherwise wait for a click nobody makes.
        controller.setAlertRunner([](QMessageBox*) { return 1000; });
        controller.resize(900, 700);
        controller.show();
        auto snippet = std::make_shared<QYSnippet>(QStringLiteral("Bench"), QString());
        controller.loadSnippet(snippet, 0);
        state.ResumeTiming();

        controller.performAddAttachmentsWithURLs(urls, false);

        state.PauseTiming();
        if (controller.displayedPart()->attachments().size() != 100)
            state.SkipWithError("the files were not added");
        QYDataCenter::setDefaultCenterForTesting(nullptr);
        state.ResumeTiming();
    }
}
// Wall-clock time also counts waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_AddHundredOneMegabyteFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return benchmain::runWidgetBenchmarksInTemporaryHome(argc, argv, [] { registerDefaultUserDefaults(); });
}
