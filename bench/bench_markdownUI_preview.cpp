// Keystroke to preview: one character typed into a 20 KB Markdown text until the preview page
// shows the new HTML (rendering off the main thread, the body replaced in place).

#include "editor/Python/QYPythonKit.h"
#include "markdown/UI/QYMarkdownView.h"
#include "bench/WidgetBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QString sampleMarkdown(qsizetype bytes) {
    QString text;
    int section = 0;
    while (text.size() < bytes) {
        ++section;
        text += QStringLiteral("## Section %1\n\nSome *emphasis*, **strong** text and `code` with a "
                               "[link](https://example.com/%1).\nA second line.\n\n- one\n- two\n\n"
                               "```python\ndef f%1(x):\n    return x\n```\n\n")
                    .arg(section);
    }
    return text;
}

bool spin(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Shows the text and waits until the page has run the body update.
void showAndWait(QYMarkdownView& view, const QString& text, bool incremental) {
    bool shown = false;
    view.setMarkdown(text, incremental, QStringLiteral("bench"), [&] {
        view.evaluateJavaScript(QStringLiteral("1"), [&](const QVariant&) { shown = true; });
    });
    spin([&] { return shown; });
}

void BM_KeystrokeToPreview(benchmark::State& state) {
    QYMarkdownView view;
    view.resize(800, 600);
    view.show();
    spin([&] { return view.isPageLoaded(); });
    QString text = sampleMarkdown(state.range(0));
    showAndWait(view, text, false);
    const qsizetype middle = text.indexOf(QStringLiteral("A second line."), text.size() / 2);
    int typed = 0;
    for (auto _ : state) {
        text.insert(middle, QChar(u'a' + (typed++ % 26)));
        showAndWait(view, text, true);
    }
}
BENCHMARK(BM_KeystrokeToPreview)->Arg(20 << 10)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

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
