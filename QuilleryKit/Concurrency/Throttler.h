#pragma once

#include "QuilleryKit/Concurrency/DispatchTarget.h"
#include "platform/foundation/DispatchQueue.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Runs at most one block per interval. The first call after a quiet interval runs at once; calls
// that arrive within the interval after a run collapse into one run of the latest block when the
// interval ends.
//
// Blocks run on a serial queue labelled "com.Quillery.throttler." and the identifier, or on the
// target queue the owner gave. Calls are meant to come from the owner's thread; tearing the
// throttler down cancels the pending block.
class Throttler {
public:
    Throttler(const QString& identifier, std::chrono::milliseconds interval,
              std::optional<DispatchTarget> target = std::nullopt);
    // Intervals in seconds, as the older callers give them (whole milliseconds, fraction dropped).
    Throttler(const QString& identifier, double intervalSeconds);
    Throttler(const QString& identifier, double intervalSeconds, DispatchTarget target);
    ~Throttler();
    Throttler(const Throttler&) = delete;
    Throttler& operator=(const Throttler&) = delete;

    QString identifier() const { return m_identifier; }
    std::chrono::milliseconds interval() const { return m_interval; }
    QString queueLabel() const { return m_label; }

    void run(std::function<void()> block);
    // Cancels the pending block, if any, and forgets it. A block that already started finishes.
    void cancel();

private:
    struct State;
    QString m_identifier;
    std::chrono::milliseconds m_interval;
    QString m_label;
    std::optional<DispatchTarget> m_target;
    std::unique_ptr<platform::DispatchQueue> m_queue;
    std::shared_ptr<State> m_state;
};
