/*
 * Forwards blocks to the queue the target points at, or to the main queue when that pointer is
 * null.
 */
#include "QuilleryKit/Concurrency/DispatchTarget.h"

void DispatchTarget::async(std::function<void()> block) const {
    if (m_queue)
        m_queue->async(std::move(block));
    else
        platform::MainQueue::async(std::move(block));
}

// The caller keeps the token to cancel the waiting block.
platform::DispatchCancelToken DispatchTarget::asyncAfter(std::chrono::milliseconds delay,
                                                         std::function<void()> block) const {
    if (m_queue)
        return m_queue->asyncAfter(delay, std::move(block));
    return platform::MainQueue::asyncAfter(delay, std::move(block));
}
