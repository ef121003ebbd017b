#include "QuilleryKit/Concurrency/Throttler.h"
#include "tests/QuilleryKit/RecordedRuns.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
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

using concurrencytest::drain;
using concurrencytest::QueueHold;

// Runs `name` through the throttler and answers whether it ran at once rather than an interval
// later. Told by order, not by a stopwatch, so that a slow machine cannot fail it: a marker due
// half an interval from now is put on the throttler's serial target queue first, and the queue
// runs what falls due in order. A block held back for an interval comes after the marker, one run
// at once before it, unless the machine stalled half an interval before the call was made (then
// the answer is true: nothing can be told).
bool runsAtOnce(Throttler& throttler, platform::DispatchQueue& target, std::chrono::milliseconds interval,
                Runs& runs, const QString& name) {
    auto markerRan = std::make_shared<std::atomic_bool>(false);
    auto blockRan = std::make_shared<std::atomic_bool>(false);
    auto markerFirst = std::make_shared<std::atomic_bool>(false);
    const auto before = Clock::now();
    target.asyncAfter(interval / 2, [markerRan, blockRan, markerFirst] {
        *markerFirst = !*blockRan;
        *markerRan = true;
    });
    throttler.run([blockRan, block = runs.block(name)] {
        block();
        *blockRan = true;
    });
    const bool callWasPrompt = Clock::now() - before < interval / 2;
    if (!testsupport::waitUntil([&] { return blockRan->load() && markerRan->load(); }))
        return false;
    return !callWasPrompt || !*markerFirst;
}

} // namespace

// Only the order of events and lower bounds on time are asserted: a busy machine can make
// anything late. The runs go to a queue of the test's own, so that the test can order markers
// with them, and hold the queue while it makes calls that must not run in between.
TEST(Throttler, RunsAtOnceThenCollapsesCallsWithinTheIntervalThenRunsAtOnceAgain) {
    const auto interval = 2000ms;
    Runs runs;
    platform::DispatchQueue queue(QStringLiteral("owner"));
    Throttler throttler(QStringLiteral("view"), interval, DispatchTarget::queue(queue));

    const auto beforeA = Clock::now();
    EXPECT_TRUE(runsAtOnce(throttler, queue, interval, runs, QStringLiteral("A")));
    ASSERT_EQ(runs.count(), 1u);
    EXPECT_EQ(runs.at(0).label, QStringLiteral("owner"));

    {
        QueueHold hold(queue);
        throttler.run(runs.block(QStringLiteral("B")));
        throttler.run(runs.block(QStringLiteral("C")));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() >= 2; }));
    EXPECT_EQ(runs.at(1).name, QStringLiteral("C"));
    // A's run began after beforeA, and C may follow it no sooner than an interval later.
    EXPECT_GE(runs.at(1).time - beforeA, interval);

    // After a quiet interval the next call runs at once.
    const auto quietFrom = runs.at(1).time + interval + 100ms;
    ASSERT_TRUE(testsupport::waitUntil([&] { return Clock::now() >= quietFrom; }));
    EXPECT_EQ(runs.count(), 2u) << "B must never run";
    EXPECT_TRUE(runsAtOnce(throttler, queue, interval, runs, QStringLiteral("D")));
    ASSERT_EQ(runs.count(), 3u);
    EXPECT_EQ(runs.at(2).name, QStringLiteral("D"));
}

TEST(Throttler, OwnQueueIsLabelledWithTheIdentifier) {
    Runs runs;
    Throttler throttler(QStringLiteral("view"), 300ms);
    throttler.run(runs.block(QStringLiteral("A")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() == 1; }));
    EXPECT_EQ(runs.at(0).label, QStringLiteral("com.Quillery.throttler.view"));
}

TEST(Throttler, CancelAndTeardownDropThePendingRun) {
    Runs runs;
    platform::DispatchQueue queue(QStringLiteral("owner"));
    {
        std::optional<QueueHold> hold;
        Throttler throttler(QStringLiteral("cancel"), 300ms, DispatchTarget::queue(queue));
        throttler.run(runs.block(QStringLiteral("A")));
        ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() == 1; }));
        hold.emplace(queue);
        throttler.run(runs.block(QStringLiteral("B")));
        throttler.cancel();
        hold.reset();
        // B was due at most an interval after A, so before this marker on the same queue.
        ASSERT_TRUE(drain(queue, 400ms));
        EXPECT_EQ(runs.count(), 1u);
        throttler.run(runs.block(QStringLiteral("C"))); // quiet again: runs
        ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() == 2; }));
        hold.emplace(queue);
        throttler.run(runs.block(QStringLiteral("D"))); // pending when torn down
        // The throttler goes first, then the hold.
    }
    ASSERT_TRUE(drain(queue, 400ms));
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
