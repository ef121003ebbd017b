// The Theme pane's costs.
//
//     bench_themeeditor [benchmark options]
//
// Colour edit: the editor's foreground well takes a new colour (the token-type list reloads, the
// change is announced) until a window holding the snippet view with a 1 MB Python fragment and a
// list of 10,000 snippets has handled the announcement, re-coloured and repainted. The text view
// re-colours through its highlighter; the events that follow the announcement are processed until
// the queue is empty. Loading: 500 user theme files (and the 13 built-ins) read on the manager's
// queue and listed in a new pane, sorted, with the preferred theme selected and handed to the
// editor. Figures are p50 and p99 per run.

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "browser/ContentListModel.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/QYSnippet.h"
#include "snippetview/QYSnippetViewController.h"
#include "themeeditor/ThemeEditController.h"
#include "themeeditor/ThemeEditorColorWell.h"
#include "themeeditor/ThemePrefPaneController.h"
#include "themes/ThemeManager.h"
#include "themes/ThemeSettings.h"
#include "bench/WidgetBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QListView>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <vector>

namespace {

// Appends whole lines until the text is long enough, then cuts it to exactly `bytes` characters,
// so the last line may be partial. The line has 63 characters: for 1 << 20 the loop appends 16,645
// of them, and the cut leaves 16,644 full lines and "def ". Reserving one line more than asked
// covers the overshoot, so the appends need not reallocate.
QString pythonText(qsizetype bytes) {
    const QString line = QStringLiteral("def handler(event, context):  return compute(event['key'], 42)\n");
    QString text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    return text.left(bytes);
}

void addPercentiles(benchmark::State& state, std::vector<double>& samples) {
    // Without samples the indexes below would point outside the vector.
    if (samples.empty())
        return;
    // Sorts the caller's vector in place, so the order of measurement is lost. With 30 samples the
    // p50 is index 15 and the p99 is index 29 (30 * 99 / 100). Up to 100 samples the p99 is simply
    // the slowest one.
    std::sort(samples.begin(), samples.end());
    state.counters["p50_ms"] = samples[samples.size() / 2];
    state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

// Runs events for a fixed time instead of stopping at the first empty queue, so that timers and
// results queued from other threads still arrive within it.
void settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void BM_ColorEditUntilRecoloured(benchmark::State& state) {
    ThemeManager& manager = Theme::themeManager();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    ContentListModel model;
    QList<QYSnippet::Ptr> snippets;
    for (int i = 0; i < 10000; ++i)
        snippets << std::make_shared<QYSnippet>(QStringLiteral("Snippet %1").arg(i), QString());
    model.reloadWithSnippets(snippets);
    auto* list = new QListView(&window);
    // Lets the view measure one item and use its size for all 10,000 rows.
    list->setUniformItemSizes(true);
    list->setModel(&model);
    layout->addWidget(list);
    auto* snippetView = new QYSnippetViewController(&window);
    snippetView->setSnippetStoreHandler([](const QYSnippetList&) {});
    layout->addWidget(snippetView, 1);
    window.resize(1400, 900);
    window.show();

    auto snippet = std::make_shared<QYSnippet>(QStringLiteral("Bench"), QString());
    // Relies on a newly made snippet already having a first part.
    snippet->parts().first()->setContent(pythonText(1 << 20));
    snippet->parts().first()->setLanguage(QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer")));
    // The selection travels over the bus as it does in the program. The view may take the snippet
    // up only after further events, hence the loop that follows.
    QYMulticastDelegateHandler::globalHandler().noteSnippetSelectionChanged({snippet}, QString(), nullptr);
    while (snippetView->displayedSnippet() != snippet)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    // Work left over from first showing the large fragment should end here, not inside the first
    // sample.
    settle(2000);

    ThemeEditController editor(manager);
    editor.view();
    editor.setTheme(manager.currentTheme());
    ThemeEditorColorWell* well = editor.foregroundColorWell();
    std::vector<double> samples;
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settle(300);
        // Each step differs from the one before, so every iteration is a real change: step 0 gives
        // 0x101010, step 1 0x111111 and step 63 0x4f4f4f, after which the greys start again. The
        // well is set before the clock starts; the timed part begins with the editor being told.
        well->setColor(ThemeColor::fromHexValue(0x101010 + 0x010101 * (step++ % 64)));
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        editor.themeColorWellValueDidChange(well);
        // Posted events go first, then whatever else is pending. The repaint is synchronous, so
        // painting falls inside the sample even if no paint event was due.
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        window.repaint();
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    // The manager outlives this function while the editor is a local, so the manager must let go
    // of it first.
    manager.setEditController(nullptr);
    addPercentiles(state, samples);
}
// The fixed count makes the number of samples known: 30, so the p99 is the slowest edit.
BENCHMARK(BM_ColorEditUntilRecoloured)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_LoadAndList500UserThemes(benchmark::State& state) {
    QTemporaryDir dir;
    const QString themes = dir.filePath(QStringLiteral("Themes"));
    QDir().mkpath(themes);
    for (int i = 0; i < 500; ++i) {
        ThemeInfo info;
        info.name = QStringLiteral("Theme %1").arg(i);
        info.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // The offset makes the files differ: it runs from 0x202020 to 0x202213 for i = 499,
        // carrying from blue into green on the way.
        info.appColors.insert(QStringLiteral("background"), ThemeColor::fromHexValue(0x202020 + i));
        info.appColors.insert(QStringLiteral("foreground"), ThemeColor::fromHexValue(0xe0e0e0));
        for (const char* token : {"Keyword", "String", "Comment", "Name.Function", "Number"})
            info.syntaxColors.insert(QString::fromLatin1(token), ThemeColor::fromHexValue(0x336699 + i));
        info.writeFile(themes + QLatin1Char('/') + info.identifier + QStringLiteral(".json"));
    }
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        // New settings, manager and pane for each iteration, so that no theme loaded earlier is
        // still in memory. The provider captures `themes` by reference, which lives longer than
        // the manager.
        auto settings = std::make_shared<MemoryThemeSettings>();
        ThemeManager manager(settings);
        manager.setThemesDirectoryProvider([&] { return std::optional(themes); });
        ThemePrefPaneController pane(&manager, settings);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        bool listed = false;
        pane.loadThemes([&] { listed = true; });
        // The load reports back through the callback, so events must be processed here until it
        // has run.
        while (!listed)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        // Taken before the pane and the manager are destroyed at the end of the loop body. The
        // benchmark's own clock is still running then, so its mean includes that work and the
        // percentiles do not.
        samples.push_back(timer.nsecsElapsed() / 1e6);
        state.counters["rows"] = double(pane.allThemes().size());
    }
    addPercentiles(state, samples);
}
BENCHMARK(BM_LoadAndList500UserThemes)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    // The defaults are registered from a callback, so the runner decides at which point of its
    // set-up this happens.
    return benchmain::runWidgetBenchmarksInTemporaryHome(argc, argv, [] { registerDefaultUserDefaults(); });
}
