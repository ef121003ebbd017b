#pragma once

#include <QString>

#include <functional>

namespace platform {

// The ordered end of the process's worker threads. Objects that live until the process ends
// (singletons that are never destroyed) keep threads of their own; left alone, those threads run
// on while exit() destroys static objects they use. main() therefore calls run() before it
// returns, and every such owner either adds a step here or owns queues, which run() closes.
//
// run(), once per process:
//   1. the steps, newest first (an owner added late, such as the application session, stops
//      before the logger it logs to);
//   2. every dispatch queue and operation queue still alive stops taking work, finishes the work
//      it holds and joins its threads;
//   3. the thread that hands delayed blocks to their queues stops.
// Afterwards nothing runs on a thread of its own: a block submitted asynchronously is dropped,
// one submitted synchronously runs on the caller's thread.
class ProcessShutdown {
public:
    using StepId = quint64;

    // `name` says what stops, for a diagnostic when a step throws.
    static StepId addStep(const QString& name, std::function<void()> step);
    // An owner destroyed before the end removes its step; unknown ids are ignored.
    static void removeStep(StepId id);

    static void run();
    static bool hasRun();
};

} // namespace platform
