// The assistant's new-snippet pane: refilling its folder menu for a library of 5,000 folders and
// its language menu with 500 active languages.
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "library/QYCategoryNode.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"
#include "quickaccess/QYMenubarPanelController.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>

namespace {

// 50 root folders, each with 9 children of 10 children: 5,000 folders.
struct LargeLibrary {
    LargeLibrary() : store(dir.filePath(QStringLiteral("main.quillerylibrary"))) {
        // The controller is handed no store, so the folders reach it through the default data
        // center; set this before loadWindow() below.
        QYDataCenter::setDefaultCenterForTesting(&store);
        QList<QYCategoryNode::Ptr> roots;
        for (int r = 0; r < 50; ++r) {
            auto root = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Project %1").arg(r));
            for (int c = 0; c < 9; ++c) {
                auto child = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Area %1.%2").arg(r).arg(c));
                for (int g = 0; g < 10; ++g)
                    child->addChildNode(
                        QYCategoryNode::folderNodeWithTitle(QStringLiteral("Topic %1.%2.%3").arg(r).arg(c).arg(g)));
                root->addChildNode(child);
            }
            roots.append(root);
        }
        store.setRootFolderNodes(roots);
        QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
        int active = 0;
        for (const QYLanguage::Ptr& language : QYLanguage::availableLanguages()) {
            if (active == 500)
                break;
            settings.setActiveStateForLanguage(language->identifier(), true);
            ++active;
        }
        // Read back instead of using the loop's count: languages already active beyond the first
        // 500 add to it, and fewer than 500 available ones leave it smaller.
        activeLanguages = int(settings.activeLanguages().size());
        controller.loadWindow();
    }
    ~LargeLibrary() {
        store.waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
        QYDataCenter::setDefaultCenterForTesting(nullptr);
    }
    // Declared before store, because members are constructed in this order and store takes its
    // path from dir.
    QTemporaryDir dir;
    QYDataCenter store;
    int activeLanguages = 0;
    // Constructed before the constructor's body runs, when no folders exist yet; that is why
    // loadWindow() is the body's last step.
    QYMenubarPanelController controller;
};

LargeLibrary& library() {
    // Made by the first benchmark that asks and then shared. It is never deleted, so its widgets
    // are not destroyed at exit, after main()'s QApplication is gone.
    static LargeLibrary* large = new LargeLibrary();
    return *large;
}

void BM_FolderMenuOf5000Folders(benchmark::State& state) {
    LargeLibrary& large = library();
    for (auto _ : state)
        large.controller.updateCategoryMenuRebuild(true);
    state.counters["items"] = double(large.controller.categoryMenu()->actions().size());
}
BENCHMARK(BM_FolderMenuOf5000Folders)->Unit(benchmark::kMillisecond);

// A rebuild after a folder was renamed (the bus event's work).
void BM_FolderMenuAfterARename(benchmark::State& state) {
    LargeLibrary& large = library();
    const QYCategoryNode::Ptr folder = large.store.rootFolderNodes().at(25)->childNodes().at(4);
    int round = 0;
    for (auto _ : state) {
        // The counter gives each round a title different from the one before. The folder keeps the
        // last title for later benchmarks.
        folder->setTitle(QStringLiteral("Renamed %1").arg(++round));
        large.controller.updateCategoryMenuRebuild(true);
    }
}
BENCHMARK(BM_FolderMenuAfterARename)->Unit(benchmark::kMillisecond);

// The first filling, when the panel is made: a new panel each round.
void BM_PanelWithFirstFolderMenu(benchmark::State& state) {
    // Called for its side effects: it sets the default data center and the active languages before
    // a panel is made.
    library();
    for (auto _ : state) {
        // Destroyed at the end of each round, so the time includes taking the panel down.
        QYMenubarPanelController controller;
        controller.loadWindow();
        benchmark::DoNotOptimize(controller.categoryMenu());
    }
}
BENCHMARK(BM_PanelWithFirstFolderMenu)->Unit(benchmark::kMillisecond);

void BM_LanguageMenuOf500Languages(benchmark::State& state) {
    LargeLibrary& large = library();
    for (auto _ : state)
        large.controller.updateLanguageMenuRebuild(true);
    state.counters["items"] = double(large.controller.languageMenu()->actions().size());
    state.counters["active"] = double(large.activeLanguages);
}
BENCHMARK(BM_LanguageMenuOf500Languages)->Unit(benchmark::kMillisecond);

// Choosing a folder: marks the folder menu again and rebuilds the language menu with the
// folder's language.
void BM_ChoosingAFolder(benchmark::State& state) {
    LargeLibrary& large = library();
    large.controller.updateCategoryMenuRebuild(true);
    QAction* last = nullptr;
    // Without a break this ends on the last folder's action, passing over actions without data and
    // the uncategorized entry. Every round reuses the pointer, so categoryDidUpdate() must keep
    // the folder menu's actions alive.
    for (QAction* action : large.controller.categoryMenu()->actions())
        if (action->data().isValid() && action->data().toString() != QYCategoryNode::UncategorizedUUID)
            last = action;
    for (auto _ : state)
        large.controller.categoryDidUpdate(last);
}
BENCHMARK(BM_ChoosingAFolder)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this comes first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Redirected before the settings are first used, because LargeLibrary switches languages on
    // and the user's own configuration should not receive that.
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(variable, home.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
