#include "EditorBenchSupport.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/QYLanguage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <vector>

// The editor view on a 1 MB text of 50,000 lines: loading it until it is painted, a keystroke at
// its end, and a page of scrolling, each with the line-number ruler, the invisible characters and
// the current-line band on. The lexer is a stand-in that finds no tokens: the highlighter's own
// cost is measured in bench_editor_highlighting.

namespace {

QString megabyteText() {
    QString text;
    text.reserve(1 << 20);
    const QString lines[] = {
        QStringLiteral("def handler(event, context):\n"),
        QStringLiteral("\tvalue = compute(event[\"key\"], context.retries)  # a comment\n"),
        QStringLiteral("        return {\"status\": 200, \"body\": value}\n"),
        QStringLiteral("\n"),
    };
    for (int i = 0; i < 50000; ++i) {
        const QString& line = lines[i % 4];
        text += line.size() > 1 ? line.left(line.size() - 1) + QString(20 - i % 4 * 3, u' ') + u'\n' : line;
    }
    return text;
}

// Counts the paints of a widget, so that a sample that did not paint is reported, not timed.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

std::unique_ptr<QYSyntaxHighlightedTextView> makeEditor() {
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    defaults.setShowInvisibles(true);
    defaults.setHighlightCurrentLine(true);
    auto view = editorbench::makeEditor();
    // A window paints only once the window system has shown it; until then repaint() does nothing.
    QElapsedTimer waited;
    waited.start();
    while (!(view->windowHandle() && view->windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    return view;
}

// Repaints the viewport at once and checks that it did paint.
bool paintNow(QYSyntaxHighlightedTextView& view, PaintCounter& counter) {
    const int before = counter.paints;
    view.viewport()->repaint();
    return counter.paints > before;
}

void BM_LoadMegabyteUntilPainted(benchmark::State& state) {
    const QString text = megabyteText();
    auto view = makeEditor();
    PaintCounter counter(view->viewport());
    const QYLanguage::Ptr python = QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer"));
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        view->loadContent(text, python, std::nullopt);
        const bool painted = paintNow(*view, counter);
        samples.push_back(timer.nsecsElapsed() / 1e6);
        if (!painted) {
            state.SkipWithError("the view did not paint");
            break;
        }
    }
    editorbench::addPercentiles(state, samples);
}
BENCHMARK(BM_LoadMegabyteUntilPainted)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_KeystrokeAtTheEnd(benchmark::State& state) {
    auto view = makeEditor();
    PaintCounter counter(view->viewport());
    view->loadContent(megabyteText(), QYLanguage::plainTextLanguage(), std::nullopt);
    view->moveCursor(QTextCursor::End);
    view->viewport()->repaint();
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(view.get(), &press);
        const bool painted = paintNow(*view, counter);
        samples.push_back(timer.nsecsElapsed() / 1e6);
        if (!painted) {
            state.SkipWithError("the view did not paint");
            break;
        }
    }
    editorbench::addPercentiles(state, samples);
}
BENCHMARK(BM_KeystrokeAtTheEnd)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_PageOfScrolling(benchmark::State& state) {
    auto view = makeEditor();
    PaintCounter counter(view->viewport());
    view->loadContent(megabyteText(), QYLanguage::plainTextLanguage(), std::nullopt);
    view->viewport()->repaint();
    QScrollBar* bar = view->verticalScrollBar();
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        const bool painted = paintNow(*view, counter);
        samples.push_back(timer.nsecsElapsed() / 1e6);
        if (!painted) {
            state.SkipWithError("the view did not paint");
            break;
        }
        if (bar->value() >= bar->maximum())
            bar->setValue(0);
    }
    editorbench::addPercentiles(state, samples);
}
BENCHMARK(BM_PageOfScrolling)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    return editorbench::runBenchmarks(argc, argv);
}
