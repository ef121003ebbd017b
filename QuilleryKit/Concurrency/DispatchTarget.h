#pragma once

#include "platform/foundation/DispatchQueue.h"

#include <chrono>
#include <functional>

// A queue that a debouncer or throttler hands its blocks to instead of running them on a queue
// of its own: the main queue or one of the owner's serial queues. Blocks then run serialised
// with everything else on that queue.
class DispatchTarget {
public:
    static DispatchTarget mainQueue() { return DispatchTarget(nullptr); }
    // The queue must outlive every debouncer or throttler that targets it.
    static DispatchTarget queue(platform::DispatchQueue& queue) { return DispatchTarget(&queue); }

    bool isMainQueue() const { return m_queue == nullptr; }
    platform::DispatchQueue* dispatchQueue() const { return m_queue; }

    void async(std::function<void()> block) const;
    platform::DispatchCancelToken asyncAfter(std::chrono::milliseconds delay,
                                             std::function<void()> block) const;

private:
    explicit DispatchTarget(platform::DispatchQueue* queue) : m_queue(queue) {}
    platform::DispatchQueue* m_queue;
};
