/*
 * Times windows and printing with generated Python-like text, which one helper builds at the
 * wanted size. The window benchmarks show a snippet and repaint at once, so painting falls inside
 * the measurement, while closing is done with the clock paused. The print benchmark loads its view
 * and waits for the tokens of a small built-in lexer before its loop starts, then prints the same
 * view repeatedly and reports memory, pages and lines as counters.
 */
#include "PeakMemory.h"
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "library/QYSnippet.h"
#include "snippetview/Preview/SnippetPreviewPopoverManager.h"
#include "snippetview/Printing/QYPrintingTextView.h"
#include "snippetview/QYStandaloneSnippetWindow.h"
#include "snippetview/QYStandaloneSnippetWindowController.h"
#include "bench/WidgetBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPrinter>
#include <QTemporaryDir>

// The snippet view's own windows: a preview popover beside a row (the first, which builds it, and
// a reused one), a standalone window showing 1 MB of code, and 1 MB of code (30k lines) printed to
// a PDF with its colours.

namespace {

QYSnippet::Ptr snippetOfSize(const QString& title, int bytes) {
    auto snippet = std::make_shared<QYSnippet>(title, QString());
    QString content;
    content.reserve(bytes + 64);
    for (int line = 1; content.size() < bytes; ++line)
        content += QStringLiteral("val_%1 = f(%1, \"s\")  # %1\n").arg(line);
    snippet->parts().first()->setContent(content);
    snippet->parts().first()->setLanguage(QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer")));
    return snippet;
}

void BM_PopoverFirstShow(benchmark::State& state) {
    QWidget panel;
    panel.setGeometry(40, 40, 300, 500);
    panel.show();
    const QYSnippet::Ptr snippet = snippetOfSize(QStringLiteral("Peek"), 2048);
    for (auto _ : state) {
        // A new manager in each iteration makes every show a first one; the panel and the snippet
        // are shared.
        SnippetPreviewPopoverManager manager;
        manager.showPreviewForSnippet(snippet, QRect(0, 20, 300, 30), &panel);
        manager.standardPopover()->repaint();
        state.PauseTiming();
        manager.closeStandardPopover();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PopoverFirstShow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PopoverReusedShow(benchmark::State& state) {
    QWidget panel;
    panel.setGeometry(40, 40, 300, 500);
    panel.show();
    const QYSnippet::Ptr first = snippetOfSize(QStringLiteral("First"), 2048);
    const QYSnippet::Ptr second = snippetOfSize(QStringLiteral("Second"), 2048);
    SnippetPreviewPopoverManager manager;
    // This untimed show builds the popover, leaving only reuse for the loop. As it shows the first
    // snippet and flip starts false, the loop begins with the second, and each timed show changes
    // the content.
    manager.showPreviewForSnippet(first, QRect(0, 20, 300, 30), &panel);
    bool flip = false;
    for (auto _ : state) {
        manager.showPreviewForSnippet(flip ? first : second, QRect(0, 20, 300, 30), &panel);
        manager.standardPopover()->repaint();
        flip = !flip;
    }
}
BENCHMARK(BM_PopoverReusedShow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StandaloneWindowOneMegabyte(benchmark::State& state) {
    const QYSnippet::Ptr snippet = snippetOfSize(QStringLiteral("Big"), 1 << 20);
    for (auto _ : state) {
        QYStandaloneSnippetWindow::openNewWindowForSnippet(snippet, QPoint(10, 10), nullptr);
        QYStandaloneSnippetWindow* window = nullptr;
        // The window is looked up among the visible top-level widgets, since the opening call's
        // result is not used here. Each iteration closes its window, so an earlier one no longer
        // matches.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* standalone = qobject_cast<QYStandaloneSnippetWindow*>(widget); standalone && standalone->isVisible())
                window = standalone;
        if (!window) {
            state.SkipWithError("no window");
            // SkipWithError does not leave the loop by itself; without the break the null window
            // would be used below.
            break;
        }
        window->repaint();
        state.PauseTiming();
        window->close();
        // Closing may only post a deletion, and no event loop turns here to carry it out.
        // Delivering it now keeps closed windows from piling up and their destruction out of the
        // measured time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StandaloneWindowOneMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Tokens for every name, number, string and comment, as a lexer would give them.
SyntaxHighlighter::Options wordLexer() {
    SyntaxHighlighter::Options options;
    // The string is a stretch of the text beginning at offset, so positions are local while
    // scanning and shifted when stored. With offset 100, val_1 = f(1, "s") gives names at 100 and
    // 108, a number at 110 and a string of length 3 at 113. The upper bound limits where a token
    // may start, not where it ends.
    options.lexer = [](const QString& string, const QString&, qint32 offset, qint32 upperBound)
        -> std::optional<QList<HighlightToken>> {
        QList<HighlightToken> tokens;
        qint32 index = 0;
        const qint32 length = qint32(string.size());
        while (index < length && index + offset < upperBound) {
            const QChar c = string.at(index);
            qint32 end = index + 1;
            QString type;
            if (c == QLatin1Char('#')) {
                while (end < length && string.at(end) != QLatin1Char('\n'))
                    ++end;
                type = QStringLiteral("Comment.Single");
            } else if (c == QLatin1Char('"')) {
                while (end < length && string.at(end) != QLatin1Char('"'))
                    ++end;
                // Takes in the closing quote; the limit keeps an unclosed string from running past
                // the end of the text.
                end = std::min(end + 1, length);
                type = QStringLiteral("Literal.String");
            } else if (c.isDigit()) {
                while (end < length && string.at(end).isDigit())
                    ++end;
                type = QStringLiteral("Literal.Number");
            } else if (c.isLetter() || c == QLatin1Char('_')) {
                while (end < length && (string.at(end).isLetterOrNumber() || string.at(end) == QLatin1Char('_')))
                    ++end;
                type = QStringLiteral("Name");
            }
            // Spaces and punctuation have no type and yield no token. As end is at least index +
            // 1, the scan still moves on.
            if (!type.isEmpty())
                tokens.append({index + offset, end - index, type});
            index = end;
        }
        return tokens;
    };
    return options;
}

void BM_PrintOneMegabyteToPdf(benchmark::State& state) {
    const QYSnippet::Ptr snippet = snippetOfSize(QStringLiteral("Print"), 1 << 20);
    QYPrintingTextView view(nullptr, wordLexer());
    view.loadContent(snippet->parts().first()->content(), snippet->parts().first()->language(), std::nullopt);
    // Tokens arrive only while events are processed, so the loop turns until they are there. This
    // keeps the lexing out of the timed prints and lets them run with colours.
    while (!view.hasTokens())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    QTemporaryDir directory;
    double peak = 0;
    double before = 0;
    int pages = 0;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        // In points, 72 to the inch: half an inch left and right, two thirds at top and bottom.
        printer.setPageMargins(QMarginsF(36, 48, 36, 48), QPageLayout::Point);
        printer.setOutputFileName(directory.filePath(QStringLiteral("print.pdf")));
        // Resetting just before the print makes the next reading the starting level, not an older
        // peak from loading. Both figures keep their highest value over the iterations: starts of
        // 200 and 220 with peaks of 300 and 310 report 90 for the print.
        benchmemory::resetPeakMemory();
        before = std::max(before, benchmemory::peakMemoryMegabytes());
        QString error;
        if (!view.printToPrinter(printer, &error)) {
            state.SkipWithError(error.toUtf8().constData());
            break;
        }
        peak = std::max(peak, benchmemory::peakMemoryMegabytes());
        pages = view.pageCount();
    }
    state.counters["pages"] = pages;
    // Every generated line ends with a newline, so counting them gives the lines: 30,912 for this
    // size.
    state.counters["lines"] = double(snippet->parts().first()->content().count(QLatin1Char('\n')));
    state.counters["peak_MB"] = peak;
    // What the print itself added to the resident size it started from.
    state.counters["print_MB"] = peak - before;
}
BENCHMARK(BM_PrintOneMegabyteToPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return benchmain::runWidgetBenchmarksInTemporaryHome(argc, argv, [] { registerDefaultUserDefaults(); });
}
