/*
 * Times a single detection in two situations: on a detector built anew for each round, and on one
 * that has already answered once. Both benchmarks share a helper that hands over the source and
 * then runs the event loop until the callback has stored an outcome. The environment variables and
 * the temporary home are set up before the application object, because Qt reads the platform
 * choice when that object is created.
 */
#include "QuilleryKit/AppShell/SharedSupport.h"
#include "editor/LanguageDetection/LanguageDetector.h"
#include "bench/WidgetBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>

// The language detector with the real model: from creation until the first answer (the page,
// TensorFlow.js, the model copied into local storage and loaded, one detection), and one 2 KB
// detection once the detector is ready. Also reports the size of the model's local-storage items.

namespace {

// Appends whole copies of the sample, then cuts to the exact length, possibly inside a line. The
// sample is ASCII, so 2048 units are also 2048 bytes of UTF-8.
QString sourceOf(qsizetype bytes) {
    const QString lines = QStringLiteral(
        "import json\nimport sys\n\n\ndef load(path):\n    with open(path) as handle:\n"
        "        return json.load(handle)\n\n\nclass Report:\n    def __init__(self, rows):\n"
        "        self.rows = [row for row in rows if row.get('active')]\n\n"
        "    def total(self):\n        return sum(row['amount'] for row in self.rows)\n\n");
    QString text;
    while (text.size() < bytes)
        text += lines;
    return text.left(bytes);
}

// Gives up after 60 seconds and returns false. The caller must not read the outcome in that case,
// because it is still empty.
bool waitFor(const std::optional<DetectionOutcome>& outcome) {
    QElapsedTimer timer;
    timer.start();
    while (!outcome && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return outcome.has_value();
}

void detectOnce(benchmark::State& state, LanguageDetector& detector, const QString& source) {
    std::optional<DetectionOutcome> outcome;
    detector.detect(source, [&outcome](const DetectionOutcome& o) { outcome = o; });
    if (!waitFor(outcome) || !std::holds_alternative<DetectionResult>(*outcome))
        state.SkipWithError("no detection result");
}

void BM_DetectorStartUpUntilFirstAnswer(benchmark::State& state) {
    const QString source = sourceOf(2048);
    for (auto _ : state) {
        // Built inside the timed loop, so no round profits from a model loaded by the one before.
        LanguageDetector detector(SharedSupport::directory());
        detector.setTimeout(60);
        detectOnce(state, detector, source);
    }
    // QFileInfo reports 0 for a file that does not exist, so a zero counter means that the path
    // was not found.
    state.counters["model_localstorage_bytes"] =
        double(QFileInfo(SharedSupport::path(QStringLiteral("Vendors/guesslang/local/default.json"))).size());
}
BENCHMARK(BM_DetectorStartUpUntilFirstAnswer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Detection2KBWhenReady(benchmark::State& state) {
    LanguageDetector detector(SharedSupport::directory());
    const QString source = sourceOf(2048);
    detector.setTimeout(60);
    detectOnce(state, detector, source); // start-up, not measured
    for (auto _ : state)
        detectOnce(state, detector, source);
}
BENCHMARK(BM_Detection2KBWhenReady)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The final 0 keeps a value already set by whoever runs the benchmark.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Declared before the application, so the folder is removed only after the application is
    // destroyed.
    QTemporaryDir home;
    benchmain::useTemporaryHome(home);
    QApplication app(argc, argv);
    return benchmain::runRegisteredBenchmarks(argc, argv);
}
