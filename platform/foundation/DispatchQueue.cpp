#include "platform/foundation/DispatchQueue.h"

#include "platform/foundation/ShutdownHooks.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace platform {

void DispatchCancelToken::cancel() {
    if (m_flag)
        m_flag->store(true);
}

bool DispatchCancelToken::isCancelled() const {
    return m_flag && m_flag->load();
}

namespace {
thread_local const DispatchQueue::Impl* t_currentQueue = nullptr;
thread_local QString t_currentLabel;
constexpr int kConcurrentWidth = 4;
} // namespace

struct DispatchQueue::Impl : std::enable_shared_from_this<DispatchQueue::Impl> {
    struct Task {
        std::function<void()> block;
        bool barrier = false;
    };

    QString label;
    Kind kind;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Task> tasks;
    std::vector<std::thread> workers;
    int running = 0;
    bool barrierRunning = false;
    bool stopping = false;
    // Closed at the end of the process: takes no more work but runs what it holds.
    bool closed = false;
    std::mutex inlineMutex; // serialises the synchronous blocks of a closed queue

    Impl(const QString& l, Kind k) : label(l), kind(k) {}

    void startWorkersLocked() {
        const size_t width = kind == Kind::Serial ? 1 : kConcurrentWidth;
        if (workers.size() >= width)
            return;
        // Concurrent queues grow a worker at a time, as work arrives. A worker keeps the queue's
        // state alive, so a queue destroyed by one of its own blocks is freed only when that
        // worker has left its loop.
        workers.emplace_back([self = shared_from_this()] { self->work(); });
    }

    bool canStartLocked() const {
        if (tasks.empty() || barrierRunning)
            return false;
        if (kind == Kind::Serial || tasks.front().barrier)
            return running == 0;
        return true;
    }

    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            cv.wait(lock, [this] { return stopping || canStartLocked() || (closed && tasks.empty()); });
            if (stopping || (closed && tasks.empty()))
                return;
            Task task = std::move(tasks.front());
            tasks.pop_front();
            const bool exclusive = task.barrier || kind == Kind::Serial;
            ++running;
            if (exclusive)
                barrierRunning = true;
            if (kind == Kind::Concurrent && !tasks.empty())
                startWorkersLocked();
            lock.unlock();
            t_currentQueue = this;
            t_currentLabel = label;
            task.block();
            task.block = nullptr;
            t_currentQueue = nullptr;
            t_currentLabel.clear();
            lock.lock();
            --running;
            if (exclusive)
                barrierRunning = false;
            cv.notify_all();
        }
    }

    // False when the queue takes no more work; the block is then dropped.
    bool submit(std::function<void()> block, bool barrier) {
        std::lock_guard lock(mutex);
        if (stopping || closed)
            return false;
        tasks.push_back(Task{std::move(block), barrier});
        startWorkersLocked();
        cv.notify_all();
        return true;
    }

    // A synchronous block for a queue that has closed at the end of the process runs on the
    // caller's thread, once the blocks the queue still held are done and one at a time, so the
    // queue stays serial.
    void runClosed(const std::function<void()>& block) {
        std::lock_guard inlineLock(inlineMutex);
        {
            std::unique_lock lock(mutex);
            cv.wait(lock, [this] { return running == 0 && tasks.empty(); });
        }
        const Impl* previous = t_currentQueue;
        const QString previousLabel = t_currentLabel;
        t_currentQueue = this;
        t_currentLabel = label;
        block();
        t_currentQueue = previous;
        t_currentLabel = previousLabel;
    }

    // Stops taking work, lets the workers run the blocks already queued (a caller of sync() may
    // wait for one of them) and joins them.
    void close() {
        // A worker of a concurrent queue may start another while the queue drains: repeat until
        // none is left.
        for (;;) {
            std::vector<std::thread> leaving;
            {
                std::lock_guard lock(mutex);
                closed = true;
                cv.notify_all();
                leaving.swap(workers);
            }
            if (leaving.empty())
                return;
            for (auto& t : leaving) {
                if (t.get_id() == std::this_thread::get_id())
                    t.detach();
                else
                    t.join();
            }
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            tasks.clear();
            cv.notify_all();
        }
        for (auto& t : workers) {
            if (t.get_id() == std::this_thread::get_id())
                t.detach(); // the queue is destroyed by one of its own blocks
            else
                t.join();
        }
        workers.clear();
    }
};

namespace {

// The live queues, so that the end of the process can close those whose owners are never
// destroyed. Never destroyed itself: queues of static objects leave it during static destruction.
struct QueueRegistry {
    std::mutex mutex;
    std::set<DispatchQueue::Impl*> queues;
};

QueueRegistry& queueRegistry() {
    static QueueRegistry* registry = new QueueRegistry;
    return *registry;
}

// One thread that sleeps until the next delayed block is due and hands it to its queue.
//
// Never destroyed: a thread may schedule a block at any moment, even while static objects are
// destroyed. Its thread is stopped, and joined, by the end of the process instead; from then on
// delayed blocks are dropped, as no queue would run them any more.
class DelayScheduler {
public:
    static DelayScheduler& instance() {
        static DelayScheduler* scheduler = new DelayScheduler;
        return *scheduler;
    }

    void schedule(std::chrono::steady_clock::time_point due, std::function<void()> fire) {
        std::lock_guard lock(m_mutex);
        if (m_stop)
            return;
        m_items.emplace(due, std::move(fire));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_cv.notify_all();
    }

    void stop() {
        std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> dropped;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            dropped.swap(m_items);
            m_cv.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
        // The blocks may hold objects whose destructors take locks of their own: freed unlocked.
        dropped.clear();
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (m_items.empty()) {
                m_cv.wait(lock);
                continue;
            }
            auto it = m_items.begin();
            if (std::chrono::steady_clock::now() < it->first) {
                m_cv.wait_until(lock, it->first);
                continue;
            }
            auto fire = std::move(it->second);
            m_items.erase(it);
            lock.unlock();
            fire();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_items;
    std::thread m_thread;
    bool m_stop = false;
};

} // namespace

namespace shutdownhooks {

void closeAllDispatchQueues() {
    // Queues made from here on are closed at birth, so one pass closes them all. Each is held
    // while it closes, so a block that destroys its own queue frees nothing under us.
    std::vector<std::shared_ptr<DispatchQueue::Impl>> open;
    {
        QueueRegistry& registry = queueRegistry();
        std::lock_guard lock(registry.mutex);
        for (DispatchQueue::Impl* impl : registry.queues)
            open.push_back(impl->shared_from_this());
    }
    for (const auto& impl : open)
        impl->close();
}

void stopDelayScheduler() {
    DelayScheduler::instance().stop();
}

} // namespace shutdownhooks

DispatchQueue::DispatchQueue(const QString& label, Kind kind) : d(std::make_shared<Impl>(label, kind)) {
    QueueRegistry& registry = queueRegistry();
    std::lock_guard lock(registry.mutex);
    registry.queues.insert(d.get());
    if (shutdownhooks::shuttingDown())
        d->closed = true; // made after the end began: it never gets a thread
}

DispatchQueue::~DispatchQueue() {
    {
        QueueRegistry& registry = queueRegistry();
        std::lock_guard lock(registry.mutex);
        registry.queues.erase(d.get());
    }
    d->stop();
}

QString DispatchQueue::label() const {
    return d->label;
}

DispatchQueue::Kind DispatchQueue::kind() const {
    return d->kind;
}

void DispatchQueue::async(std::function<void()> block) {
    d->submit(std::move(block), false);
}

void DispatchQueue::asyncBarrier(std::function<void()> block) {
    d->submit(std::move(block), true);
}

static void runAndWait(DispatchQueue::Impl* impl, const std::function<void()>& block, bool barrier) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    const bool submitted = impl->submit(
        [&] {
            block();
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        },
        barrier);
    if (!submitted) {
        impl->runClosed(block);
        return;
    }
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

void DispatchQueue::sync(const std::function<void()>& block) {
    if (isCurrent()) {
        block();
        return;
    }
    runAndWait(d.get(), block, false);
}

void DispatchQueue::syncBarrier(const std::function<void()>& block) {
    if (isCurrent()) {
        block();
        return;
    }
    runAndWait(d.get(), block, true);
}

DispatchCancelToken DispatchQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> block) {
    DispatchCancelToken token;
    token.m_flag = std::make_shared<std::atomic_bool>(false);
    std::weak_ptr<Impl> weak = d;
    auto flag = token.m_flag;
    DelayScheduler::instance().schedule(std::chrono::steady_clock::now() + delay,
                                        [weak, flag, block = std::move(block)]() mutable {
                                            if (flag->load())
                                                return;
                                            if (auto impl = weak.lock())
                                                impl->submit(
                                                    [flag, block = std::move(block)] {
                                                        if (!flag->load())
                                                            block();
                                                    },
                                                    false);
                                        });
    return token;
}

bool DispatchQueue::isCurrent() const {
    return t_currentQueue == d.get();
}

QString DispatchQueue::currentLabel() {
    return t_currentLabel;
}

bool MainQueue::isCurrent() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() && t_currentQueue == nullptr;
}

void MainQueue::async(std::function<void()> block) {
    auto* app = QCoreApplication::instance();
    if (!app || shutdownhooks::shuttingDown())
        return; // no main loop: nothing would ever run it
    QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
}

DispatchCancelToken MainQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> block) {
    DispatchCancelToken token;
    token.m_flag = std::make_shared<std::atomic_bool>(false);
    auto flag = token.m_flag;
    auto arm = [delay, flag, block = std::move(block)]() mutable {
        QTimer::singleShot(delay, QCoreApplication::instance(), [flag, block = std::move(block)] {
            if (!flag->load())
                block();
        });
    };
    if (isCurrent())
        arm();
    else
        async(std::move(arm));
    return token;
}

void MainQueue::sync(const std::function<void()>& block) {
    if (isCurrent()) {
        block();
        return;
    }
    auto* app = QCoreApplication::instance();
    // At the end of the process the main thread waits for the queues' threads and runs no loop
    // any more: waiting for it would never end.
    if (!app || shutdownhooks::shuttingDown())
        return;
    QMetaObject::invokeMethod(
        app, [&block] { block(); }, Qt::BlockingQueuedConnection);
}

} // namespace platform
