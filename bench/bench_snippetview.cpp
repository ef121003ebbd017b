#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/QYSnippet.h"
#include "snippetview/QYSnippetViewController.h"
#include "bench/WidgetBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

// The snippet view's own costs: from a selection announcement on the bus until the editor shows
// and has painted the fragment (2 KB and 1 MB of Python), the view's share of one keystroke in a
// 1 MB fragment (copy, comparison, model update, debounced announcement), and tag completion
// among 10,000 library tags.

namespace {

QString pythonText(qsizetype bytes) {
    const QString line = QStringLiteral("def handler(event, context):  return compute(event['key'], 42)\n");
    QString text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    return text.left(bytes);
}

QYSnippet::Ptr snippetWith(const QString& content) {
    auto snippet = std::make_shared<QYSnippet>(QStringLiteral("Bench"), QString());
    snippet->parts().first()->setContent(content);
    snippet->parts().first()->setLanguage(QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer")));
    return snippet;
}

void addPercentiles(benchmark::State& state, std::vector<double>& samples) {
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["p50_ms"] = samples[samples.size() / 2];
    state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters["max_ms"] = samples.back();
}

std::unique_ptr<QYSnippetViewController> makeController() {
    auto controller = std::make_unique<QYSnippetViewController>();
    controller->setSnippetStoreHandler([](const QYSnippetList&) {});
    controller->resize(1000, 800);
    controller->show();
    return controller;
}

void BM_SelectionUntilShown(benchmark::State& state) {
    auto controller = makeController();
    const QString text = pythonText(state.range(0));
    QYMulticastDelegateHandler& bus = QYMulticastDelegateHandler::globalHandler();
    // The first showing also starts the interpreter: not part of what is measured.
    const QYSnippet::Ptr warmUp = snippetWith(text);
    bus.noteSnippetSelectionChanged({warmUp}, QString(), nullptr);
    while (controller->displayedSnippet() != warmUp)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    std::vector<double> samples;
    for (auto _ : state) {
        // A snippet never shown before, so the editor builds its document anew each time.
        state.PauseTiming();
        const QYSnippet::Ptr snippet = snippetWith(text);
        // The colouring of the previous showing finishes first: it is the editor's work, not this.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 400)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        bus.noteSnippetSelectionChanged({snippet}, QString(), nullptr);
        while (controller->displayedSnippet() != snippet)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        controller->editor()->viewport()->repaint();
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    addPercentiles(state, samples);
}
BENCHMARK(BM_SelectionUntilShown)->Arg(2 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(20);

// The editor's own part of a showing, for comparison: loading a fragment it has not seen.
void BM_EditorLoadAlone(benchmark::State& state) {
    auto controller = makeController();
    const QString text = pythonText(state.range(0));
    const QYLanguage::Ptr python = QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer"));
    QYSyntaxHighlightedTextView* editor = controller->editor();
    editor->loadContent(text, python, QStringLiteral("warm-up"), QStringLiteral("warm-up"));
    std::vector<double> samples;
    int turn = 0;
    for (auto _ : state) {
        const QString identifier = QStringLiteral("fragment-%1").arg(turn++);
        QElapsedTimer timer;
        timer.start();
        editor->loadContent(text, python, identifier, identifier);
        editor->viewport()->repaint();
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    addPercentiles(state, samples);
}
BENCHMARK(BM_EditorLoadAlone)->Arg(2 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_KeystrokeShareInMegabyte(benchmark::State& state) {
    auto controller = makeController();
    const QYSnippet::Ptr snippet = snippetWith(pythonText(1 << 20));
    QYMulticastDelegateHandler::globalHandler().noteSnippetSelectionChanged({snippet}, QString(), nullptr);
    while (controller->displayedSnippet() != snippet)
        QApplication::processEvents();
    const QYSnippetPart::Ptr part = snippet->parts().first();
    // Arg 0: a character typed (the length changes); arg 1: one typed over (same length, so the
    // texts are compared by their digests).
    QString before = part->content();
    if (state.range(0) == 0)
        before += QStringLiteral("x");
    else
        before[before.size() - 2] = QLatin1Char('y');
    std::vector<double> samples;
    for (auto _ : state) {
        // The editor's text now differs from the fragment by one character, as after a keystroke.
        part->setContent(before);
        QElapsedTimer timer;
        timer.start();
        controller->textViewTextDidChange(controller->editor());
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    addPercentiles(state, samples);
}
BENCHMARK(BM_KeystrokeShareInMegabyte)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_TagCompletionAmong10k(benchmark::State& state) {
    QStringList library;
    for (int index = 0; index < 10000; ++index)
        library.append(QStringLiteral("tag-%1-%2").arg(index % 97).arg(index));
    const QStringList inField = {library[5], library[500]};
    std::vector<double> samples;
    const QString partials[] = {QStringLiteral("t"), QStringLiteral("tag-4"), QStringLiteral("-12"),
                                QStringLiteral("tag-96-9999")};
    int turn = 0;
    for (auto _ : state) {
        qsizetype selected = -1;
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(
            QYSnippetViewController::tagCompletions(partials[turn++ % 4], library, inField, &selected));
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    addPercentiles(state, samples);
}
BENCHMARK(BM_TagCompletionAmong10k)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    return benchmain::runWidgetBenchmarksInTemporaryHome(argc, argv, [] { registerDefaultUserDefaults(); });
}
