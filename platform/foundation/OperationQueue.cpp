#include "platform/foundation/OperationQueue.h"

#include "platform/foundation/ShutdownHooks.h"

#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Runs a block of someone else's code on one of our threads. An exception escaping it would end
// the process from a thread nobody watches; it is reported and the queue carries on instead.
void runGuarded(const std::function<void()>& block, const char* what) {
    try {
        block();
    } catch (const std::exception& e) {
        qCritical("An exception escaped %s: %s", what, e.what());
    } catch (...) {
        qCritical("An exception escaped %s", what);
    }
}

} // namespace

// MARK: Operation

void Operation::cancel() {
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
}

bool Operation::isCancelled() const {
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool Operation::isExecuting() const {
    std::lock_guard lock(m_mutex);
    return m_phase == Phase::Executing;
}

bool Operation::isFinished() const {
    std::lock_guard lock(m_mutex);
    return m_phase == Phase::Finished;
}

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(m_mutex);
    m_completionBlock = std::move(block);
}

void Operation::start() {
    bool cancelled = false;
    if (!begin(cancelled))
        return;
    if (!cancelled)
        runMain();
    if (auto completion = markFinished())
        runGuarded(completion, "the completion block of an operation");
}

bool Operation::begin(bool& cancelled) {
    std::lock_guard lock(m_mutex);
    if (m_phase != Phase::Ready)
        return false;
    m_phase = Phase::Executing;
    cancelled = m_cancelled;
    return true;
}

void Operation::runMain() {
    runGuarded([this] { main(); }, "an operation");
}

std::function<void()> Operation::markFinished() {
    std::function<void()> completion;
    {
        std::lock_guard lock(m_mutex);
        m_phase = Phase::Finished;
        completion = std::move(m_completionBlock);
        m_completionBlock = nullptr;
    }
    m_finishedCondition.notify_all();
    return completion;
}

void Operation::waitUntilFinished() const {
    std::unique_lock lock(m_mutex);
    m_finishedCondition.wait(lock, [this] { return m_phase == Phase::Finished; });
}

void Operation::abandon() {
    std::function<void()> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (m_phase != Phase::Ready)
            return;
        m_cancelled = true;
        m_phase = Phase::Finished;
        dropped = std::move(m_completionBlock);
        m_completionBlock = nullptr;
    }
    m_finishedCondition.notify_all();
    // `dropped` goes out of scope here, outside the lock: its captures may own other operations.
}

bool Operation::claimForQueue() {
    std::lock_guard lock(m_mutex);
    if (m_claimed || m_phase != Phase::Ready)
        return false;
    m_claimed = true;
    return true;
}

void BlockOperation::main() {
    if (m_block)
        m_block();
}

// MARK: OperationQueue

namespace {
thread_local const OperationQueue::Impl* t_currentQueue = nullptr;
thread_local OperationQueue* t_currentOwner = nullptr;
// How long a worker thread waits for more work before it goes away.
constexpr auto kIdleTimeout = std::chrono::seconds(5);
} // namespace

struct OperationQueue::Impl : std::enable_shared_from_this<OperationQueue::Impl> {
    mutable std::mutex mutex;
    std::condition_variable workAvailable;
    std::condition_variable drained; // the queue became empty, or a running operation ended
    std::deque<std::shared_ptr<Operation>> pending;
    std::vector<std::shared_ptr<Operation>> running;
    int finishing = 0; // operations no longer counted whose completion blocks still run
    OperationQueue* owner = nullptr;
    QString name;
    int maxConcurrent = DefaultMaxConcurrentOperationCount;
    QualityOfService quality = QualityOfService::Default;
    bool suspended = false;
    bool stopping = false;
    int workers = 0;
    // Every worker is joined: by the next worker start once it left, or when the queue goes.
    std::vector<std::thread> threads;
    std::vector<std::thread::id> exited;

    ~Impl() {
        // The last holder may be a worker that is leaving: it cannot join itself.
        for (std::thread& thread : threads) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else if (thread.joinable())
                thread.join();
        }
    }

    void reapLocked() {
        for (const std::thread::id id : exited) {
            const auto it = std::find_if(threads.begin(), threads.end(),
                                         [id](const std::thread& thread) { return thread.get_id() == id; });
            if (it == threads.end())
                continue;
            it->join(); // it left its loop and holds nothing of ours any more
            threads.erase(it);
        }
        exited.clear();
    }

    // Stops taking operations, drops those that did not start, waits for the running ones and
    // joins the workers. Called by the destructor and by the end of the process.
    void stopAndJoin(bool fromOwnWorker) {
        std::deque<std::shared_ptr<Operation>> dropped;
        {
            std::unique_lock lock(mutex);
            stopping = true;
            dropped.swap(pending);
            workAvailable.notify_all();
        }
        for (const auto& operation : dropped)
            operation->abandon();
        dropped.clear();
        // An operation of this queue that destroys the queue cannot wait for itself.
        if (fromOwnWorker)
            return;
        std::vector<std::thread> leaving;
        {
            std::unique_lock lock(mutex);
            drained.wait(lock, [this] { return running.empty() && finishing == 0 && workers == 0; });
            exited.clear();
            leaving.swap(threads);
        }
        for (std::thread& thread : leaving)
            thread.join();
    }

    int widthLocked() const {
        if (maxConcurrent >= 0)
            return maxConcurrent;
        return std::max(2, QThread::idealThreadCount());
    }

    bool canStartLocked() const {
        return !suspended && !pending.empty() && qsizetype(running.size()) < widthLocked();
    }

    // Makes sure every operation that may start now has a thread to run it. Threads still busy
    // with a completion block hold no slot, so they do not count as available.
    void ensureWorkersLocked() {
        if (stopping || suspended)
            return;
        reapLocked();
        const qsizetype wanted =
            finishing + std::min<qsizetype>(widthLocked(), qsizetype(running.size() + pending.size()));
        while (workers < wanted) {
            ++workers;
            // The thread keeps the shared state alive, so a queue destroyed while a worker still
            // winds down leaves nothing dangling.
            threads.emplace_back([self = shared_from_this()] { self->work(); });
        }
        workAvailable.notify_all();
    }

    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            const bool ready =
                workAvailable.wait_for(lock, kIdleTimeout, [this] { return stopping || canStartLocked(); });
            if (stopping || !ready)
                break;
            std::shared_ptr<Operation> operation = std::move(pending.front());
            pending.pop_front();
            running.push_back(operation);
            OperationQueue* currentOwner = owner;
            lock.unlock();

            t_currentQueue = this;
            t_currentOwner = currentOwner;
            bool cancelled = false;
            // An operation someone started by hand meanwhile is theirs to finish.
            const bool began = operation->begin(cancelled);
            if (began && !cancelled)
                operation->runMain();

            lock.lock();
            running.erase(std::find(running.begin(), running.end(), operation));
            ++finishing;
            ensureWorkersLocked(); // the slot is free while this thread runs the completion block
            lock.unlock();
            // The queue no longer counts the operation when those waiting for it wake up.
            if (began) {
                if (auto completion = operation->markFinished())
                    runGuarded(completion, "the completion block of an operation");
            }
            t_currentQueue = nullptr;
            t_currentOwner = nullptr;
            operation.reset(); // release what the operation holds before taking the lock again

            lock.lock();
            --finishing;
            drained.notify_all();
        }
        --workers;
        exited.push_back(std::this_thread::get_id());
        drained.notify_all();
    }
};

namespace {

// The live queues, so that the end of the process can stop those whose owners are never
// destroyed. Never destroyed itself: queues of static objects leave it during static destruction.
struct OperationQueueRegistry {
    std::mutex mutex;
    std::set<OperationQueue::Impl*> queues;
};

OperationQueueRegistry& operationQueueRegistry() {
    static OperationQueueRegistry* registry = new OperationQueueRegistry;
    return *registry;
}

} // namespace

namespace shutdownhooks {

void closeAllOperationQueues() {
    std::vector<std::shared_ptr<OperationQueue::Impl>> open;
    {
        OperationQueueRegistry& registry = operationQueueRegistry();
        std::lock_guard lock(registry.mutex);
        for (OperationQueue::Impl* impl : registry.queues)
            open.push_back(impl->shared_from_this());
    }
    for (const auto& impl : open)
        impl->stopAndJoin(false);
}

} // namespace shutdownhooks

OperationQueue::OperationQueue(const QString& name) : d(std::make_shared<Impl>()) {
    d->owner = this;
    d->name = name;
    OperationQueueRegistry& registry = operationQueueRegistry();
    std::lock_guard lock(registry.mutex);
    registry.queues.insert(d.get());
    if (shutdownhooks::shuttingDown())
        d->stopping = true; // made after the end began: it never gets a thread
}

OperationQueue::~OperationQueue() {
    {
        OperationQueueRegistry& registry = operationQueueRegistry();
        std::lock_guard lock(registry.mutex);
        registry.queues.erase(d.get());
    }
    {
        std::lock_guard lock(d->mutex);
        d->owner = nullptr;
    }
    d->stopAndJoin(t_currentQueue == d.get());
}

QString OperationQueue::name() const {
    std::lock_guard lock(d->mutex);
    return d->name;
}

void OperationQueue::setName(const QString& name) {
    std::lock_guard lock(d->mutex);
    d->name = name;
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(d->mutex);
    return d->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    std::lock_guard lock(d->mutex);
    d->maxConcurrent = count < 0 ? DefaultMaxConcurrentOperationCount : count;
    d->ensureWorkersLocked();
}

QualityOfService OperationQueue::qualityOfService() const {
    std::lock_guard lock(d->mutex);
    return d->quality;
}

void OperationQueue::setQualityOfService(QualityOfService quality) {
    std::lock_guard lock(d->mutex);
    d->quality = quality;
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(d->mutex);
    return d->suspended;
}

void OperationQueue::setSuspended(bool suspended) {
    std::lock_guard lock(d->mutex);
    d->suspended = suspended;
    d->ensureWorkersLocked();
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
    if (!operation)
        return;
    if (!operation->claimForQueue()) {
        qWarning("An operation that already belongs to a queue or has started was added to queue \"%s\"",
                 qUtf8Printable(name()));
        return;
    }
    {
        std::lock_guard lock(d->mutex);
        if (!d->stopping) {
            d->pending.push_back(operation);
            d->ensureWorkersLocked();
            return;
        }
        qWarning("An operation was added to queue \"%s\" after it stopped", qUtf8Printable(d->name));
    }
    // It will never run; finishing it keeps anyone waiting for it from waiting for ever.
    operation->abandon();
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> block) {
    auto operation = BlockOperation::create(std::move(block));
    addOperation(std::static_pointer_cast<Operation>(operation));
    return operation;
}

void OperationQueue::cancelAllOperations() {
    std::vector<std::shared_ptr<Operation>> all;
    {
        std::lock_guard lock(d->mutex);
        all.assign(d->pending.begin(), d->pending.end());
        all.insert(all.end(), d->running.begin(), d->running.end());
    }
    for (const auto& operation : all)
        operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(d->mutex);
    d->drained.wait(lock, [this] { return d->pending.empty() && d->running.empty() && d->finishing == 0; });
}

qsizetype OperationQueue::operationCount() const {
    std::lock_guard lock(d->mutex);
    return qsizetype(d->pending.size() + d->running.size());
}

bool OperationQueue::isCurrent() const {
    return t_currentQueue == d.get();
}

OperationQueue* OperationQueue::currentQueue() {
    return t_currentOwner;
}

} // namespace platform
