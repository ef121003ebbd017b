#pragma once

#include "platform/foundation/Error.h"

#include <QString>

namespace platform {

// An exclusive advisory lock (flock) on a file, held by this process from tryLock() until the
// object goes away. The system lets go of it when the process ends, however it ends: a lock
// left by a program that crashed or was killed never keeps the next one out. Never waits.
//
// The file stays where it is when the lock is let go; only the lock tells whether it is held.
class ProcessLock {
public:
    enum class Result {
        Acquired,
        // Another process (or another lock object of this one) holds it.
        HeldElsewhere,
        // The file could not be made or opened; `error` says why.
        Failed,
    };

    explicit ProcessLock(QString path) : m_path(std::move(path)) {}
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    QString path() const { return m_path; }
    Result tryLock(Error* error = nullptr);
    bool isLocked() const { return m_fd >= 0; }
    void unlock();

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace platform
