#include "QuilleryKit/Concurrency/QYDebouncer.h"

#include "platform/foundation/DispatchQueue.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

struct QYDebouncer::Impl {
    Impl(const QString& identifier, double seconds, platform::QualityOfService quality)
        : queue(QStringLiteral("com.Quillery.debouncer.%1").arg(identifier)), qos(quality), limit(seconds) {}

    platform::DispatchQueue queue;
    platform::QualityOfService qos;
    std::atomic<double> limit;
    std::mutex mutex;
    std::optional<platform::DispatchCancelToken> scheduledSource;
};

QYDebouncer::QYDebouncer(const QString& identifier, double limit)
    : QYDebouncer(identifier, limit, platform::QualityOfService::Default) {}

QYDebouncer::QYDebouncer(const QString& identifier, double limit, platform::QualityOfService qos)
    : d(std::make_shared<Impl>(identifier, limit, qos)) {}

// The pending block holds the state, so it still runs once; nothing else is left to do.
QYDebouncer::~QYDebouncer() = default;

QString QYDebouncer::queueLabel() const {
    return d->queue.label();
}

platform::QualityOfService QYDebouncer::qualityOfService() const {
    return d->qos;
}

double QYDebouncer::limit() const {
    return d->limit.load();
}

void QYDebouncer::setLimit(double seconds) {
    d->limit = seconds;
}

void QYDebouncer::performBlock(std::function<void()> block) {
    const auto delay = std::chrono::milliseconds(std::llround(std::max(0.0, d->limit.load()) * 1000.0));
    std::lock_guard lock(d->mutex);
    if (d->scheduledSource)
        d->scheduledSource->cancel();
    auto token = std::make_shared<platform::DispatchCancelToken>();
    // The handler holds the state (and with it the queue) until it has run.
    *token = d->queue.asyncAfter(delay, [impl = d, token, block = std::move(block)] {
        block();
        std::lock_guard lock(impl->mutex);
        // A later call replaced (and cancelled) this source while it ran: that one stays.
        if (!token->isCancelled())
            impl->scheduledSource.reset();
    });
    d->scheduledSource = *token;
}

void QYDebouncer::performBlockOnMainThread(std::function<void()> block) {
    performBlock([block = std::move(block)] { platform::MainQueue::async(block); });
}
