/*
 * Keeps a mutex-guarded table of stop steps and drains it once at process end, then closes the
 * queues and the delay scheduler. Steps run outside the mutex, so they can call back into the
 * table. A separate atomic flag lets shuttingDown() answer without that mutex.
 */
#include "platform/foundation/ProcessShutdown.h"

#include "platform/foundation/ShutdownHooks.h"

#include <atomic>
#include <exception>
#include <map>
#include <mutex>

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<ProcessShutdown::StepId, std::pair<QString, std::function<void()>>> steps;
    ProcessShutdown::StepId nextId = 1;
    bool ran = false;
};

// Never destroyed: owners may remove their steps from static destructors, after run().
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

std::atomic_bool s_shuttingDown{false};

} // namespace

namespace shutdownhooks {
bool shuttingDown() {
    return s_shuttingDown.load();
}
} // namespace shutdownhooks

ProcessShutdown::StepId ProcessShutdown::addStep(const QString& name, std::function<void()> step) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const StepId id = r.nextId++;
    // Once run() has begun the step is discarded, yet the caller still gets a unique id that
    // removeStep() ignores.
    if (!r.ran)
        r.steps.emplace(id, std::make_pair(name, std::move(step)));
    return id;
}

void ProcessShutdown::removeStep(StepId id) {
    Registry& r = registry();
    // Declared before the lock so it is destroyed after the unlock: destroying captured objects
    // may re-enter this non-recursive mutex.
    std::function<void()> dropped;
    std::lock_guard lock(r.mutex);
    const auto it = r.steps.find(id);
    if (it == r.steps.end())
        return;
    dropped = std::move(it->second.second);
    r.steps.erase(it);
}

void ProcessShutdown::run() {
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        if (r.ran)
            return;
        // Set before the first step runs, so steps cannot add more and the loop below ends.
        r.ran = true;
    }
    s_shuttingDown = true;
    // Newest first, one at a time; a step may remove other steps (an owner it destroys).
    for (;;) {
        std::pair<QString, std::function<void()>> step;
        {
            std::lock_guard lock(r.mutex);
            if (r.steps.empty())
                break;
            // Ids only grow, so the last key is the newest: 1, 2, 3 run as 3, 2, 1.
            auto last = std::prev(r.steps.end());
            step = std::move(last->second);
            r.steps.erase(last);
        }
        try {
            if (step.second)
                step.second();
        } catch (const std::exception& e) {
            qWarning("Stopping %s failed: %s", qPrintable(step.first), e.what());
        }
    }
    shutdownhooks::closeAllOperationQueues();
    shutdownhooks::closeAllDispatchQueues();
    shutdownhooks::stopDelayScheduler();
}

// True from the start of run(), while steps may still be running.
bool ProcessShutdown::hasRun() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.ran;
}

} // namespace platform
