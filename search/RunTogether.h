#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// Runs the tasks at once, each on a thread of its own (the first on the calling thread), and
// returns when all have finished. For work in the background (a rebuild): the threads are started
// for the call, and the caller waits for the slowest of them to be given a processor, which on a
// busy machine may take long. Work a person waits for (a search) stays on the calling thread.
inline void runTogether(const std::vector<std::function<void()>>& tasks) {
    std::vector<std::thread> threads;
    std::vector<std::size_t> onThisThread;
    for (std::size_t i = 1; i < tasks.size(); ++i) {
        try {
            threads.emplace_back(tasks[i]);
        } catch (const std::system_error&) {
            onThisThread.push_back(i); // no thread to be had: the task runs here, after the first
        }
    }
    if (!tasks.empty())
        tasks.front()();
    for (const std::size_t i : onThisThread)
        tasks[i]();
    for (std::thread& thread : threads)
        thread.join();
}

// Runs make(i) for i = 0 .. count - 1 on a thread of its own and use(i, made) on the calling
// thread, both in that order, side by side: for background work on items in a fixed order whose
// first part needs nothing of the second (the second waits only when it has caught up). A few
// batches at most wait between the two. Both stop when `stopped()` answers true; with no thread
// to be had, each item is made and used in turn here.
template <class Made, class Make, class Use, class Stopped>
void runInTwoStages(std::size_t count, Make&& make, Use&& use, Stopped&& stopped) {
    constexpr std::size_t kBatch = 32;
    constexpr std::size_t kWaitingBatches = 4;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<Made>> ready;
    bool made = false;     // the maker is done
    bool abandoned = false; // the user stopped: no more batches wanted
    auto maker = [&] {
        for (std::size_t start = 0; start < count && !stopped(); start += kBatch) {
            std::vector<Made> batch;
            const std::size_t end = std::min(count, start + kBatch);
            batch.reserve(end - start);
            for (std::size_t i = start; i < end; ++i)
                batch.push_back(make(i));
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return ready.size() < kWaitingBatches || abandoned; });
            if (abandoned)
                break;
            ready.push_back(std::move(batch));
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        made = true;
        changed.notify_all();
    };
    std::thread thread;
    try {
        thread = std::thread(maker);
    } catch (const std::system_error&) {
        for (std::size_t i = 0; i < count && !stopped(); ++i)
            use(i, make(i));
        return;
    }
    std::size_t next = 0;
    for (;;) {
        std::vector<Made> batch;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !ready.empty() || made; });
            if (ready.empty())
                break;
            batch = std::move(ready.front());
            ready.pop_front();
            changed.notify_all();
        }
        for (Made& item : batch)
            use(next++, std::move(item));
        if (stopped()) {
            std::lock_guard lock(mutex);
            abandoned = true;
            changed.notify_all();
            break;
        }
    }
    thread.join();
}
