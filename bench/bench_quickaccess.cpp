// The assistant's lists and the Alfred answer over a library of 100,000 snippets held in memory.
#include "library/QYSnippet.h"
#include "library/QYSnippetPart.h"
#include "quickaccess/QYAlfredConnectionManager.h"
#include "quickaccess/QYMenubarPanelController.h"
#include "bench/WidgetBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>

namespace {

// Times the assistant's lists and the Alfred XML over one shared set of generated snippets.
// library() builds the set on its first call, and every benchmark fetches it before its timed
// loop, so the building is not measured and the benchmarks can run in any order. Only the
// keystroke benchmark carries a controller, and so a list, from one round to the next.
constexpr int kLibrarySize = 100000;

const QList<QYSnippet::Ptr>& library() {
    static const QList<QYSnippet::Ptr> snippets = [] {
        QList<QYSnippet::Ptr> result;
        result.reserve(kLibrarySize);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC);
        const QStringList words{"fetch", "parse", "render", "sort", "alpha", "docker", "query", "bench"};
        for (int index = 0; index < kLibrarySize; ++index) {
            // Drawn before the part, since the part and the snippet made after it both take this
            // UUID.
            const QString UUID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            // Dates in a scattered order, so that the newest are spread over the library.
            const qint64 offset = (qint64(index) * 7919) % 100003;
            // Snippet 9 takes word 9 % 8 = 1, "parse", and offset 9 * 7919 = 71271, so its dates
            // lie 71,271 seconds and 71,271 minutes after start.
            auto part = std::make_shared<QYSnippetPart>(
                QStringLiteral("Fragment"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), nullptr,
                QString(), QList<QYUserAttachment::Ptr>(),
                QStringLiteral("print(%1) # %2 <&>").arg(index).arg(words.at(index % words.size())),
                start.addSecs(offset), start.addSecs(offset * 60), UUID);
            // F0 to F19 hold 5,000 snippets each. The flag is true for 101 of them: 0, 997 and so
            // on up to 99,700.
            result.append(std::make_shared<QYSnippet>(
                QStringLiteral("%1 snippet %2").arg(words.at(index % words.size())).arg(index), UUID,
                QStringLiteral("F%1").arg(index % 20), QStringList(), QString(), QString(), QString(),
                QList<QYSnippetPart::Ptr>{part}, index % 997 == 0, start.addSecs(offset), start.addSecs(offset * 60)));
        }
        return result;
    }();
    return snippets;
}

void BM_NewestHundred(benchmark::State& state) {
    const QList<QYSnippet::Ptr>& snippets = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(QYMenubarPanelController::defaultSnippets(snippets, 0, QString(), 1));
}
BENCHMARK(BM_NewestHundred)->Unit(benchmark::kMillisecond);

void BM_CustomList(benchmark::State& state) {
    const QList<QYSnippet::Ptr>& snippets = library();
    // Of the eight title words only "parse" and "alpha" have an a, so 25,000 titles match.
    const QString predicate = QStringLiteral("title CONTAINS 'a'");
    for (auto _ : state)
        benchmark::DoNotOptimize(QYMenubarPanelController::defaultSnippets(snippets, 1, predicate, state.range(0)));
}
BENCHMARK(BM_CustomList)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// A keystroke's work after the search engine answered: compare with the list, reload the rows,
// select the first. Two results of 3,000 in turn, so every round changes the list.
void BM_KeystrokeToReloadedRows(benchmark::State& state) {
    const QList<QYSnippet::Ptr>& snippets = library();
    const QList<QYSnippet::Ptr> first = snippets.mid(0, 3000);
    const QList<QYSnippet::Ptr> second = snippets.mid(3000, 3000);
    QYMenubarPanelController controller;
    controller.loadWindow();
    bool flip = false;
    for (auto _ : state) {
        controller.applyQueryResult(flip ? first : second);
        // Inside the timed loop, so that work the controller leaves to the event queue counts in
        // the round that caused it.
        QApplication::processEvents();
        flip = !flip;
    }
}
BENCHMARK(BM_KeystrokeToReloadedRows)->Unit(benchmark::kMillisecond);

void BM_AlfredXMLOf3000(benchmark::State& state) {
    const QList<QYSnippet::Ptr> results = library().mid(0, 3000);
    for (auto _ : state)
        benchmark::DoNotOptimize(QYAlfredConnectionManager::xmlForSnippets(results, 2));
}
BENCHMARK(BM_AlfredXMLOf3000)->Unit(benchmark::kMillisecond);

} // namespace

// Nothing here makes the QApplication that the panel needs, so the runner must have one before the
// benchmarks start.
int main(int argc, char** argv) {
    return benchmain::runWidgetBenchmarksInTemporaryHome(argc, argv);
}
