#include "platform/foundation/ProcessLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

ProcessLock::~ProcessLock() {
    unlock();
}

ProcessLock::Result ProcessLock::tryLock(Error* error) {
    if (m_fd >= 0)
        return Result::Acquired;
    // Not inherited: a program this one starts must not keep the lock after this one has gone.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = Error::fromErrno(errno, m_path);
        return Result::Failed;
    }
    int status = 0;
    do {
        status = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (status != 0 && errno == EINTR);
    if (status != 0) {
        const int savedErrno = errno;
        ::close(fd);
        if (savedErrno == EWOULDBLOCK)
            return Result::HeldElsewhere;
        if (error)
            *error = Error::fromErrno(savedErrno, m_path);
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

void ProcessLock::unlock() {
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace platform
