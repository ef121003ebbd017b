/*
 * Shares one state between the caller's object and a block queued on the pool; whichever side
 * calls take() first gets the part. The stage goes from Offered through Running to Done under the
 * mutex, and end() wakes a caller waiting on the queue's thread. Once m_finished is set, finishing
 * calls and the destructor return at once.
 */
#include "search/OfferedTask.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

struct OfferedTask::State {
    enum class Stage { Offered, Running, Done };
    std::mutex mutex;
    std::condition_variable done;
    Stage stage = Stage::Offered;
    std::function<void()> part;
    std::exception_ptr error;

    // Takes the part if nobody has started it.
    std::function<void()> take() {
        std::lock_guard lock(mutex);
        if (stage != Stage::Offered)
            return nullptr;
        // Moving the stage under the lock that checked it gives the part to one side alone.
        stage = Stage::Running;
        return std::move(part);
    }
    void end(std::exception_ptr thrown) {
        std::lock_guard lock(mutex);
        stage = Stage::Done;
        error = std::move(thrown);
        done.notify_all();
    }
    void waitForEnd() {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return stage == Stage::Done; });
    }
    bool waitForEnd(std::chrono::microseconds wait) {
        std::unique_lock lock(mutex);
        return done.wait_for(lock, wait, [&] { return stage == Stage::Done; });
    }
};

OfferedTask::OfferedTask(platform::DispatchQueue& pool, std::function<void()> part)
    : m_state(std::make_shared<State>()) {
    m_state->part = std::move(part);
    // The block holds the state alone: it may come after the caller has left.
    pool.async([state = m_state] {
        const std::function<void()> part = state->take();
        if (!part)
            return;
        std::exception_ptr error;
        try {
            part();
        } catch (...) {
            // Kept for finishWithin() to rethrow; catching it also ensures that end() is reached
            // and a waiter wakes.
            error = std::current_exception();
        }
        state->end(std::move(error));
    });
}

OfferedTask::~OfferedTask() {
    if (m_finished)
        return;
    if (m_state->take())
        m_state->end(nullptr); // withdrawn unstarted
    else
        m_state->waitForEnd();
}

void OfferedTask::leave() {
    if (m_finished)
        return;
    // Set even while the part runs, so the destructor does not wait; an exception from the part is
    // then dropped.
    m_finished = true;
    if (m_state->take())
        m_state->end(nullptr);
}

void OfferedTask::finish() {
    if (!finishUnlessRunning())
        finishWithin(std::chrono::microseconds::max());
}

bool OfferedTask::finishUnlessRunning() {
    if (m_finished)
        return true;
    if (const std::function<void()> part = m_state->take()) {
        // Set before the part runs: if it throws, the exception goes straight to the caller and
        // the destructor has nothing to do.
        m_finished = true;
        m_ranOnCaller = true;
        m_state->end(nullptr);
        part();
        return true;
    }
    return finishWithin(std::chrono::microseconds(0));
}

bool OfferedTask::finishWithin(std::chrono::microseconds wait) {
    if (m_finished)
        return true;
    // The maximum takes the untimed wait, as adding it to the current time in wait_for could
    // overflow.
    if (wait == std::chrono::microseconds::max())
        m_state->waitForEnd();
    else if (!m_state->waitForEnd(wait))
        return false;
    // Set before the rethrow, so the error is thrown once and a later call returns true.
    m_finished = true;
    if (m_state->error)
        std::rethrow_exception(std::exchange(m_state->error, nullptr));
    return true;
}
