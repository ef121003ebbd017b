// Shaping the sidebar over a large library: applying a filter text to 10,000 nested folders and
// 5,000 tags (matching, caching, reloading and expanding the outline), dropping 1,000 snippets on
// a tag, and deleting a folder that holds 10,000 snippets. Each is measured as the main thread
// spends it; figures are p50 and p99 per operation.

#include "browser/QYOutlineView.h"
#include "browser/QYSidebarViewController.h"
#include "browser/SnippetPasteboardItems.h"
#include "library/QYDataCenter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>

namespace {

constexpr int kSamples = 20;

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

QString newUUID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QYSnippet::Ptr makeSnippet(int i, const QString& folderUUID) {
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1600000000 + i);
    const QString UUID = newUUID();
    auto part = std::make_shared<QYSnippetPart>(
        QStringLiteral("Fragment"), UUID + QStringLiteral("-F"), QYLanguage::plainTextLanguage(), QString(),
        QList<QYUserAttachment::Ptr>(), QStringLiteral("content"), date, date, UUID);
    return std::make_shared<QYSnippet>(QStringLiteral("Snippet %1").arg(i), UUID, folderUUID, QStringList(),
                                       QString(), QString(), QString(), QList<QYSnippetPart::Ptr>{part},
                                       false, date, date);
}

// A store in a temporary folder with `roots` root folders (each with 10 children of 10 children:
// 100 roots make 10,100 folders), 5,000 tags and `snippets` snippets in the first root folder,
// and a sidebar on it.
struct LargeSidebar {
    explicit LargeSidebar(int snippets, int rootCount = 100)
        : store(dir.filePath(QStringLiteral("main.quillerylibrary"))) {
        QYDataCenter::setDefaultCenterForTesting(&store);
        QList<QYCategoryNode::Ptr> roots;
        for (int r = 0; r < rootCount; ++r) {
            auto root = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Project %1").arg(r));
            for (int c = 0; c < 10; ++c) {
                auto child = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Area %1.%2").arg(r).arg(c));
                for (int g = 0; g < 10; ++g)
                    child->addChildNode(QYCategoryNode::folderNodeWithTitle(
                        QStringLiteral("Topic %1.%2.%3").arg(r).arg(c).arg(g)));
                root->addChildNode(child);
            }
            roots.append(root);
        }
        store.setRootFolderNodes(roots);
        QList<QYCategoryNode::Ptr> tags;
        for (int t = 0; t < 5000; ++t)
            tags.append(QYCategoryNode::tagNodeWithTitle(QStringLiteral("label%1").arg(t)));
        store.setTagNodes(tags);
        QList<QYSnippet::Ptr> list;
        for (int i = 0; i < snippets; ++i)
            list.append(makeSnippet(i, roots.first()->UUID()));
        store.addSnippetsFromArray(list);
        store.waitUntilAllOperationsAreFinished();
        sidebar.setCrashedInLastSessionProvider([] { return false; });
        sidebar.setAlternateKeyHeldProvider([] { return false; });
        sidebar.resize(280, 900);
        sidebar.loadContent();
    }
    ~LargeSidebar() {
        store.waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
        QYDataCenter::setDefaultCenterForTesting(nullptr);
    }
    QTemporaryDir dir;
    QYDataCenter store;
    QYSidebarViewController sidebar;
};

// One applied filter text (after the debounce): match, cache, reload, expand.
void BM_SidebarFilter(benchmark::State& state) {
    LargeSidebar large(0);
    const QString text = state.range(0) == 0 ? QStringLiteral("topic 7.3") : QStringLiteral("a");
    std::vector<double> ms, clearing;
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        large.sidebar.updateSearchWithQuery(text);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        state.PauseTiming();
        rows = large.sidebar.outlineView()->model()->rowCount();
        timer.restart();
        large.sidebar.updateSearchWithQuery(QString());
        clearing.push_back(timer.nsecsElapsed() / 1e6);
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["clear_p50_ms"] = percentile(clearing, 0.50);
    benchmark::DoNotOptimize(rows);
}
// 0: a text matching 10 deep folders; 1: a text matching nearly every folder and tag.
BENCHMARK(BM_SidebarFilter)->Arg(0)->Arg(1)->Iterations(kSamples)->Unit(benchmark::kMillisecond);

// Dropping 1,000 snippets on a tag: tag them, rebuild the Tags section, announce, hand to the store.
void BM_SidebarDropOnTag(benchmark::State& state) {
    LargeSidebar large(1000);
    QMimeData data;
    SnippetPasteboardItems::writeSnippets(data, large.store.snippets());
    const QYCategoryNode::Ptr tag = large.sidebar.tagsNode()->childNodes().first();
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const bool changed = large.sidebar.acceptDrop(&data, {tag, -1});
        ms.push_back(timer.nsecsElapsed() / 1e6);
        state.PauseTiming();
        if (!changed)
            state.SkipWithError("nothing was tagged");
        for (const QYSnippet::Ptr& snippet : large.store.snippets())
            snippet->setTagUUIDs({});
        large.store.waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_SidebarDropOnTag)->Iterations(kSamples)->Unit(benchmark::kMillisecond);

// Deleting a root folder (110 folders below it, 10 root folders in all) that holds 10,000
// snippets.
void BM_SidebarDeleteFolder(benchmark::State& state) {
    LargeSidebar large(10000, 10);
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        const QYCategoryNode::Ptr folder = large.sidebar.foldersNode()->childNodes().first();
        large.sidebar.outlineView()->selectItem(folder);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        large.sidebar.deleteFolders({folder});
        ms.push_back(timer.nsecsElapsed() / 1e6);
        state.PauseTiming();
        // The folder and its snippets come back for the next round.
        large.sidebar.foldersNode()->insertChildNode(folder, 0);
        large.sidebar.updateFolders();
        for (const QYSnippet::Ptr& snippet : large.store.snippets())
            snippet->setFolderUUID(folder->UUID());
        large.store.waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
        large.sidebar.loadContent();
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_SidebarDeleteFolder)->Iterations(kSamples)->Unit(benchmark::kMillisecond);

// The part of the two above that is the library store's: handing it changed snippets, which it
// archives on the calling thread before queueing the file changes.
void BM_StoreSnippetsUpdated(benchmark::State& state) {
    LargeSidebar large(int(state.range(0)), 1);
    const QList<QYSnippet::Ptr> snippets = large.store.snippets();
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        large.store.setSnippetsUpdated(snippets);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        state.PauseTiming();
        large.store.waitUntilAllOperationsAreFinished();
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_StoreSnippetsUpdated)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(kSamples)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char* variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(variable, home.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
