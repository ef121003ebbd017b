/*
 * Runs blocks on the main queue: at once when the caller is already there, by posting otherwise.
 * The waiting form brackets the posted block with one enter and one leave of a dispatch group, and
 * carries an exception back to the caller's stack. The helpers at the end also serve the
 * synchronous templates of the header.
 */
#include "QuilleryKit/Categories/DispatchQueueQuillery.h"

#include <QCoreApplication>
#include <QThread>

bool isMainQueue() {
    return platform::MainQueue::isCurrent();
}

void executeOrDispatchAsyncOnMain(std::function<void()> block) {
    if (isMainQueue()) {
        block();
        return;
    }
    platform::MainQueue::async(std::move(block));
}

void executeOrDispatchAsyncOnMainAndWait(std::function<void()> block) {
    executeOrDispatchAsyncOnMainAndWait(std::nullopt, std::move(block));
}

void executeOrDispatchAsyncOnMainAndWait(const std::optional<platform::DispatchGroup>& group,
                                         std::function<void()> block) {
    // Posting and then waiting from the main queue would block the very queue that has to run the
    // block.
    if (isMainQueue()) {
        block();
        return;
    }
    dispatchqueuequillery_detail::requireMainQueue();
    platform::DispatchGroup waitGroup = group.value_or(platform::DispatchGroup());
    std::exception_ptr failure; // this frame waits for the block, so it may refer to it
    // Entered before posting, so the wait cannot find the group empty before this block has run.
    waitGroup.enter();
    platform::MainQueue::async([waitGroup, &failure, block = std::move(block)]() mutable {
        // The group is left whatever the block does, or the caller would wait for ever.
        try {
            block();
        } catch (...) {
            failure = std::current_exception();
        }
        waitGroup.leave();
    });
    waitGroup.wait();
    if (failure)
        std::rethrow_exception(failure);
}

void DispatchQueueBridge::executeOrDispatchAsyncOnMain(std::function<void()> block) {
    ::executeOrDispatchAsyncOnMain(std::move(block));
}

namespace dispatchqueuequillery_detail {

void requireMainQueue() {
    if (!QCoreApplication::instance())
        qFatal("Work was handed to the main queue, but there is no application object to run it");
}

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace dispatchqueuequillery_detail
