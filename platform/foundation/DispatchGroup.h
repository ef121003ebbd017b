#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

class DispatchQueue;

// Counts outstanding pieces of work so that someone can wait for all of them. Copies share one
// count, so a group can be captured by the blocks that leave it.
class DispatchGroup {
public:
    DispatchGroup();

    void enter();
    // Ends one piece of work. Leaving more often than entering is a programming error; the extra
    // leave is reported and ignored.
    void leave();

    // Blocks until every enter has been matched by a leave.
    void wait() const;
    // The same with a limit; answers whether the group became empty in time.
    bool wait(std::chrono::milliseconds timeout) const;

    // Runs the block on the main queue once the group is empty (on a later turn of the main queue
    // when it is empty already). Several blocks may wait; each runs once.
    void notify(std::function<void()> block);
    // The same on the given queue, which must outlive the group's pending work.
    void notify(DispatchQueue& queue, std::function<void()> block);

    struct State;

private:
    void addNotification(std::function<void()> submit);
    std::shared_ptr<State> d;
};

} // namespace platform
