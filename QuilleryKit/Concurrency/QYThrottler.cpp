#include "QuilleryKit/Concurrency/QYThrottler.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"

#include <QHash>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

struct QYThrottler::Impl {
    explicit Impl(const QString& identifier, double seconds)
        : operationQueue(QStringLiteral("com.Quillery.throttler.%1").arg(identifier)),
          limit(std::make_shared<std::atomic<double>>(seconds)) {
        operationQueue.setMaxConcurrentOperationCount(1);
    }

    platform::OperationQueue operationQueue;
    // Shared with the queued operations, which read it when their pause begins.
    std::shared_ptr<std::atomic<double>> limit;
    std::mutex mutex; // guards operations
    // The latest operation per request identifier; kept after it ran until replaced.
    QHash<QString, std::shared_ptr<platform::Operation>> operations;
};

QYThrottler::QYThrottler(const QString& identifier, double limit)
    : d(std::make_unique<Impl>(identifier, limit)) {}

// Destroying the queue drops the requests that did not start and waits for the running one.
QYThrottler::~QYThrottler() = default;

QString QYThrottler::queueName() const {
    return d->operationQueue.name();
}

double QYThrottler::limit() const {
    return d->limit->load();
}

void QYThrottler::setLimit(double seconds) {
    d->limit->store(seconds);
}

void QYThrottler::performBlockWithIdentifier(const QString& identifier, std::function<void()> block) {
    auto operation = platform::BlockOperation::create([pause = d->limit, block = std::move(block)] {
        block();
        // The pause after each run is what spaces the runs.
        const double seconds = std::max(0.0, pause->load());
        std::this_thread::sleep_for(std::chrono::milliseconds(std::llround(seconds * 1000.0)));
    });
    std::lock_guard lock(d->mutex);
    if (const auto previous = d->operations.value(identifier))
        previous->cancel();
    d->operations.insert(identifier, operation);
    d->operationQueue.addOperation(std::static_pointer_cast<platform::Operation>(operation));
}

void QYThrottler::performBlockOnMainThreadWithIdentifier(const QString& identifier,
                                                         std::function<void()> block) {
    performBlockWithIdentifier(identifier, [block = std::move(block)] { platform::MainQueue::async(block); });
}
