#include "platform/foundation/ProcessLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr qsizetype kLongestNote = 256;

// Opens the user's own lock file at `path`: never through a symbolic link, never one of another
// user, never anything but a plain file. Answers the descriptor, or -1 with errno set.
int openOwnFile(const QString& path, int flags) {
    // Non-blocking: a pipe put in the file's place must not keep the open waiting.
    const int fd =
        ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kOwnerOnly);
    if (fd < 0)
        return -1;
    struct stat status = {};
    int failure = 0;
    if (::fstat(fd, &status) != 0)
        failure = errno;
    else if (!S_ISREG(status.st_mode))
        failure = EISDIR;
    else if (status.st_uid != ::geteuid())
        failure = EPERM;
    // A file left by an earlier version of the program could be read by everyone.
    else if ((status.st_mode & 07777) != kOwnerOnly && (flags & O_ACCMODE) != O_RDONLY &&
             ::fchmod(fd, kOwnerOnly) != 0)
        failure = errno;
    if (failure != 0) {
        ::close(fd);
        errno = failure;
        return -1;
    }
    return fd;
}

} // namespace

ProcessLock::~ProcessLock() {
    unlock();
}

ProcessLock::Result ProcessLock::tryLock(Error* error) {
    if (m_fd >= 0)
        return Result::Acquired;
    // Not inherited: a program this one starts must not keep the lock after this one has gone.
    const int fd = openOwnFile(m_path, O_RDWR | O_CREAT);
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

bool ProcessLock::setNote(const QByteArray& note) {
    if (m_fd < 0)
        return false;
    const QByteArray text = note.left(kLongestNote);
    // Written over the old note first, so that a reader sees the old note or the new one, and
    // the file cut to its length after.
    return ::pwrite(m_fd, text.constData(), size_t(text.size()), 0) == text.size() &&
           ::ftruncate(m_fd, text.size()) == 0;
}

QByteArray ProcessLock::readNote(const QString& path) {
    const int fd = openOwnFile(path, O_RDONLY);
    if (fd < 0)
        return QByteArray();
    QByteArray note(kLongestNote, Qt::Uninitialized);
    const ssize_t length = ::pread(fd, note.data(), size_t(note.size()), 0);
    ::close(fd);
    return length > 0 ? note.left(length) : QByteArray();
}

} // namespace platform
