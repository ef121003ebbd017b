// Keystroke to preview: one character typed into a Markdown text until the preview page shows the
// new HTML (rendering off the main thread, only the changed nodes replaced in place); on screen,
// typed into the block the preview shows, until the page has drawn it. Cold preview:
// a text none of whose blocks was rendered before, until the page shows its first part and all of it.
// Paste: a long text pasted into a short note, until the page shows its first part and all of it.

#include "editor/Python/QYPythonKit.h"
#include "markdown/UI/QYMarkdownView.h"
#include "bench/WidgetBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

QString sampleMarkdown(qsizetype bytes, int salt = 0) {
    QString text;
    int section = 0;
    while (text.size() < bytes) {
        ++section;
        text += QStringLiteral("## Section %1\n\nSome *emphasis*, **strong** text and `code` with a "
                               "[link](https://example.com/%1), run %2.\nA second line.\n\n- one\n- two\n\n"
                               "```python\ndef f%1(x):\n    return x * %2\n```\n\n")
                    .arg(section)
                    .arg(salt);
    }
    return text;
}

// The same text with what makes its blocks depend on each other: a footnote in every paragraph, its
// links reference links, a raw HTML block with blank lines inside every fifth section, an
// abbreviation and a table of contents. Definitions follow their section.
QString featuredMarkdown(qsizetype bytes, int salt = 0) {
    QString text = QStringLiteral("[TOC]\n\n");
    int section = 0;
    while (text.size() < bytes) {
        ++section;
        text += QStringLiteral("## Section %1\n\nSome *emphasis*, **strong** HTML text and `code` with a "
                               "[link][ref %1], run %2.[^n%1]\nA second line.\n\n- one\n- two\n\n"
                               "```python\ndef f%1(x):\n    return x * %2\n```\n\n"
                               "[^n%1]: The note of section %1.\n\n[ref %1]: https://example.com/%1\n\n")
                    .arg(section)
                    .arg(salt);
        if (section % 5 == 0)
            text += QStringLiteral("<details><summary>More %1</summary>\n\nHidden *text* %2.\n\n</details>\n\n")
                        .arg(section)
                        .arg(salt);
    }
    return text + QStringLiteral("*[HTML]: Hyper Text Markup Language\n");
}

QString benchText(bool featured, qsizetype bytes, int salt = 0) {
    return featured ? featuredMarkdown(bytes, salt) : sampleMarkdown(bytes, salt);
}

// Counters "p99_ms" and "worst_ms" of the iterations' times.
void reportSpread(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    state.counters["worst_ms"] = ms.back();
}

// Runs the event loop until `done`. The callbacks waited for write to the caller's locals, so a
// step that never ends stops the run: going on would leave them to write into a frame long gone.
// A 1 MB text with every core busy takes more than a minute here.
void spin(const std::function<bool()>& done, int timeoutMs = 600000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!done())
        qFatal("A benchmark step did not end within %d s", timeoutMs / 1000);
}

// Shows the text and waits until the page has run the body update.
void showAndWait(QYMarkdownView& view, const QString& text, bool incremental) {
    bool shown = false;
    view.setMarkdown(text, incremental, QStringLiteral("bench"), [&] {
        view.evaluateJavaScript(QStringLiteral("1"), [&](const QVariant&) { shown = true; });
    });
    spin([&] { return shown; });
}

// Shows the view with the text; answers the place in the middle of the text that is typed into.
qsizetype showForTyping(QYMarkdownView& view, const QString& text) {
    view.resize(800, 600);
    view.show();
    spin([&] { return view.isPageLoaded(); });
    showAndWait(view, text, false);
    return text.indexOf(QStringLiteral("A second line."), text.size() / 2);
}

void BM_KeystrokeToPreview(benchmark::State& state) {
    QYMarkdownView view;
    QString text = sampleMarkdown(state.range(0));
    const qsizetype middle = showForTyping(view, text);
    int typed = 0;
    for (auto _ : state) {
        text.insert(middle, QChar(u'a' + (typed++ % 26)));
        showAndWait(view, text, true);
    }
}
BENCHMARK(BM_KeystrokeToPreview)->Arg(20 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

// Runs the script in the page and waits for its answer.
QVariant evaluated(QYMarkdownView& view, const QString& script) {
    bool answered = false;
    QVariant answer;
    view.evaluateJavaScript(script, [&](const QVariant& value) {
        answer = value;
        answered = true;
    });
    spin([&] { return answered; });
    return answer;
}

// Waits until the page has drawn a frame after everything it was given so far: its layout and
// paint of the changes are done. The flag is set after the frame that follows the next
// animation frame.
void waitForFrame(QYMarkdownView& view) {
    view.runJavaScript(QStringLiteral("window.benchFrameDrawn = false; requestAnimationFrame(function () {"
                                      " var c = new MessageChannel(); c.port1.onmessage = function () {"
                                      " window.benchFrameDrawn = true; }; c.port2.postMessage(0); });"));
    while (!evaluated(view, QStringLiteral("window.benchFrameDrawn === true")).toBool())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Keystroke on screen: the reader types into the block the preview shows, in the middle of a long
// text, until the preview has the block's new text and has drawn it (layout and paint).
void BM_KeystrokeOnScreen(benchmark::State& state) {
    QYMarkdownView view;
    QString text = sampleMarkdown(state.range(0));
    const qsizetype middle = showForTyping(view, text);
    const qsizetype heading = text.lastIndexOf(QStringLiteral("## Section "), middle);
    const QString section = text.mid(heading + 3, text.indexOf(QLatin1Char('\n'), heading) - heading - 3);
    // The paragraph typed into, right under its heading, at the top of the preview.
    const QString findBlock =
        QStringLiteral("(function () { var all = document.querySelectorAll("
                       " 'body > *, body > quillery-part > *');"
                       " for (var i = 0; i + 1 < all.length; i++) {"
                       "  if (all[i].tagName === 'H2' && all[i].textContent === \"%1\") {"
                       "   if (window.scrollY === 0) all[i].scrollIntoView();"
                       "   return all[i + 1].textContent.length; } }"
                       " return -1; })()");
    const int shown = evaluated(view, findBlock.arg(section)).toInt();
    if (shown < 0)
        qFatal("The section typed into is not in the page");
    waitForFrame(view);
    int typed = 0;
    for (auto _ : state) {
        text.insert(middle, QChar(u'a' + (typed++ % 26)));
        bool updated = false;
        view.setMarkdown(text, true, QStringLiteral("bench"), [&] { updated = true; });
        spin([&] { return updated; });
        waitForFrame(view);
        state.PauseTiming();
        const int length = evaluated(view, findBlock.arg(section)).toInt();
        if (length != shown + typed)
            qFatal("The block typed into shows %d characters, not %d", length, shown + typed);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KeystrokeOnScreen)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->UseRealTime();

// Plain and featured twins (argument 2: 0 plain, 1 featured) typed into at the first heading, in
// the middle paragraph and in the last paragraph (argument 3: 0, 1, 2), on screen: until the
// preview has the block's new text and has drawn it.
void BM_KeystrokeOnScreenTwins(benchmark::State& state) {
    QYMarkdownView view;
    QString text = benchText(state.range(1) != 0, state.range(0));
    showForTyping(view, text);
    const int where = int(state.range(2));
    qsizetype place;
    QString marker; // a text of the block typed into, unique in the page
    if (where == 0) {
        place = text.indexOf(QStringLiteral("## Section ")) + 6;
        marker = QStringLiteral("Section 1");
    } else {
        place = where == 1 ? text.indexOf(QStringLiteral("A second line."), text.size() / 2)
                           : text.lastIndexOf(QStringLiteral("A second line."));
        const qsizetype heading = text.lastIndexOf(QStringLiteral("## Section "), place);
        marker = text.mid(heading + 3, text.indexOf(QLatin1Char('\n'), heading) - heading - 3);
    }
    // The index of the block typed into among the page's top-level blocks (for a paragraph, the
    // one after its heading), scrolled into view; then its text's length at that index.
    const QString findBlock =
        QStringLiteral("(function () { var all = document.querySelectorAll("
                       " 'body > *, body > quillery-part > *');"
                       " for (var i = 0; i < all.length; i++) {"
                       "  if (/^H[1-6]$/.test(all[i].tagName) && all[i].textContent === \"%1\") {"
                       "   var j = i + %2; all[j].scrollIntoView(); return j; } }"
                       " return -1; })()")
            .arg(marker)
            .arg(where == 0 ? 0 : 1);
    const int index = evaluated(view, findBlock).toInt();
    if (index < 0)
        qFatal("The block typed into is not in the page");
    const QString lengthAt = QStringLiteral("document.querySelectorAll('body > *, body > quillery-part > *')[%1]"
                                            ".textContent.length")
                                 .arg(index);
    const int shown = evaluated(view, lengthAt).toInt();
    waitForFrame(view);
    int typed = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        text.insert(place, QChar(u'a' + (typed++ % 26)));
        bool updated = false;
        view.setMarkdown(text, true, QStringLiteral("bench"), [&] { updated = true; });
        spin([&] { return updated; });
        waitForFrame(view);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        const int length = evaluated(view, lengthAt).toInt();
        if (length != shown + typed)
            qFatal("The block typed into shows %d characters, not %d", length, shown + typed);
        state.ResumeTiming();
    }
    reportSpread(state, ms);
}
BENCHMARK(BM_KeystrokeOnScreenTwins)
    ->ArgsProduct({{1 << 20}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

// Counter "first_ms": until the page shows the first HTML it gets (the first part of a long text).
void coldPreview(benchmark::State& state, bool featured) {
    QYMarkdownView view;
    view.resize(800, 600);
    view.show();
    spin([&] { return view.isPageLoaded(); });
    static int salt = 0;
    double firstTotal = 0;
    QElapsedTimer timer;
    qint64 first = -1;
    QObject::connect(&view, &QYMarkdownView::contentDidChange, &view, [&] {
        if (first < 0)
            view.evaluateJavaScript(QStringLiteral("1"), [&](const QVariant&) {
                if (first < 0)
                    first = timer.elapsed();
            });
    });
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = benchText(featured, state.range(0), ++salt);
        // The page starts empty, as after a short note: not removing the previous long text.
        view.clearContentIfNeeded();
        bool cleared = false;
        view.evaluateJavaScript(QStringLiteral("1"), [&](const QVariant&) { cleared = true; });
        spin([&] { return cleared; });
        first = -1;
        state.ResumeTiming();
        timer.start();
        showAndWait(view, text, false);
        spin([&] { return first >= 0; });
        firstTotal += double(first);
    }
    state.counters["first_ms"] = firstTotal / double(state.iterations());
}

void BM_ColdPreview(benchmark::State& state) {
    coldPreview(state, false);
}
BENCHMARK(BM_ColdPreview)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Plain and featured twins (argument 2: 0 plain, 1 featured).
void BM_ColdPreviewTwins(benchmark::State& state) {
    coldPreview(state, state.range(1) != 0);
}
BENCHMARK(BM_ColdPreviewTwins)
    ->ArgsProduct({{100 << 10, 1 << 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// "paste of 300 KB to preview shown": a short note gets a long text pasted into it (an edit, its
// blocks new to the renderer) until the page shows the first part of it; counter "all_ms": until
// the page has all of it.
void BM_PasteToPreview(benchmark::State& state) {
    QYMarkdownView view;
    view.resize(800, 600);
    view.show();
    spin([&] { return view.isPageLoaded(); });
    const QString note = QStringLiteral("# A short note\n\nWritten before the paste.\n");
    static int salt = 1000;
    double allTotal = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        state.PauseTiming();
        showAndWait(view, note, false);
        const QString pasted = note + QStringLiteral("\n") + sampleMarkdown(state.range(0), ++salt);
        qint64 first = -1;
        auto connection = QObject::connect(&view, &QYMarkdownView::contentDidChange, &view, [&] {
            if (first < 0)
                view.evaluateJavaScript(
                    QStringLiteral("document.querySelectorAll("
                                   "'body > :not(quillery-part), quillery-part > *').length > 3"),
                    [&](const QVariant& more) {
                        if (first < 0 && more.toBool())
                            first = timer.elapsed();
                    });
        });
        state.ResumeTiming();
        timer.start();
        bool all = false;
        view.setMarkdown(pasted, true, QStringLiteral("bench"), [&] {
            view.evaluateJavaScript(QStringLiteral("1"), [&](const QVariant&) { all = true; });
        });
        spin([&] { return first >= 0; });
        state.PauseTiming();
        spin([&] { return all; });
        allTotal += double(timer.elapsed());
        QObject::disconnect(connection);
        state.ResumeTiming();
    }
    state.counters["all_ms"] = allTotal / double(state.iterations());
}
BENCHMARK(BM_PasteToPreview)->Arg(300 << 10)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    benchmain::useTemporaryHome(home);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return benchmain::runRegisteredBenchmarks(argc, argv);
}
