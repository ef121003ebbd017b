/*
 * Sends queued operations in the order they were added, a limited number at a time and only while
 * the network is reachable. Public calls and reachability reports post to the isolation queue,
 * where Impl keeps its lists without locks. An operation moves from the outstanding list to the
 * one in progress and goes out through the request manager; its result comes back from the network
 * thread to the isolation queue, where finish posts the completion blocks to the main queue and
 * starts the next one. Nothing is sent before the monitor's first report, as connected starts out
 * false.
 */
#include "QuilleryKit/Network/QYBackgroundNetworkQueue.h"

#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Network/HTTPRequestManager.h"
#include "QuilleryKit/Network/SystemNetworkReachabilityMonitor.h"
#include "platform/foundation/DispatchQueue.h"

#include <QJsonDocument>

#include <atomic>

namespace {

QString errorDescription(const platform::Error& error) {
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"")
        .arg(error.domain())
        .arg(error.code())
        .arg(error.localizedDescription());
}

// The check keeps a reply without a body readable in the log, as "(null)" and not as empty text.
QString responseDescription(const QVariant& response) {
    if (!response.isValid())
        return QStringLiteral("(null)");
    return QString::fromUtf8(QJsonDocument::fromVariant(response).toJson(QJsonDocument::Compact));
}

} // namespace

struct QYBackgroundNetworkQueue::Impl : std::enable_shared_from_this<Impl> {
    using Operation = std::shared_ptr<QYBackgroundNetworkOperation>;

    // Declared first so that it is destroyed last, after nothing can post to it any more.
    platform::DispatchQueue isolationQueue{QStringLiteral("com.Quillery.background-network.isolation")};
    std::unique_ptr<HTTPRequestManager> requestManager = std::make_unique<HTTPRequestManager>();
    std::unique_ptr<NetworkReachabilityMonitor> monitor;

    // Touched only on the isolation queue.
    QList<Operation> outstandingOperations;
    // Operations already handed to the request manager. Their number is what the concurrency limit
    // counts, and neither cancelling nor overwriting touches them.
    QList<Operation> inprogressOperations;
    // Cleared on the isolation queue by the destructor, so reachabilityChanged does not emit
    // through a destroyed object.
    QYBackgroundNetworkQueue* owner = nullptr;
    bool stopped = false;

    // Mirrors for readers on other threads.
    std::atomic<qsizetype> outstandingCount{0};
    std::atomic_bool connected{false};

    // Replaces the list and its mirror together. Code that changes the list in place has to update
    // outstandingCount itself.
    void setOutstanding(QList<Operation> operations) {
        outstandingOperations = std::move(operations);
        outstandingCount = outstandingOperations.size();
    }

    void addOperation(const Operation& operation) {
        if (stopped)
            return;
        const auto identifier = operation->identifier();
        // Only waiting operations are replaced, and their completion blocks are never called. With
        // a, b, a waiting, an overwriting a leaves b, a: the new one goes to the end and does not
        // take over an old place.
        if (identifier && operation->overwriteOperation()) {
            QList<Operation> kept;
            for (const auto& waiting : outstandingOperations)
                if (waiting->identifier() != identifier)
                    kept.append(waiting);
            setOutstanding(std::move(kept));
        }
        outstandingOperations.append(operation);
        outstandingCount = outstandingOperations.size();
        QY_LOG(verbose, network, QStringLiteral("Operation added: %1").arg(operation->description()));
        beginProcessingNextOperationIfNeeded();
    }

    void cancelAllOperationsWithIdentifier(const std::optional<QString>& identifier) {
        // No identifier means every waiting operation, including those that have one.
        if (!identifier) {
            setOutstanding({});
            return;
        }
        QList<Operation> kept;
        for (const auto& waiting : outstandingOperations)
            if (waiting->identifier() != identifier)
                kept.append(waiting);
        setOutstanding(std::move(kept));
    }

    // Called whenever a slot, an operation or the network may have become available. With one free
    // slot and three operations waiting, it sends the first and leaves two. Losing the network
    // only stops further sends; requests under way run on to their own result.
    void beginProcessingNextOperationIfNeeded() {
        while (!stopped && connected && inprogressOperations.size() < kMaximumConcurrentRequests &&
               !outstandingOperations.isEmpty()) {
            const Operation operation = outstandingOperations.takeFirst();
            outstandingCount = outstandingOperations.size();
            processOperation(operation);
        }
    }

    // The path and parameters are read here and not when the operation was added, so changes made
    // while it waited still count.
    void processOperation(const Operation& operation) {
        inprogressOperations.append(operation);
        QY_LOG(verbose, network, QStringLiteral("Begin processing: %1").arg(operation->description()));
        std::weak_ptr<Impl> weak = weak_from_this();
        // The callbacks run on the network thread and must not touch the lists, so they only post
        // to the isolation queue. They hold Impl weakly because Impl owns the request manager, but
        // hold the operation strongly so that it lives until finish.
        requestManager->POST(
            operation->path(), operation->parameters(),
            [weak, operation](const QVariant& response) {
                if (auto self = weak.lock())
                    self->isolationQueue.async([weak, operation, response] {
                        if (auto self = weak.lock())
                            self->finish(operation, response, platform::Error());
                    });
            },
            [weak, operation](const platform::Error& error) {
                if (auto self = weak.lock())
                    self->isolationQueue.async([weak, operation, error] {
                        if (auto self = weak.lock())
                            self->finish(operation, QVariant(), error);
                    });
            });
    }

    void finish(const Operation& operation, const QVariant& response, const platform::Error& error) {
        if (stopped)
            return;
        // Each block gets its own turn of the main queue, in the order the blocks were added.
        for (const auto& block : operation->completionBlocks())
            platform::MainQueue::async([block, response, error] { block(response, error); });
        // Takes out one entry, so an operation that was added twice keeps its second slot. It has
        // to happen before the next processing round, which would otherwise still count this slot
        // as taken. A failed operation is not queued again.
        inprogressOperations.removeOne(operation);
        if (error.isNull())
            QY_LOG(debug, network,
                   QStringLiteral("Completed request %1: %2")
                       .arg(operation->description(), responseDescription(response)));
        else
            QY_LOG(error, network,
                   QStringLiteral("Failed request %1: %2")
                       .arg(operation->description(), errorDescription(error)));
        beginProcessingNextOperationIfNeeded();
    }

    void reachabilityChanged(NetworkReachabilityMonitor::Status status) {
        if (stopped)
            return;
        // Unknown counts as connected, so requests are tried unless the network is known to be out
        // of reach.
        const bool isConnected = status != NetworkReachabilityMonitor::Status::NotReachable;
        // Stored before the signal, so that a slot asking connected() gets the new value. The
        // signal comes with each report, also when a change from Wi-Fi to WWAN leaves the value
        // true.
        connected = isConnected;
        if (owner)
            emit owner->connectedChanged(isConnected);
        QY_LOG(verbose, network,
               QStringLiteral("Network connected: %1")
                   .arg(isConnected ? QStringLiteral("YES") : QStringLiteral("NO")));
        if (isConnected)
            beginProcessingNextOperationIfNeeded();
    }
};

QYBackgroundNetworkQueue& QYBackgroundNetworkQueue::shared() {
    // Never destroyed: requests may still be finishing while the process exits.
    static QYBackgroundNetworkQueue* queue = new QYBackgroundNetworkQueue;
    return *queue;
}

QYBackgroundNetworkQueue::QYBackgroundNetworkQueue(std::unique_ptr<NetworkReachabilityMonitor> monitor)
    : d(std::make_shared<Impl>()) {
    d->owner = this;
    d->monitor = monitor ? std::move(monitor) : std::make_unique<SystemNetworkReachabilityMonitor>();
    std::weak_ptr<Impl> weak = d;
    // Started last, since the handler may be called at once and on any thread; by then the owner
    // and the monitor are in place.
    d->monitor->startMonitoring([weak](NetworkReachabilityMonitor::Status status) {
        if (auto self = weak.lock())
            self->isolationQueue.async([weak, status] {
                if (auto self = weak.lock())
                    self->reachabilityChanged(status);
            });
    });
}

QYBackgroundNetworkQueue::~QYBackgroundNetworkQueue() {
    // Stop everything that posts to the isolation queue, then let it settle, so that no block of
    // it refers to this object any more.
    d->monitor.reset();
    d->isolationQueue.sync([this] {
        // Blocks posted earlier but not yet run find this flag set and return without doing
        // anything.
        d->stopped = true;
        d->owner = nullptr;
        d->setOutstanding({});
        d->inprogressOperations.clear();
    });
    // Nothing on the isolation queue sends any more; this waits for the network thread to end.
    d->requestManager.reset();
}

// Returns before the operation is in the list, so numberOfOutstandingOperations may not count it
// yet. A null operation is ignored.
void QYBackgroundNetworkQueue::addOperation(std::shared_ptr<QYBackgroundNetworkOperation> operation) {
    if (!operation)
        return;
    std::weak_ptr<Impl> weak = d;
    d->isolationQueue.async([weak, operation = std::move(operation)] {
        if (auto self = weak.lock())
            self->addOperation(operation);
    });
}

void QYBackgroundNetworkQueue::cancelAllOperationsWithIdentifier(const std::optional<QString>& identifier) {
    std::weak_ptr<Impl> weak = d;
    d->isolationQueue.async([weak, identifier] {
        if (auto self = weak.lock())
            self->cancelAllOperationsWithIdentifier(identifier);
    });
}

// Counts waiting operations only, not those being sent, and may already be out of date when the
// caller reads it.
qsizetype QYBackgroundNetworkQueue::numberOfOutstandingOperations() const {
    return d->outstandingCount;
}

bool QYBackgroundNetworkQueue::connected() const {
    return d->connected;
}
