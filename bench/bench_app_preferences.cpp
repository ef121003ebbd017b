// The preferences window and the confetti burst.
//
//     bench_app_preferences [benchmark options]
//
// Opening: building the window with its nine panes and showing it (offscreen unless
// QT_QPA_PLATFORM says otherwise), then closing it, which lets every pane go. Languages
// keystroke: one more letter typed into the Languages pane's search field (filtering and
// ordering every language). Confetti frame: one simulation step and the drawing of a burst of
// about 520 pieces.

#include "app/AppDelegate.h"
#include "app/preferences/Preferences.h"
#include "app/preferences/QYLanguagesPrefPaneController.h"
#include "app/whatsnew/ConfettiGenerator.h"
#include "bench/WidgetBenchMain.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <numbers>

namespace {

void BM_OpenPreferencesWindow(benchmark::State& state) {
    Preferences preferences;
    for (auto _ : state) {
        preferences.showWindow();
        QApplication::processEvents();
        preferences.preferencesWindowController()->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_OpenPreferencesWindow)->Unit(benchmark::kMillisecond);

void BM_LanguagesKeystroke(benchmark::State& state) {
    QYLanguagesPrefPaneController pane;
    const QStringList texts{QStringLiteral("p"), QStringLiteral("py"), QStringLiteral("pyt"), QString()};
    int i = 0;
    for (auto _ : state) {
        pane.searchField()->setText(texts.at(i++ % texts.size()));
        benchmark::DoNotOptimize(pane.arrangedLanguages()->rowCount());
    }
}
BENCHMARK(BM_LanguagesKeystroke)->Unit(benchmark::kMicrosecond);

void BM_ConfettiFrame(benchmark::State& state) {
    QWidget host;
    host.resize(1400, 1800);
    ConfettiGenerator generator;
    double now = 0;
    generator.setClock([&] { return now; });
    ConfettiBurstView* burst =
        generator.makeBurstLayer(host.rect(), QPointF(700, 1750), 0.6 * std::numbers::pi, std::numbers::pi / 4, &host);
    burst->advanceTo(0.2);
    state.counters["pieces"] = burst->pieceCount();
    QImage canvas(host.size(), QImage::Format_ARGB32_Premultiplied);
    double t = 0.2;
    for (auto _ : state) {
        t += 1.0 / 60.0;
        if (t > 1.2) {
            state.PauseTiming();
            burst = generator.makeBurstLayer(host.rect(), QPointF(700, 1750), 0.6 * std::numbers::pi,
                                             std::numbers::pi / 4, &host);
            burst->advanceTo(0.2);
            t = 0.2 + 1.0 / 60.0;
            state.ResumeTiming();
        }
        burst->advanceTo(t);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        burst->render(painter);
    }
}
BENCHMARK(BM_ConfettiFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::runWidgetBenchmarksInTemporaryHome(argc, argv, AppDelegate::initialize);
}
