/*
 * Runs an accessor on a file while a lock file keeps other processes out and this process's other
 * presenters of the item have stepped aside. An access first takes the ItemLock, then builds a
 * Relinquishment, then calls the accessor; a write also announces the change. Both helpers work by
 * scope, so leaving the access undoes them in reverse order. The presenter list is shared by all
 * coordinators behind one mutex, which is held only while the list itself is touched and not
 * during calls to presenters.
 */
#include "platform/foundation/FileCoordinator.h"

#include "platform/foundation/FilePresenter.h"
#include "platform/foundation/OperationQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

std::mutex presentersMutex;
QList<FilePresenter*>& registeredPresenters() {
    static QList<FilePresenter*> presenters;
    return presenters;
}

std::atomic<qint64> lockTimeoutMilliseconds{60000};

void setError(Error* error, const Error& value) {
    if (error)
        *error = value;
}

// Gives different spellings of a path one form: "/a/b/../c/" becomes "/a/c". Symbolic links are
// not resolved, so a link and its target count as two items.
QString normalizedPath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The advisory lock of one access; released when it goes out of scope.
class ItemLock {
public:
    // The lock file itself stays on disk. Deleting it could leave one process holding a lock on
    // the removed file while another locks a new file of the same name.
    ~ItemLock() {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }

    // Takes the lock, waiting up to the timeout for another process to release it. A reader
    // that cannot even create the lock file (a read-only folder) goes on without it: nobody can
    // write there either, so there is nothing to wait for.
    bool acquire(const QString& itemPath, bool exclusive, Error* error) {
        const QString lockPath = FileCoordinator::lockFilePathForItem(itemPath);
        const QByteArray encoded = QFile::encodeName(lockPath);
        // Each access opens its own descriptor, so flock() also makes threads of this process wait
        // for each other. O_CLOEXEC keeps a program started meanwhile from inheriting the
        // descriptor and holding the lock on.
        m_fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // A shared lock needs no write access, so a reader can still use a lock file that exists
        // but cannot be opened for writing.
        if (m_fd < 0 && !exclusive)
            m_fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            const int savedErrno = errno;
            if (!exclusive &&
                (savedErrno == EACCES || savedErrno == EROFS || savedErrno == EPERM || savedErrno == ENOENT))
                return true;
            setError(error, Error::fromErrno(savedErrno, lockPath));
            return false;
        }
        // flock() has no time limit of its own, so the lock is tried without blocking and polled
        // until the deadline.
        const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(lockTimeoutMilliseconds.load());
        // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms: short waits end quickly and long ones
        // cost little.
        auto pause = std::chrono::milliseconds(1);
        while (::flock(m_fd, operation) != 0) {
            const int savedErrno = errno;
            if (savedErrno == EINTR)
                continue;
            // The deadline is checked after a failed try, so even a zero timeout makes one
            // attempt. Running out of time is reported as ETIMEDOUT, other failures with their own
            // code.
            if (savedErrno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                setError(error,
                         Error::fromErrno(savedErrno == EWOULDBLOCK ? ETIMEDOUT : savedErrno, lockPath));
                ::close(m_fd);
                m_fd = -1;
                return false;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
        return true;
    }

private:
    int m_fd = -1;
};

// Runs `block` on the presenter's queue (or here when it has none or we are on it) and waits.
void runOnPresenterQueue(FilePresenter* presenter, const std::function<void()>& block) {
    OperationQueue* queue = presenter->presentedItemOperationQueue();
    // On the presenter's own queue the block runs inline, as waiting there could mean waiting for
    // ourselves. Callers may capture locals by reference because this returns only after the block
    // has run.
    if (!queue || queue->isCurrent()) {
        block();
        return;
    }
    queue->addOperation(block)->waitUntilFinished();
}

// The other presenters of the item in this process, asked to step aside for one access.
class Relinquishment {
public:
    Relinquishment(const QString& path, FilePresenter* own, bool forWriting) {
        const QString item = normalizedPath(path);
        // Walks a copy of the list, so a presenter may register or unregister others while it is
        // being asked.
        for (FilePresenter* presenter : FileCoordinator::filePresenters()) {
            if (presenter == own)
                continue;
            const QString presented = presenter->presentedItemURL();
            if (presented.isEmpty() || normalizedPath(presented) != item)
                continue;
            m_presenters.append(presenter);
            FilePresenter::Reacquirer reacquirer;
            runOnPresenterQueue(presenter, [&] {
                // The accessor writes to a local of this loop turn, so the presenter must call it
                // before its relinquish method returns. A presenter that hands over nothing leaves
                // an empty entry, which the destructor skips.
                auto accessor = [&reacquirer](FilePresenter::Reacquirer r) { reacquirer = std::move(r); };
                if (forWriting)
                    presenter->relinquishPresentedItemToWriter(accessor);
                else
                    presenter->relinquishPresentedItemToReader(accessor);
            });
            m_reacquirers.append(reacquirer);
        }
    }
    ~Relinquishment() {
        for (const FilePresenter::Reacquirer& reacquirer : m_reacquirers) {
            if (reacquirer)
                reacquirer();
        }
    }
    // Must run after the accessor and before the destructor. Registration is checked again because
    // a presenter may have gone away during the write.
    void notifyChanged() {
        for (FilePresenter* presenter : m_presenters) {
            if (!FileCoordinator::isFilePresenterRegistered(presenter))
                continue;
            if (OperationQueue* queue = presenter->presentedItemOperationQueue())
                queue->addOperation([presenter] {
                    // The notice is not waited for, so the presenter may be removed before its
                    // turn comes. The block captures only the pointer, as this Relinquishment may
                    // be gone by then.
                    if (FileCoordinator::isFilePresenterRegistered(presenter))
                        presenter->presentedItemDidChange();
                });
            else
                presenter->presentedItemDidChange();
        }
    }

private:
    QList<FilePresenter*> m_presenters;
    QList<FilePresenter::Reacquirer> m_reacquirers;
};

} // namespace

FileCoordinator::FileCoordinator(FilePresenter* filePresenter) : m_filePresenter(filePresenter) {}

bool FileCoordinator::coordinateReadingItemAtURL(const QString& path, ReadingOptions options,
                                                 const std::function<void(const QString&)>& accessor,
                                                 Error* error) {
    Q_UNUSED(options);
    ItemLock lock;
    if (!lock.acquire(path, false, error))
        return false;
    // Declared after the lock and so destroyed before it: the presenters take the item back while
    // the lock is still held.
    Relinquishment relinquishment(path, m_filePresenter, false);
    accessor(path);
    return true;
}

bool FileCoordinator::coordinateWritingItemAtURL(const QString& path, WritingOptions options,
                                                 const std::function<void(const QString&)>& accessor,
                                                 Error* error) {
    Q_UNUSED(options);
    ItemLock lock;
    if (!lock.acquire(path, true, error))
        return false;
    Relinquishment relinquishment(path, m_filePresenter, true);
    accessor(path);
    // Reached only once the accessor has returned; whether it really changed the item is not known
    // here, so the presenters are told in either case.
    relinquishment.notifyChanged();
    return true;
}

void FileCoordinator::addFilePresenter(FilePresenter* presenter) {
    std::lock_guard lock(presentersMutex);
    if (presenter && !registeredPresenters().contains(presenter))
        registeredPresenters().append(presenter);
}

void FileCoordinator::removeFilePresenter(FilePresenter* presenter) {
    std::lock_guard lock(presentersMutex);
    registeredPresenters().removeAll(presenter);
}

bool FileCoordinator::isFilePresenterRegistered(const FilePresenter* presenter) {
    std::lock_guard lock(presentersMutex);
    // The pointer is compared but not dereferenced, so asking about a presenter that no longer
    // exists is allowed.
    return registeredPresenters().contains(const_cast<FilePresenter*>(presenter));
}

QList<FilePresenter*> FileCoordinator::filePresenters() {
    std::lock_guard lock(presentersMutex);
    return registeredPresenters();
}

QString FileCoordinator::lockFilePathForItem(const QString& path) {
    // Normalizing first drops a trailing slash, which would leave the file name empty:
    // "/data/Lib/" gives "/data/.Lib.lock".
    const QFileInfo info(normalizedPath(path));
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".lock"));
}

void FileCoordinator::setLockTimeout(std::chrono::milliseconds timeout) {
    // Applies to accesses that start later; one already waiting keeps the deadline it computed.
    lockTimeoutMilliseconds = timeout.count();
}

std::chrono::milliseconds FileCoordinator::lockTimeout() {
    return std::chrono::milliseconds(lockTimeoutMilliseconds.load());
}

} // namespace platform
