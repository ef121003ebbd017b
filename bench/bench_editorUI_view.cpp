#include "EditorBenchSupport.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/QYLanguage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>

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

std::unique_ptr<QYSyntaxHighlightedTextView> makeEditor() {
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    defaults.setShowInvisibles(true);
    defaults.setHighlightCurrentLine(true);
    return editorbench::makeEditor();
}

void BM_LoadMegabyteUntilPainted(benchmark::State& state) {
    const QString text = megabyteText();
    auto view = makeEditor();
    const QYLanguage::Ptr python = QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer"));
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        view->loadContent(text, python, std::nullopt);
        view->viewport()->repaint();
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    editorbench::addPercentiles(state, samples);
}
BENCHMARK(BM_LoadMegabyteUntilPainted)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_KeystrokeAtTheEnd(benchmark::State& state) {
    auto view = makeEditor();
    view->loadContent(megabyteText(), QYLanguage::plainTextLanguage(), std::nullopt);
    view->moveCursor(QTextCursor::End);
    view->viewport()->repaint();
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(view.get(), &press);
        view->viewport()->repaint();
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    editorbench::addPercentiles(state, samples);
}
BENCHMARK(BM_KeystrokeAtTheEnd)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_PageOfScrolling(benchmark::State& state) {
    auto view = makeEditor();
    view->loadContent(megabyteText(), QYLanguage::plainTextLanguage(), std::nullopt);
    view->viewport()->repaint();
    QScrollBar* bar = view->verticalScrollBar();
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        view->viewport()->repaint();
        samples.push_back(timer.nsecsElapsed() / 1e6);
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
