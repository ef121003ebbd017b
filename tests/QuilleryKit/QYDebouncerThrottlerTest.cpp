#include "QuilleryKit/Concurrency/QYDebouncer.h"
#include "QuilleryKit/Concurrency/QYThrottler.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "tests/QuilleryKit/RecordedRuns.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using Runs = concurrencytest::RecordedRuns;

// When each call of a burst began and ended. A call can only let the block before it through
// when the machine stalled for the whole limit between the two calls; a busy machine can do
// that, so such a block is no fault.
struct Burst {
    std::vector<Clock::time_point> began;
    std::vector<Clock::time_point> ended;

    void call(const std::function<void()>& perform) {
        began.push_back(Clock::now());
        perform();
        ended.push_back(Clock::now());
    }
    // The names ("1", "2", ...) of the calls whose block the next call may have come too late
    // to replace.
    std::vector<QString> mayRunEarly(Clock::duration limit) const {
        std::vector<QString> names;
        for (size_t i = 0; i + 1 < began.size(); ++i)
            if (ended[i + 1] - began[i] >= limit)
                names.push_back(QString::number(i + 1));
        return names;
    }
};

// Every run but the last is a block the machine's stalls may have let through; the last run is
// the last call's.
void expectOnlyTheLastCallRan(const std::vector<QString>& ran, const Burst& burst, Clock::duration limit) {
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.back(), QString::number(burst.began.size()));
    const std::vector<QString> mayRun = burst.mayRunEarly(limit);
    for (size_t i = 0; i + 1 < ran.size(); ++i)
        EXPECT_NE(std::find(mayRun.begin(), mayRun.end(), ran[i]), mayRun.end())
            << ran[i].toStdString() << " ran though the next call came within the limit";
}

} // namespace

// Ten calls 50 ms apart with a 0.5 s limit: only the tenth block runs, once, on the debouncer's
// queue, no earlier than the limit after the last call.
TEST(QYDebouncer, BurstRunsTheLastBlockOnceAfterTheLimit) {
    Runs runs;
    QYDebouncer debouncer(QStringLiteral("sidebar"), 0.5);
    Burst burst;
    for (int i = 1; i <= 10; ++i) {
        burst.call([&] { debouncer.performBlock(runs.block(QString::number(i))); });
        if (i < 10)
            std::this_thread::sleep_for(50ms);
    }
    // The blocks the tenth call did not replace were due before it, on the same serial queue.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const std::vector<QString> ran = runs.snapshot();
        return std::find(ran.begin(), ran.end(), QStringLiteral("10")) != ran.end();
    }));
    std::this_thread::sleep_for(300ms);
    const std::vector<QString> ran = runs.snapshot();
    expectOnlyTheLastCallRan(ran, burst, 500ms);
    EXPECT_GE(runs.times.back() - burst.began.back(), 500ms);
    EXPECT_EQ(runs.labels.back(), QStringLiteral("com.Quillery.debouncer.sidebar"));
    EXPECT_EQ(debouncer.queueLabel(), QStringLiteral("com.Quillery.debouncer.sidebar"));
    EXPECT_FALSE(runs.onMain.back());
}

// The pending block holds the debouncer: an owner that lets go still sees it run, once.
TEST(QYDebouncer, APendingBlockRunsAfterTheOwnerLetGo) {
    Runs runs;
    {
        QYDebouncer debouncer(QStringLiteral("released"), 0.05, platform::QualityOfService::Utility);
        EXPECT_EQ(debouncer.qualityOfService(), platform::QualityOfService::Utility);
        debouncer.setLimit(0.02);
        EXPECT_DOUBLE_EQ(debouncer.limit(), 0.02);
        debouncer.performBlock(runs.block(QStringLiteral("late")));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() > 0; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(runs.snapshot(), std::vector<QString>{QStringLiteral("late")});
}

TEST(QYDebouncer, MainThreadVariantRunsOnTheMainThread) {
    Runs runs;
    QYDebouncer debouncer(QStringLiteral("main"), 0.02);
    Burst burst;
    burst.call([&] { debouncer.performBlockOnMainThread(runs.block(QStringLiteral("1"))); });
    burst.call([&] { debouncer.performBlockOnMainThread(runs.block(QStringLiteral("2"))); });
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const std::vector<QString> ran = runs.snapshot();
        return std::find(ran.begin(), ran.end(), QStringLiteral("2")) != ran.end();
    }));
    testsupport::processEvents(100ms);
    expectOnlyTheLastCallRan(runs.snapshot(), burst, 20ms);
    EXPECT_TRUE(runs.onMain.back());
}

// Requests A, B, A while idle: the first A runs at once, B after one limit, the second A after
// another; the first A's replacement does not stop it once it started.
TEST(QYThrottler, RunsTheLatestRequestPerIdentifierOnePerLimit) {
    Runs runs;
    QYThrottler throttler(QStringLiteral("list"), 0.2);
    EXPECT_EQ(throttler.queueName(), QStringLiteral("com.Quillery.throttler.list"));
    std::atomic_bool firstStarted{false};
    throttler.performBlockWithIdentifier(QStringLiteral("A"), [&, block = runs.block(QStringLiteral("A1"))] {
        firstStarted = true;
        block();
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return firstStarted.load(); }));
    throttler.performBlockWithIdentifier(QStringLiteral("B"), runs.block(QStringLiteral("B")));
    throttler.performBlockWithIdentifier(QStringLiteral("A"), runs.block(QStringLiteral("A2")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() == 3; }));
    EXPECT_EQ(runs.snapshot(),
              (std::vector<QString>{QStringLiteral("A1"), QStringLiteral("B"), QStringLiteral("A2")}));
    EXPECT_GE(runs.times[1] - runs.times[0], 200ms);
    EXPECT_GE(runs.times[2] - runs.times[1], 200ms);
}

// Of several requests waiting under one identifier only the latest runs.
TEST(QYThrottler, AWaitingRequestIsReplacedByTheNextOfItsIdentifier) {
    Runs runs;
    QYThrottler throttler(QStringLiteral("replace"), 0.1);
    // The queue is held busy until the requests are all in, however slowly they come.
    std::atomic_bool busy{false};
    std::atomic_bool release{false};
    struct Release {
        std::atomic_bool& flag;
        ~Release() { flag = true; } // before the throttler waits for its running block
    } releaseOnExit{release};
    throttler.performBlockWithIdentifier(QStringLiteral("busy"), [&] {
        busy = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return busy.load(); }));
    for (int i = 1; i <= 3; ++i)
        throttler.performBlockOnMainThreadWithIdentifier(QStringLiteral("x"), runs.block(QString::number(i)));
    release = true;
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() > 0; }));
    testsupport::processEvents(300ms);
    EXPECT_EQ(runs.snapshot(), std::vector<QString>{QStringLiteral("3")});
    EXPECT_TRUE(runs.onMain[0]);
}
