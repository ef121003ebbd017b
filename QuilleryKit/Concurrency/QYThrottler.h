#pragma once

#include <QString>

#include <functional>
#include <memory>

// The older code's throttler: runs the blocks one at a time on an operation queue named
// "com.Quillery.throttler." and the identifier, pausing `limit` seconds after each, so that at
// most one block starts per `limit` seconds. Of the requests made during a run or a pause, only
// the latest per request identifier runs. Callable from any thread.
class QYThrottler {
public:
    QYThrottler(const QString& identifier, double limit);
    ~QYThrottler();
    QYThrottler(const QYThrottler&) = delete;
    QYThrottler& operator=(const QYThrottler&) = delete;

    QString queueName() const;
    double limit() const;
    void setLimit(double seconds);

    // Replaces the request waiting under `identifier` (one that already started finishes).
    void performBlockWithIdentifier(const QString& identifier, std::function<void()> block);
    // The same, with the block handed on to the main queue when its turn comes.
    void performBlockOnMainThreadWithIdentifier(const QString& identifier, std::function<void()> block);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
