// The usage services on their hot paths: the rating evaluation over a library of 100k snippets
// (the library facts counted afresh, as the program does on each evaluation) and one usage
// event with consent, on the calling thread.
//
//     bench_services [--benchmark_filter=...]
#include "QuilleryKit/Settings/Defaults.h"
#include "bench/BenchMain.h"
#include "services/AnalyticsManager.h"
#include "services/AppRatings.h"
#include "services/AppRatingsDefaults.h"
#include "services/QueuedAnalyticsServiceClient.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_RatingEvaluation(benchmark::State& state) {
    const qsizetype count = state.range(0);
    // One gist identifier per snippet, every tenth set: what the gist rule looks at.
    QStringList gistIdentifiers;
    gistIdentifiers.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        gistIdentifiers.append(i % 10 == 0 ? QStringLiteral("gist%1").arg(i) : QString());
    AppRatingsDefaults& record = Defaults::instance<AppRatingsDefaults>(QStringLiteral("AppUsagesBench"));
    record.setDaysActive(40);
    AppRatings::Sources sources;
    sources.record = &record;
    sources.library = [&gistIdentifiers] {
        AppRatings::LibraryFacts facts;
        for (const QString& gist : gistIdentifiers) {
            ++facts.snippetCount;
            facts.gistSnippetCount += gist.isEmpty() ? 0 : 1;
        }
        facts.folderCount = 12;
        facts.tagCount = 30;
        facts.smartGroupCount = 2;
        facts.shortcutCount = 1;
        return std::optional(facts);
    };
    sources.preferences = [] { return AppRatings::PreferenceFacts{}; };
    sources.deviceCount = [] { return qint64(1); };
    AppRatings ratings(std::move(sources));
    for (auto _ : state) {
        const AppRatings::EvaluationResult result =
            ratings.evaluate(0.6f, ratings.defaultQualifications(), {});
        benchmark::DoNotOptimize(result.summaryScore);
    }
    state.SetLabel(QStringLiteral("%1 snippets").arg(count).toStdString());
}
BENCHMARK(BM_RatingEvaluation)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TrackWithConsent(benchmark::State& state) {
    AnalyticsManager manager(std::make_shared<QueuedAnalyticsServiceClient>());
    manager.setConsentProvider([] { return true; });
    manager.setSender([](const AnalyticsReport&) {});
    manager.setUpUsageService();
    for (auto _ : state)
        manager.track(AnalyticsName::OpenSnippet, QStringLiteral("swift"),
                      {{QStringLiteral("Source"), QStringLiteral("list")}});
}
BENCHMARK(BM_TrackWithConsent)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::runBenchmarksInTemporaryHome(argc, argv);
}
