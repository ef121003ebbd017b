#include "QuilleryKit/Categories/OperationQueueQuillery.h"

#include <exception>

void addOperationWithBlockAndWait(platform::OperationQueue& queue, std::function<void()> block) {
    if (queue.isCurrent()) {
        block();
        return;
    }
    std::exception_ptr failure; // this frame waits for the operation, so it may refer to it
    auto operation = platform::BlockOperation::create([&failure, &block] {
        try {
            block();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    queue.addOperation(operation);
    operation->waitUntilFinished();
    if (failure)
        std::rethrow_exception(failure);
}
