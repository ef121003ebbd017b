#include "platform/foundation/ProcessLock.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
    // One just made under a narrow umask has fewer rights; none is ever wider than this.
    else if ((status.st_mode & 07777 & ~kOwnerOnly) != 0)
        failure = EPERM;
    if (failure != 0) {
        ::close(fd);
        errno = failure;
        return -1;
    }
    return fd;
}

// Puts a fresh, empty file of the user's own (0600) at `path` in place of a plain file that is
// not one: written beside it and renamed over it, so that a descriptor someone else holds on the
// old file reaches nothing at the path any more. Links, pipes and folders are refused (EISDIR,
// ELOOP), never replaced or followed. True when the file at `path` is fine as it is, missing, or
// was replaced; else false with errno set.
bool replaceUnlessOwnPrivateFile(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(encoded.constData(), &status) != 0)
        return errno == ENOENT;
    if (S_ISLNK(status.st_mode)) {
        errno = ELOOP;
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // Narrower than 0600 (a umask took more away) is fine: nobody else can have opened it.
    if (status.st_uid == ::geteuid() && (status.st_mode & 07777 & ~kOwnerOnly) == 0)
        return true;
    QByteArray pattern = encoded + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    int failure = 0;
    struct stat again = {};
    if (::fchmod(fd, kOwnerOnly) != 0)
        failure = errno;
    // Only the file that was judged: one that another process of the user has put there since is
    // left alone.
    else if (::lstat(encoded.constData(), &again) != 0 || again.st_dev != status.st_dev ||
             again.st_ino != status.st_ino)
        failure = 0;
    else if (::rename(pattern.constData(), encoded.constData()) == 0) {
        ::close(fd);
        return true;
    } else
        failure = errno;
    ::close(fd);
    ::unlink(pattern.constData());
    errno = failure;
    return failure == 0;
}

} // namespace

ProcessLock::~ProcessLock() {
    unlock();
}

ProcessLock::Result ProcessLock::tryLock(Error* error) {
    if (m_fd >= 0)
        return Result::Acquired;
    const auto failed = [&](int code) {
        if (error)
            *error = Error::fromErrno(code, m_path);
        return Result::Failed;
    };
    // A file that someone else may have opened (left open to others by an earlier version, or
    // another user's) could be locked through their descriptor whatever its mode is now: such a
    // file is replaced by a fresh one of the user's own. Another process of the user may replace
    // it too, or lock it first: the lock counts only on the file that is at the path once it is
    // held, so a file replaced meanwhile is looked at again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (!replaceUnlessOwnPrivateFile(m_path))
            return failed(errno);
        // Not inherited: a program this one starts must not keep the lock after this one has
        // gone.
        const int fd = openOwnFile(m_path, O_RDWR | O_CREAT);
        if (fd < 0)
            return failed(errno);
        int status = 0;
        do {
            status = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (status != 0 && errno == EINTR);
        if (status != 0) {
            const int savedErrno = errno;
            ::close(fd);
            if (savedErrno == EWOULDBLOCK)
                return Result::HeldElsewhere;
            return failed(savedErrno);
        }
        struct stat held = {};
        struct stat atPath = {};
        if (::fstat(fd, &held) == 0 && ::lstat(QFile::encodeName(m_path).constData(), &atPath) == 0 &&
            held.st_dev == atPath.st_dev && held.st_ino == atPath.st_ino) {
            m_fd = fd;
            return Result::Acquired;
        }
        ::close(fd);
    }
    return failed(EAGAIN);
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
