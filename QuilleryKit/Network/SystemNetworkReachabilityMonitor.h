#pragma once

#include "QuilleryKit/Network/NetworkReachabilityMonitor.h"

#include <memory>

// Reachability from Qt's network information backends (NetworkManager, else any backend that
// reports reachability). Without a usable backend the status is Unknown, which the queue counts
// as reachable: a machine we cannot ask about is better tried than never served.
//
// The backend lives on the main thread; the status arrives once the main event loop runs.
class SystemNetworkReachabilityMonitor : public NetworkReachabilityMonitor {
public:
    SystemNetworkReachabilityMonitor();
    ~SystemNetworkReachabilityMonitor() override;
    void startMonitoring(StatusHandler handler) override;

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};
