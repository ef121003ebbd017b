#pragma once

#include "platform/foundation/DispatchQueue.h"

#include <chrono>
#include <functional>
#include <memory>

// A part of the caller's work offered to a queue made once (a pool) while the caller does the
// rest. The queue's thread may start the part only while nobody has; finish() runs it on the
// caller's thread when it has not started (the queue's block, whenever it comes, then finds it
// taken and does nothing), and otherwise waits for it to end. So the caller never waits for a
// thread to be given a processor, only for a part already running: on a busy machine the work
// stays on the calling thread, on an idle one the part runs beside it.
//
// What the part throws, finish() throws. Left without finish(), the part is withdrawn when it has
// not started (it may use what the caller's frame holds), or waited for.
class OfferedTask {
public:
    OfferedTask(platform::DispatchQueue& pool, std::function<void()> part);
    ~OfferedTask();
    OfferedTask(const OfferedTask&) = delete;
    OfferedTask& operator=(const OfferedTask&) = delete;

    void finish();
    // finish() without the wait: false, and nothing done, while the queue's thread runs the part.
    bool finishUnlessRunning();
    // Waits at most that long for a part the queue's thread runs: true (and finished) when it ended.
    bool finishWithin(std::chrono::microseconds wait);
    // For a caller that no longer needs the part: it never runs when it has not started, and a
    // part that runs is left to end on its own (it must hold whatever it uses).
    void leave();
    // Whether finish() took the part back and ran it on the caller's thread.
    bool ranOnCaller() const { return m_ranOnCaller; }

private:
    struct State;
    std::shared_ptr<State> m_state;
    bool m_finished = false;
    bool m_ranOnCaller = false;
};
