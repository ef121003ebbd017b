#pragma once

#include "platform/foundation/OperationQueue.h"

#include <QString>

#include <functional>
#include <memory>

// The older code's debouncer: runs only the last block of a burst, `limit` seconds after the last
// call, on a serial queue labelled "com.Quillery.debouncer." and the identifier.
//
// A pending block keeps the debouncer's state alive: an owner that lets go of the debouncer still
// sees its pending block run once. Calls are meant to come from the owner's thread.
class QYDebouncer {
public:
    QYDebouncer(const QString& identifier, double limit);
    // The quality of service is kept as a hint; our threads all run at one priority.
    QYDebouncer(const QString& identifier, double limit, platform::QualityOfService qos);
    ~QYDebouncer();
    QYDebouncer(const QYDebouncer&) = delete;
    QYDebouncer& operator=(const QYDebouncer&) = delete;

    QString queueLabel() const;
    platform::QualityOfService qualityOfService() const;
    double limit() const;
    void setLimit(double seconds);

    // (Re)starts the quiet period; the block runs on the debouncer's queue when it ends.
    void performBlock(std::function<void()> block);
    // The same, with the block handed on to the main queue when the quiet period ends.
    void performBlockOnMainThread(std::function<void()> block);

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};
