/*
 * Measures editing commands as plain calls on a loaded editor, without a repaint, and the link
 * scan as an operation on a queue of its own. The whole-text commands share one runner, which
 * reloads and selects the text, times the command and checks that the text differs afterwards.
 * Editor samples are taken with a separate timer beside the library's clock, because percentiles
 * need each single time and the library keeps only a total.
 */
#include "EditorBenchSupport.h"
#include "editor/LinkChecking/LinkCheckingOperation.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/QYLanguage.h"
#include "platform/foundation/OperationQueue.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <algorithm>
#include <functional>
#include <vector>

// The editing commands of the editor view on a 1 MB text of 30,000 lines: a bracket typed into
// it, and the whole-text commands (shift, conversions, strip, toggle comment) over all of it, each
// measured from the command to the text changed, one undo step. The link scan of a 1 MB text is
// measured as the text-checking queue runs it. The lexer is a stand-in that finds no tokens.

namespace {

// The size limit ends the loop before the line limit does. Three lines take 42 + 41 + 47 = 130
// units, so the text stops after 8,066 rounds, at 24,198 lines and 1,048,580 units. Each command
// finds work in the mix: a leading tab and trailing spaces in the first line, leading spaces in
// the other two, and a link in the third.
QString megabyteText() {
    QString text;
    text.reserve(1 << 20);
    const QString lines[] = {
        QStringLiteral("\tvalue = compute(event[\"key\"], context)  \n"),
        QStringLiteral("        return {\"status\": 200, \"url\": x}\n"),
        QStringLiteral("    see https://example.org/docs/page for more\n"),
    };
    for (int i = 0; text.size() < (1 << 20) && i < 30000; ++i)
        text += lines[i % 3];
    return text;
}

// Replaces the beep and the analytics callback with empty functions, so that neither adds work of
// its own to a sample.
std::unique_ptr<QYSyntaxHighlightedTextView> makeEditor() {
    auto view = editorbench::makeEditor();
    view->setBeepHandler([] {});
    view->setAnalyticsTracker([](const QString&, const QString&, const QMap<QString, QString>&) {});
    return view;
}

void BM_BracketTypedIntoMegabyte(benchmark::State& state) {
    auto view = makeEditor();
    const QString text = megabyteText();
    view->loadContent(text, QYLanguage::languageWithIdentifier(QStringLiteral("JavascriptLexer")),
                      std::nullopt);
    // Keys arrive through the event loop, after what the load left for it has run.
    QApplication::processEvents();
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        // The offset comes from the original text and the text is not reloaded, so every bracket
        // goes in at 524,290, in front of what earlier rounds inserted there. That is the start of
        // a tab-indented line, since 4,033 rounds of 130 units come before it.
        view->setSelectedRange({text.size() / 2, 0});
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_ParenLeft, Qt::NoModifier, QStringLiteral("("));
        // sendEvent returns only after the key has been handled, so the sample covers the whole
        // edit. It also leaves ownership with the caller, which is why the event can live on the
        // stack.
        QApplication::sendEvent(view.get(), &press);
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    editorbench::addPercentiles(state, samples);
}
BENCHMARK(BM_BracketTypedIntoMegabyte)->Unit(benchmark::kMillisecond)->Iterations(100);

void runWholeTextCommand(benchmark::State& state, const QString& language,
                         const std::function<void(QYSyntaxHighlightedTextView*)>& command) {
    auto view = makeEditor();
    const QString text = megabyteText();
    const QYLanguage::Ptr mode = QYLanguage::languageWithIdentifier(language);
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        // Each round needs the original text back: a second strip would find nothing left to
        // remove, and a second toggle would undo the first.
        view->loadContent(text, mode, std::nullopt);
        view->selectAll();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        command(view.get());
        samples.push_back(timer.nsecsElapsed() / 1e6);
        // Fetching and comparing a megabyte of text would otherwise count towards the command.
        state.PauseTiming();
        if (view->string() == text)
            state.SkipWithError("the command changed nothing");
        state.ResumeTiming();
    }
    editorbench::addPercentiles(state, samples);
}

void BM_ShiftRightMegabyte(benchmark::State& state) {
    runWholeTextCommand(state, QStringLiteral("JavascriptLexer"),
                        [](QYSyntaxHighlightedTextView* v) { v->shiftRight(); });
}
// The fixed count also bounds the reloads, which happen while the clock is paused and so would not
// count towards a minimum time.
BENCHMARK(BM_ShiftRightMegabyte)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ConvertToSpacesMegabyte(benchmark::State& state) {
    runWholeTextCommand(state, QStringLiteral("JavascriptLexer"),
                        [](QYSyntaxHighlightedTextView* v) { v->convertIndentationToSpaces(); });
}
BENCHMARK(BM_ConvertToSpacesMegabyte)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ConvertToTabsMegabyte(benchmark::State& state) {
    runWholeTextCommand(state, QStringLiteral("JavascriptLexer"),
                        [](QYSyntaxHighlightedTextView* v) { v->convertIndentationToTabs(); });
}
BENCHMARK(BM_ConvertToTabsMegabyte)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StripTrailingWhitespaceMegabyte(benchmark::State& state) {
    runWholeTextCommand(state, QStringLiteral("JavascriptLexer"),
                        [](QYSyntaxHighlightedTextView* v) { v->stripTrailingWhitespace(); });
}
// One line in three ends in two spaces, so there are 8,066 places to edit and 16,132 units to
// remove.
BENCHMARK(BM_StripTrailingWhitespaceMegabyte)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ToggleCommentMegabyte(benchmark::State& state) {
    runWholeTextCommand(state, QStringLiteral("JavascriptLexer"),
                        [](QYSyntaxHighlightedTextView* v) { v->toggleComment(); });
}
BENCHMARK(BM_ToggleCommentMegabyte)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LinkScanMegabyte(benchmark::State& state) {
    const QString text = megabyteText();
    for (auto _ : state) {
        // A new operation for each round, so that every round scans afresh. The local pointer
        // keeps it alive after the queue is done with it, and the wait must come before the result
        // is read.
        auto operation = std::make_shared<LinkCheckingOperation>(text);
        platform::OperationQueue queue(QStringLiteral("bench.text-checking"));
        queue.addOperation(operation);
        queue.waitUntilAllOperationsAreFinished();
        benchmark::DoNotOptimize(operation->result()->links.size());
    }
}
BENCHMARK(BM_LinkScanMegabyte)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    return editorbench::runBenchmarks(argc, argv);
}
