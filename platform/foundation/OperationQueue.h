#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// How urgent the work of a queue is. Kept as a hint for diagnostics and for the owners that
// choose it; our threads all run at the same priority. The raw values are the platform's.
enum class QualityOfService : int {
    UserInteractive = 0x21,
    UserInitiated = 0x19,
    Utility = 0x11,
    Background = 0x09,
    Default = -1,
};

// One unit of work for an OperationQueue. Subclasses put their work in main(); BlockOperation
// wraps a block. An operation runs at most once: started, it executes and then finishes, and a
// finished operation stays finished.
//
// Cancelling is cooperative: an operation cancelled before it starts finishes without running
// main(); one that is running sees isCancelled() and decides itself how early to stop.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    Operation() = default;
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;

    // Called once the operation has finished, cancelled or not, on the thread that ran it.
    void setCompletionBlock(std::function<void()> block);

    // Runs the operation on the calling thread: main() unless it was cancelled, then it finishes
    // and its completion block runs. Does nothing when the operation already started. Queues call
    // this on their own threads; it may also be called directly.
    void start();

    // Blocks until the operation has finished. Must not be called from its own main().
    void waitUntilFinished() const;

protected:
    virtual void main() = 0;

private:
    friend class OperationQueue;
    enum class Phase { Ready, Executing, Finished };

    // Marks an operation that will never run (its queue went away) as cancelled and finished,
    // without running its completion block: the queue's owner is being torn down with it.
    void abandon();
    // Claims the operation for one queue; false when it was already claimed or started.
    bool claimForQueue();
    // The steps of start(), apart so that a queue can stop counting an operation before anyone
    // waiting for it wakes up. begin() answers false when the operation already started.
    bool begin(bool& cancelled);
    void runMain();
    std::function<void()> markFinished(); // answers the completion block to run

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finishedCondition;
    Phase m_phase = Phase::Ready;
    bool m_cancelled = false;
    bool m_claimed = false;
    std::function<void()> m_completionBlock;
};

// An operation that runs one block.
class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : m_block(std::move(block)) {}
    static std::shared_ptr<BlockOperation> create(std::function<void()> block) {
        return std::make_shared<BlockOperation>(std::move(block));
    }

protected:
    void main() override;

private:
    std::function<void()> m_block;
};

// A queue that runs operations on threads of its own, starting them in the order they were added,
// at most maxConcurrentOperationCount at a time (1 makes it serial). Threads are made as work
// arrives and go away after a few idle seconds, so an idle queue costs nothing.
//
// Destroying a queue drops the operations that did not start (they finish as cancelled, without
// their completion blocks) and waits for the running ones. Owners that want running work to stop
// early call cancelAllOperations() first.
class OperationQueue {
public:
    // The platform's "as many as the system sees fit".
    static constexpr int DefaultMaxConcurrentOperationCount = -1;

    explicit OperationQueue(const QString& name = QString());
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    QString name() const;
    void setName(const QString& name);

    int maxConcurrentOperationCount() const;
    // 1 runs one operation at a time; DefaultMaxConcurrentOperationCount (or any negative value)
    // lets the queue pick a width from the machine; 0 starts nothing until raised.
    void setMaxConcurrentOperationCount(int count);

    QualityOfService qualityOfService() const;
    void setQualityOfService(QualityOfService quality);

    // A suspended queue starts no further operation; running ones carry on.
    bool isSuspended() const;
    void setSuspended(bool suspended);

    // Adds an operation. An operation that already belongs to a queue or has started is refused
    // with a warning. One added while the queue is being destroyed is refused too, and finishes
    // as cancelled at once.
    void addOperation(const std::shared_ptr<Operation>& operation);
    // Wraps the block in a BlockOperation, adds it and hands it back.
    std::shared_ptr<Operation> addOperation(std::function<void()> block);

    // Cancels every operation of the queue, waiting and running alike.
    void cancelAllOperations();
    // Blocks until the queue holds no operation. Must not be called from one of the queue's own
    // operations, and returns only once the queue is resumed if it is suspended with work left.
    void waitUntilAllOperationsAreFinished();
    // Operations added and not yet finished, running ones included.
    qsizetype operationCount() const;

    // Whether the calling code runs inside an operation of this queue.
    bool isCurrent() const;
    // The queue whose operation runs on this thread, or nullptr.
    static OperationQueue* currentQueue();

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

} // namespace platform
