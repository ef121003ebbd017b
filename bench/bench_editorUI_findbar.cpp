/*
 * Measures the match engine directly, then the whole path from a key in the search field to marks
 * painted in the editor. The second benchmark first brings the field and the search to rest, sends
 * one key, and repaints twice: right after the key and once the search reports completion. The
 * search advances while events are processed, so the waiting loops are also what drives it
 * forward.
 */
#include "EditorBenchSupport.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/QYThemeCompliantScrollView.h"
#include "library/QYLanguage.h"
#include "platform/appkit/TextFinder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWindow>

#include <vector>

// The find bar on a 1 MB Python text of 50,000 lines: the matching alone, and a keystroke in the
// search field until the first marks show and until every match of a common word ("value", 25,000
// of them) is marked in the text and on the scroller. Also reported: the longest time one step of
// the search held the event loop, which is how long typing can wait for it.

namespace {

// Four lines with their padding take 49 + 78 + 60 + 1 = 188 units, so 12,500 rounds give 2,350,000
// units. The padding shrinks with the line's place in the round, 20, 17 and 14 spaces, and the
// empty line gets none. The second and third lines hold the searched word once each.
QString findBarMegabyteText() {
    QString text;
    text.reserve(1 << 20);
    const QString lines[] = {
        QStringLiteral("def handler(event, context):"),
        QStringLiteral("\tvalue = compute(event[\"key\"], context.retries)  # a comment"),
        QStringLiteral("        return {\"status\": 200, \"body\": value}"),
        QString(),
    };
    for (int i = 0; i < 50000; ++i) {
        const QString& line = lines[i % 4];
        text += line.isEmpty() ? QStringLiteral("\n") : line + QString(20 - i % 4 * 3, u' ') + u'\n';
    }
    return text;
}

void BM_FindAllInMegabyte(benchmark::State& state) {
    const QString text = findBarMegabyteText();
    // Built outside the loop, so only the matching and the allocation of its result are timed.
    const platform::TextFindEngine engine(QStringLiteral("value"),
                                          {true, platform::TextFindOptions::MatchType::FullWord});
    size_t count = 0;
    for (auto _ : state) {
        const std::vector<platform::Range> matches = engine.findAll(text);
        count = matches.size();
        benchmark::DoNotOptimize(matches.data());
    }
    state.counters["matches"] = double(count);
}
BENCHMARK(BM_FindAllInMegabyte)->Unit(benchmark::kMillisecond);

void BM_KeystrokeInTheFindField(benchmark::State& state) {
    QYThemeCompliantScrollView frame;
    frame.resize(900, 700);
    auto* view = new QYSyntaxHighlightedTextView(&frame);
    frame.setDocumentView(view);
    view->prepareEditor(nullptr, QYTextViewRoleSnippetEditor, editorbench::quietHighlighter());
    frame.show();
    QElapsedTimer waited;
    waited.start();
    // The window handle is null until the native window exists, hence the test before isExposed().
    // After 5 seconds the benchmark goes on regardless.
    while (!(frame.windowHandle() && frame.windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    view->loadContent(findBarMegabyteText(), QYLanguage::plainTextLanguage(), std::nullopt);
    view->moveCursor(QTextCursor::Start);
    platform::TextFinder* finder = view->textFinder();
    finder->performAction(platform::TextFinder::ShowFindInterface);
    QLineEdit* field = finder->findBar()->searchField();
    // The extra round of events after completion delivers what the last step may have left queued,
    // so that it does not fall into the next sample.
    const auto settle = [&] {
        while (!finder->isSearchComplete())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    std::vector<double> firstMarks, allMarks, longestStep;
    size_t count = 0;
    for (auto _ : state) {
        // Puts the field one letter short of the word, with the cursor at the end, so the key
        // completes it. The clock is not paused for this, so the library's own time per iteration
        // includes the reset while the counters do not.
        field->setText(QStringLiteral("valu"));
        settle();
        view->moveCursor(QTextCursor::Start);
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
        QApplication::sendEvent(field, &press);
        view->viewport()->repaint();
        firstMarks.push_back(timer.nsecsElapsed() / 1e6);
        if (finder->markedMatchCount() == 0) {
            // Recording the error does not leave the loop, so the break is needed.
            state.SkipWithError("no marks after the keystroke");
            break;
        }
        while (!finder->isSearchComplete())
            QCoreApplication::processEvents();
        view->viewport()->repaint();
        // The timer was not restarted, so this time includes the one to the first marks.
        allMarks.push_back(timer.nsecsElapsed() / 1e6);
        longestStep.push_back(finder->longestStepNanoseconds() / 1e6);
        count = finder->matches().size();
    }
    editorbench::addPercentiles(state, firstMarks);
    // addPercentiles writes under fixed names, so the first series must be copied before the
    // second call overwrites it.
    state.counters["first_marks_p50_ms"] = state.counters["p50_ms"];
    state.counters["first_marks_max_ms"] = state.counters["max_ms"];
    editorbench::addPercentiles(state, allMarks);
    state.counters["all_marked_p50_ms"] = state.counters["p50_ms"];
    state.counters["all_marked_max_ms"] = state.counters["max_ms"];
    std::sort(longestStep.begin(), longestStep.end());
    // Empty when the very first round failed, and back() needs an element.
    if (!longestStep.empty())
        state.counters["longest_step_ms"] = longestStep.back();
    // Only the renamed copies are reported; left in place, these would show the second series
    // under names that do not say so.
    state.counters.erase("p50_ms");
    state.counters.erase("p99_ms");
    state.counters.erase("max_ms");
    state.counters["matches"] = double(count);
}
BENCHMARK(BM_KeystrokeInTheFindField)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv) {
    return editorbench::runBenchmarks(argc, argv);
}
