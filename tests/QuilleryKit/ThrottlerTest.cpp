#include "QuilleryKit/Concurrency/Throttler.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Record {
    QString name;
    Clock::time_point time;
    bool onMain;
    QString label;
};

struct Runs {
    std::mutex mutex;
    std::vector<Record> records;
    std::function<void()> block(const QString& name) {
        return [this, name] {
            std::lock_guard lock(mutex);
            records.push_back({name, Clock::now(), platform::MainQueue::isCurrent(),
                               platform::DispatchQueue::currentLabel()});
        };
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return records.size();
    }
    Record at(size_t i) {
        std::lock_guard lock(mutex);
        return records.at(i);
    }
};

} // namespace

// The margins are wide on purpose: only the order of events and lower bounds on time are
// asserted, except that "at once" must come well inside one interval.
TEST(Throttler, RunsAtOnceThenCollapsesCallsWithinTheIntervalThenRunsAtOnceAgain) {
    const auto interval = 2s;
    Runs runs;
    Throttler throttler(QStringLiteral("view"), interval);

    auto called = Clock::now();
    throttler.run(runs.block(QStringLiteral("A")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() == 1; }));
    EXPECT_LT(runs.at(0).time - called, interval);
    EXPECT_EQ(runs.at(0).label, QStringLiteral("com.Quillery.throttler.view"));

    throttler.run(runs.block(QStringLiteral("B")));
    throttler.run(runs.block(QStringLiteral("C")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() >= 2; }));
    EXPECT_EQ(runs.at(1).name, QStringLiteral("C"));
    EXPECT_GE(runs.at(1).time - runs.at(0).time, interval);

    // After a quiet interval the next call runs at once.
    const auto quietFrom = runs.at(1).time + interval + 100ms;
    ASSERT_TRUE(testsupport::waitUntil([&] { return Clock::now() >= quietFrom; }));
    EXPECT_EQ(runs.count(), 2u) << "B must never run";
    called = Clock::now();
    throttler.run(runs.block(QStringLiteral("D")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() == 3; }));
    EXPECT_EQ(runs.at(2).name, QStringLiteral("D"));
    EXPECT_LT(runs.at(2).time - called, interval);
}

TEST(Throttler, CancelAndTeardownDropThePendingRun) {
    Runs runs;
    {
        Throttler throttler(QStringLiteral("cancel"), 300ms);
        throttler.run(runs.block(QStringLiteral("A")));
        ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() == 1; }));
        throttler.run(runs.block(QStringLiteral("B")));
        throttler.cancel();
        testsupport::processEvents(700ms);
        EXPECT_EQ(runs.count(), 1u);
        throttler.run(runs.block(QStringLiteral("C"))); // quiet again: runs
        ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() == 2; }));
        throttler.run(runs.block(QStringLiteral("D"))); // pending when torn down
    }
    testsupport::processEvents(700ms);
    EXPECT_EQ(runs.count(), 2u);
}

TEST(Throttler, MainQueueTarget) {
    Runs runs;
    Throttler throttler(QStringLiteral("main"), 0.1, DispatchTarget::mainQueue());
    throttler.run(runs.block(QStringLiteral("A")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() == 1; }));
    EXPECT_TRUE(runs.at(0).onMain);
    EXPECT_EQ(Throttler(QStringLiteral("tiny"), 0.0005).interval(), 0ms);
}
