#pragma once

#include <functional>

// Tells whether the network can be reached. The background network queue holds its requests
// while the status is NotReachable; tests hand the queue a monitor they switch themselves.
class NetworkReachabilityMonitor {
public:
    enum class Status { Unknown, NotReachable, ReachableViaWWAN, ReachableViaWiFi };
    using StatusHandler = std::function<void(Status)>;

    virtual ~NetworkReachabilityMonitor() = default;

    // Calls the handler, on any thread, with the current status once it is known and again on
    // every change. The handler is not called any more once the monitor is destroyed.
    virtual void startMonitoring(StatusHandler handler) = 0;
};
