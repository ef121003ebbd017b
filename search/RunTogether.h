#pragma once

#include <functional>
#include <system_error>
#include <thread>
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
