#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// A cancellation handle for work scheduled to run later. Cancelling is a promise that the block
// will not start; a block that already started runs to its end.
class DispatchCancelToken {
public:
    DispatchCancelToken() = default;
    void cancel();
    bool isCancelled() const;
    bool isValid() const { return static_cast<bool>(m_flag); }

private:
    friend class DispatchQueue;
    friend class MainQueue;
    std::shared_ptr<std::atomic_bool> m_flag;
};

// A queue of blocks run on threads of its own, one at a time (serial) or several at once
// (concurrent, where barrier blocks run alone). Blocks of one queue start in submission order.
//
// Destroying a queue waits for the block that is running and drops blocks that did not start.
class DispatchQueue {
public:
    enum class Kind { Serial, Concurrent };

    explicit DispatchQueue(const QString& label, Kind kind = Kind::Serial);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    QString label() const;
    Kind kind() const;

    void async(std::function<void()> block);
    // Runs the block on the queue and waits for it. Calling this from a block of the same
    // serial queue would wait on itself; it runs the block inline instead.
    void sync(const std::function<void()>& block);
    template <class F> auto syncResult(F&& f) -> decltype(f()) {
        std::optional<decltype(f())> result;
        sync([&] { result.emplace(f()); });
        return std::move(*result);
    }

    // On a concurrent queue a barrier block waits for the running blocks and runs alone; on a
    // serial queue it is an ordinary block.
    void asyncBarrier(std::function<void()> block);
    void syncBarrier(const std::function<void()>& block);

    // Submits the block to this queue after the delay. The queue may be destroyed meanwhile; the
    // block is then dropped.
    DispatchCancelToken asyncAfter(std::chrono::milliseconds delay, std::function<void()> block);

    // Whether the calling code runs inside a block of this queue.
    bool isCurrent() const;
    // The label of the queue whose block is running on this thread, or an empty string.
    static QString currentLabel();

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

// The main queue is the Qt GUI thread of the running QCoreApplication.
class MainQueue {
public:
    // True when the caller runs on the main queue. Our queues never run their blocks on the
    // caller's thread, so a block a background queue runs is never on the main queue even when
    // the main thread waits for it.
    static bool isCurrent();
    static void async(std::function<void()> block);
    static DispatchCancelToken asyncAfter(std::chrono::milliseconds delay, std::function<void()> block);
    // Runs the block on the main queue and waits; runs it at once when already there.
    static void sync(const std::function<void()>& block);
};

} // namespace platform
