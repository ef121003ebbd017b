/*
 * Checks that a debouncer runs only the newest block for each key, and only after its quiet period
 * has passed. Blocks made by RecordedRuns note their name, time, queue label and thread, and the
 * tests read these notes once the queue has had time to finish. Checks that something did not run
 * need a further wait, longer than the delay involved, because a stray block would otherwise show
 * up after the test had ended.
 */
#include "QuilleryKit/Concurrency/Debouncer.h"
#include "tests/QuilleryKit/RecordedRuns.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using Runs = concurrencytest::RecordedRuns;
using concurrencytest::drain;
using concurrencytest::QueueHold;

} // namespace

// The tests that count runs hand the blocks to a queue of their own and hold it while they make
// their calls: a busy machine may take longer between two calls than the quiet period, but a
// block replaced before the queue is released never runs.

TEST(Debouncer, BurstRunsOnlyTheLastBlockOnceAfterTheQuietPeriod) {
    Runs runs;
    platform::DispatchQueue queue(QStringLiteral("owner"));
    Debouncer debouncer(QStringLiteral("burst"), 300ms, DispatchTarget::queue(queue));
    Clock::time_point lastCall;
    {
        QueueHold hold(queue);
        for (int i = 0; i < 5; ++i) {
            // Read before the call, so the measured gap can only come out longer than the real one
            // and never falsely short of 300ms.
            lastCall = Clock::now();
            debouncer.schedule(runs.block(QString::number(i)));
        }
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() > 0; }));
    // Twice the quiet period, so that a replaced block that was still pending would show up in the
    // list.
    ASSERT_TRUE(drain(queue, 600ms));
    // Stops the test on a mismatch, since the next line reads the first recorded time.
    ASSERT_EQ(runs.snapshot(), std::vector<QString>{QStringLiteral("4")});
    EXPECT_GE(runs.times[0] - lastCall, 300ms);
}

TEST(Debouncer, OwnQueueIsLabelledWithTheIdentifier) {
    Runs runs;
    // Without a target the debouncer creates a queue of its own, whose label is built from the
    // identifier.
    Debouncer debouncer(QStringLiteral("burst"), 10ms);
    EXPECT_EQ(debouncer.queueLabel(), QStringLiteral("com.Quillery.debouncer.burst"));
    debouncer.schedule(runs.block(QStringLiteral("x")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() > 0; }));
    EXPECT_EQ(runs.labels[0], QStringLiteral("com.Quillery.debouncer.burst"));
}

TEST(Debouncer, KeysDebounceIndependently) {
    Runs runs;
    platform::DispatchQueue queue(QStringLiteral("owner"));
    Debouncer debouncer(QStringLiteral("keys"), 200ms, DispatchTarget::queue(queue));
    {
        QueueHold hold(queue);
        // "a2" replaces "a1" because they share a key, while "b" and the default key are left
        // alone. Three of the four blocks survive.
        debouncer.scheduleWithDebounceID(QStringLiteral("a"), runs.block(QStringLiteral("a1")));
        debouncer.scheduleWithDebounceID(QStringLiteral("b"), runs.block(QStringLiteral("b1")));
        debouncer.scheduleWithDebounceID(QStringLiteral("a"), runs.block(QStringLiteral("a2")));
        debouncer.schedule(runs.block(QStringLiteral("default")));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() >= 3; }));
    ASSERT_TRUE(drain(queue, 500ms));
    auto names = runs.snapshot();
    // Each key has its own timer, so the order in which the three blocks finish is not part of the
    // contract.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<QString>{QStringLiteral("a2"), QStringLiteral("b1"), QStringLiteral("default")}));
}

TEST(Debouncer, CancelWithoutIdentifierCancelsOnlyTheDefaultKey) {
    Runs runs;
    platform::DispatchQueue queue(QStringLiteral("owner"));
    Debouncer debouncer(QStringLiteral("cancel"), 100ms, DispatchTarget::queue(queue));
    {
        QueueHold hold(queue);
        debouncer.schedule(runs.block(QStringLiteral("default")));
        // This overload takes its own delay, which overrides the 100ms given to the constructor.
        debouncer.schedule(QStringLiteral("other"), 400ms, runs.block(QStringLiteral("other")));
        debouncer.cancelWithDebounceID();
    }

    // "other" is due after the default key's block would have been.
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() > 0; }));
    ASSERT_TRUE(drain(queue, 300ms));
    EXPECT_EQ(runs.snapshot(), std::vector<QString>{QStringLiteral("other")});
}

TEST(Debouncer, CancelAllAndTeardownRunNothing) {
    Runs runs;
    platform::DispatchQueue queue(QStringLiteral("owner"));
    {
        QueueHold hold(queue);
        // Declared after the hold, so it is destroyed first, while the queue is still blocked. In
        // the opposite order the queue would be released with "b" still pending.
        Debouncer debouncer(QStringLiteral("all"), 100ms, DispatchTarget::queue(queue));
        debouncer.scheduleWithDebounceID(QStringLiteral("a"), runs.block(QStringLiteral("a")));
        debouncer.scheduleWithDelay(0.05, runs.block(QStringLiteral("default")));
        debouncer.cancelAll();
        // Scheduled after cancelAll to show that teardown cancels too, without an explicit call.
        debouncer.scheduleWithDebounceID(QStringLiteral("b"), runs.block(QStringLiteral("b")));
    } // teardown cancels "b", then the queue is released
    ASSERT_TRUE(drain(queue, 400ms));
    EXPECT_EQ(runs.count(), 0u);
}

TEST(Debouncer, MainQueueTargetRunsBlocksOnTheMainThread) {
    Runs runs;
    Debouncer debouncer(QStringLiteral("main"), 0.05, DispatchTarget::mainQueue());
    debouncer.schedule(runs.block(QStringLiteral("first")));
    debouncer.schedule(runs.block(QStringLiteral("second")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() > 0; }));
    // The delay is 50ms, so 200ms of event processing is enough for "first" to appear if it had
    // not been replaced.
    testsupport::processEvents(200ms);
    EXPECT_EQ(runs.snapshot(), std::vector<QString>{QStringLiteral("second")});
    EXPECT_TRUE(runs.onMain[0]);
}

TEST(Debouncer, OwnQueueTargetSerialisesOntoIt) {
    Runs runs;
    platform::DispatchQueue owner(QStringLiteral("owner"));
    Debouncer debouncer(QStringLiteral("owned"), 0.01, DispatchTarget::queue(owner));
    debouncer.schedule(runs.block(QStringLiteral("x")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.count() > 0; }));
    EXPECT_EQ(runs.labels[0], QStringLiteral("owner"));
}

TEST(Debouncer, SecondsBecomeWholeMilliseconds) {
    // Fractions of a millisecond are cut off, not rounded: 1.9999 s gives 1999 and 0.0005 s gives
    // 0. Negative delays become 0.
    const std::pair<double, long long> cases[] = {
        {0.0005, 0}, {0.1, 100}, {0.5, 500}, {1.9999, 1999}, {2.0, 2000}, {0.0, 0}, {-1.0, 0},
    };
    for (const auto& [seconds, ms] : cases)
        EXPECT_EQ(Debouncer::intervalFromSeconds(seconds).count(), ms) << seconds;
    EXPECT_EQ(Debouncer(QStringLiteral("d"), 0.0005).defaultDelay(), 0ms);
}

TEST(Debouncer, DefaultDebounceIDIsAFreshUUIDPerInstance) {
    Debouncer a(QStringLiteral("a"), 1.0), b(QStringLiteral("b"), 1.0);
    // 32 hexadecimal digits and four hyphens make 36 characters, so the identifier carries no
    // surrounding braces.
    EXPECT_EQ(a.defaultDebounceID().size(), 36);
    EXPECT_NE(a.defaultDebounceID(), b.defaultDebounceID());
}
