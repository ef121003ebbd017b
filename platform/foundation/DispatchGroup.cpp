/*
 * Counts work in progress and, when the count returns to zero, wakes the waiting threads and
 * submits the stored notifications. One mutex guards the count and the list; notify wraps each
 * block in a function that puts it on a queue.
 */
#include "platform/foundation/DispatchGroup.h"

#include "platform/foundation/DispatchQueue.h"

#include <QtDebug>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform {

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable empty;
    long count = 0;
    std::vector<std::function<void()>> notifications;
};

DispatchGroup::DispatchGroup() : d(std::make_shared<State>()) {}

void DispatchGroup::enter() {
    std::lock_guard lock(d->mutex);
    ++d->count;
}

void DispatchGroup::leave() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(d->mutex);
        // A surplus leave only logs, so the count cannot go below zero.
        if (d->count == 0) {
            qWarning("A dispatch group was left more often than it was entered");
            return;
        }
        if (--d->count > 0)
            return;
        // Taken out under the lock and run after it, so a submission may use the group again
        // without deadlock, and each runs once.
        due.swap(d->notifications);
    }
    d->empty.notify_all();
    for (auto& submit : due)
        submit();
}

void DispatchGroup::wait() const {
    std::unique_lock lock(d->mutex);
    // The condition is checked under the lock, so an empty group returns at once and a spurious
    // wake-up waits on.
    d->empty.wait(lock, [this] { return d->count == 0; });
}

bool DispatchGroup::wait(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(d->mutex);
    return d->empty.wait_for(lock, timeout, [this] { return d->count == 0; });
}

void DispatchGroup::addNotification(std::function<void()> submit) {
    {
        std::lock_guard lock(d->mutex);
        if (d->count > 0) {
            d->notifications.push_back(std::move(submit));
            return;
        }
    }
    submit();
}

void DispatchGroup::notify(std::function<void()> block) {
    addNotification([block = std::move(block)]() mutable { MainQueue::async(std::move(block)); });
}

void DispatchGroup::notify(DispatchQueue& queue, std::function<void()> block) {
    // The queue is held by reference and must outlive the pending notification.
    addNotification([&queue, block = std::move(block)]() mutable { queue.async(std::move(block)); });
}

} // namespace platform
