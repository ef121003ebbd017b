#include "search/OfferedTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

// Holds the queue's thread in a block until released, so that what is queued after it cannot
// start meanwhile: the queue never gives the part a thread before the caller takes it back.
class HeldQueue {
public:
    HeldQueue() {
        queue.async([this] { release.get_future().wait(); });
    }
    ~HeldQueue() { let(); }
    void let() {
        if (!released) {
            released = true;
            release.set_value();
        }
    }
    platform::DispatchQueue queue{QStringLiteral("OfferedTaskTest")};

private:
    std::promise<void> release;
    bool released = false;
};

TEST(OfferedTaskTest, TheCallerRunsAPartNoThreadHasStartedAndTheQueueLaterSkipsIt) {
    HeldQueue held;
    std::atomic<int> runs{0};
    std::thread::id ranOn;
    OfferedTask task(held.queue, [&] {
        ++runs;
        ranOn = std::this_thread::get_id();
    });
    task.finish(); // returns although the queue's thread never ran
    EXPECT_TRUE(task.ranOnCaller());
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    held.let();
    held.queue.sync([] {}); // the queue's block for the part has come and gone
    EXPECT_EQ(runs.load(), 1);
}

TEST(OfferedTaskTest, APartTheQueueStartedIsWaitedForAndWhatItThrowsReachesTheCaller) {
    platform::DispatchQueue queue(QStringLiteral("OfferedTaskTest"));
    std::promise<void> started;
    std::promise<void> goOn;
    std::atomic<int> runs{0};
    OfferedTask task(queue, [&] {
        ++runs;
        started.set_value();
        goOn.get_future().wait();
        throw std::runtime_error("ranking failed");
    });
    started.get_future().wait(); // the queue's thread holds the part now
    goOn.set_value();
    EXPECT_THROW(task.finish(), std::runtime_error);
    EXPECT_FALSE(task.ranOnCaller());
    EXPECT_EQ(runs.load(), 1);
}

TEST(OfferedTaskTest, APartLeftUnfinishedAndUnstartedNeverRuns) {
    HeldQueue held;
    std::atomic<int> runs{0};
    {
        OfferedTask task(held.queue, [&] { ++runs; });
    }
    held.let();
    held.queue.sync([] {});
    EXPECT_EQ(runs.load(), 0);
}

} // namespace
