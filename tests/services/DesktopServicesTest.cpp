#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Network/QYBackgroundNetworkQueue.h"
#include "QuilleryKit/Settings/Defaults.h"
#include "platform/system/UbiquitousKeyValueStore.h"
#include "services/AnalyticsManager.h"
#include "services/AppRatingsDefaults.h"
#include "services/EndpointCollection.h"
#include "services/NotificationService.h"
#include "services/QueuedAnalyticsServiceClient.h"
#include "services/RequestReviewController.h"

#include "tests/QuilleryKit/TestHTTPServer.h"
#include "tests/common/PrivateBus.h"
#include "tests/common/TestSupport.h"
#include "tests/services/FakeNotificationServer.h"

#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// Notifications

TEST(NotificationService, StatusTable) {
    using S = NotificationService::Settings;
    using A = NotificationService::AuthorizationStatus;
    // The alert style matters only once the status is authorized: denied with an alert style is
    // still "denied", and provisional without one is still "provisional". A status or a style of
    // "other" ends in "unknownAPI".
    const struct {
        S settings;
        const char* status;
    } cases[] = {
        {{S::Status::notDetermined, S::AlertStyle::banner}, "notDetermined"},
        {{S::Status::denied, S::AlertStyle::alert}, "denied"},
        {{S::Status::authorized, S::AlertStyle::none}, "noAlert"},
        {{S::Status::authorized, S::AlertStyle::banner}, "bannerAlerts"},
        {{S::Status::authorized, S::AlertStyle::alert}, "modalAlerts"},
        {{S::Status::authorized, S::AlertStyle::other}, "unknownAPI"},
        {{S::Status::provisional, S::AlertStyle::none}, "provisional"},
        {{S::Status::other, S::AlertStyle::banner}, "unknownAPI"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotificationService::rawValue(NotificationService::authorizationStatus(c.settings)),
                  QString::fromLatin1(c.status));
    // No row of the table gives this value; it is what the service reports before it has asked for
    // authorization.
    EXPECT_EQ(NotificationService::rawValue(A::unknown), QStringLiteral("unknown"));
}

// Gives each test a bus of its own and named connections to it. The names are kept so that the
// connections can be closed after the test's own objects are gone and before the bus goes.
class NotificationsOnABus : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running. TearDown still runs, with an empty list of
    // names.
    void SetUp() override {
        if (bus.address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
    }
    // Qt keeps connections by name for the whole process, and asking for a name in use returns the
    // connection already there. Server and service therefore need different names to be two
    // separate peers on the bus.
    QDBusConnection connect(const QString& name) {
        names.append(name);
        return QDBusConnection::connectToBus(bus.address, name);
    }
    void TearDown() override {
        for (const QString& name : names)
            QDBusConnection::disconnectFromBus(name);
    }
    testsupport::PrivateBus bus;
    QStringList names;
};

TEST_F(NotificationsOnABus, WithAServerNotificationsShowAndGo) {
    // The server has to be on the bus before the service asks for authorization; without one the
    // status would come out as "noAlert".
    FakeNotificationServer server(connect(QStringLiteral("server")));
    NotificationService service(connect(QStringLiteral("program")));
    int answers = 0;
    service.setAuthorizationAnswerHandler([&](bool) { ++answers; });
    int opened = 0;
    service.setOpenAdvancedPreferences([&] { ++opened; });
    EXPECT_EQ(service.authorizationStatusString(), QStringLiteral("unknown"));
    service.requestAuthorization();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return service.authorizationStatusString() == "bannerAlerts"; }));
    // Leaves time for a late answer, which would otherwise arrive after the count was checked.
    testsupport::processEvents(200ms);
    EXPECT_EQ(answers, 0); // answered at once: nobody was asked

    service.show(QStringLiteral("Code"), QStringLiteral("Copied"),
                 NotificationService::Identifier::githubOneTimePassword, 2.0);
    // Shown second, so the server knows it as number 2. The lookups and clicks below rely on this
    // order.
    service.showCustomizeBackupFolderNotification();
    // The one-time code may be gone again by the time the test looks.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.shown.size() == 2; }));
    // Looked up by the server's number, not by position; a missing entry gives an empty summary
    // and fails the check without ending the test.
    EXPECT_EQ(server.shown.value(2).summary, QStringLiteral("Customize Backup Folder"));
    // The one-time code goes by itself; the backup notification stays.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.open.size() == 1; }));
    EXPECT_TRUE(server.open.contains(2));

    server.click(1); // gone already, and not the backup notification
    // Both clicks are sent before the wait. If the first one opened the preferences too, the count
    // would reach two.
    server.click(2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return opened == 1; }));
    // A second opening might follow the first a little later, so the count is checked again after
    // a pause.
    testsupport::processEvents(100ms);
    EXPECT_EQ(opened, 1);

    // Takes back what is still on show, here the backup notification, which would otherwise stay
    // open.
    service.tearDown();
    EXPECT_TRUE(testsupport::waitUntil([&] { return server.open.isEmpty(); }));
}

TEST_F(NotificationsOnABus, WithoutAServerNothingCanShow) {
    // The bus runs but nobody on it answers for notifications, which is not the same as having no
    // bus.
    NotificationService service(connect(QStringLiteral("lonely")));
    service.requestAuthorization();
    // A missing server gives the same status as an authorized program whose alerts are turned off.
    EXPECT_TRUE(testsupport::waitUntil([&] { return service.authorizationStatusString() == "noAlert"; }));
    service.showGitHubOneTimePasswordNotification();
    testsupport::processEvents(300ms);
    // The attempt to show must leave no trace: a notification that could not appear is not listed
    // as delivered.
    EXPECT_TRUE(
        service.deliveredNotifications(NotificationService::Identifier::githubOneTimePassword).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Review request

class ReviewRequest : public ::testing::Test {
protected:
    // Replaces the window list, the prompt and the opening of addresses, so no real window or
    // browser is involved. The window list is read anew on each call, which lets a test add a
    // window while the controller waits.
    ReviewRequest() {
        controller.setRecord(&record);
        controller.setWindowListProvider([this] { return std::optional(windows); });
        controller.setPromptRequester([this] { ++prompts; });
        controller.setURLOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
    }
    // The test's name is part of the suite name, so the dates that one test sets do not show up in
    // another.
    AppRatingsDefaults& record = Defaults::instance<AppRatingsDefaults>(
        QStringLiteral("AppUsages") +
        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    RequestReviewController controller;
    // Window 1 already has the owner that the prompt's window would have. It is there to check
    // that a window counts by being new, not by its owner alone.
    QList<RequestReviewController::WindowInfo> windows{{1, QStringLiteral("storeuid")},
                                                       {2, QStringLiteral("x")}};
    int prompts = 0;
    QList<QUrl> opened;
    QList<bool> completions;
};

// The prompt's window is there before the first look: the first look comes before the time is up
// however slow the machine (due first, it is handled first).
TEST_F(ReviewRequest, APromptSeenInTimeIsReported) {
    controller.presentNativePromptWithFallback([&](bool shown) { completions.append(shown); });
    EXPECT_EQ(prompts, 1);
    // The outcome is not known when the call returns; it comes later, through the event loop.
    EXPECT_TRUE(completions.isEmpty());
    // Number 7 was not in the list when the request was made and has the right owner, so it is
    // taken for the prompt.
    windows.append({7, QStringLiteral("storeuid")});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !completions.isEmpty(); }));
    EXPECT_EQ(completions, QList<bool>{true});
    // distantPast() stands for a date that was not set, so any later date shows that the prompt
    // was recorded.
    EXPECT_GT(record.dateLastShowNativePrompt(), Defaults::distantPast());
    EXPECT_GT(record.dateLastInvitedToRate(), Defaults::distantPast());
    // Keeps going after the completion, so that a fallback still pending would have time to open
    // the page.
    testsupport::processEvents(1500ms);
    EXPECT_TRUE(opened.isEmpty());
}

// A window of "storeuid" that was there before the request does not count as the prompt.
TEST_F(ReviewRequest, WithoutAPromptTheReviewPageOpens) {
    // The test depends on this window of the fixture; without it the case would not be covered,
    // though the test might still pass.
    ASSERT_EQ(windows.first().ownerName, QStringLiteral("storeuid"));
    controller.presentNativePromptWithFallback([&](bool shown) { completions.append(shown); });
    // A second request during the wait is refused: it asks for no further prompt, and its
    // completion is not called, not even with false.
    controller.presentNativePromptWithFallback([&](bool) { ADD_FAILURE() << "a refused request completed"; });
    EXPECT_EQ(prompts, 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !completions.isEmpty(); }));
    EXPECT_EQ(completions, QList<bool>{false});
    ASSERT_EQ(opened.size(), 1);
    // Only the action in the query is compared; the rest of the address may change without
    // breaking the test.
    EXPECT_EQ(QUrlQuery(opened.first()).queryItemValue(QStringLiteral("action")),
              QStringLiteral("write-review"));
    // Falling back to the page counts as an invitation to rate, but not as a prompt shown, so just
    // one of the two dates moves.
    EXPECT_GT(record.dateLastInvitedToRate(), Defaults::distantPast());
    EXPECT_EQ(record.dateLastShowNativePrompt(), Defaults::distantPast());
    EXPECT_FALSE(controller.isWaiting());
}

// ---------------------------------------------------------------------------------------------
// Posts to the maker's server

namespace {
// Reports a connection from within startMonitoring itself, so the queue has no reason to hold
// posts back. The handler is not kept, and no change of status follows.
class ReachableMonitor : public NetworkReachabilityMonitor {
public:
    void startMonitoring(StatusHandler handler) override { handler(Status::ReachableViaWiFi); }
};

// Reads a form body into a map; for a repeated key the last value wins. QUrlQuery leaves "+"
// alone, so it is turned into a space before decoding. Done afterwards, it would also hit a real
// plus: "a+b%2Bc" has to become "a b+c".
QMap<QString, QString> formFields(const QByteArray& body) {
    QMap<QString, QString> fields;
    for (const auto& [key, value] :
         QUrlQuery(QString::fromUtf8(body).replace(QLatin1Char('+'), QLatin1Char(' ')))
             .queryItems(QUrl::FullyDecoded))
        fields.insert(key, value);
    return fields;
}
} // namespace

// Sends the posts to a local server. The host is shared by the whole process, so the destructor
// sets it back to an empty URL for the tests that follow.
class ServerPosts : public ::testing::Test {
protected:
    ServerPosts() {
        EndpointCollection::setSharedHostForTesting(QUrl(server.url(QStringLiteral("/"))));
        manager.setConsentProvider([this] { return consent; });
    }
    ~ServerPosts() override { EndpointCollection::setSharedHostForTesting(QUrl()); }
    TestHTTPServer server;
    QYBackgroundNetworkQueue queue{std::make_unique<ReachableMonitor>()};
    AnalyticsManager manager{std::make_shared<QueuedAnalyticsServiceClient>()};
    bool consent = true;
};

TEST_F(ServerPosts, RatingResultsFollowConsent) {
    AppRatings::EvaluationResult result;
    result.classification = AppRatings::Classification::failed;
    result.summaryScore = 0.5f;
    result.threshold = 0.6f;
    result.disqualifiers = {{QStringLiteral("CrashDisqualifier"), QStringLiteral("Pass")}};
    consent = false;
    // Neither this call, made without consent, nor the one with a result left at its defaults may
    // lead to a post. The third call meets both conditions and accounts for the single request.
    manager.submitAppRatingsResultIfNeeded(result, queue);
    consent = true;
    AppRatings::EvaluationResult aborted;
    manager.submitAppRatingsResultIfNeeded(aborted, queue);
    manager.submitAppRatingsResultIfNeeded(result, queue);
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requests().size() == 1; }));
    // Waiting for one request would also succeed if a second were on its way, so the count is
    // checked again after a pause.
    testsupport::processEvents(200ms);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, QStringLiteral("/quillery-macos/2/app-ratings.php"));
    const QMap<QString, QString> fields = formFields(server.requests().first().body);
    // Scores are written with two decimals, so 0.5 becomes "0.50", and 0.6f, which is not exact in
    // binary, still gives "0.60".
    EXPECT_EQ(fields.value(QStringLiteral("Data[Score]")), QStringLiteral("0.50"));
    EXPECT_EQ(fields.value(QStringLiteral("Data[Threshold]")), QStringLiteral("0.60"));
    EXPECT_EQ(fields.value(QStringLiteral("Data[Classification]")), QStringLiteral("Fail"));
    EXPECT_EQ(fields.value(QStringLiteral("Data[Model]")), QStringLiteral("v2.2"));
    EXPECT_EQ(fields.value(QStringLiteral("Data[AnonymousUserID]")), Environment::anonymousUserID());
}

// The answer to the consent prompt is sent either way; a "no" does not name the machine.
TEST_F(ServerPosts, ADeclinedConsentAnswerIsAnonymous) {
    consent = false;
    manager.sendAnalyticsPromptResponse(false, QStringLiteral("Help us make Quillery better (2.0)"), false,
                                        12, queue);
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requests().size() == 1; }));
    const QString body = QString::fromUtf8(server.requests().first().body);
    EXPECT_EQ(server.requests().first().path, QStringLiteral("/quillery-macos/1/analytics-prompt.php"));
    // Looks for the key and for the value itself, anywhere in the body, so the number cannot get
    // through under another name either.
    EXPECT_FALSE(body.contains(QStringLiteral("AnonymousUserID")));
    EXPECT_FALSE(body.contains(Environment::anonymousUserID()));
    const QMap<QString, QString> fields = formFields(server.requests().first().body);
    EXPECT_EQ(fields.value(QStringLiteral("DaysActive")), QStringLiteral("12"));
    // The details about the program are sent with a "no" as well; just the number of the machine
    // is held back.
    EXPECT_EQ(fields.value(QStringLiteral("Info[Edition]")), Environment::edition());

    // The consent flag is still false here, so what lets the number through is the answer passed
    // to the call, not the provider.
    manager.sendAnalyticsPromptResponse(true, QStringLiteral("Help us make Quillery better (2.0)"), true, 12,
                                        queue);
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requests().size() == 2; }));
    EXPECT_EQ(formFields(server.requests().last().body).value(QStringLiteral("Info[AnonymousUserID]")),
              Environment::anonymousUserID());
}

// ---------------------------------------------------------------------------------------------
// Devices in the shared key-value store

TEST(UbiquitousKeyValueStore, MachinesMarkThemselvesInTheSharedFile) {
    // Declared before the stores, so the directory is removed after they are gone.
    QTemporaryDir cloud;
    const QString file = cloud.filePath(platform::UbiquitousKeyValueStore::FileName);
    // Two stores on the same file play two machines that share an account.
    platform::UbiquitousKeyValueStore thisMachine(file);
    platform::UbiquitousKeyValueStore otherMachine(file);
    // Devices are marked by keys starting with "ud_", and the rest of the key is the device:
    // "ud_0123" is listed as "0123". The second key lacks the prefix and must not appear among the
    // devices.
    otherMachine.setBool(true, QStringLiteral("ud_0123"));
    otherMachine.setBool(true, QStringLiteral("unrelated"));
    // Writes the marks to the file before the manager looks there for other devices.
    ASSERT_TRUE(otherMachine.synchronize());

    AnalyticsManager manager(std::make_shared<QueuedAnalyticsServiceClient>());
    manager.setKeyValueStore(&thisMachine);
    manager.updateUserDeviceIdentifiers();
    QStringList devices = manager.allUserDevices();
    // Sorted because the order in which devices are listed is not part of what is checked.
    devices.sort();
    EXPECT_EQ(devices, (QStringList{QStringLiteral("0123"), Environment::anonymousUserID()}));

    // The other machine hears of this one through the file.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return otherMachine.boolForKey(QStringLiteral("ud_") + Environment::anonymousUserID()); }));

    // Signed out: nothing to synchronise with, and the machine stays unmarked.
    platform::UbiquitousKeyValueStore signedOut(
        cloud.filePath(QStringLiteral("missing/") + platform::UbiquitousKeyValueStore::FileName));
    // The directory "missing" was not created, so there is no place for the file and synchronizing
    // fails.
    EXPECT_FALSE(signedOut.synchronize());
    manager.setKeyValueStore(&signedOut);
    // The manager now works on the store that cannot synchronize. The list is expected to be
    // empty, so neither this machine nor the devices of the earlier store may remain in it.
    manager.updateUserDeviceIdentifiers();
    EXPECT_TRUE(manager.allUserDevices().isEmpty());
}
