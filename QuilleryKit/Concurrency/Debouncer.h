#pragma once

#include "QuilleryKit/Concurrency/DispatchTarget.h"
#include "platform/foundation/DispatchQueue.h"

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// Runs only the last block of a burst, a fixed delay after the burst ends. Each debounce
// identifier debounces on its own, so one debouncer can hold several independent pending blocks
// (a highlighting pass and a cache save, say) without them cancelling each other.
//
// Blocks run on a serial queue labelled "com.Quillery.debouncer." and the identifier, or on the
// target queue the owner gave. Scheduling is meant to be done from the owner's thread; tearing
// the debouncer down cancels every pending block.
class Debouncer {
public:
    Debouncer(const QString& identifier, std::chrono::milliseconds defaultDelay,
              std::optional<DispatchTarget> target = std::nullopt);
    // Delays in seconds, as the older callers give them.
    Debouncer(const QString& identifier, double defaultDelaySeconds);
    Debouncer(const QString& identifier, double defaultDelaySeconds, DispatchTarget target);
    ~Debouncer();
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    // Seconds become whole milliseconds; the fraction is dropped (0.0005 s gives 0 ms).
    static std::chrono::milliseconds intervalFromSeconds(double seconds);

    QString identifier() const { return m_identifier; }
    std::chrono::milliseconds defaultDelay() const { return m_defaultDelay; }
    QString queueLabel() const { return m_label; }
    // The key of calls that give no debounce identifier: a fresh UUID per debouncer.
    QString defaultDebounceID() const { return m_defaultDebounceID; }

    // Cancels the pending block of the key (default: defaultDebounceID()) and schedules this one
    // after the delay (default: defaultDelay()).
    void schedule(const std::optional<QString>& debounceID, std::optional<std::chrono::milliseconds> delay,
                  std::function<void()> block);
    void schedule(std::function<void()> block);
    void scheduleWithDebounceID(const QString& debounceID, std::function<void()> block);
    void scheduleWithDelay(double seconds, std::function<void()> block);

    // Cancels and forgets the pending block of one key; no key means the default key.
    void cancelWithDebounceID(const std::optional<QString>& debounceID = std::nullopt);
    void cancelAll();

private:
    QString m_identifier;
    std::chrono::milliseconds m_defaultDelay;
    QString m_label;
    QString m_defaultDebounceID;
    std::optional<DispatchTarget> m_target;
    std::unique_ptr<platform::DispatchQueue> m_queue;
    std::mutex m_mutex;
    std::map<QString, platform::DispatchCancelToken> m_workItems;
};
