/*
 * Runs the background network queue against a local HTTP server and a reachability monitor
 * switched by hand, then checks form encoding and response parsing directly. In the queue tests an
 * operation waits until the network is reachable and a slot is free, goes to the server, and ends
 * in completion blocks that append to a list the test reads. The queue works asynchronously, so
 * the tests wait with waitUntil for what must happen. Where something must not happen, they run
 * the event loop for a while and then check that the counts have not moved.
 */
#include "QuilleryKit/Network/HTTPRequestManager.h"
#include "QuilleryKit/Network/QYBackgroundNetworkQueue.h"
#include "platform/foundation/DispatchQueue.h"
#include "tests/QuilleryKit/TestHTTPServer.h"
#include "tests/common/TestSupport.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

using namespace std::chrono_literals;
using Status = NetworkReachabilityMonitor::Status;

namespace {

// A reachability monitor the test switches by hand.
class FakeMonitor : public NetworkReachabilityMonitor {
public:
    // The test and the monitor share this object, so the test can still hold it after the queue
    // has destroyed its monitor. The handler runs with the mutex held: the monitor's destructor
    // waits for a running call to end, and a handler that called set() again on the same thread
    // would deadlock.
    struct Switch {
        std::mutex mutex;
        StatusHandler handler;
        // A status set while no handler is registered is dropped, not remembered for a later
        // startMonitoring.
        void set(Status status) {
            std::lock_guard lock(mutex);
            if (handler)
                handler(status);
        }
    };
    explicit FakeMonitor(std::shared_ptr<Switch> s) : m_switch(std::move(s)) {}
    // Clearing the handler turns a later set() into a no-op instead of a call into a queue that is
    // gone.
    ~FakeMonitor() override {
        std::lock_guard lock(m_switch->mutex);
        m_switch->handler = nullptr;
    }
    // Only stores the handler and reports nothing, so the queue hears no status until the test
    // sets one.
    void startMonitoring(StatusHandler handler) override {
        std::lock_guard lock(m_switch->mutex);
        m_switch->handler = std::move(handler);
    }

private:
    std::shared_ptr<Switch> m_switch;
};

struct Completion {
    QString name;
    QVariant response;
    platform::Error error;
    // Sampled while the block runs, because the thread can no longer be told when the test reads
    // the list.
    bool onMain;
};

// Completion blocks run on the main queue, so the list needs no lock.
struct Completions {
    QList<Completion> list;
    // The block keeps a plain pointer to this object, which must therefore stay in place until the
    // last block has run. A block can be called repeatedly and adds one entry per call.
    QYBackgroundNetworkOperation::CompletionBlock block(const QString& name) {
        return [this, name](const QVariant& response, const platform::Error& error) {
            list.append({name, response, error, platform::MainQueue::isCurrent()});
        };
    }
    QStringList names() const {
        QStringList result;
        for (const auto& c : list)
            result.append(c.name);
        return result;
    }
};

class BackgroundNetworkQueueTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeMonitor::Switch> network = std::make_shared<FakeMonitor::Switch>();
    TestHTTPServer server;
    Completions completions;
    // Declared last so that it is destroyed first, while the server, the completion list and the
    // switch still exist.
    std::unique_ptr<QYBackgroundNetworkQueue> queue;

    // The initial status is set right after construction, which works only because the queue has
    // registered its handler by then. With nullopt the monitor stays silent.
    void makeQueue(std::optional<Status> initial) {
        queue = std::make_unique<QYBackgroundNetworkQueue>(std::make_unique<FakeMonitor>(network));
        if (initial)
            network->set(*initial);
    }

    // The name serves both as the URL path and as the label of the completion, so "op0" shows up
    // as "/op0" at the server and as "op0" in the list. The block is attached before the operation
    // is queued, so even a fast answer finds it.
    std::shared_ptr<QYBackgroundNetworkOperation>
    add(const QString& name, std::optional<QString> identifier = {}, bool overwrite = false) {
        auto operation = QYBackgroundNetworkOperation::operationWithPath(
            server.url(QStringLiteral("/") + name), {}, identifier, overwrite);
        operation->addCompletionBlock(completions.block(name));
        queue->addOperation(operation);
        return operation;
    }

    // A responder that returns no reply leaves the request open; it counts in heldCount() until
    // answerOldest() replies to it.
    void holdReplies() {
        server.setResponder(
            [](const TestHTTPServer::Request&) { return std::optional<TestHTTPServer::Reply>(); });
    }

    // Requests sent side by side may arrive or finish in any order, so such results are compared
    // as sets.
    static std::set<QString> asSet(const QStringList& l) { return {l.begin(), l.end()}; }
};

} // namespace

TEST_F(BackgroundNetworkQueueTest, WaitsOfflineThenSendsTheOldestFiveAndTheRestInOrderAsAnswersArrive) {
    holdReplies();
    makeQueue(Status::NotReachable);
    for (int i = 0; i < 7; ++i)
        add(QStringLiteral("op%1").arg(i));

    ASSERT_TRUE(testsupport::waitUntil([&] { return queue->numberOfOutstandingOperations() == 7; }));
    // Gives a request sent by mistake while offline the time to reach the server.
    testsupport::processEvents(300ms);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(queue->connected());

    network->set(Status::ReachableViaWiFi);
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.heldCount() == 5; }));
    testsupport::processEvents(300ms);
    EXPECT_EQ(server.requests().size(), 5) << "never more than five at once";
    EXPECT_EQ(asSet(server.paths()), asSet({"/op0", "/op1", "/op2", "/op3", "/op4"}));
    // Outstanding means waiting, not in flight: 7 added minus 5 sent leaves 2.
    EXPECT_EQ(queue->numberOfOutstandingOperations(), 2);

    // Going offline stops new sends; requests in flight still finish.
    network->set(Status::NotReachable);
    // The queue must have taken in the change before an answer frees a slot, or op5 could still be
    // sent.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !queue->connected(); }));
    server.answerOldest();
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.list.size() == 1; }));
    testsupport::processEvents(300ms);
    // Only four requests are in flight now, yet the free slot stays empty while the network is
    // away.
    EXPECT_EQ(server.requests().size(), 5);

    network->set(Status::Unknown); // unknown counts as reachable
    // With four requests in flight there is exactly one free slot, so op5 goes alone and its
    // position in the list is certain. The next answer frees the slot for op6 in the same way.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requests().size() == 6; }));
    EXPECT_EQ(server.requests().at(5).path, QStringLiteral("/op5"));
    server.answerOldest();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requests().size() == 7; }));
    EXPECT_EQ(server.requests().at(6).path, QStringLiteral("/op6"));

    // All seven requests have arrived and two were answered, so this loop answers the remaining
    // five. They carry a JSON body, which the check of the last completion relies on.
    while (server.heldCount() > 0)
        server.answerOldest({200, "application/json", R"({"ok":true})"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.list.size() == 7; }));
    for (const auto& c : completions.list) {
        EXPECT_TRUE(c.onMain);
        EXPECT_TRUE(c.error.isNull()) << qPrintable(c.error.localizedDescription());
    }
    EXPECT_EQ(completions.list.last().response.toMap().value(QStringLiteral("ok")), QVariant(true));
    EXPECT_EQ(queue->numberOfOutstandingOperations(), 0);
}

TEST_F(BackgroundNetworkQueueTest, ANewerOperationReplacesOnlyWaitingOnesOfItsIdentifier) {
    // Being offline keeps every operation waiting, the only state in which a newer one can replace
    // it.
    makeQueue(Status::NotReachable);
    add(QStringLiteral("features1"), QStringLiteral("features"), true);
    add(QStringLiteral("plain"));
    add(QStringLiteral("features2"), QStringLiteral("features"), true); // drops features1
    add(QStringLiteral("rating1"), QStringLiteral("rating"), false);
    add(QStringLiteral("rating2"), QStringLiteral("rating"), false); // keeps rating1
    add(QStringLiteral("anonymous"), std::nullopt, true);            // drops nothing
    // Six were added and features1 was dropped, which leaves five. Replacing takes both the
    // overwrite flag and a matching identifier: rating2 lacks the flag and anonymous has no
    // identifier.
    ASSERT_TRUE(testsupport::waitUntil([&] { return queue->numberOfOutstandingOperations() == 5; }));

    network->set(Status::ReachableViaWiFi);
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.list.size() == 5; }));
    testsupport::processEvents(300ms);
    // The block of a dropped operation is not called at all, not even with an error, so features1
    // is missing here as well as at the server.
    EXPECT_EQ(asSet(completions.names()), asSet({"plain", "features2", "rating1", "rating2", "anonymous"}));
    EXPECT_EQ(asSet(server.paths()), asSet({"/plain", "/features2", "/rating1", "/rating2", "/anonymous"}));
}

TEST_F(BackgroundNetworkQueueTest, AReplacementAddedWhileTheOlderIsInFlightLetsBothComplete) {
    holdReplies();
    makeQueue(Status::ReachableViaWiFi);
    add(QStringLiteral("features1"), QStringLiteral("features"), true);
    // Waiting for the server to hold the first request makes sure it has left the waiting list;
    // added sooner, the second operation could have replaced it there.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.heldCount() == 1; }));
    add(QStringLiteral("features2"), QStringLiteral("features"), true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.heldCount() == 2; }));
    server.answerOldest();
    server.answerOldest();
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.list.size() == 2; }));
    EXPECT_EQ(asSet(completions.names()), asSet({"features1", "features2"}));
}

TEST_F(BackgroundNetworkQueueTest, CancellingDropsWaitingOperationsAndLeavesRequestsInFlightAlone) {
    holdReplies();
    makeQueue(Status::ReachableViaWiFi);
    // Five held requests use up all the slots, so whatever is added next has to wait.
    for (int i = 0; i < 5; ++i)
        add(QStringLiteral("sent%1").arg(i), QStringLiteral("a"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.heldCount() == 5; }));
    add(QStringLiteral("waitingA"), QStringLiteral("a"));
    add(QStringLiteral("waitingB1"), QStringLiteral("b"));
    add(QStringLiteral("waitingB2"), QStringLiteral("b"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return queue->numberOfOutstandingOperations() == 3; }));

    // The five requests in flight carry the identifier "a" too, but only waitingA goes, taking the
    // count from 3 to 2.
    queue->cancelAllOperationsWithIdentifier(QStringLiteral("a"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return queue->numberOfOutstandingOperations() == 2; }));
    // No identifier means all waiting operations, whatever theirs is, and not just those without
    // one.
    queue->cancelAllOperationsWithIdentifier(std::nullopt);
    ASSERT_TRUE(testsupport::waitUntil([&] { return queue->numberOfOutstandingOperations() == 0; }));

    // Each answer frees a slot, so a cancelled operation that was still queued would now be sent
    // and push the counts above five.
    while (server.heldCount() > 0)
        server.answerOldest();
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.list.size() == 5; }));
    testsupport::processEvents(300ms);
    EXPECT_EQ(completions.list.size(), 5);
    EXPECT_EQ(server.requests().size(), 5);
}

TEST_F(BackgroundNetworkQueueTest, AFailureReachesEveryBlockOnceInOrderAndIsNotRetried) {
    server.setResponder([](const TestHTTPServer::Request&) {
        return std::optional<TestHTTPServer::Reply>({500, "text/html", "<p>down</p>"});
    });
    makeQueue(Status::ReachableViaWiFi);
    auto operation = QYBackgroundNetworkOperation::operationWithPath(server.url(QStringLiteral("/fail")), {});
    // The same block is added twice, around another one, to show that blocks are neither merged
    // nor reordered.
    const auto twice = completions.block(QStringLiteral("twice"));
    operation->addCompletionBlock(twice);
    operation->addCompletionBlock(completions.block(QStringLiteral("other")));
    operation->addCompletionBlock(twice);
    queue->addOperation(operation);

    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.list.size() == 3; }));
    // Leaves time for a retry, which would raise the request count to 2.
    testsupport::processEvents(500ms);
    EXPECT_EQ(completions.names(), QStringList({"twice", "other", "twice"}));
    EXPECT_EQ(server.requests().size(), 1);
    for (const auto& c : completions.list) {
        EXPECT_TRUE(c.onMain);
        EXPECT_FALSE(c.response.isValid());
        EXPECT_EQ(c.error.domain(), HTTPRequestManager::ResponseSerializationErrorDomain);
        // The reply has both a bad status and a content type that is not JSON; the status decides
        // the error the blocks receive.
        EXPECT_EQ(c.error.code(), HTTPRequestManager::URLErrorBadServerResponse);
    }
}

TEST_F(BackgroundNetworkQueueTest, AnUnreachableHostFailsWithATransportError) {
    quint16 closedPort;
    {
        // Listening on port 0 makes the system pick a free port. The probe is closed at the end of
        // this scope, before the request is made, so nobody listens there and the connection is
        // refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    makeQueue(Status::ReachableViaWiFi);
    auto operation = QYBackgroundNetworkOperation::operationWithPath(
        QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort), {});
    operation->addCompletionBlock(completions.block(QStringLiteral("refused")));
    queue->addOperation(operation);
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.list.size() == 1; }));
    EXPECT_EQ(completions.list[0].error.domain(), HTTPRequestManager::URLErrorDomain);
    EXPECT_EQ(completions.list[0].error.code(), HTTPRequestManager::URLErrorCannotConnectToHost);
}

TEST_F(BackgroundNetworkQueueTest, PostsAFormBodyAndParsesTheJSONReply) {
    server.setResponder([](const TestHTTPServer::Request& request) {
        if (request.path == QStringLiteral("/bad"))
            return std::optional<TestHTTPServer::Reply>(
                {200, "application/json; charset=utf-8", "{\"flags\":"});
        return std::optional<TestHTTPServer::Reply>(
            {200, "application/json; charset=utf-8", R"({"flags":{"beta":true},"configurations":[1,2]})"});
    });
    makeQueue(Status::ReachableViaWiFi);
    // QVariantMap is ordered by key, so the body starts with "count" although "request_id" is
    // written first.
    const QVariantMap parameters{{QStringLiteral("request_id"), QStringLiteral("a b&c=d")},
                                 {QStringLiteral("count"), 3},
                                 {QStringLiteral("on"), true}};
    auto operation = QYBackgroundNetworkOperation::operationWithPath(
        server.url(QStringLiteral("/features")), parameters, QStringLiteral("features"), true);
    operation->addCompletionBlock(completions.block(QStringLiteral("good")));
    queue->addOperation(operation);
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.list.size() == 1; }));

    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.contentType, QByteArray("application/x-www-form-urlencoded"));
    // true becomes 1, a space becomes %20 and not a plus sign, and the "&" and "=" inside the
    // value are escaped so that they cannot be read as separators.
    EXPECT_EQ(request.body, QByteArray("count=3&on=1&request_id=a%20b%26c%3Dd"));
    const auto& good = completions.list[0];
    EXPECT_TRUE(good.error.isNull());
    EXPECT_EQ(good.response.toMap().value(QStringLiteral("flags")).toMap().value(QStringLiteral("beta")),
              QVariant(true));
    EXPECT_EQ(good.response.toMap().value(QStringLiteral("configurations")).toList().size(), 2);

    // The status and the content type are fine here and the JSON is cut short, so the error comes
    // from parsing and has another domain than a rejected response.
    auto bad = QYBackgroundNetworkOperation::operationWithPath(server.url(QStringLiteral("/bad")), {});
    bad->addCompletionBlock(completions.block(QStringLiteral("bad")));
    queue->addOperation(bad);
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.list.size() == 2; }));
    EXPECT_FALSE(completions.list[1].response.isValid());
    EXPECT_EQ(completions.list[1].error.domain(), platform::Error::CocoaDomain);
    EXPECT_EQ(completions.list[1].error.code(), HTTPRequestManager::PropertyListReadCorruptError);
}

TEST_F(BackgroundNetworkQueueTest, ConnectedFollowsTheMonitorAndIsAnnounced) {
    // No initial status, so the queue is seen as it is before the monitor's first report.
    makeQueue(std::nullopt);
    QList<bool> announced;
    QObject::connect(queue.get(), &QYBackgroundNetworkQueue::connectedChanged, queue.get(),
                     [&](bool connected) { announced.append(connected); });
    EXPECT_FALSE(queue->connected()) << "nothing is reachable before the first report";
    network->set(Status::ReachableViaWWAN);
    network->set(Status::NotReachable);
    network->set(Status::Unknown);
    // The three statuses are set back to back, and each must be announced by itself: WWAN gives
    // true, not reachable false, unknown true. Merging them into the final state would leave a
    // single entry.
    ASSERT_TRUE(testsupport::waitUntil([&] { return announced.size() == 3; }));
    EXPECT_EQ(announced, QList<bool>({true, false, true}));
    EXPECT_TRUE(queue->connected());
}

TEST(BackgroundNetworkOperation, DescriptionNamesPathAndIdentifier) {
    EXPECT_EQ(QYBackgroundNetworkOperation(QStringLiteral("https://x/features"), {},
                                           QStringLiteral("features"), true)
                  .description(),
              QStringLiteral("<QYBackgroundNetworkOperation> https://x/features (features)"));
    // A missing identifier is printed as "(null)" inside the usual parentheses, hence the doubled
    // ones.
    EXPECT_EQ(
        QYBackgroundNetworkOperation::operationWithPath(QStringLiteral("https://x/r"), {})->description(),
        QStringLiteral("<QYBackgroundNetworkOperation> https://x/r ((null))"));
}

TEST(HTTPRequestManager, FormEncoding) {
    // Pairs come out in key order, whatever order they are written in. A list repeats its key with
    // an encoded "[]" for each element, and a nested map puts its own key between the brackets. An
    // invalid value leaves the bare key without "=". Slash and question mark stay as they are, and
    // other text is escaped byte by byte in UTF-8, so "ü" becomes %C3%BC.
    const std::pair<QVariantMap, QByteArray> cases[] = {
        {{}, ""},
        {{{"b", "2"}, {"a", "1"}}, "a=1&b=2"},
        {{{"q", "a b&c=d+e/f?g#h"}}, "q=a%20b%26c%3Dd%2Be/f?g%23h"},
        {{{"t", true}, {"f", false}, {"n", 5}, {"d", 0.5}}, "d=0.5&f=0&n=5&t=1"},
        {{{"list", QStringList{"x", "y"}}}, "list%5B%5D=x&list%5B%5D=y"},
        {{{"m", QVariantMap{{"k", "v"}, {"j", "w"}}}}, "m%5Bj%5D=w&m%5Bk%5D=v"},
        {{{"none", QVariant()}}, "none"},
        {{{QString::fromUtf8("ü"), QString::fromUtf8("é~-._")}}, "%C3%BC=%C3%A9~-._"},
    };
    for (const auto& [parameters, expected] : cases)
        EXPECT_EQ(HTTPRequestManager::formEncodedString(parameters), expected);
}

TEST(HTTPRequestManager, ResponseSerialization) {
    using M = HTTPRequestManager;
    struct Case {
        int status;
        QString mime;
        QByteArray body;
        QMetaType::Type objectType; // UnknownType: no response object
        QString domain;             // empty: no error
        qint64 code;
    };
    const QString serialization = M::ResponseSerializationErrorDomain;
    // An empty body gives neither an object nor an error, with or without a content type. "42"
    // fails because the top level must be an object or an array. "{}" without a content type is
    // refused although it would parse, and a 404 yields no object even when its JSON is good.
    const Case cases[] = {
        {200, "application/json", R"({"a":1})", QMetaType::QVariantMap, {}, 0},
        {201, "text/json", "[1,2]", QMetaType::QVariantList, {}, 0},
        {200, "text/javascript", "[]", QMetaType::QVariantList, {}, 0},
        {200, "application/json", "", QMetaType::UnknownType, {}, 0},
        {204, "", "", QMetaType::UnknownType, {}, 0},
        {200, "application/json", "{bad", QMetaType::UnknownType, platform::Error::CocoaDomain, 3840},
        {200, "application/json", "42", QMetaType::UnknownType, platform::Error::CocoaDomain, 3840},
        {200, "text/html", "<html>", QMetaType::UnknownType, serialization,
         M::URLErrorCannotDecodeContentData},
        {200, "", "{}", QMetaType::UnknownType, serialization, M::URLErrorCannotDecodeContentData},
        {404, "application/json", "{}", QMetaType::UnknownType, serialization, M::URLErrorBadServerResponse},
        {500, "text/html", "oops", QMetaType::UnknownType, serialization, M::URLErrorBadServerResponse},
    };
    for (const auto& c : cases) {
        const auto r = M::serializeResponse(QUrl(QStringLiteral("https://x/")), c.status, {}, c.mime, c.body);
        // The checks below do not say which case they belong to; the traces add its status and
        // body to any failure message.
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.body.toStdString());
        // An invalid QVariant has the type UnknownType, so this one comparison also covers the
        // cases without a response object.
        EXPECT_EQ(r.responseObject.typeId(), int(c.objectType));
        EXPECT_EQ(r.error.isNull(), c.domain.isEmpty());
        if (!c.domain.isEmpty()) {
            EXPECT_EQ(r.error.domain(), c.domain);
            EXPECT_EQ(r.error.code(), c.code);
        }
    }
    // A bad status with a bad content type keeps both reasons.
    const auto both = M::serializeResponse(QUrl(), 500, QStringLiteral("Internal Server Error"),
                                           QStringLiteral("text/html"), "oops");
    // The status error is the outer one and takes its text from the reason passed in, with the
    // code in brackets; the content type error hangs below it as the underlying error.
    EXPECT_EQ(both.error.localizedDescription(),
              QStringLiteral("Request failed: Internal Server Error (500)"));
    // Stops the test if there is no underlying error, since the next line dereferences it.
    ASSERT_TRUE(both.error.underlyingError());
    EXPECT_EQ(both.error.underlyingError()->code(), M::URLErrorCannotDecodeContentData);
}

TEST(SystemNetworkReachability, ReportsAStatusOnceTheMainLoopRuns) {
    // Whatever this machine offers (a backend or none at all), a first status must arrive, or the
    // queue would hold its requests for ever.
    QYBackgroundNetworkQueue queue;
    // This queue is built without a FakeMonitor. The signal is connected only after construction,
    // so the test relies on the first report arriving later, from the event loop that waitUntil
    // runs. The reported value is ignored, because it depends on the machine.
    bool reported = false;
    QObject::connect(&queue, &QYBackgroundNetworkQueue::connectedChanged, &queue, [&] { reported = true; });
    EXPECT_TRUE(testsupport::waitUntil([&] { return reported; }));
}
