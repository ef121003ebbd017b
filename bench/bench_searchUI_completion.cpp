#include "search/QYIndexResult.h"
#include "search/UI/QYSearchCompletionWindow.h"
#include "search/UI/QYSearchCompletionWindowController.h"
#include "search/UI/QYSearchView.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

// One keystroke of the filter completion with 10,000 folders, 10,000 tags and 500 languages in the
// count index: the candidates for the typed word, the rows with the width they need and the
// window's frame; then the same through the window controller of a shown field, which also
// reloads the list and places the window. The target is 16 ms per keystroke.

namespace {

using Controller = QYSearchCompletionWindowController;

QYIndexTable makeTable(const QString& prefix, int count) {
    static const char* const words[] = {"work",  "home",    "archive", "project",
                                        "notes", "scripts", "tools",   "misc"};
    QYIndexTable table;
    table.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("%1-%2").arg(prefix).arg(i);
        const QString name =
            QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(words[i % 8])).arg(prefix).arg(i);
        table.insert(key, QYIndexResult::resultWithDisplayName(name, key, i % 50));
    }
    return table;
}

const Controller::IndexTables& largeTables() {
    static const Controller::IndexTables tables{makeTable(QStringLiteral("folder"), 10000),
                                                makeTable(QStringLiteral("tag"), 10000),
                                                makeTable(QStringLiteral("lang"), 500)};
    return tables;
}

// The typed word: none (the first 8 of each group), a word most names contain (100 of each), one
// that only some contain.
const char* const Keywords[] = {"", "o", "work folder 12"};

void BM_CompletionKeystroke(benchmark::State& state) {
    const QString keyword = QString::fromLatin1(Keywords[state.range(0)]);
    const Controller::IndexTables& tables = largeTables();
    const QList<QYSearchConstraint> used{QYSearchConstraint(
        QYSearchConstraint::FolderName, QStringLiteral("x"), QStringLiteral("folder-7"), 1)};
    for (auto _ : state) {
        const Controller::CompletionOptions options =
            Controller::availableSearchConstraints(keyword, used, tables);
        double width = 0;
        const auto rows = Controller::rowsForCompletionOptions(options, &width);
        const QRect frame = Controller::windowFrame(QPoint(100, 100), QRect(0, 0, 1600, 1000), 300, width,
                                                    10 + 22.0 * rows.size());
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_CompletionKeystroke)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The two halves of a keystroke apart: the candidates, then the rows with their width.
void BM_CompletionCandidates(benchmark::State& state) {
    const QString keyword = QString::fromLatin1(Keywords[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(Controller::availableSearchConstraints(keyword, {}, largeTables()));
}
BENCHMARK(BM_CompletionCandidates)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_CompletionRows(benchmark::State& state) {
    const auto options = Controller::availableSearchConstraints(QString::fromLatin1(Keywords[state.range(0)]),
                                                                {}, largeTables());
    for (auto _ : state) {
        double width = 0;
        benchmark::DoNotOptimize(Controller::rowsForCompletionOptions(options, &width));
    }
}
BENCHMARK(BM_CompletionRows)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_CompletionKeystrokeThroughTheWindow(benchmark::State& state) {
    const QString keyword = QString::fromLatin1(Keywords[state.range(0)]);
    QWidget window;
    auto* field = new QYSearchView(&window);
    field->setGeometry(10, 10, 300, 28);
    window.resize(400, 300);
    window.show();
    field->searchCompletionWindowController()->setIndexTablesProvider([] { return largeTables(); });
    for (auto _ : state) {
        field->searchCompletionWindowController()->showSearchCompletionWindowWithKeyword(keyword);
        QApplication::processEvents();
    }
    field->searchCompletionWindowController()->window()->closeWindow();
}
BENCHMARK(BM_CompletionKeystrokeThroughTheWindow)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
