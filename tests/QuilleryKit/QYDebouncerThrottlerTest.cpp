#include "QuilleryKit/Concurrency/QYDebouncer.h"
#include "QuilleryKit/Concurrency/QYThrottler.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "tests/QuilleryKit/RecordedRuns.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using Runs = concurrencytest::RecordedRuns;

} // namespace

// Ten calls 50 ms apart with a 0.5 s limit: only the tenth block runs, once, on the debouncer's
// queue, no earlier than the limit after the last call. The limit is ten times the gap so that a
// loaded machine oversleeping a gap cannot let an earlier block through.
TEST(QYDebouncer, BurstRunsTheLastBlockOnceAfterTheLimit) {
    Runs runs;
    QYDebouncer debouncer(QStringLiteral("sidebar"), 0.5);
    Clock::time_point lastCall;
    for (int i = 1; i <= 10; ++i) {
        debouncer.performBlock(runs.block(QString::number(i)));
        lastCall = Clock::now();
        if (i < 10)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() > 0; }));
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(runs.snapshot(), std::vector<QString>{QStringLiteral("10")});
    EXPECT_GE(runs.times[0] - lastCall, 500ms);
    EXPECT_EQ(runs.labels[0], QStringLiteral("com.Quillery.debouncer.sidebar"));
    EXPECT_EQ(debouncer.queueLabel(), QStringLiteral("com.Quillery.debouncer.sidebar"));
    EXPECT_FALSE(runs.onMain[0]);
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
    debouncer.performBlockOnMainThread(runs.block(QStringLiteral("first")));
    debouncer.performBlockOnMainThread(runs.block(QStringLiteral("second")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() > 0; }));
    testsupport::processEvents(100ms);
    EXPECT_EQ(runs.snapshot(), std::vector<QString>{QStringLiteral("second")});
    EXPECT_TRUE(runs.onMain[0]);
}

// Requests A, B, A while idle: the first A runs at once, B after one limit, the second A after
// another; the first A's replacement does not stop it once it started.
TEST(QYThrottler, RunsTheLatestRequestPerIdentifierOnePerLimit) {
    Runs runs;
    QYThrottler throttler(QStringLiteral("list"), 0.2);
    EXPECT_EQ(throttler.queueName(), QStringLiteral("com.Quillery.throttler.list"));
    std::atomic_bool firstStarted{false};
    const auto start = Clock::now();
    throttler.performBlockWithIdentifier(QStringLiteral("A"), [&, block = runs.block(QStringLiteral("A1"))] {
        firstStarted = true;
        block();
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return firstStarted.load(); }));
    throttler.performBlockWithIdentifier(QStringLiteral("B"), runs.block(QStringLiteral("B")));
    throttler.performBlockWithIdentifier(QStringLiteral("A"), runs.block(QStringLiteral("A2")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() == 3; }, 5s));
    EXPECT_EQ(runs.snapshot(),
              (std::vector<QString>{QStringLiteral("A1"), QStringLiteral("B"), QStringLiteral("A2")}));
    EXPECT_LT(runs.times[0] - start, 200ms);
    EXPECT_GE(runs.times[1] - runs.times[0], 200ms);
    EXPECT_GE(runs.times[2] - runs.times[1], 200ms);
}

// Of several requests waiting under one identifier only the latest runs.
TEST(QYThrottler, AWaitingRequestIsReplacedByTheNextOfItsIdentifier) {
    Runs runs;
    QYThrottler throttler(QStringLiteral("replace"), 0.1);
    std::atomic_bool busy{false};
    throttler.performBlockWithIdentifier(QStringLiteral("busy"), [&] { busy = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return busy.load(); }));
    for (int i = 1; i <= 3; ++i)
        throttler.performBlockOnMainThreadWithIdentifier(QStringLiteral("x"), runs.block(QString::number(i)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() > 0; }));
    testsupport::processEvents(300ms);
    EXPECT_EQ(runs.snapshot(), std::vector<QString>{QStringLiteral("3")});
    EXPECT_TRUE(runs.onMain[0]);
}
