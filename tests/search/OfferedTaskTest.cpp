#include "search/OfferedTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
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

TEST(OfferedTaskTest, APartRunningIsLookedAtWithoutWaitingAndCanBeLeftToEndOnItsOwn) {
    platform::DispatchQueue queue(QStringLiteral("OfferedTaskTest"));
    auto started = std::make_shared<std::promise<void>>();
    auto goOn = std::make_shared<std::promise<void>>();
    auto ended = std::make_shared<std::promise<void>>();
    {
        OfferedTask task(queue, [started, goOn, ended] {
            started->set_value();
            goOn->get_future().wait();
            ended->set_value();
        });
        started->get_future().wait();
        EXPECT_FALSE(task.finishUnlessRunning()); // running: neither run here nor waited for
        EXPECT_FALSE(task.finishWithin(std::chrono::milliseconds(5)));
        task.leave(); // and the destructor does not wait for it either
    }
    goOn->set_value();
    EXPECT_EQ(ended->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    std::promise<void> again;
    std::atomic<int> runs{0};
    OfferedTask waited(queue, [&] {
        ++runs;
        again.set_value();
    });
    again.get_future().wait();
    EXPECT_TRUE(waited.finishWithin(std::chrono::seconds(30)));
    EXPECT_FALSE(waited.ranOnCaller());
    EXPECT_EQ(runs.load(), 1);
}

TEST(OfferedTaskTest, APartLeftUnfinishedAndUnstartedNeverRuns) {
    HeldQueue held;
    std::atomic<int> runs{0};
    {
        OfferedTask task(held.queue, [&] { ++runs; });
    }
    {
        OfferedTask task(held.queue, [&] { ++runs; });
        task.leave();
    }
    held.let();
    held.queue.sync([] {});
    EXPECT_EQ(runs.load(), 0);
}

} // namespace
