/*
 * Tests what the application session does over its life: the launch event, the work after the
 * first library load, the request for remote features, the what's new record, the saved state and
 * the queue for usage reports. Most tests build a session of their own, while the last one uses
 * the shared session. Where the network matters, the session is given a queue whose monitor the
 * test controls, and this must happen before the library reload that starts the watching. Delayed
 * work is observed by running the event loop, either until a condition holds or for longer than
 * the delay.
 */
#include "app/AppSession.h"
#include "QuilleryKit/Network/NetworkReachabilityMonitor.h"
#include "QuilleryKit/Network/QYBackgroundNetworkQueue.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "app/AppDelegate.h"
#include "editor/Cache/SourceEditorSharedCache.h"
#include "library/QYDataCenter.h"
#include "platform/appkit/Application.h"
#include "services/RemoteFeatureService.h"
#include "tests/app/AppTestSupport.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <mutex>

using namespace apptest;
using namespace std::chrono_literals;

namespace {

// A network the test switches on and off.
class SwitchedNetwork : public NetworkReachabilityMonitor {
public:
    // The queue takes ownership of the monitor, so the test keeps hold of this shared part
    // instead. It stays valid whichever of the two goes first.
    struct Switch {
        std::mutex mutex;
        StatusHandler handler;
        // The handler is copied under the lock and called after it is released. The mutex is not
        // recursive, so a handler that led back to startMonitoring() or to the destructor would
        // otherwise deadlock. With no handler set, a report does nothing.
        void report(Status status) {
            StatusHandler copy;
            {
                std::lock_guard lock(mutex);
                copy = handler;
            }
            if (copy)
                copy(status);
        }
    };
    explicit SwitchedNetwork(std::shared_ptr<Switch> s) : m_switch(std::move(s)) {}
    // Takes the handler out, so that a report made after the monitor is gone finds nothing to
    // call.
    ~SwitchedNetwork() override {
        std::lock_guard lock(m_switch->mutex);
        m_switch->handler = nullptr;
    }
    // Only stores the handler. No status is passed on until the test calls report().
    void startMonitoring(StatusHandler handler) override {
        std::lock_guard lock(m_switch->mutex);
        m_switch->handler = std::move(handler);
    }

private:
    std::shared_ptr<Switch> m_switch;
};

class AppSessionTest : public ::testing::Test {
protected:
    void SetUp() override { AppDelegate::initialize(); }
};

} // namespace

TEST_F(AppSessionTest, StartSendsTheLaunchEventHalfASecondLater) {
    // Declared before the session, so recording starts before the launch and ends after the
    // session is destroyed.
    RecordedReports reports;
    AppSession session;
    session.start();
    // A second start must not lead to a second event.
    session.start();
    EXPECT_TRUE(reports.events(QStringLiteral("Launch")).isEmpty());
    EXPECT_TRUE(testsupport::waitUntil([&] { return !reports.events(QStringLiteral("Launch")).isEmpty(); }));
    // Waits longer than the half-second delay once more, so that a duplicate event would have
    // arrived before the count is taken.
    testsupport::processEvents(600ms);
    EXPECT_EQ(reports.events(QStringLiteral("Launch")).size(), 1);
}

// The first reload with a library runs the first-load work once; one without a library before
// it changes nothing. A second later, cache entries and attachment files nobody uses are gone.
TEST_F(AppSessionTest, FirstLoadWorkRunsOnceAtTheFirstReloadWithALibrary) {
    AppSession session;
    // The test keeps no handle on this switch, so no status is ever reported. The session
    // therefore still waits for a connection when that is checked further down.
    session.setBackgroundNetworkQueue(std::make_unique<QYBackgroundNetworkQueue>(
        std::make_unique<SwitchedNetwork>(std::make_shared<SwitchedNetwork::Switch>())));
    QYDataCenter::setDefaultCenterForTesting(nullptr);
    ASSERT_FALSE(QYDataCenter::hasValidLibrary());
    session.applicationDidReloadLibrary(QYEventSender());
    EXPECT_FALSE(session.didHandleFirstLibraryLoad());

    TestLibrary library;
    QYDataCenter& store = library.store();
    // An attachment file no fragment refers to.
    const QString unused = QStringLiteral("0E0E0E0E-0000-4000-8000-00000000000E.txt");
    // The file and its index entry are added behind the store's back, so the store must reload
    // before it counts them. The count taken afterwards includes the unused file.
    ASSERT_TRUE(addUnusedAttachment(library.path(), unused, QByteArrayLiteral("unused")));
    ASSERT_TRUE(store.forceReloadFromDisk());
    const qsizetype attachmentsBefore = store.attachments().size();

    SourceEditorSharedCache& cache = SourceEditorSharedCache::shared();
    // Relies on the fixture holding at least one snippet with at least one fragment, because
    // constFirst() needs a list that is not empty.
    const QString knownFragment = store.snippets().constFirst()->parts().constFirst()->UUID();
    const QString goneFragment = QStringLiteral("99999999-0000-4000-8000-000000000099");
    // One entry belongs to a fragment in the library and the other to an identifier that the
    // library lacks; only the second should be cleaned out.
    cache.storeMarkdownHTML(QStringLiteral("<p>kept</p>"), knownFragment, QStringLiteral("kept"));
    cache.storeMarkdownHTML(QStringLiteral("<p>gone</p>"), goneFragment, QStringLiteral("gone"));

    session.applicationDidReloadLibrary(QYEventSender());
    EXPECT_TRUE(session.didHandleFirstLibraryLoad());
    EXPECT_TRUE(session.isWatchingNetworkConnection());
    // Right after the reload the unused file is still listed, which shows that the clean-up is put
    // off and not part of the reload.
    EXPECT_EQ(store.attachments().size(), attachmentsBefore);

    EXPECT_TRUE(testsupport::waitUntil([&] { return store.attachments().size() == attachmentsBefore - 1; }));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return !cache.cachedMarkdownHTML(goneFragment, QStringLiteral("gone")).has_value(); }));
    // Checked once the other entry has vanished, so the clean-up has already passed through the
    // cache.
    EXPECT_EQ(cache.cachedMarkdownHTML(knownFragment, QStringLiteral("kept")), QStringLiteral("<p>kept</p>"));
}

// After the first load the session waits for its network queue to report a connection, then asks
// for the remote features once.
TEST_F(AppSessionTest, TheFeaturesRequestIsQueuedOnceAfterTheFirstConnection) {
    // The service is shared by the whole process, so an earlier test may have left a reply there,
    // and then the request under test could not be expected.
    if (RemoteFeatureService::shared()->responseDict())
        GTEST_SKIP() << "a features reply is already held in this process";
    TestLibrary library;
    auto network = std::make_shared<SwitchedNetwork::Switch>();
    AppSession session;
    session.setBackgroundNetworkQueue(
        std::make_unique<QYBackgroundNetworkQueue>(std::make_unique<SwitchedNetwork>(network)));
    QYBackgroundNetworkQueue& queue = session.backgroundNetworkQueue();

    session.applicationDidReloadLibrary(QYEventSender());
    ASSERT_TRUE(session.isWatchingNetworkConnection());
    network->report(NetworkReachabilityMonitor::Status::NotReachable);
    // This outlasts the half second the session waits after a connection, so a request wrongly
    // started by the offline report would show up.
    testsupport::processEvents(700ms);
    EXPECT_TRUE(session.isWatchingNetworkConnection());
    EXPECT_EQ(queue.numberOfOutstandingOperations(), 0);

    // Connected, then offline again before the half second is over: the request waits in the
    // queue, where the test can count it.
    network->report(NetworkReachabilityMonitor::Status::ReachableViaWiFi);
    network->report(NetworkReachabilityMonitor::Status::NotReachable);
    EXPECT_TRUE(testsupport::waitUntil([&] { return queue.numberOfOutstandingOperations() == 1; }));
    EXPECT_FALSE(session.isWatchingNetworkConnection());

    network->report(NetworkReachabilityMonitor::Status::ReachableViaWiFi);
    network->report(NetworkReachabilityMonitor::Status::NotReachable);
    testsupport::processEvents(800ms);
    // The request may have left the queue while the network was briefly connected, so 0 and 1 are
    // both right. A count of 2 would mean a second request.
    EXPECT_LE(queue.numberOfOutstandingOperations(), 1);
}

// What's new is shown at most once per release; the stored version compares as text.
TEST_F(AppSessionTest, WhatsNewVersionsCompareAsText) {
    const QString current = QStringLiteral("2.2");
    EXPECT_TRUE(AppSession::hasSeenWhatsNew(QStringLiteral("2.2"), current));
    EXPECT_TRUE(AppSession::hasSeenWhatsNew(QStringLiteral("3.0"), current));
    EXPECT_FALSE(AppSession::hasSeenWhatsNew(QStringLiteral("2.1"), current));
    // As text, "2.10" sorts before "2.2", because at the third character '1' is less than '2'. It
    // therefore counts as not seen, although 10 is the larger number.
    EXPECT_FALSE(AppSession::hasSeenWhatsNew(QStringLiteral("2.10"), current));
    // With no stored version, nothing has been seen.
    EXPECT_FALSE(AppSession::hasSeenWhatsNew(std::nullopt, current));
}

TEST_F(AppSessionTest, FewLaunchesRecordWhatsNewWithoutShowingIt) {
    SuppressibleAlertDefaults& suppressible = SuppressibleAlertDefaults::shared();
    suppressible.setWhatsNewVersion(std::nullopt);
    QYUserDefaults::standardUserDefaults().setLaunchCount(3);
    AppSession session;
    session.showWhatsNewIfNeeded();
    // Three launches are too few to show the window, but the version is recorded all the same, so
    // this release counts as seen from then on.
    EXPECT_EQ(suppressible.whatsNewVersion(), QStringLiteral("2.2"));
}

TEST_F(AppSessionTest, StateWithoutPanesStoresNothingSelected) {
    StateDefaults& state = StateDefaults::shared();
    // Values are stored first, so that finding them empty afterwards proves that saving cleared
    // them.
    state.setSelectedSnippetUUID(QStringLiteral("11111111-0000-4000-8000-000000000001"));
    state.setSelectedCategoryIsShortcut(true);
    platform::Application::shared().setDelegate(nullptr);
    AppSession session;
    session.saveApplicationState();
    EXPECT_EQ(state.selectedCategoryUUID(), std::nullopt);
    EXPECT_FALSE(state.selectedCategoryIsShortcut());
    EXPECT_EQ(state.selectedSnippetUUID(), std::nullopt);
    EXPECT_EQ(state.selectedFragmentUUID(), std::nullopt);
    EXPECT_EQ(state.assistantDefaultPaneRaw(), 0u);
}

// The program's usage reports wait on the session's queue, the one background queue of a run.
TEST_F(AppSessionTest, UsageReportsUseTheSessionsQueue) {
    AppSession& session = AppSession::shared();
    session.setBackgroundNetworkQueue(std::make_unique<QYBackgroundNetworkQueue>(
        std::make_unique<SwitchedNetwork>(std::make_shared<SwitchedNetwork::Switch>())));
    QYBackgroundNetworkQueue& queue = session.backgroundNetworkQueue();
    // The shared session may already have operations waiting, so the test looks for one more than
    // before instead of a fixed number. The switch never reports a connection, which leaves the
    // new report in the queue to be counted.
    const qint64 before = queue.numberOfOutstandingOperations();
    session.analyticsManager().postReport(QStringLiteral("https://reports.invalid/usage"),
                                          {{QStringLiteral("event"), QStringLiteral("Launch")}});
    EXPECT_TRUE(testsupport::waitUntil([&] { return queue.numberOfOutstandingOperations() == before + 1; }));
}
