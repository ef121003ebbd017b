#include "platform/system/DistributedNotificationCenter.h"

#include "tests/common/PrivateBus.h"
#include "tests/common/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kFinishedLaunching =
    QStringLiteral("com.halvorn.DistributedNotification.appDidFinishLaunching");
const QString kLaunchedAutomatically =
    QStringLiteral("com.halvorn.DistributedNotification.appDidLaunchAutomatically");

// An installation in a temporary folder: the launcher at libexec/quillery/, and, unless told
// otherwise, a fake program at bin/quillery that notes it ran and, after `postAfter` seconds,
// posts the finished-launching notification (never, when negative).
class Installation {
public:
    explicit Installation(std::optional<int> postAfter) {
        QDir(root.path()).mkpath(QStringLiteral("libexec/quillery"));
        launcher = root.filePath(QStringLiteral("libexec/quillery/quillery-launchd"));
        QFile::copy(QStringLiteral(QUILLERY_LAUNCHER_PATH), launcher);
        program = root.filePath(QStringLiteral("bin/quillery"));
        if (!postAfter)
            return;
        QDir(root.path()).mkpath(QStringLiteral("bin"));
        QFile script(program);
        script.open(QIODevice::WriteOnly);
        QByteArray text = "#!/bin/sh\ntouch \"$0.ran\"\n";
        if (*postAfter >= 0)
            text += "sleep " + QByteArray::number(*postAfter) +
                    "\nexec dbus-send --session --type=signal /com/halvorn/DistributedNotificationCenter "
                    "com.halvorn.DistributedNotification.appDidFinishLaunching\n";
        script.write(text);
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    bool programRan() const { return QFile::exists(program + QStringLiteral(".ran")); }

    QTemporaryDir root;
    QString launcher;
    QString program;
};

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus.address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address, QStringLiteral("launcher-test")));
        center = std::make_unique<platform::DistributedNotificationCenter>(*connection);
        center->addObserver(kLaunchedAutomatically,
                            [this](const QString&, const QString&) { postedAt.append(clock.elapsed()); });
        clock.start();
    }
    void TearDown() override {
        center.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("launcher-test"));
    }
    void start(const Installation& installation) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        process.setProcessEnvironment(environment);
        process.start(installation.launcher, {});
        ASSERT_TRUE(process.waitForStarted(testsupport::longWaitMs));
    }
    // Waits for the launcher to quit and gives the time it quit, in ms since the test began.
    qint64 waitForExit() {
        testsupport::waitUntil([&] { return process.state() == QProcess::NotRunning; });
        EXPECT_EQ(process.state(), QProcess::NotRunning);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        return clock.elapsed();
    }

    testsupport::PrivateBus bus;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<platform::DistributedNotificationCenter> center;
    QElapsedTimer clock;
    QList<qint64> postedAt;
    QProcess process;
};

} // namespace

// Either edition, its bus name in any letter case: the launcher quits at once and does nothing.
TEST_F(LauncherTest, QuitsAtOnceWhenTheProgramIsRunning) {
    for (const char* name : {"com.halvorn.Quillery", "COM.Halvorn.Quillery-VARNEX"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(connection->registerService(QString::fromLatin1(name)));
        Installation installation(0);
        start(installation);
        waitForExit();
        testsupport::processEvents(300ms);
        EXPECT_FALSE(installation.programRan());
        EXPECT_TRUE(postedAt.isEmpty());
        connection->unregisterService(QString::fromLatin1(name));
    }
}

// The program posts its finished-launching notification a second after it was started: the
// launcher answers and quits a second later, so no sooner than two seconds after it started.
// (When the test hears the answer says nothing about when it was sent: the bus can be slow.)
TEST_F(LauncherTest, AnswersTheProgramAndQuitsASecondLater) {
    Installation installation(1);
    start(installation);
    const qint64 exitedAt = waitForExit();
    EXPECT_TRUE(installation.programRan());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !postedAt.isEmpty(); }));
    EXPECT_EQ(postedAt.size(), 1);
    EXPECT_GE(exitedAt, 2000);
}

TEST_F(LauncherTest, QuitsAfterTenSecondsWithoutAnAnswer) {
    Installation installation(-1);
    start(installation);
    testsupport::processEvents(6s);
    EXPECT_EQ(process.state(), QProcess::Running);
    const qint64 exitedAt = waitForExit();
    EXPECT_GE(exitedAt, 9500);
    EXPECT_TRUE(installation.programRan());
    EXPECT_TRUE(postedAt.isEmpty());
}

TEST_F(LauncherTest, LogsAMissingProgramAndQuits) {
    Installation installation(std::nullopt);
    start(installation);
    waitForExit();
    const QString log = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(log.trimmed(), QStringLiteral("[Error] Could not find executable at ") +
                                 QFileInfo(installation.root.path()).canonicalFilePath() +
                                 QStringLiteral("/bin/quillery"));
    EXPECT_TRUE(postedAt.isEmpty());
}
