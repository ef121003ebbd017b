#pragma once

#include "platform/foundation/DispatchQueue.h"

#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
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

} // namespace concurrencytest
