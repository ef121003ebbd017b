/*
 * Checks an operation queue's order, width, cancellation, suspension and teardown, and then how a
 * dispatch group counts. Where a moment in the middle matters, an operation is held at a Gate
 * while the test thread inspects the state, then the gate is opened and the work waited for. The
 * lambdas capture locals by reference, so a test has to see its work finished before it returns.
 * Values shared between threads are mostly atomics; the plain ones depend on serial execution or
 * on delivery through the main queue.
 */
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/DispatchGroup.h"
#include "platform/foundation/DispatchQueue.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

using platform::BlockOperation;
using platform::DispatchGroup;
using platform::DispatchQueue;
using platform::Operation;
using platform::OperationQueue;

namespace {

// A latch the test opens by hand, so that an operation can be held "running" without sleeping.
class Gate {
public:
    void open() {
        // The flag changes under the lock, so a waiter cannot miss the wake-up between testing it
        // and going to sleep.
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        // The predicate covers spurious wake-ups and a gate opened before anyone waits. A gate
        // stays open, so later waits return at once.
        m_cv.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

class CountingOperation : public Operation {
public:
    // Atomic because main may run on a worker thread while the test thread reads the count.
    std::atomic<int> runs{0};

protected:
    void main() override { runs.fetch_add(1); }
};

} // namespace

TEST(OperationQueue, SerialQueueRunsOperationsInOrderOneAtATime) {
    OperationQueue queue(QStringLiteral("com.Quillery.test.operations"));
    queue.setMaxConcurrentOperationCount(1);
    EXPECT_EQ(queue.name(), QStringLiteral("com.Quillery.test.operations"));

    // Has no lock of its own: appending from the operations relies on the width of 1.
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    bool sawCurrentQueue = true;
    for (int i = 0; i < 200; ++i)
        queue.addOperation([&, i] {
            // fetch_add returns the value before the addition, so anything but 0 means another
            // operation is still inside.
            if (running.fetch_add(1) != 0)
                overlapped = true;
            if (OperationQueue::currentQueue() != &queue || !queue.isCurrent())
                sawCurrentQueue = false;
            order.push_back(i);
            running.fetch_sub(1);
        });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_FALSE(overlapped.load());
    EXPECT_TRUE(sawCurrentQueue);
    // The test thread does not belong to the queue, even right after waiting for it.
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(OperationQueue::currentQueue(), nullptr);
}

TEST(OperationQueue, WidthBoundsHowManyRunAtOnce) {
    OperationQueue queue(QStringLiteral("com.Quillery.test.width"));
    queue.setMaxConcurrentOperationCount(3);
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    Gate gate;
    for (int i = 0; i < 9; ++i)
        queue.addOperation([&] {
            const int now = running.fetch_add(1) + 1;
            int seen = peak.load();
            // Raises peak to now unless it is already higher. A failed exchange reloads seen: with
            // now at 2 and another thread having just stored 3, the loop ends and 3 stays.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            gate.wait();
            running.fetch_sub(1);
        });
    // Three operations start and hold; the rest wait for a slot.
    EXPECT_TRUE(testsupport::waitUntil([&] { return running.load() == 3; }));
    // The count covers running and waiting operations, here 3 and 6.
    EXPECT_EQ(queue.operationCount(), 9);
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(peak.load(), 3);
}

TEST(OperationQueue, CancelledOperationFinishesWithoutRunningAndRunningOneSeesTheFlag) {
    OperationQueue queue(QStringLiteral("com.Quillery.test.cancel"));
    queue.setMaxConcurrentOperationCount(1);
    Gate gate;
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};
    std::shared_ptr<Operation> first;
    // The block reads first through a reference. It does so only after the gate opens, by which
    // time this assignment is done.
    first = queue.addOperation([&] {
        started = true;
        gate.wait();
        sawCancel = first->isCancelled();
    });
    auto second = std::make_shared<CountingOperation>();
    std::atomic<int> completions{0};
    // Set before the operation is queued, so it is in place however early the operation finishes.
    second->setCompletionBlock([&] { completions.fetch_add(1); });
    queue.addOperation(second);

    // Cancelling must find the first operation running and the second one waiting, so the test
    // goes on only after the start.
    EXPECT_TRUE(testsupport::waitUntil([&] { return started.load(); }));
    EXPECT_TRUE(first->isExecuting());
    EXPECT_FALSE(second->isExecuting());
    // Comes before the gate opens; otherwise the first operation could end before its flag is set.
    // Cancelling does not interrupt it, it only lets it see the flag.
    queue.cancelAllOperations();
    gate.open();
    second->waitUntilFinished();
    queue.waitUntilAllOperationsAreFinished();

    EXPECT_TRUE(sawCancel.load());
    EXPECT_TRUE(first->isFinished());
    EXPECT_TRUE(second->isCancelled());
    EXPECT_TRUE(second->isFinished());
    EXPECT_EQ(second->runs.load(), 0);
    EXPECT_EQ(completions.load(), 1); // a cancelled operation still completes
}

TEST(OperationQueue, CompletionBlockRunsAfterFinishingWithoutHoldingTheSlot) {
    OperationQueue queue(QStringLiteral("com.Quillery.test.completion"));
    queue.setMaxConcurrentOperationCount(1);
    Gate gate;
    std::atomic<bool> completionStarted{false};
    std::atomic<bool> finishedSeen{false};
    auto first = BlockOperation::create([] {});
    first->setCompletionBlock([&] {
        // Stored before completionStarted, so once the test has seen that flag this value is in
        // place.
        finishedSeen = first->isFinished();
        completionStarted = true;
        gate.wait();
    });
    queue.addOperation(first);
    ASSERT_TRUE(testsupport::waitUntil([&] { return completionStarted.load(); }));
    EXPECT_TRUE(finishedSeen.load());
    // The next operation runs while the first one's completion block is still held.
    std::atomic<bool> secondRan{false};
    // With a width of 1 this can run only if the first operation has given up its slot.
    auto second = queue.addOperation([&] { secondRan = true; });
    second->waitUntilFinished();
    EXPECT_TRUE(secondRan.load());
    EXPECT_EQ(queue.operationCount(), 0);
    gate.open();
    // The count is already 0, but the held completion block still uses the gate, so this wait has
    // to cover completion blocks too.
    queue.waitUntilAllOperationsAreFinished();
}

TEST(OperationQueue, SuspendedQueueStartsNothingUntilResumed) {
    OperationQueue queue(QStringLiteral("com.Quillery.test.suspend"));
    queue.setMaxConcurrentOperationCount(1);
    queue.setSuspended(true);
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i)
        queue.addOperation([&] { ran.fetch_add(1); });
    // That nothing happens cannot be waited for as a condition, so a wrongly started operation
    // gets 50 ms to show itself.
    testsupport::processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(queue.operationCount(), 3);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 3);
}

TEST(OperationQueue, AnOperationRunsOnceAndBelongsToOneQueue) {
    OperationQueue a(QStringLiteral("com.Quillery.test.a"));
    OperationQueue b(QStringLiteral("com.Quillery.test.b"));
    auto operation = std::make_shared<CountingOperation>();
    a.addOperation(operation);
    b.addOperation(operation); // refused with a warning
    operation->waitUntilFinished();
    a.waitUntilAllOperationsAreFinished();
    b.waitUntilAllOperationsAreFinished();
    operation->start(); // a finished operation stays finished
    EXPECT_EQ(operation->runs.load(), 1);
    EXPECT_EQ(b.operationCount(), 0);
}

TEST(OperationQueue, ExceptionInOperationIsContainedAndQueueCarriesOn) {
    OperationQueue queue(QStringLiteral("com.Quillery.test.throw"));
    queue.setMaxConcurrentOperationCount(1);
    // An exception leaving a thread's function would end the whole process. The operation must
    // count as finished and free the only slot, or the next one would not run.
    auto failing = queue.addOperation([] { throw std::runtime_error("broken"); });
    std::atomic<bool> after{false};
    queue.addOperation([&] { after = true; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(failing->isFinished());
    EXPECT_TRUE(after.load());
}

TEST(OperationQueue, DestructionDropsWaitingOperationsAndWaitsForTheRunningOne) {
    Gate gate;
    std::atomic<bool> started{false};
    std::atomic<bool> firstDone{false};
    std::atomic<int> droppedRuns{0};
    std::atomic<int> droppedCompletions{0};
    std::shared_ptr<Operation> dropped;
    {
        auto queue = std::make_unique<OperationQueue>(QStringLiteral("com.Quillery.test.teardown"));
        queue->setMaxConcurrentOperationCount(1);
        queue->addOperation([&] {
            started = true;
            gate.wait();
            firstDone = true;
        });
        dropped = queue->addOperation([&] { droppedRuns.fetch_add(1); });
        // Set after queuing, which is early enough here: the first operation keeps the only slot
        // until the gate opens.
        dropped->setCompletionBlock([&] { droppedCompletions.fetch_add(1); });
        // If the queue went away before the start, the first operation could be dropped as well
        // and firstDone would stay false.
        ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }));
        DispatchQueue opener(QStringLiteral("com.Quillery.test.opener"));
        // reset blocks this thread, so the gate has to be opened from another one. The delay gives
        // reset time to be waiting already.
        opener.asyncAfter(std::chrono::milliseconds(20), [&] { gate.open(); });
        queue.reset(); // returns only after the running operation ended
        EXPECT_TRUE(firstDone.load());
    }
    dropped->waitUntilFinished(); // finished, so nobody waits for it for ever
    EXPECT_TRUE(dropped->isCancelled());
    EXPECT_EQ(droppedRuns.load(), 0);
    // Unlike after cancelAllOperations, where the completion block still ran once, an operation
    // dropped by the destructor does not call it.
    EXPECT_EQ(droppedCompletions.load(), 0);
}

TEST(OperationQueue, QueueMayBeDestroyedByItsOwnOperation) {
    auto* queue = new OperationQueue(QStringLiteral("com.Quillery.test.selfdestroy"));
    std::atomic<bool> done{false};
    queue->addOperation([&] {
        // The destructor runs inside the queue's own operation, so waiting for that operation
        // would block for ever. The closure must also outlive the queue, as the next line still
        // uses its capture.
        delete queue;
        done = true;
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return done.load(); }));
}

TEST(DispatchGroup, WaitAndNotifyFollowTheLastLeave) {
    DispatchGroup group;
    EXPECT_TRUE(group.wait(std::chrono::milliseconds(0))); // empty from the start

    DispatchQueue worker(QStringLiteral("com.Quillery.test.group"), DispatchQueue::Kind::Concurrent);
    Gate gate;
    std::atomic<int> done{0};
    for (int i = 0; i < 3; ++i) {
        // Entered before the work is handed over, so the group cannot look empty while a block has
        // yet to start.
        group.enter();
        // Each block holds a copy of the group. Copies share one count, as leave on a copy has to
        // release the original.
        worker.async([&, group]() mutable {
            gate.wait();
            done.fetch_add(1);
            group.leave();
        });
    }
    bool notified = false;
    group.notify([&] { notified = true; });
    EXPECT_FALSE(group.wait(std::chrono::milliseconds(20)));
    testsupport::processEvents(std::chrono::milliseconds(20));
    EXPECT_FALSE(notified);

    gate.open();
    // Returns after the third leave. Each block adds to done before leaving, so 3 is certain here.
    group.wait();
    EXPECT_EQ(done.load(), 3);
    EXPECT_TRUE(testsupport::waitUntil([&] { return notified; }));

    // A notification on an empty group still arrives on a later turn of the main queue.
    bool late = false;
    group.notify([&] { late = true; });
    EXPECT_FALSE(late);
    EXPECT_TRUE(testsupport::waitUntil([&] { return late; }));

    group.leave(); // unbalanced: reported and ignored
    EXPECT_TRUE(group.wait(std::chrono::milliseconds(0)));
    // Were the extra leave counted, the count would be -1 and this enter would bring it to 0,
    // making the group look empty. It must be 1, so the next wait times out.
    group.enter();
    EXPECT_FALSE(group.wait(std::chrono::milliseconds(0)));
    group.leave();
    EXPECT_TRUE(group.wait(std::chrono::milliseconds(0)));
}
