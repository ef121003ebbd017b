#include "QuilleryKit/Categories/DispatchQueueQuillery.h"
#include "QuilleryKit/Categories/OperationQueueQuillery.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

using platform::DispatchGroup;
using platform::DispatchQueue;
using platform::OperationQueue;

namespace {

struct CustomFailure : std::runtime_error {
    explicit CustomFailure(int c) : std::runtime_error("custom"), code(c) {}
    int code;
};

// Runs the block on a background queue and lets the main loop turn until it has finished.
void runInBackground(const std::function<void()>& block) {
    DispatchQueue queue(QStringLiteral("com.Quillery.test.background"));
    std::atomic<bool> finished{false};
    queue.async([&] {
        block();
        finished = true;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.load(); }));
}

} // namespace

TEST(DispatchHelpers, MainQueueIsAPropertyOfTheQueueNotTheThread) {
    EXPECT_TRUE(isMainQueue());
    DispatchQueue queue(QStringLiteral("com.Quillery.test.marker"));
    // The main thread waits for this block, yet the block is not on the main queue.
    bool inSyncBlock = true;
    queue.sync([&] { inSyncBlock = isMainQueue(); });
    EXPECT_FALSE(inSyncBlock);

    OperationQueue operations(QStringLiteral("com.Quillery.test.marker-operations"));
    std::atomic<bool> inOperation{true};
    addOperationWithBlockAndWait(operations, [&] { inOperation = isMainQueue(); });
    EXPECT_FALSE(inOperation.load());
}

TEST(DispatchHelpers, AsyncOnMainRunsAtOnceOnMainAndLaterElsewhere) {
    bool ran = false;
    executeOrDispatchAsyncOnMain([&] { ran = true; });
    EXPECT_TRUE(ran); // finished before the call returned

    DispatchQueue queue(QStringLiteral("com.Quillery.test.async"));
    std::atomic<bool> posted{false};
    std::atomic<bool> ranBeforeReturn{true};
    std::atomic<bool> ranOnMain{false};
    // The main thread is held inside sync() while the call is made, so only a block that ran
    // inside the call could have run by the time it returns.
    queue.sync([&] {
        executeOrDispatchAsyncOnMain([&] {
            ranOnMain = isMainQueue();
            posted = true;
        });
        ranBeforeReturn = posted.load();
    });
    EXPECT_FALSE(ranBeforeReturn.load());
    EXPECT_TRUE(testsupport::waitUntil([&] { return posted.load(); }));
    EXPECT_TRUE(ranOnMain.load());
}

TEST(DispatchHelpers, BlocksFromOneQueueReachMainInOrder) {
    std::vector<int> order;
    runInBackground([&] {
        for (int i = 0; i < 100; ++i) {
            if (i % 2 == 0)
                executeOrDispatchAsyncOnMain([&order, i] { order.push_back(i); });
            else
                DispatchQueueBridge::executeOrDispatchAsyncOnMain([&order, i] { order.push_back(i); });
        }
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[size_t(i)], i);
}

TEST(DispatchHelpers, SyncOnMainReturnsTheValueAndRethrows) {
    EXPECT_EQ(executeOrDispatchSyncOnMain([] { return QStringLiteral("here"); }), QStringLiteral("here"));
    EXPECT_EQ(executeOrDispatchSyncOnMainThread([] { return 5; }), 5);

    int value = 0;
    bool wasOnMain = false;
    int caughtCode = 0;
    int threadValue = 0;
    int threadCaught = 0;
    bool voidRan = false;
    runInBackground([&] {
        value = executeOrDispatchSyncOnMain([] { return isMainQueue() ? 42 : -1; });
        executeOrDispatchSyncOnMain([&] { voidRan = true; });
        try {
            executeOrDispatchSyncOnMain([]() -> int { throw CustomFailure(7); });
        } catch (const CustomFailure& failure) {
            caughtCode = failure.code;
        }
        threadValue = executeOrDispatchSyncOnMainThread([&] { return wasOnMain = isMainQueue(), 9; });
        try {
            executeOrDispatchSyncOnMainThread([] { throw CustomFailure(8); });
        } catch (const CustomFailure& failure) {
            threadCaught = failure.code;
        }
    });
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(voidRan);
    EXPECT_EQ(caughtCode, 7);
    EXPECT_EQ(threadValue, 9);
    EXPECT_TRUE(wasOnMain);
    EXPECT_EQ(threadCaught, 8);
}

TEST(DispatchHelpers, AsyncOnMainAndWait) {
    // On the main queue: at once, and a given group is neither entered nor waited for (it holds
    // unfinished work here, so waiting would never end).
    DispatchGroup busy;
    busy.enter();
    bool ran = false;
    executeOrDispatchAsyncOnMainAndWait(busy, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(busy.wait(std::chrono::milliseconds(0)));
    busy.leave();

    std::atomic<bool> blockRan{false};
    std::atomic<bool> sawBlockOnReturn{false};
    std::atomic<bool> otherWorkDone{false};
    std::atomic<bool> sawOtherWorkOnReturn{false};
    std::atomic<bool> rethrown{false};
    DispatchQueue other(QStringLiteral("com.Quillery.test.other-work"));
    runInBackground([&] {
        executeOrDispatchAsyncOnMainAndWait([&] { blockRan = isMainQueue(); });
        sawBlockOnReturn = blockRan.load();

        // A given group also holds other work; the call waits for that too.
        DispatchGroup group;
        group.enter();
        other.asyncAfter(std::chrono::milliseconds(50), [&, group]() mutable {
            otherWorkDone = true;
            group.leave();
        });
        executeOrDispatchAsyncOnMainAndWait(group, [] {});
        sawOtherWorkOnReturn = otherWorkDone.load();

        try {
            executeOrDispatchAsyncOnMainAndWait([] { throw CustomFailure(3); });
        } catch (const CustomFailure&) {
            rethrown = true;
        }
    });
    EXPECT_TRUE(sawBlockOnReturn.load());
    EXPECT_TRUE(sawOtherWorkOnReturn.load());
    EXPECT_TRUE(rethrown.load());
}

TEST(DispatchHelpers, AddOperationAndWaitRunsAfterEarlierOperations) {
    OperationQueue queue(QStringLiteral("com.Quillery.test.and-wait"));
    queue.setMaxConcurrentOperationCount(1);
    std::mutex mutex;
    std::vector<int> order;
    auto record = [&](int value) {
        std::lock_guard lock(mutex);
        order.push_back(value);
    };
    DispatchGroup hold;
    hold.enter();
    queue.addOperation([&] {
        hold.wait(); // keeps the queue busy until the waiting call has been made
        record(1);
    });
    queue.addOperation([&] { record(2); });
    DispatchQueue opener(QStringLiteral("com.Quillery.test.opener"));
    opener.asyncAfter(std::chrono::milliseconds(30), [hold]() mutable { hold.leave(); });
    addOperationWithBlockAndWait(queue, [&] { record(3); });
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    }

    // From an operation of the same serial queue the block runs at once instead of waiting on
    // itself.
    std::atomic<bool> innerRan{false};
    addOperationWithBlockAndWait(queue,
                                 [&] { addOperationWithBlockAndWait(queue, [&] { innerRan = true; }); });
    EXPECT_TRUE(innerRan.load());

    EXPECT_THROW(addOperationWithBlockAndWait(queue, [] { throw CustomFailure(1); }), CustomFailure);
    EXPECT_EQ(queue.operationCount(), 0);
}
