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
// cost is measured in bench_editor_highlighting. Then a key on one long line of minified JSON,
// with the interpreter's lexer: until it shows and until its colours do.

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

// ---- A key on a single line of minified JSON, as pasted data is ----

// One line of `size` units: an array of records with strings, numbers, booleans and a nested
// object, without a space or a line break between them.
QString minifiedJson(qsizetype size) {
    QString text;
    text.reserve(size + 256);
    text += u'[';
    for (int i = 0; text.size() < size - 1; ++i) {
        if (i > 0)
            text += u',';
        text += QStringLiteral(R"({"id":%1,"name":"item-%1","tags":["red","blue"],"price":%2.5,"active":%3,)"
                               R"("dims":{"w":%4,"h":12,"unit":"mm"},"note":null})")
                    .arg(i)
                    .arg(i % 997)
                    .arg(i % 2 ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(i % 31);
    }
    text += u']';
    return text;
}

// The editor with the application's highlighter (the interpreter's lexers), counting the full
// passes whose colours it paints.
class ColouredEditor : public QYSyntaxHighlightedTextView {
public:
    void apply(const QList<HighlightToken>& tokens, platform::Range range) override {
        QYSyntaxHighlightedTextView::apply(tokens, range);
        if (range.location == 0 && range.length == string().size())
            ++fullPasses;
    }
    int fullPasses = 0;
};

// Waits (without a time limit the benchmark could hit) until the editor painted a full pass after
// `count` of them.
bool waitForFullPass(ColouredEditor& view, int count) {
    QElapsedTimer waited;
    waited.start();
    while (view.fullPasses <= count && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return view.fullPasses > count;
}

// A key typed at the start, in the middle or at the end (range 1: 0, 1, 2) of a line of 300 KB or
// 1 MB (range 0) of minified JSON, with the text wrapped as the snippet editor wraps it, the
// line-number ruler, the invisible characters and the current-line band on. "shown": from the key
// to the view painted with it; "coloured": from the key to the colours of the full pass over the
// new text painted (on a text of one line every pass is a full pass). Keys alternate between
// typing a letter and deleting it, and each waits for the colours of the one before.
void BM_KeystrokeOnLongLine(benchmark::State& state) {
    const QString text = minifiedJson(state.range(0) * 1024);
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    defaults.setShowInvisibles(true);
    defaults.setHighlightCurrentLine(true);
    defaults.setUseSoftWrap(true);
    ColouredEditor view;
    view.resize(900, 700);
    view.prepareEditor(nullptr, QYTextViewRoleSnippetEditor);
    view.show();
    QElapsedTimer exposed;
    exposed.start();
    while (!(view.windowHandle() && view.windowHandle()->isExposed()) && exposed.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    PaintCounter counter(view.viewport());
    view.loadContent(text, QYLanguage::languageWithIdentifier(QStringLiteral("JsonLexer")), std::nullopt);
    if (!waitForFullPass(view, 0)) {
        state.SkipWithError("the first pass never painted");
        return;
    }
    const qsizetype place = state.range(1) == 0 ? 1 : state.range(1) == 1 ? text.size() / 2 : text.size() - 1;
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(int(place));
    view.setTextCursor(cursor);
    view.ensureCursorVisible();
    view.viewport()->repaint();
    QCoreApplication::processEvents();

    std::vector<double> shown;
    std::vector<double> coloured;
    bool typed = false;
    for (auto _ : state) {
        const int passes = view.fullPasses;
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, typed ? Qt::Key_Backspace : Qt::Key_X, Qt::NoModifier,
                        typed ? QString() : QStringLiteral("x"));
        QApplication::sendEvent(&view, &press);
        const bool painted = paintNow(view, counter);
        shown.push_back(timer.nsecsElapsed() / 1e6);
        typed = !typed;
        if (!painted) {
            state.SkipWithError("the view did not paint");
            break;
        }
        // A pass already running over the text before the key is painted no more: the first full
        // pass painted from here is of the new text.
        if (!waitForFullPass(view, passes)) {
            state.SkipWithError("the colours never came");
            break;
        }
        view.viewport()->repaint();
        coloured.push_back(timer.nsecsElapsed() / 1e6);
    }
    state.SetLabel(QStringLiteral("%1 KB, key at the %2")
                       .arg(state.range(0))
                       .arg(state.range(1) == 0   ? QStringLiteral("start")
                            : state.range(1) == 1 ? QStringLiteral("middle")
                                                  : QStringLiteral("end"))
                       .toStdString());
    editorbench::addPercentiles(state, shown);
    std::vector<double>& samples = coloured;
    if (!samples.empty()) {
        std::sort(samples.begin(), samples.end());
        state.counters["coloured_p50_ms"] = samples[samples.size() / 2];
        state.counters["coloured_p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
        state.counters["coloured_max_ms"] = samples.back();
    }
}
BENCHMARK(BM_KeystrokeOnLongLine)
    ->ArgsProduct({{300, 1024}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

} // namespace

int main(int argc, char** argv) {
    return editorbench::runBenchmarks(argc, argv);
}
