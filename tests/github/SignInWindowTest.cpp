/*
 * Runs the device-code sign-in and the Accounts pane against a scripted server and a clock that
 * the tests move by hand. A sign-in asks for a device code, shows it and then polls for a token on
 * each timer tick; a reply keeps the polling going, changes its period or ends it, and a token
 * leads to a user request before the account is stored. The fixture supplies both sides: the
 * server's replies and the controller's timers, URL opener and event tracker. Ticks come from
 * advancing the clock but replies come through the event loop, so tests advance, wait for the
 * answers and then check.
 */
#include "github/UI/GitHubAuthenticationWindowController.h"
#include "github/UI/QYAccountsPrefPaneController.h"

#include "GitHubTestSupport.h"
#include "QuilleryKit/Logging/Logger.h"
#include "services/AnalyticsName.h"
#include "tests/common/ImageSupport.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

using Tab = GitHubAuthenticationWindowController::Tab;

namespace {

// The clock of the polling timers: time only moves when the test advances it.
struct FakeClock {
    // Enters itself in the clock's list and leaves it when destroyed. The clock holds plain
    // pointers and owns no timer, so it has to outlive them.
    struct Timer : GitHubAuthenticationWindowController::PollingTimer {
        FakeClock* clock;
        double period = 0;
        double due = 0;
        bool running = false;
        std::function<void()> tick;
        explicit Timer(FakeClock* c) : clock(c) { clock->timers.push_back(this); }
        ~Timer() override { std::erase(clock->timers, this); }
        // Starting again replaces the old schedule: the next tick is due one full period from the
        // present time, whatever was due before.
        void start(double p, std::function<void()> t) override {
            period = p;
            due = clock->now + p;
            tick = std::move(t);
            running = true;
            clock->periods.append(p);
        }
        void stop() override { running = false; }
    };
    double now = 0;
    std::vector<Timer*> timers;
    QList<double> periods; // every period a timer was started with
    QList<double> tickTimes;

    // Moves time forward, firing due ticks in order.
    void advance(double seconds) {
        // Fixed before the loop, because each tick moves now.
        const double end = now + seconds;
        for (;;) {
            // Finds the running timer that is due first; of two due together, the one created
            // earlier wins. The 1e-9 absorbs rounding, so that advancing by 5.4 and then 0.1
            // reaches a tick due at 5.5.
            Timer* next = nullptr;
            for (Timer* t : timers)
                if (t->running && t->due <= end + 1e-9 && (!next || t->due < next->due))
                    next = t;
            if (!next)
                break;
            // Time stands at the tick's own moment while it runs, and the following due time is
            // set beforehand. With a period of 5.5, advance(11.0) from 0 ticks at 5.5 and at 11.0.
            // The search then starts afresh, so a timer stopped by a tick does not fire again.
            now = next->due;
            next->due += next->period;
            tickTimes.append(now);
            next->tick();
        }
        // Time left after the last tick still passes, so short advances add up.
        now = end;
    }
    bool anyRunning() const {
        return std::any_of(timers.begin(), timers.end(), [](Timer* t) { return t->running; });
    }
};

// A fake GitHub: the device-code exchange, scripted token replies (held when the script is
// empty) and the user request.
struct SignInFixture : GitHubFixture {
    FakeClock clock;
    std::deque<QByteArray> tokenReplies;
    QByteArray deviceReply;
    TestHTTPReply userReply{200, "application/json", R"({"login":"octo"})", {}};
    QList<QPair<AnalyticsName, QString>> events;
    QList<QUrl> opened;
    int notifications = 0;

    SignInFixture() {
        // The reply is form-encoded, so the address inside it has to be percent-encoded. It points
        // at this server, which is also the configured host, so the controller accepts it.
        deviceReply = "device_code=dc-1&user_code=ABCD-1234&verification_uri=" +
                      QUrl::toPercentEncoding(server.url("/login/device")) + "&interval=5&expires_in=900";
        // The replies are looked up when a request comes in, not when the responder is set, so a
        // test can change them up to that moment.
        server.setResponder([this](const TestHTTPServer::Request& r) -> std::optional<TestHTTPReply> {
            if (r.path == "/login/device/code")
                return TestHTTPReply{200, "application/x-www-form-urlencoded", deviceReply, {}};
            if (r.path == "/login/oauth/access_token") {
                if (tokenReplies.empty())
                    return std::nullopt;
                // Taken out before pop_front() destroys the element.
                QByteArray body = tokenReplies.front();
                tokenReplies.pop_front();
                return TestHTTPReply{200, "application/x-www-form-urlencoded", body, {}};
            }
            if (r.path == "/user")
                return userReply;
            // A path outside the script is answered rather than held, so a wrong request shows up
            // as a failure instead of a wait.
            return TestHTTPReply{404, "text/plain", "", {}};
        });
    }

    // The callbacks capture the fixture and the client is a plain pointer, so a controller made
    // from this must be gone before the fixture is. Tests declare the fixture first for that
    // reason.
    GitHubAuthenticationWindowController::Environment environment() {
        GitHubAuthenticationWindowController::Environment e;
        e.configuration = configuration;
        e.client = client.get();
        e.makeTimer = [this] { return std::make_unique<FakeClock::Timer>(&clock); };
        e.openURL = [this](const QUrl& url) { opened.append(url); };
        e.showOneTimePasswordNotification = [this] { ++notifications; };
        e.track = [this](AnalyticsName name, const QString& description) { events.append({name, description}); };
        return e;
    }

    // A controller whose window has loaded and shows the user code.
    std::unique_ptr<GitHubAuthenticationWindowController> started() {
        auto controller = std::make_unique<GitHubAuthenticationWindowController>(environment());
        controller->windowDidLoad();
        EXPECT_EQ(controller->currentTab(), Tab::loading);
        EXPECT_TRUE(testsupport::waitUntil([&] { return controller->currentTab() == Tab::polling; }));
        return controller;
    }
    // Counts what has reached the server. After an advance that should poll, wait for the answer
    // first, or the newest request may not be counted yet.
    int count(const QString& path) const { return int(server.paths().count(path)); }
    int polls() const { return count("/login/oauth/access_token"); }
    bool waitIdle(GitHubAuthenticationWindowController& c) {
        return testsupport::waitUntil([&] { return c.unansweredRequests() == 0; });
    }
    QStringList eventTexts() const {
        QStringList texts;
        for (const auto& [name, description] : events)
            texts.append(rawValue(name) + ": " + description);
        return texts;
    }
};

} // namespace

TEST(SignInWindow, PollingPeriodsFollowTheServer) {
    SignInFixture f;
    auto c = f.started();
    EXPECT_EQ(c->userCodeLabel()->text(), "ABCD-1234");
    EXPECT_EQ(c->userCodeLabel()->font().pointSizeF(), 38);
    EXPECT_EQ(c->tabView()->currentIndex(), 1);
    EXPECT_EQ(c->pollingInterval(), 5.0);
    EXPECT_TRUE(c->getStartedLabel()->text().contains(f.server.url("/login/device")));

    // authorization_pending: nothing changes, every 5.5 s.
    f.tokenReplies = {"error=authorization_pending", "error=authorization_pending"};
    // The timer runs half a second longer than the interval named, here 5 + 0.5, so 5.4 s is just
    // too early.
    f.clock.advance(5.4);
    EXPECT_EQ(f.polls(), 0);
    f.clock.advance(0.1);
    ASSERT_TRUE(f.waitIdle(*c));
    f.clock.advance(5.5);
    ASSERT_TRUE(f.waitIdle(*c));
    EXPECT_EQ(f.polls(), 2);
    EXPECT_EQ(f.clock.tickTimes, (QList<double>{5.5, 11.0}));
    EXPECT_TRUE(f.events.isEmpty());

    // slow_down with an interval: the next poll one full new period later.
    f.tokenReplies = {"error=slow_down&interval=10"};
    f.clock.advance(5.5);
    ASSERT_TRUE(f.waitIdle(*c));
    testsupport::processEvents(); // the restart is queued
    EXPECT_EQ(c->pollingInterval(), 10.0);
    EXPECT_EQ(f.clock.periods, (QList<double>{5.5, 10.5}));
    Logger::shared().synchronize();
    EXPECT_TRUE(Logger::shared().logsString().contains("Setting polling interval to 10.0 seconds."));

    // slow_down without one: the period stays.
    f.tokenReplies = {"error=slow_down"};
    // The last tick was at 16.5 and the restarted timer is due at 16.5 + 10.5 = 27.0. At 26.9
    // there are still three polls; the next 0.1 s brings the fourth.
    f.clock.advance(10.4);
    EXPECT_EQ(f.polls(), 3);
    f.clock.advance(0.1);
    ASSERT_TRUE(f.waitIdle(*c));
    testsupport::processEvents();
    EXPECT_EQ(f.polls(), 4);
    // No third entry: a slow_down that names no interval does not restart the timer. Its event
    // carries -1.0 in place of an interval.
    EXPECT_EQ(f.clock.periods.size(), 2);
    EXPECT_EQ(f.eventTexts(), (QStringList{"GitHub Auth Slowdown: 10.0", "GitHub Auth Slowdown: -1.0"}));
    EXPECT_EQ(c->currentTab(), Tab::polling);
}

// Intervals the server should never name: the period stays within 5 s and 900 s (a device code's
// life), and one that is not a number is no interval at all.
TEST(SignInWindow, IntervalsOutsideTheServersRangeAreBounded) {
    struct Case {
        const char* interval;
        double fromDeviceCode; // the interval after the device-code reply
        double afterSlowDown;  // after a slow_down naming it (-1: taken as naming none)
    };
    // 1e400 and -1e400 lie beyond the range of a double and end at the upper and the lower bound.
    // No bound can be chosen for nan by comparing, so it counts as missing: 5 s after the device
    // code, and no change after a slow_down.
    const QList<Case> cases{
        {"7.5", 7.5, 7.5},      {"-5", 5.0, 5.0},   {"0", 5.0, 5.0},     {"1e400", 900.0, 900.0},
        {"-1e400", 5.0, 5.0},   {"nan", 5.0, -1.0}, {"1e9", 900.0, 900.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.interval);
        SignInFixture f;
        // Must come before started(), which fetches the device code.
        f.deviceReply.replace("interval=5", QByteArray("interval=") + k.interval);
        auto c = f.started();
        EXPECT_EQ(c->pollingInterval(), k.fromDeviceCode);
        EXPECT_EQ(f.clock.periods, QList<double>{k.fromDeviceCode + 0.5});

        f.tokenReplies = {QByteArray("error=slow_down&interval=") + k.interval};
        f.clock.advance(k.fromDeviceCode + 0.5);
        ASSERT_TRUE(f.waitIdle(*c));
        testsupport::processEvents(); // a restart is queued
        EXPECT_TRUE(f.clock.anyRunning());
        if (k.afterSlowDown < 0) {
            // The timer runs on with its period, and the event says no interval was named.
            EXPECT_EQ(c->pollingInterval(), k.fromDeviceCode);
            EXPECT_EQ(f.clock.periods.size(), 1);
            EXPECT_EQ(f.eventTexts(), QStringList{"GitHub Auth Slowdown: -1.0"});
        } else {
            EXPECT_EQ(c->pollingInterval(), k.afterSlowDown);
            // A named interval restarts the timer even when it comes to the same value: "-5" gives
            // 5.5 twice, where a slow_down without an interval leaves a single entry.
            EXPECT_EQ(f.clock.periods, (QList<double>{k.fromDeviceCode + 0.5, k.afterSlowDown + 0.5}));
        }
    }
}

TEST(SignInWindow, SuccessStoresTheAccount) {
    SignInFixture f;
    auto c = f.started();
    f.tokenReplies = {"access_token=gho_new&token_type=bearer&scope=gist"};
    f.clock.advance(5.5);
    ASSERT_TRUE(testsupport::waitUntil([&] { return c->currentTab() == Tab::success; }));
    EXPECT_FALSE(c->isPolling());
    EXPECT_EQ(f.client->authorizedUsername(), "octo");
    EXPECT_EQ(f.client->accessToken(), "gho_new");
    EXPECT_EQ(f.client->authenticatedServerType(), QYGitHubClient::GitHubAccount);
    const auto& user = f.server.requests().last();
    EXPECT_EQ(user.path, "/user");
    // The new token is already used to ask for the user name, since the account cannot be stored
    // without one.
    EXPECT_EQ(user.header("Authorization"), "token gho_new");
    EXPECT_EQ(f.eventTexts(), QStringList{"GitHub Auth Success: GitHub.com"});
}

TEST(SignInWindow, FailuresShowTheirTextAndStoreNothing) {
    struct Case {
        const char* name;
        QByteArray tokenReply;
        TestHTTPReply userReply;
        bool keychainFails;
        QString text;   // the error label (a prefix)
        QString suffix; // of the failure event's description
    };
    const TestHTTPReply login{200, "application/json", R"({"login":"octo"})", {}};
    const QByteArray token = "access_token=gho_x&token_type=bearer&scope=gist";
    // The rows fail at successive stages: the first three at the token reply, "login missing" at
    // the user reply and "save fails" when the keychain refuses the entry. An empty text means
    // that the label is not compared.
    const QList<Case> cases{
        {"expired", "error=expired_token", login, false,
         "The one-time authentication code has expired. Please try again later.", " - expiredToken"},
        {"denied", "error=access_denied", login, false, "Access was denied.", " - accessDenied"},
        {"unknown code", "error=teapot", login, false, "", " - API_teapot"},
        {"login missing", token, {200, "application/json", R"({"id":1})", {}}, false, "",
         " - incompleteResponse"},
        {"save fails", token, login, true, "", " - unableToAccessKeychain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignInFixture f;
        f.userReply = c.userReply;
        // Set before the flow starts; in the other rows the keychain accepts entries, so an empty
        // one at the end shows that none was written.
        f.keychain.failAdd = c.keychainFails ? platform::Keychain::AuthFailed : platform::Keychain::Success;
        auto controller = f.started();
        f.tokenReplies = {c.tokenReply};
        f.clock.advance(5.5);
        ASSERT_TRUE(testsupport::waitUntil([&] { return controller->currentTab() == Tab::fail; }));
        ASSERT_TRUE(f.waitIdle(*controller));
        EXPECT_EQ(controller->tabView()->currentIndex(), 3);
        EXPECT_FALSE(controller->isPolling());
        const QString label = controller->errorLabel()->text();
        if (!c.text.isEmpty()) {
            EXPECT_EQ(label, c.text);
        }
        // Fatal, because first() below needs an element.
        ASSERT_EQ(f.events.size(), 1);
        EXPECT_EQ(f.events.first().first, AnalyticsName::GitHubAuthFailure);
        EXPECT_TRUE(f.events.first().second.startsWith("GitHub.com - "));
        EXPECT_TRUE(f.events.first().second.endsWith(c.suffix)) << f.events.first().second.toStdString();
        EXPECT_TRUE(f.client->authorizedUsername().isNull());
        EXPECT_TRUE(f.keychain.items.isEmpty());
        // Wrapped in a QByteArray to compare the characters; == on two C strings would compare
        // pointers.
        if (QByteArray(c.name) == "save fails") {
            EXPECT_TRUE(label.contains("Code=331")) << label.toStdString();
            EXPECT_TRUE(label.contains("saving credentials")) << label.toStdString();
        }
        // Nothing restarts a finished flow.
        f.clock.advance(60);
        // A timer still running at 5.5 s would have ticked ten more times in that minute.
        EXPECT_EQ(f.polls(), 1);
    }
}

TEST(SignInWindow, DeviceCodeFailureShowsTheError) {
    SignInFixture f;
    f.deviceReply = "user_code=U";
    // Built by hand because started() expects the polling tab, which a reply without a device_code
    // never reaches.
    GitHubAuthenticationWindowController c(f.environment());
    c.windowDidLoad();
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.currentTab() == Tab::fail; }));
    EXPECT_EQ(f.eventTexts(), QStringList{"GitHub Auth Failure: GitHub.com - incompleteResponse"});
    EXPECT_FALSE(f.clock.anyRunning());
}

// Replies to polls that overlap: the first final outcome wins, whatever comes after it.
TEST(SignInWindow, OverlappingPollsFirstFinalOutcomeWins) {
    struct Case {
        const char* name;
        QByteArray first;
        QByteArray second;
        Tab tab;
        bool stored;
    };
    const QByteArray token = "access_token=gho_1&token_type=bearer&scope=gist";
    // The first answer decides both the tab and the account. The second answers try to undo a
    // success, replace the token, revive a refused sign-in and restart the polling.
    const QList<Case> cases{
        {"token, then expired", token, "error=expired_token", Tab::success, true},
        {"token twice", token, "access_token=gho_2&token_type=bearer&scope=gist", Tab::success, true},
        {"denied, then token", "error=access_denied", token, Tab::fail, false},
        {"token, then slow down", token, "error=slow_down&interval=20", Tab::success, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignInFixture f;
        auto controller = f.started();
        // The server holds both polls; the second is answered once the first answer has been
        // taken (two connections may deliver answers written in turn in either order).
        f.clock.advance(11.0);
        // No token reply is scripted, so the ticks at 5.5 and 11.0 each leave a poll waiting at
        // the server.
        ASSERT_TRUE(testsupport::waitUntil([&] { return f.server.heldCount() == 2; }));
        f.server.answerOldest({200, "application/x-www-form-urlencoded", c.first, {}});
        ASSERT_TRUE(testsupport::waitUntil([&] { return controller->currentTab() == c.tab; }));
        f.server.answerOldest({200, "application/x-www-form-urlencoded", c.second, {}});
        ASSERT_TRUE(f.waitIdle(*controller));
        testsupport::processEvents();
        EXPECT_EQ(controller->currentTab(), c.tab);
        // One user request even when two tokens arrive: the second token is dropped before it is
        // used, and gho_1 stays stored.
        EXPECT_EQ(f.count("/user"), c.stored ? 1 : 0);
        EXPECT_EQ(f.client->accessToken(), c.stored ? QString("gho_1") : QString());
        // The one event belongs to the first outcome, so a slow_down that comes after it is not
        // reported either.
        EXPECT_EQ(f.events.size(), 1);
        EXPECT_FALSE(f.clock.anyRunning());
        f.clock.advance(60);
        EXPECT_EQ(f.polls(), 2);
    }
}

TEST(SignInWindow, CancelKeepsAnswerInFlightAndReleaseWaitsForIt) {
    SignInFixture f;
    auto owned = f.started();
    // The unique_ptr gives the controller up because releaseWhenIdle() has it delete itself. The
    // QPointer turns null at that moment, which is how the test sees it happen.
    QPointer<GitHubAuthenticationWindowController> c = owned.release();
    f.clock.advance(5.5);
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.server.heldCount() == 1; }));
    // Cancelling stops the timer but leaves the poll in flight, and the release then waits until
    // no answer is outstanding.
    c->cancel();
    c->releaseWhenIdle();
    EXPECT_FALSE(c->isPolling());
    testsupport::processEvents();
    ASSERT_TRUE(c); // a reply is owed
    f.clock.advance(60);
    EXPECT_EQ(f.polls(), 1);
    f.server.answerOldest({200, "application/x-www-form-urlencoded", "access_token=late&token_type=bearer&scope=gist", {}});
    // The late token still leads to a user request, so the controller has to live through a second
    // reply. Once it is gone the account is complete, with both token and name.
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.isNull(); }));
    EXPECT_EQ(f.client->accessToken(), "late");
    EXPECT_EQ(f.client->authorizedUsername(), "octo");
}

TEST(SignInWindow, ReleasingWhilePollingStopsTheTimer) {
    SignInFixture f;
    f.tokenReplies = {"error=authorization_pending"};
    {
        auto c = f.started();
        f.clock.advance(5.5);
        ASSERT_TRUE(f.waitIdle(*c));
    }
    // A timer still running here would call into the destroyed controller at the next advance.
    EXPECT_FALSE(f.clock.anyRunning());
    f.clock.advance(60);
    EXPECT_EQ(f.polls(), 1);
}

TEST(SignInWindow, CopyCodeAndOpenOnlyTheConfiguredHost) {
    SignInFixture f;
    // Before the device code arrived: empty text and the default page.
    {
        // The window is never loaded, so no device code has been asked for.
        GitHubAuthenticationWindowController c(f.environment());
        // Gives the clipboard known contents, so that finding it empty afterwards proves the copy
        // took place.
        QGuiApplication::clipboard()->setText("before");
        c.copyCodeAndOpenGitHub();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
        ASSERT_EQ(f.opened.size(), 1);
        EXPECT_EQ(f.opened.first(), QUrl(f.server.url("/login/device")));
        // The notification comes later than the call, through the event loop, unlike the clipboard
        // and the opened address.
        ASSERT_TRUE(testsupport::waitUntil([&] { return f.notifications == 1; }));
    }
    // A verification address elsewhere is neither shown nor opened.
    f.opened.clear();
    f.deviceReply = "device_code=dc&user_code=WXYZ-9876&verification_uri=https%3A%2F%2Fevil.test%2F%3Cb%3E&interval=5";
    auto c = f.started();
    EXPECT_FALSE(c->getStartedLabel()->text().contains("evil"));
    EXPECT_TRUE(c->getStartedLabel()->text().contains(f.server.url("/login/device")));
    c->copyCodeAndOpenGitHub();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "WXYZ-9876");
    EXPECT_EQ(f.opened, QList<QUrl>{QUrl(f.server.url("/login/device"))});
}

TEST(SignInWindow, VerificationAddressRules) {
    const GitHubConfiguration github{"https://api.github.com", "https://github.com", "id"};
    // Plain http is accepted here because the configured web address uses it itself.
    const GitHubConfiguration loopback{"http://127.0.0.1:4000", "http://127.0.0.1:4000", "id"};
    struct Case {
        GitHubConfiguration configuration;
        QString received;
        QString expected;
    };
    // An address is kept, with its path and query, when scheme, host and port agree with the
    // configured web address and it has no user part. Case in the host does not count. Anything
    // else is replaced by the configured address with /login/device: port 8443 differs from the
    // default port of https, and 4001 from 4000.
    const QList<Case> cases{
        {github, "https://github.com/login/device", "https://github.com/login/device"},
        {github, "https://GitHub.com/login/device?x=1", "https://GitHub.com/login/device?x=1"},
        {github, "http://github.com/login/device", "https://github.com/login/device"},
        {github, "https://github.com.evil.test/login/device", "https://github.com/login/device"},
        {github, "https://user@github.com/login/device", "https://github.com/login/device"},
        {github, "javascript:alert(1)", "https://github.com/login/device"},
        {github, "", "https://github.com/login/device"},
        {github, "https://github.com:8443/x", "https://github.com/login/device"},
        {loopback, "http://127.0.0.1:4000/login/device", "http://127.0.0.1:4000/login/device"},
        {loopback, "http://127.0.0.1:4001/login/device", "http://127.0.0.1:4000/login/device"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitHubAuthenticationWindowController::safeVerificationURL(c.received, c.configuration),
                  QUrl(c.expected))
            << c.received.toStdString();

    // The text and the address are both escaped, the address in the link target as well as in its
    // label. The first [URL] becomes the link and a second one stays as written.
    EXPECT_EQ(GitHubAuthenticationWindowController::instructionsText("Open [URL] & go [URL]", "https://h/<b>"),
              "Open <a href=\"https://h/&lt;b&gt;\">https://h/&lt;b&gt;</a> &amp; go [URL]");
    EXPECT_EQ(GitHubAuthenticationWindowController::instructionsText("No <place>", "https://h"), "No &lt;place&gt;");
}

// ---------------------------------------------------------------------------------------------
// The Accounts pane

TEST(AccountsPane, TheMarkTakesTheTextColourOfTheLookInEffect) {
    GitHubFixture f;
    QYAccountsPrefPaneController pane(f.client.get());
    // The lightness of the opaque pixels of the mark, the one label with an image.
    const auto markLightness = [&pane] {
        for (const QLabel* label : pane.findChildren<QLabel*>()) {
            const QImage image = label->pixmap().toImage();
            if (image.isNull())
                continue;
            return testsupport::lightestOpaqueLightness(image);
        }
        return -1;
    };
    QPalette light = pane.palette();
    // A grey of 0x10 has lightness 16 and the later 0xe6 has 230, so the limits of 60 and 200 tell
    // the two apart with room to spare.
    light.setColor(QPalette::WindowText, QColor(0x10, 0x10, 0x10));
    pane.setPalette(light);
    EXPECT_LT(markLightness(), 60);
    // The window turns dark while the pane is open (a dark theme chosen in the Themes pane).
    QPalette dark = pane.palette();
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    // Setting the palette is the sole trigger: the pane has to redraw the mark by itself when its
    // colours change.
    pane.setPalette(dark);
    EXPECT_GT(markLightness(), 200);
}

TEST(AccountsPane, StateKeysReadTheClient) {
    GitHubFixture f;
    QYAccountsPrefPaneController pane(f.client.get());
    EXPECT_EQ(pane.viewIdentifier(), "QYAccountsPrefPaneController");
    EXPECT_EQ(pane.toolbarItemLabel(), "Accounts");
    EXPECT_FALSE(pane.toolbarItemImage().isNull());
    EXPECT_FALSE(pane.hasResizableWidth() || pane.hasResizableHeight());
    EXPECT_FALSE(pane.signedIn());
    EXPECT_FALSE(pane.signInButton()->isHidden());
    EXPECT_TRUE(pane.signOutButton()->isHidden());

    // Enterprise beats a token of the same user.
    f.signIn("octo", "t0k");
    // The Enterprise account is put straight into the stores, the password in the keychain and the
    // server address in the defaults, so the pane can learn of it only by reading them.
    f.keychain.items.insert({QYGitHubClient::EnterpriseCredentialService, "octo"}, "pw");
    f.defaults.setString("https://ghe.test/api/v3", QYGitHubClient::EnterpriseServerAddressKey);
    EXPECT_TRUE(pane.enterpriseSignedIn());
    EXPECT_FALSE(pane.githubSignedIn());
    EXPECT_TRUE(pane.signedIn());
    EXPECT_EQ(pane.authorizedUsername(), "octo");
    EXPECT_EQ(pane.enterpriseServerAddress(), "https://ghe.test/api/v3");
    int changes = 0;
    QObject::connect(&pane, &QYAccountsPrefPaneController::authStatesChanged, [&] { ++changes; });
    // Rereads the account, updates the labels and emits authStatesChanged once, even if nothing
    // has changed.
    pane.windowStatesChanged();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(pane.statusLabel()->text().contains("Enterprise"));
    EXPECT_TRUE(pane.detailLabel()->text().contains("ghe.test"));

    // The token deleted behind the pane's back shows at the next refresh.
    f.keychain.items.clear();
    f.defaults.removeObjectForKey(QYGitHubClient::EnterpriseServerAddressKey);
    pane.windowStatesChanged();
    EXPECT_FALSE(pane.signedIn());
    EXPECT_TRUE(pane.statusLabel()->text().startsWith("Not signed in"));

    // Signing out while signed out changes nothing and still refreshes.
    pane.signOut();
    // One for each of the two windowStatesChanged() calls and one for signing out.
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(pane.signedIn());
}

// A build made without an OAuth client identifier says so and offers no sign-in.
TEST(AccountsPane, ABuildWithoutAClientIdentifierCannotSignIn) {
    GitHubFixture f;
    GitHubConfiguration configuration = f.configuration;
    configuration.clientID.clear();
    // A client of its own with the empty identifier, but on the fixture's keychain and defaults,
    // so an account stored by the fixture is visible to it.
    QYGitHubClient client(configuration, f.keychain, f.defaults);
    QWidget window;
    // The pane is a child of the window, which is declared after the client and so is destroyed,
    // pane included, before it.
    auto* pane = new QYAccountsPrefPaneController(&client, &window);
    bool made = false;
    // Notes whether it was called: without an identifier, signing in must stop before a controller
    // is made or a request is sent.
    pane->setAuthenticationControllerFactory([&] {
        made = true;
        GitHubAuthenticationWindowController::Environment environment;
        environment.configuration = configuration;
        environment.client = &client;
        return new GitHubAuthenticationWindowController(environment);
    });
    EXPECT_FALSE(pane->canSignIn());
    EXPECT_TRUE(pane->detailLabel()->text().contains("cannot sign in"));
    EXPECT_FALSE(pane->signInButton()->isEnabled());
    pane->signInToGitHub();
    EXPECT_FALSE(made);
    EXPECT_EQ(pane->githubAuthenticationWindowController(), nullptr);
    EXPECT_TRUE(f.server.requests().isEmpty());

    // Signed in already (an account kept from another build): the account shows as usual.
    f.signIn("octo", "t0k");
    // The sign-in happened outside the pane, so it has to be told to read the state again.
    pane->updateAuthStates();
    EXPECT_TRUE(pane->statusLabel()->text().contains("octo"));
    EXPECT_FALSE(pane->signOutButton()->isHidden());

    // For comparison, a pane whose client has an identifier. It signs out first because the
    // account from above is still stored.
    QYAccountsPrefPaneController usual(f.client.get());
    usual.signOut();
    EXPECT_TRUE(usual.canSignIn());
    EXPECT_TRUE(usual.signInButton()->isEnabled());
    EXPECT_TRUE(usual.detailLabel()->text().startsWith("Sign in"));
}

TEST(AccountsPane, SignInSheetShowsTheAccountWhenItCloses) {
    SignInFixture f;
    QWidget window;
    window.resize(500, 300);
    auto* pane = new QYAccountsPrefPaneController(f.client.get(), &window);
    pane->setAuthenticationControllerFactory(
        [&] { return new GitHubAuthenticationWindowController(f.environment()); });
    window.show();
    // Queued before signing in, so that the first poll finds its answer waiting.
    f.tokenReplies = {"access_token=gho_p&token_type=bearer&scope=gist"};
    pane->signInToGitHub();
    // The controller is deleted after its sheet closes, so the test follows it through a QPointer.
    QPointer<GitHubAuthenticationWindowController> controller = pane->githubAuthenticationWindowController();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->currentTab() == Tab::polling; }));
    f.clock.advance(5.5);
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->currentTab() == Tab::success; }));
    // Clicked from inside the event loop, as a person would: what it deletes later goes then.
    QTimer::singleShot(0, controller->cancelButton(), &QPushButton::click);
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.isNull(); }));
    // The pane drops its own pointer as well, and has read the new account by the time the
    // controller is gone.
    EXPECT_EQ(pane->githubAuthenticationWindowController(), nullptr);
    EXPECT_TRUE(pane->githubSignedIn());
    EXPECT_TRUE(pane->signInButton()->isHidden());
    EXPECT_TRUE(pane->statusLabel()->text().contains("octo"));
}
