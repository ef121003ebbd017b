#pragma once

#include "platform/foundation/DispatchGroup.h"
#include "platform/foundation/DispatchQueue.h"

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// Handing work back to the main queue, where every change of the model and of the interface
// happens. "On the main queue" is a property of the queue the caller runs on, not of the thread:
// our queues never run their blocks on the caller's thread, so a block that another queue runs
// while the main thread waits for it is not on the main queue.
//
// The waiting forms must not be called from code the main queue itself is waiting for (a queue
// the main thread waits on synchronously): that would wait on itself.

// Whether the caller runs on the main queue.
bool isMainQueue();

// On the main queue the block runs at once and has finished when the call returns; elsewhere it
// is posted to the main queue and the call returns at once. Blocks posted from one queue reach
// the main queue in the order they were posted.
void executeOrDispatchAsyncOnMain(std::function<void()> block);

// On the main queue the block runs at once; elsewhere the group (a new one when none is given) is
// entered, the block is posted to the main queue and leaves the group once it has run, and the
// caller waits until the group is empty, which includes any other work a given group holds. An
// exception the block throws reaches the caller.
void executeOrDispatchAsyncOnMainAndWait(std::function<void()> block);
void executeOrDispatchAsyncOnMainAndWait(const std::optional<platform::DispatchGroup>& group,
                                         std::function<void()> block);

// The form kept for the older half of the program. It has no state and is never instantiated.
class DispatchQueueBridge {
public:
    DispatchQueueBridge() = delete;
    static void executeOrDispatchAsyncOnMain(std::function<void()> block);
};

namespace dispatchqueuequillery_detail {

// Runs the block synchronously on the main queue from another queue and hands back its value or
// its exception. The block is caught on the main queue so that an exception never crosses the
// event loop.
template <class F> auto runOnMainAndWait(F& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<R>) {
        platform::MainQueue::sync([&] {
            try {
                f();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<R> result;
        platform::MainQueue::sync([&] {
            try {
                result.emplace(f());
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

// Without an application object there is no main queue that could ever run the block: a broken
// invariant that stops the process with a message rather than waiting forever.
void requireMainQueue();
bool isMainThread();

} // namespace dispatchqueuequillery_detail

// On the main queue the block runs at once; elsewhere it runs on the main queue while the caller
// waits. Answers the block's value; an exception it throws reaches the caller unchanged.
template <class F> auto executeOrDispatchSyncOnMain(F&& block) -> std::invoke_result_t<F&> {
    if (isMainQueue())
        return block();
    dispatchqueuequillery_detail::requireMainQueue();
    return dispatchqueuequillery_detail::runOnMainAndWait(block);
}

// The same, but the test is whether the caller runs on the main thread rather than on the main
// queue.
template <class F> auto executeOrDispatchSyncOnMainThread(F&& block) -> std::invoke_result_t<F&> {
    if (dispatchqueuequillery_detail::isMainThread())
        return block();
    dispatchqueuequillery_detail::requireMainQueue();
    return dispatchqueuequillery_detail::runOnMainAndWait(block);
}
