#pragma once

#include "platform/foundation/DispatchQueue.h"
#include "tests/common/TestSupport.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace concurrencytest {

using Clock = std::chrono::steady_clock;

// Collects which blocks ran, when, and on which queue, from whatever thread runs them.
struct RecordedRuns {
    std::mutex mutex;
    std::vector<QString> names;
    std::vector<Clock::time_point> times;
    std::vector<QString> labels;
    std::vector<bool> onMain;

    std::function<void()> block(const QString& name) {
        return [this, name] {
            std::lock_guard lock(mutex);
            names.push_back(name);
            times.push_back(Clock::now());
            labels.push_back(platform::DispatchQueue::currentLabel());
            onMain.push_back(platform::MainQueue::isCurrent());
        };
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return names.size();
    }
    std::vector<QString> snapshot() {
        std::lock_guard lock(mutex);
        return names;
    }
};

// Holds a serial queue busy until released (at the latest when it goes), so that nothing handed
// to the queue meanwhile runs, however long the test takes between two calls. A block that falls
// due while the queue is held and is cancelled before the release never runs.
class QueueHold {
public:
    explicit QueueHold(platform::DispatchQueue& queue) {
        queue.async([started = m_started, released = m_released] {
            *started = true;
            while (!*released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        testsupport::waitUntil([this] { return m_started->load(); });
    }
    ~QueueHold() { release(); }
    QueueHold(const QueueHold&) = delete;
    QueueHold& operator=(const QueueHold&) = delete;
    void release() { *m_released = true; }

private:
    std::shared_ptr<std::atomic_bool> m_started = std::make_shared<std::atomic_bool>(false);
    std::shared_ptr<std::atomic_bool> m_released = std::make_shared<std::atomic_bool>(false);
};

// Waits for a marker handed to the serial queue `after` from now: blocks that fell due before it
// on that queue have had their turn (or were dropped) once it has run.
inline bool drain(platform::DispatchQueue& queue, std::chrono::milliseconds after) {
    auto done = std::make_shared<std::atomic_bool>(false);
    queue.asyncAfter(after, [done] { *done = true; });
    return testsupport::waitUntil([&] { return done->load(); });
}

} // namespace concurrencytest
