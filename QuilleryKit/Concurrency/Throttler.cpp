/*
 * Spaces the starts of blocks by the interval. run() cancels the block still waiting, works out
 * how much of the interval is left since the last start and schedules the new block with that
 * delay. A starting block records its time in the shared state, where the next run() reads it.
 */
#include "QuilleryKit/Concurrency/Throttler.h"

#include "QuilleryKit/Concurrency/Debouncer.h"

#include <atomic>
#include <limits>
#include <mutex>

namespace {
using Clock = std::chrono::steady_clock;
// Means that no block has started yet; run() tests for it before adding the interval, so the first
// block gets no delay.
constexpr Clock::rep kNever = std::numeric_limits<Clock::rep>::min();
} // namespace

struct Throttler::State {
    std::mutex mutex;
    platform::DispatchCancelToken pendingWorkItem;
    // Written on the queue when a block starts, read by run() on the caller's thread.
    std::atomic<Clock::rep> lastExecuteTime{kNever};
};

Throttler::Throttler(const QString& identifier, std::chrono::milliseconds interval,
                     std::optional<DispatchTarget> target)
    : m_identifier(identifier), m_interval(interval),
      m_label(QStringLiteral("com.Quillery.throttler.") + identifier), m_target(target),
      m_state(std::make_shared<State>()) {
    if (!m_target)
        m_queue = std::make_unique<platform::DispatchQueue>(m_label);
}

Throttler::Throttler(const QString& identifier, double intervalSeconds)
    : Throttler(identifier, Debouncer::intervalFromSeconds(intervalSeconds)) {}

Throttler::Throttler(const QString& identifier, double intervalSeconds, DispatchTarget target)
    : Throttler(identifier, Debouncer::intervalFromSeconds(intervalSeconds),
                std::optional<DispatchTarget>(target)) {}

Throttler::~Throttler() {
    cancel();
}

void Throttler::run(std::function<void()> block) {
    // Held weakly, so a block that outlives the throttler skips the time stamp but still runs.
    std::weak_ptr<State> weakState = m_state;
    auto workItem = [weakState, block = std::move(block)] {
        if (auto state = weakState.lock())
            state->lastExecuteTime.store(Clock::now().time_since_epoch().count());
        block();
    };

    std::lock_guard lock(m_state->mutex);
    m_state->pendingWorkItem.cancel();
    m_state->pendingWorkItem = {};

    const auto now = Clock::now();
    const Clock::rep last = m_state->lastExecuteTime.load();
    std::chrono::milliseconds delay(0);
    if (last != kNever) {
        const auto nextAllowed = Clock::time_point(Clock::duration(last)) + m_interval;
        // With a 500 ms interval, a start at 1000 ms and a call at 1200 ms give a delay of 300 ms.
        // Another call at 1400 ms aims at the same 1500 ms, so steady calls don't keep pushing the
        // run back. Rounding up keeps a fraction of a millisecond from making it early.
        if (now < nextAllowed)
            delay = std::chrono::ceil<std::chrono::milliseconds>(nextAllowed - now);
    }
    // Scheduling through asyncAfter even without delay keeps one cancellable handle for both cases.
    m_state->pendingWorkItem = m_target ? m_target->asyncAfter(delay, std::move(workItem))
                                        : m_queue->asyncAfter(delay, std::move(workItem));
}

void Throttler::cancel() {
    std::lock_guard lock(m_state->mutex);
    m_state->pendingWorkItem.cancel();
    m_state->pendingWorkItem = {};
}
