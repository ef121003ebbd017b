// The launch sequence run in the test process, step by step, against a library store on a copy of
// a fixture package.

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "app/AppDelegate.h"
#include "app/AppSession.h"
#include "app/MainAppWindow.h"
#include "app/MainInterface.h"
#include "app/QYMainWindowController.h"
#include "browser/QYPopupAlertManager.h"
#include "browser/QYSidebarViewController.h"
#include "backups/BackupManager.h"
#include "library/QYDataCenter.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/CloudContainer.h"
#include "platform/system/DistributedNotificationCenter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace apptest;
using namespace std::chrono_literals;

namespace {

// Drives an AppDelegate by hand through its launch methods and checks what has happened at two
// moments: when the launch notification is posted, and after the event loop has turned. A
// recording notification centre snapshots the delegate's state inside the post itself, which is
// how the tests tell an immediate library open from a deferred one. Settings, session, logger and
// application object are shared by the whole process, so the fixture sets the values the tests
// depend on beforehand and undoes part of them afterwards. The bus address made here names a
// socket path that does not exist, so posts through it reach no other process.
QDBusConnection noBus() {
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/quillery-no-bus"),
                                         QStringLiteral("no-bus"));
}

// Remembers, for every notification the delegate posts, how far the launch had come.
class RecordingCenter : public platform::DistributedNotificationCenter {
public:
    explicit RecordingCenter(const QDBusConnection& connection) : DistributedNotificationCenter(connection) {}

    // The flags are copied at the moment of the post, because by the time a test reads them the
    // launch has moved on and the live values would no longer show the order.
    struct Post {
        QString name;
        bool appLoaded = false;
        bool hasAlfredConnection = false;
        bool hasValidLibrary = false;
    };
    QList<Post> posts;
    // Set after construction, since the delegate's own constructor needs the centre first. While
    // it is null the first two flags are recorded as false.
    AppDelegate* delegate = nullptr;

    bool postNotificationName(const QString& name, const QString& object) override {
        // The snapshot is taken before forwarding, so nothing the real post sets off can alter it.
        posts.append({name, delegate && delegate->isAppLoaded(),
                      delegate && delegate->alfredConnectionManager() != nullptr,
                      QYDataCenter::hasValidLibrary()});
        return DistributedNotificationCenter::postNotificationName(name, object);
    }
};

// Keeps the senders rather than a count, so a test can check which object announced the reload.
class ReloadListener : public QYMulticastDelegate {
public:
    QList<QYEventSender> senders;
    void applicationDidReloadLibrary(const QYEventSender& sender) override { senders.append(sender); }
};

class LaunchSequence : public ::testing::Test {
protected:
    // Both switches steer the launch down different paths and live in shared settings, so a value
    // left by an earlier test is overwritten here before a delegate exists.
    void SetUp() override {
        AppDelegate::initialize();
        keepSharedSessionOffline();
        QYUserDefaults::standardUserDefaults().setEnableiCloud(false);
        QYUserDefaults::standardUserDefaults().setHideDockIcon(false);
    }
    // Runs after the test body's locals are destroyed, so the shared application still holds a
    // pointer to a dead delegate until it is cleared here. The container folder goes too, because
    // its presence would carry over into the next test.
    void TearDown() override {
        QYUserDefaults::standardUserDefaults().setEnableiCloud(false);
        QDir(platform::CloudContainer::folderPath()).removeRecursively();
        platform::Application::shared().setDelegate(nullptr);
    }
};

} // namespace

TEST_F(LaunchSequence, WithCloudSyncOffTheLibraryIsOpenBeforeTheLauncherIsTold) {
    TestLibrary library;
    RecordingCenter center(noBus());
    AppDelegate delegate(&center);
    center.delegate = &delegate;
    platform::Application::shared().setDelegate(&delegate);
    ReloadListener listener;
    QYMulticastDelegateHandler::globalHandler().addDelegate(&listener);
    QYMainWindowController* controller = loadMainInterface(delegate);
    // Takes ownership of the window. Being declared after the delegate, it is destroyed before it.
    std::unique_ptr<QWidget> window(controller->window());

    QStringList order;
    delegate.performWhenLoaded([&] { order << QStringLiteral("first"); });
    delegate.performWhenLoaded([&] { order << QStringLiteral("second"); });
    // Nothing has launched yet, so both blocks must be held back rather than run.
    EXPECT_TRUE(order.isEmpty());

    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    // The count persists in shared settings, so the test compares against the value before launch
    // instead of a fixed number.
    const qint64 launchesBefore = settings.launchCount();
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();

    EXPECT_EQ(settings.launchCount(), launchesBefore + 1);
    // No event loop has been run by the test since the launch calls, so the post and the state it
    // recorded came about synchronously.
    ASSERT_EQ(center.posts.size(), 1);
    EXPECT_EQ(center.posts[0].name, AppDelegate::appDidFinishLaunchingNotification);
    EXPECT_TRUE(center.posts[0].appLoaded);
    EXPECT_TRUE(center.posts[0].hasAlfredConnection);
    EXPECT_TRUE(center.posts[0].hasValidLibrary);
    EXPECT_TRUE(AppSession::shared().isStarted());
    EXPECT_TRUE(AppSession::shared().backupManager().isObservingUserDefaults());
    platform::UserDefaults& defaults = settings.userDefaults();
    EXPECT_EQ(
        defaults.objectForKey(QStringLiteral("NSConstraintBasedLayoutVisualizeMutuallyExclusiveConstraints")),
        QVariant(false));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("WebKitDeveloperExtras")), QVariant(true));

    // Requests queued before loading wait half a second; one made now runs at once, ahead of them.
    delegate.performWhenLoaded([&] { order << QStringLiteral("late"); });
    // Checked before events are processed again: only a block run inside the call itself can be in
    // the list by now.
    EXPECT_EQ(order, QStringList{QStringLiteral("late")});
    ASSERT_TRUE(testsupport::waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("late"), QStringLiteral("first"), QStringLiteral("second")}));
    // The two queued blocks stay in the list after running, and the late one was never added to
    // it.
    EXPECT_EQ(delegate.onInitBlocks().size(), 2);

    ASSERT_TRUE(testsupport::waitUntil([&] { return !listener.senders.isEmpty(); }));
    EXPECT_TRUE(listener.senders.constFirst().is(&delegate));
    // The global handler outlives this test while the listener is a local, so it has to be taken
    // out before the body ends.
    QYMulticastDelegateHandler::globalHandler().removeDelegate(&listener);

    EXPECT_EQ(delegate.mainWindow(), window.get());
    EXPECT_EQ(delegate.sidebarViewController()->window(), window.get());
    EXPECT_NE(delegate.contentListViewController(), nullptr);
    EXPECT_NE(delegate.snippetViewController(), nullptr);
}

TEST_F(LaunchSequence, WithCloudSyncOnTheLibraryOpensWhenTheContainerLookupAnswers) {
    TestLibrary library;
    // The folder has to exist before launch for the container lookup to find it; the signed-out
    // test removes the same folder to get the opposite case.
    ASSERT_TRUE(QDir().mkpath(platform::CloudContainer::folderPath()));
    QYUserDefaults::standardUserDefaults().setEnableiCloud(true);
    RecordingCenter center(noBus());
    AppDelegate delegate(&center);
    center.delegate = &delegate;
    platform::Application::shared().setDelegate(&delegate);

    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    // The launcher is told without waiting for the lookup, so here the flags are false where the
    // sync-off test has them true.
    ASSERT_EQ(center.posts.size(), 1);
    EXPECT_FALSE(center.posts[0].appLoaded);
    EXPECT_FALSE(center.posts[0].hasAlfredConnection);
    EXPECT_FALSE(delegate.isAppLoaded());

    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate.isAppLoaded(); }));
    EXPECT_NE(delegate.alfredConnectionManager(), nullptr);
    EXPECT_TRUE(QYUserDefaults::standardUserDefaults().enableiCloud());
    const std::optional<QByteArray> stored = QYUserDefaults::standardUserDefaults().userDefaults().dataForKey(
        UserDefaultsKey::ubiquityIdentityToken);
    // Stops the test if no token was stored, as the next check dereferences the optional.
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(AppDelegate::unarchivedIdentityToken(*stored),
              platform::CloudContainer::ubiquityIdentityToken());
}

TEST_F(LaunchSequence, SignedOutOfTheCloudTurnsSyncOffAndSaysSo) {
    QDir(platform::CloudContainer::folderPath()).removeRecursively();
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    settings.setEnableiCloud(true);
    // A stored token with no container folder is what makes this a sign-out: an account was known
    // earlier and is gone now.
    settings.userDefaults().setObject(AppDelegate::archivedIdentityToken(QStringLiteral("earlier")),
                                      UserDefaultsKey::ubiquityIdentityToken);
    AppDelegate delegate(nullptr);

    delegate.initializeAppleCloudServiceWithUbiquityContainerURL(QString());

    EXPECT_FALSE(settings.enableiCloud());
    // An invalid variant means the key is absent, so the old token was removed rather than
    // overwritten with an empty one.
    EXPECT_FALSE(settings.userDefaults().objectForKey(UserDefaultsKey::ubiquityIdentityToken).isValid());
    QMessageBox* alert = nullptr;
    // The single equals sign is meant: the lambda stores the alert it finds, and the wait ends
    // once that pointer is not null.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return (alert = visibleAlertWithText(QStringLiteral("iCloud sync has been turned off."))); }));
    EXPECT_TRUE(
        alert->informativeText().startsWith(QStringLiteral("You have signed out from your iCloud account")));
    // Closes the alert so that it does not stay open into later tests.
    alert->done(0);
}

TEST_F(LaunchSequence, AnotherCloudAccountIsLoggedAndRemembered) {
    ASSERT_TRUE(signInToAnotherCloudAccount());
    const QString folder = platform::CloudContainer::folderPath();
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    AppDelegate delegate(nullptr);

    delegate.initializeAppleCloudServiceWithUbiquityContainerURL(folder);

    EXPECT_TRUE(settings.enableiCloud());
    const std::optional<QByteArray> stored =
        settings.userDefaults().dataForKey(UserDefaultsKey::ubiquityIdentityToken);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(AppDelegate::unarchivedIdentityToken(*stored),
              platform::CloudContainer::ubiquityIdentityToken());
    // Flushes pending entries first, so that the text read next includes what the call above
    // logged.
    Logger::shared().synchronize();
    const QString logs = Logger::shared().logsString();
    EXPECT_TRUE(logs.contains(QStringLiteral("iCloud identity changed since last launch.")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Valid URLForUbiquityContainerIdentifier: file://")));
}

// The login-item launcher's answer, over a bus of the test's own: the main window closes and the
// launch counts as one made at login.
TEST_F(LaunchSequence, TheLaunchersAnswerClosesTheMainWindow) {
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    TestLibrary library;
    RecordedReports reports;
    // Qt hands back the existing connection when a name is reused, so the two ends need different
    // names to be separate peers on the bus.
    platform::DistributedNotificationCenter appSide(
        QDBusConnection::connectToBus(bus.address, uniqueConnectionName(QStringLiteral("app"))));
    platform::DistributedNotificationCenter launcher(
        QDBusConnection::connectToBus(bus.address, uniqueConnectionName(QStringLiteral("launcher"))));
    // Must be registered before the launch, because a D-Bus signal is not kept for observers who
    // subscribe later.
    ASSERT_TRUE(launcher.addObserver(
        AppDelegate::appDidFinishLaunchingNotification, [&](const QString&, const QString&) {
            launcher.postNotificationName(AppDelegate::appDidLaunchAutomaticallyNotification);
        }));
    AppDelegate delegate(&appSide);
    platform::Application::shared().setDelegate(&delegate);
    MainAppWindow window;
    window.show();
    delegate.setMainWindow(&window);

    delegate.applicationDidFinishLaunching();

    // The notification and its answer both cross the bus, so the window closes only after events
    // have been processed.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !window.isVisible(); }));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return reports.events(QStringLiteral("Launch By Daemon")).size() == 1; }));
}

TEST_F(LaunchSequence, HidingTheDockIconOrdersTheMainWindowOut) {
    QYUserDefaults::standardUserDefaults().setHideDockIcon(true);
    AppDelegate delegate(nullptr);
    MainAppWindow window;
    window.show();
    delegate.setMainWindow(&window);

    delegate.handleHideDockIcon();

    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(platform::Application::shared().activationPolicy(),
              platform::Application::ActivationPolicy::Accessory);
    // Brings the window back although the setting still hides the Dock icon.
    delegate.orderMainWindowIfNecessary();
    EXPECT_TRUE(window.isVisible());
    // The policy belongs to the shared application object and the fixture does not reset it, so
    // the test does.
    platform::Application::shared().setActivationPolicy(platform::Application::ActivationPolicy::Regular);
}
