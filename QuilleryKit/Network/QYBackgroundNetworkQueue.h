#pragma once

#include "QuilleryKit/Network/NetworkReachabilityMonitor.h"
#include "QuilleryKit/Network/QYBackgroundNetworkOperation.h"

#include <QObject>

#include <memory>
#include <optional>

// Requests nobody waits for (remote feature switches, rating results, consent answers). They are
// held while the network is unreachable, sent first in, first out while it is reachable, at most
// five at a time, and their replies are handed to the operations' completion blocks on the main
// queue. A failed request is logged and dropped: there is no retry.
//
// All bookkeeping runs on one serial isolation queue, so addOperation() and
// cancelAllOperationsWithIdentifier() may be called from any thread and return at once.
class QYBackgroundNetworkQueue : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)

public:
    static constexpr int kMaximumConcurrentRequests = 5;

    // The process-wide queue, made on first use with the system's reachability monitor.
    static QYBackgroundNetworkQueue& shared();

    // Without a monitor the system's is used. Until the monitor reports its first status,
    // operations wait.
    explicit QYBackgroundNetworkQueue(std::unique_ptr<NetworkReachabilityMonitor> monitor = nullptr);
    // Waiting operations are dropped and requests in flight abandoned; none of their completion
    // blocks is called afterwards.
    ~QYBackgroundNetworkQueue() override;

    void addOperation(std::shared_ptr<QYBackgroundNetworkOperation> operation);
    // Drops the waiting operations with the identifier, or all waiting operations without one.
    // Requests already sent go on; dropped operations never call their completion blocks.
    void cancelAllOperationsWithIdentifier(const std::optional<QString>& identifier);

    // A snapshot; the count may change at any moment.
    qsizetype numberOfOutstandingOperations() const;
    // Whether the network is considered reachable (an unknown status counts as reachable).
    bool connected() const;

signals:
    // Emitted on the isolation queue's thread whenever the monitor reports a status.
    void connectedChanged(bool connected);

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};
