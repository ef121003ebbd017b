// Refreshing the library browser over synthetic libraries of 10,000 and 100,000 snippets: the
// snippet list's refresh of All Snippets and of a folder with subfolders (gathering the rows,
// sorting them by date and by title, updating the list's model under a list view), and the
// rebuild of the sidebar's Tags section with 1,000 tags. Figures are p50 and p99 per refresh.
//
// The list keeps the order it sorted last (SnippetSortDescriptors), so a refresh after the first
// re-checks keys instead of sorting: BM_ListRefresh measures those refreshes (one untimed refresh
// comes first), BM_ListFirstRefresh the first refresh after launch or after choosing another sort
// method, which sorts every row from scratch.

#include "browser/CategorySnippets.h"
#include "browser/ContentListModel.h"
#include "browser/QYSidebarViewController.h"
#include "browser/SidebarOutlineModel.h"
#include "browser/SnippetSortDescriptors.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QUuid>

#include <algorithm>
#include <map>
#include <random>

namespace {

constexpr int kTags = 1000;
constexpr int kFolders = 200;
constexpr int kSamples = 40;

struct Library {
    QList<QYSnippet::Ptr> snippets;
    QList<QYCategoryNode::Ptr> rootFolders; // 20 roots with 9 subfolders each
    QList<QYCategoryNode::Ptr> tags;
};

Library makeLibrary(int count) {
    std::mt19937 random(42);
    Library library;
    QList<QYCategoryNode::Ptr> folders;
    for (int root = 0; root < kFolders / 10; ++root) {
        auto node = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Folder %1").arg(root));
        library.rootFolders.append(node);
        folders.append(node);
        for (int sub = 0; sub < 9; ++sub) {
            auto child = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Sub %1.%2").arg(root).arg(sub));
            node->addChildNode(child);
            folders.append(child);
        }
    }
    for (int i = 0; i < kTags; ++i)
        library.tags.append(QYCategoryNode::tagNodeWithTitle(QStringLiteral("tag%1").arg(i)));
    // In UTC, as the store reads them from the library's files and stamps new ones.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    for (int i = 0; i < count; ++i) {
        const QDateTime created = base.addSecs(random() % 100000000);
        const QDateTime modified = created.addSecs(random() % 1000000);
        const QString UUID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        auto part = std::make_shared<QYSnippetPart>(
            QStringLiteral("Fragment"), UUID + QStringLiteral("-F"), QYLanguage::plainTextLanguage(),
            QString(), QList<QYUserAttachment::Ptr>(), QStringLiteral("content"), created, modified, UUID);
        QStringList tags;
        for (int t = random() % 3; t > 0; --t)
            tags.append(library.tags[random() % kTags]->UUID());
        library.snippets.append(std::make_shared<QYSnippet>(
            QStringLiteral("Snippet %1 item%2").arg(random() % 5000).arg(i), UUID,
            folders[random() % folders.size()]->UUID(), tags, QString(), QString(), QString(),
            QList<QYSnippetPart::Ptr>{part}, random() % 50 == 0, created, modified));
    }
    return library;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

const Library& libraryOf(int count) {
    static std::map<int, Library> libraries;
    auto it = libraries.find(count);
    if (it == libraries.end())
        it = libraries.emplace(count, makeLibrary(count)).first;
    return it->second;
}

// One refresh of the list: gather the node's rows, sort, update the model from what it showed.
// `first`: every refresh is the first one (nothing sorted before).
void listRefresh(benchmark::State& state, bool first) {
    const Library& library = libraryOf(int(state.range(0)));
    const bool folder = state.range(1) == 1;
    const SnippetSortDescriptors sort(state.range(2), 11);
    const QYCategoryNode::Ptr node = folder ? library.rootFolders.first() : QYCategoryNode::allSnippetsNode();
    const QYCategoryNode::Ptr other =
        folder ? QYCategoryNode::allSnippetsNode() : library.rootFolders.first();
    ContentListModel model;
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(400, 800);
    std::vector<double> ms, gatherMs, sortMs;
    if (!first) // the list as it was shown once already
        sort.sorted(CategorySnippets::snippetsInCategoryNode(library.snippets, {}, node, true));
    for (auto _ : state) {
        // What another category showed before.
        model.reloadWithSnippets(
            sort.sorted(CategorySnippets::snippetsInCategoryNode(library.snippets, {}, other, true)));
        if (first)
            SnippetSortDescriptors::discardKeptOrders();
        QElapsedTimer timer;
        timer.start();
        QList<QYSnippet::Ptr> rows =
            CategorySnippets::snippetsInCategoryNode(library.snippets, {}, node, true);
        const qint64 gathered = timer.nsecsElapsed();
        sort.sort(rows);
        const qint64 sorted = timer.nsecsElapsed();
        model.animateDifferenceTo(rows);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        gatherMs.push_back(gathered / 1e6);
        sortMs.push_back((sorted - gathered) / 1e6);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["rows"] = double(model.rowCount());
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["first_ms"] = ms.empty() ? 0.0 : ms.front(); // the p99 is often this one
    state.counters["gather_p50_ms"] = percentile(gatherMs, 0.50);
    state.counters["sort_p50_ms"] = percentile(sortMs, 0.50);
    state.counters["sort_p99_ms"] = percentile(sortMs, 0.99);
}

void BM_ListRefresh(benchmark::State& state) {
    listRefresh(state, false);
}
void BM_ListFirstRefresh(benchmark::State& state) {
    listRefresh(state, true);
}
// (snippets, 0 All Snippets / 1 folder with subfolders, sort method 1 date / 3 title)
BENCHMARK(BM_ListRefresh)
    ->Args({10000, 0, 1})
    ->Args({10000, 0, 3})
    ->Args({10000, 1, 1})
    ->Args({10000, 1, 3})
    ->Args({100000, 0, 1})
    ->Args({100000, 0, 3})
    ->Args({100000, 1, 1})
    ->Args({100000, 1, 3})
    ->Iterations(kSamples)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFirstRefresh)
    ->Args({100000, 0, 1})
    ->Args({100000, 0, 3})
    ->Args({100000, 1, 1})
    ->Args({100000, 1, 3})
    ->Iterations(kSamples / 2)
    ->Unit(benchmark::kMillisecond);

// Re-sorting the rows already shown (after an edit, a pin or a sort-order change): no gathering.
// The first round also turns the model's library order into the sorted one (its p99).
void BM_ListReorder(benchmark::State& state) {
    const Library& library = libraryOf(int(state.range(0)));
    const SnippetSortDescriptors sort(state.range(1), 11);
    ContentListModel model;
    QListView view;
    view.setModel(&model);
    model.reloadWithSnippets(library.snippets);
    sort.sorted(library.snippets); // the library was shown in this order before (not timed)
    std::vector<double> ms, sortMs;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QList<QYSnippet::Ptr> rows = model.snippets();
        sort.sort(rows);
        sortMs.push_back(timer.nsecsElapsed() / 1e6);
        model.animateDifferenceTo(rows);
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["sort_p50_ms"] = percentile(sortMs, 0.50);
}
BENCHMARK(BM_ListReorder)
    ->Args({100000, 1})
    ->Args({100000, 3})
    ->Iterations(kSamples)
    ->Unit(benchmark::kMillisecond);

// Rebuilding the Tags section: count the snippets per tag, sort 1,000 tags, replace the rows.
void BM_TagsRebuild(benchmark::State& state) {
    const Library& library = libraryOf(int(state.range(0)));
    const qint64 method = state.range(1);
    SidebarOutlineModel model;
    const QYCategoryNode::Ptr tagsNode = QYCategoryNode::tagsGroupNode();
    model.setRootItems({tagsNode});
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QHash<QString, qint64> counts =
            QYSidebarViewController::snippetsCountForAllTags(library.snippets);
        model.replaceChildren(tagsNode,
                              QYSidebarViewController::sortedTagNodes(library.tags, method, counts));
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_TagsRebuild)
    ->Args({10000, 3})
    ->Args({100000, 3})
    ->Args({100000, 4})
    ->Iterations(kSamples)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
