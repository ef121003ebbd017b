/*
 * Exercises serial, concurrent and main queues by letting blocks record what happened and checking
 * the record afterwards. The blocks capture the test's locals by reference, so a test has to wait
 * for them before those locals go away. A closing sync or syncBarrier does that for background
 * work, while anything that passes through the main thread needs waitUntil, which keeps the main
 * loop turning. Plain variables shared with a block rely on the queue's ordering; the others are
 * atomic.
 */
#include "platform/foundation/DispatchQueue.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

using platform::DispatchQueue;
using platform::MainQueue;

TEST(DispatchQueue, SerialQueueRunsBlocksInOrderOneAtATime) {
    DispatchQueue queue(QStringLiteral("com.Quillery.test.serial"));
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    for (int i = 0; i < 200; ++i)
        queue.async([&, i] {
            // fetch_add returns the count before the addition, so anything but 0 means another
            // block was still inside.
            if (running.fetch_add(1) != 0)
                overlapped = true;
            order.push_back(i);
            running.fetch_sub(1);
        });
    // The empty block queues behind the 200 others, so once it returns they have finished and the
    // plain vector and flag can be read here.
    queue.sync([] {});
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_FALSE(overlapped);
}

TEST(DispatchQueue, BarrierRunsAloneOnConcurrentQueue) {
    DispatchQueue queue(QStringLiteral("com.Quillery.test.concurrent"), DispatchQueue::Kind::Concurrent);
    std::atomic<int> readers{0};
    std::atomic<bool> violated{false};
    std::atomic<int> done{0};
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 4; ++i)
            queue.async([&] {
                readers.fetch_add(1);
                // Keeps each reader inside for a while, so that a barrier starting too early would
                // find the count above 0.
                QThread::usleep(200);
                readers.fetch_sub(1);
                done.fetch_add(1);
            });
        queue.asyncBarrier([&] {
            if (readers.load() != 0)
                violated = true;
            done.fetch_add(1);
        });
    }
    queue.syncBarrier([] {});
    // 20 rounds of 4 readers and 1 barrier make 100.
    EXPECT_EQ(done.load(), 100);
    EXPECT_FALSE(violated.load());
}

TEST(DispatchQueue, SyncFromOwnBlockDoesNotDeadlockAndIsCurrentHolds) {
    DispatchQueue queue(QStringLiteral("com.Quillery.test.reentrant"));
    bool inner = false;
    bool current = false;
    queue.sync([&] {
        current = queue.isCurrent() &&
                  DispatchQueue::currentLabel() == QStringLiteral("com.Quillery.test.reentrant");
        // The outer block still occupies the serial queue, so this one has to run in place;
        // waiting for its turn would never end.
        queue.sync([&] { inner = true; });
    });
    EXPECT_TRUE(inner);
    EXPECT_TRUE(current);
    // After sync returns, the calling thread does not count as being on the queue, whichever
    // thread ran the block.
    EXPECT_FALSE(queue.isCurrent());
}

TEST(DispatchQueue, DelayedBlockRunsUnlessCancelledOrQueueGone) {
    // Each delayed block adds a different amount, so the sum tells which ones ran: 1 is the first
    // alone, 101 would include the cancelled one and 1001 the late one. It is declared outside the
    // inner scope because it is read after the queue is gone.
    std::atomic<int> ran{0};
    std::chrono::steady_clock::duration beforeDestroyed{};
    {
        DispatchQueue queue(QStringLiteral("com.Quillery.test.delay"));
        // The queue is held until the cancel is made, so that a busy machine taking longer than
        // the delay to get there cannot let the block run first.
        std::atomic_bool held{true};
        queue.async([&] {
            while (held)
                QThread::msleep(1);
        });
        queue.asyncAfter(std::chrono::milliseconds(10), [&] { ran.fetch_add(1); });
        auto cancelled = queue.asyncAfter(std::chrono::milliseconds(10), [&] { ran.fetch_add(100); });
        cancelled.cancel();
        held = false;
        EXPECT_TRUE(testsupport::waitUntil([&] { return ran.load() >= 1; }));
        // The cancelled block was due at about the same time as the first, so this gives it a
        // chance to show up before the sum is checked.
        testsupport::processEvents(std::chrono::milliseconds(50));
        EXPECT_EQ(ran.load(), 1);
        // A block for a queue destroyed before it is due is dropped.
        const auto scheduled = std::chrono::steady_clock::now();
        queue.asyncAfter(std::chrono::milliseconds(200), [&] { ran.fetch_add(1000); });
        beforeDestroyed = std::chrono::steady_clock::now() - scheduled;
    }
    testsupport::processEvents(std::chrono::milliseconds(300));
    // Unless the machine stalled until it was due before the queue went.
    if (beforeDestroyed < std::chrono::milliseconds(200))
        EXPECT_EQ(ran.load(), 1);
}

TEST(MainQueue, AsyncFromMainRunsOnLaterTurnAndBackgroundOrderIsKept) {
    ASSERT_TRUE(MainQueue::isCurrent());
    bool ran = false;
    MainQueue::async([&] { ran = true; });
    // Even when called on the main thread, async does not run the block inline.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(testsupport::waitUntil([&] { return ran; }));

    DispatchQueue queue(QStringLiteral("com.Quillery.test.tomain"));
    std::vector<int> order;
    // Written before the 50 posts are made, so it is settled once they have all arrived. The
    // vector needs no lock because only the main thread touches it.
    bool onMain = true;
    queue.async([&] {
        onMain = MainQueue::isCurrent();
        for (int i = 0; i < 50; ++i)
            MainQueue::async([&, i] { order.push_back(i); });
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return order.size() == 50; }));
    EXPECT_FALSE(onMain);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[size_t(i)], i);
}

TEST(MainQueue, SyncFromBackgroundWaitsForTheMainLoop) {
    DispatchQueue queue(QStringLiteral("com.Quillery.test.syncmain"));
    std::atomic<int> value{0};
    std::atomic<bool> finished{false};
    queue.async([&] {
        MainQueue::sync([&] { value = MainQueue::isCurrent() ? 42 : -1; });
        finished = true;
    });
    // The queue's thread is blocked until the main loop runs its block, so the wait has to keep
    // that loop going. A queue.sync() here would leave each thread waiting for the other.
    EXPECT_TRUE(testsupport::waitUntil([&] { return finished.load(); }));
    EXPECT_EQ(value.load(), 42);
}

TEST(DispatchQueue, QueueDestroyedByItsOwnBlockIsSafe) {
    auto* queue = new DispatchQueue(QStringLiteral("com.Quillery.test.selfdestruct"));
    std::atomic<bool> done{false};
    queue->async([&] {
        // The block goes on after its queue is deleted and still uses a capture, so the destructor
        // must not wait for this block, and the block must outlive the queue.
        delete queue;
        done = true;
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return done.load(); }));
    testsupport::processEvents(std::chrono::milliseconds(50));
}
