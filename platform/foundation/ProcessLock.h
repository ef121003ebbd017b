#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

namespace platform {

// An exclusive advisory lock (flock) on a file, held by this process from tryLock() until the
// object goes away. The system lets go of it when the process ends, however it ends: a lock
// left by a program that crashed or was killed never keeps the next one out. Never waits.
//
// The file is the user's own and only the user may open it (mode 0600): a lock works on a file
// opened for reading, so a file that others may read is a lock that others may take, and one they
// opened while they could keeps working for them whatever its mode is now. A plain file that is
// not such a file (an earlier version's, open to everyone, or another user's) is replaced by a
// fresh one, never narrowed in place or used. A symbolic link, a pipe or a folder in its place is
// refused (Failed), never followed or replaced.
//
// The file stays where it is when the lock is let go; only the lock tells whether it is held.
// Its holder may leave a short note in it (what it is doing) for the processes it keeps out.
class ProcessLock {
public:
    enum class Result {
        Acquired,
        // Another process (or another lock object of this one) holds it.
        HeldElsewhere,
        // The file could not be made, replaced or opened; `error` says why.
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

    // Replaces the note in the file; only while the lock is held.
    bool setNote(const QByteArray& note);
    // The note in the lock file at `path` (empty when there is none or the file cannot be read as
    // the user's own).
    static QByteArray readNote(const QString& path);

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace platform
