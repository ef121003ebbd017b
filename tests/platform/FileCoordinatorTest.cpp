/*
 * Checks how FileCoordinator guards an item against other processes through a lock file, and how
 * presenters in its own process are told of an access. For the first, a forked child takes a flock
 * and says so through a pipe, after which the parent tries its own reads and writes. For the
 * second, a presenter notes each callback in a list that the test compares with the expected
 * order. The lock timeout and the registered presenters outlive a single coordinator, so each test
 * puts back what it set.
 */
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FilePresenter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::FileCoordinator;

namespace {

// Another process of the program holding the item's lock until it is killed.
pid_t holdLockInChild(const QString& item, int operation) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const QByteArray lockPath = QFile::encodeName(FileCoordinator::lockFilePathForItem(item));
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT, 0644);
        ::flock(fd, operation);
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    // Blocks until the child reports that flock has returned; without this wait the test could try
    // its access before the lock is taken.
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return child;
}

// Killing the child closes its descriptor and so drops the lock. Waiting for its end matters:
// until then the lock may still be held, and the next access could fail.
void stop(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

class RecordingPresenter : public platform::FilePresenter {
public:
    explicit RecordingPresenter(QString path) : m_path(std::move(path)) {}
    QString presentedItemURL() const override { return m_path; }
    void relinquishPresentedItemToWriter(const std::function<void(Reacquirer)>& accessor) override {
        events.append(QStringLiteral("relinquish"));
        // The accessor is called before this method returns. The callback handed to it writes to
        // this presenter, which must outlive it.
        accessor([this] { events.append(QStringLiteral("reacquire")); });
    }
    void presentedItemDidChange() override { events.append(QStringLiteral("changed")); }
    QStringList events;

private:
    QString m_path;
};

} // namespace

TEST(FileCoordinator, AnotherProcessHoldingTheLockMakesAccessWaitThenFail) {
    QTemporaryDir dir;
    const QString item = dir.filePath(QStringLiteral("main.quillerylibrary"));
    EXPECT_EQ(FileCoordinator::lockFilePathForItem(item),
              dir.filePath(QStringLiteral(".main.quillerylibrary.lock")));
    const auto savedTimeout = FileCoordinator::lockTimeout();
    // The accesses meant to fail wait for the lock, so a short limit keeps the test quick.
    FileCoordinator::setLockTimeout(std::chrono::milliseconds(300));

    FileCoordinator coordinator;
    bool ran = false;
    const pid_t writer = holdLockInChild(item, LOCK_EX);
    ASSERT_GT(writer, 0);
    platform::Error error;
    EXPECT_FALSE(coordinator.coordinateReadingItemAtURL(
        item, FileCoordinator::ReadingWithoutChanges, [&](const QString&) { ran = true; }, &error));
    EXPECT_FALSE(ran);
    EXPECT_EQ(error.code(), ETIMEDOUT);
    stop(writer);

    // Readers share: another reader does not keep us from reading, but from writing.
    const pid_t reader = holdLockInChild(item, LOCK_SH);
    EXPECT_TRUE(coordinator.coordinateReadingItemAtURL(item, FileCoordinator::ReadingWithoutChanges,
                                                       [&](const QString& path) { ran = path == item; }));
    EXPECT_TRUE(ran);
    // Cleared because the read above set it, and the refused write must leave it false.
    ran = false;
    EXPECT_FALSE(coordinator.coordinateWritingItemAtURL(
        item, FileCoordinator::WritingNormally, [&](const QString&) { ran = true; }, &error));
    EXPECT_FALSE(ran);
    stop(reader);
    EXPECT_TRUE(coordinator.coordinateWritingItemAtURL(item, FileCoordinator::WritingNormally,
                                                       [&](const QString&) { ran = true; }));
    EXPECT_TRUE(ran);
    FileCoordinator::setLockTimeout(savedTimeout);
}

TEST(FileCoordinator, PresentersOfTheItemStepAsideForOtherWritersOnly) {
    QTemporaryDir dir;
    const QString item = dir.filePath(QStringLiteral("pkg"));
    RecordingPresenter presenter(item);
    RecordingPresenter elsewhere(dir.filePath(QStringLiteral("other")));
    FileCoordinator::addFilePresenter(&presenter);
    FileCoordinator::addFilePresenter(&elsewhere);

    // Built without a presenter, so the presenter of this item has to give way to it.
    FileCoordinator other;
    ASSERT_TRUE(
        other.coordinateWritingItemAtURL(item, FileCoordinator::WritingForReplacing, [&](const QString&) {
            presenter.events.append(QStringLiteral("write"));
        }));
    // The change is reported before the presenter takes the item back.
    EXPECT_EQ(presenter.events, QStringList({QStringLiteral("relinquish"), QStringLiteral("write"),
                                             QStringLiteral("changed"), QStringLiteral("reacquire")}));
    EXPECT_TRUE(elsewhere.events.isEmpty());

    // The presenter's own accesses are not reported to it.
    presenter.events.clear();
    FileCoordinator own(&presenter);
    ASSERT_TRUE(
        own.coordinateWritingItemAtURL(item, FileCoordinator::WritingNormally, [](const QString&) {}));
    EXPECT_TRUE(presenter.events.isEmpty());

    // Both presenters are locals registered by address, so they are taken out before they go out
    // of scope.
    FileCoordinator::removeFilePresenter(&presenter);
    FileCoordinator::removeFilePresenter(&elsewhere);
    EXPECT_FALSE(FileCoordinator::isFilePresenterRegistered(&presenter));
}
