/*
 * Drives the HTTP client against a test server and checks the request it sends, the reply it hands
 * back and the form its failures take. The first three tests use one helper that sends a request,
 * waits for the callback and returns a copy of the response. The server records what it receives,
 * and its responder either supplies a reply or holds the request open, which lets one test destroy
 * the client while it waits. The last test calls the header text functions alone, without a
 * server.
 */
#include "QuilleryKit/Network/HTTPClient.h"
#include "platform/foundation/DispatchQueue.h"
#include "tests/QuilleryKit/TestHTTPServer.h"
#include "tests/common/TestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Turns the callback interface into a plain call and expects the callback on the main queue. An
// empty result means that no response came, so callers assert it before reading.
std::optional<HTTPClientResponse> sendAndWait(HTTPClient& client, HTTPClient::Request request) {
    std::optional<HTTPClientResponse> result;
    bool onMain = false;
    client.send(std::move(request), [&](const HTTPClientResponse& response) {
        // Noted before the result is stored, because the stored result is what ends the wait.
        onMain = platform::MainQueue::isCurrent();
        result = response;
    });
    testsupport::waitUntil([&] { return result.has_value(); });
    EXPECT_TRUE(onMain);
    return result;
}

} // namespace

TEST(HTTPClient, SendsMethodJSONBodyAndHeadersAndKeepsTheWholeReply) {
    TestHTTPServer server;
    server.setResponder([](const TestHTTPServer::Request&) {
        TestHTTPReply reply;
        // A status of 201 shows that success is not limited to 200.
        reply.status = 201;
        reply.body = R"({"id":"abc"})";
        reply.headers = {{"X-RateLimit-Remaining", "7"}};
        return reply;
    });
    HTTPClient client;
    HTTPClient::Request request;
    request.method = "PATCH";
    request.url = server.url("/gists/abc");
    request.jsonBody = QVariantMap{{"description", "d"}, {"public", true}};
    request.headers = {{"Authorization", "token t0k"}};
    request.reader = HTTPClient::jsonReader();
    const auto response = sendAndWait(client, request);
    ASSERT_TRUE(response);
    // Exactly one request: first() needs one, and a second would mean the client had sent it
    // twice.
    ASSERT_EQ(server.requests().size(), 1);
    const auto& sent = server.requests().first();
    EXPECT_EQ(sent.method, "PATCH");
    EXPECT_EQ(sent.contentType, "application/json");
    // Compared after decoding, so the order of the keys in the body does not matter.
    EXPECT_EQ(QJsonDocument::fromJson(sent.body).toVariant(), request.jsonBody);
    // Works as a test for compact form because none of the keys and values sent contains a space.
    EXPECT_FALSE(sent.body.contains(' ')); // compact
    EXPECT_EQ(sent.header("Authorization"), "token t0k");
    EXPECT_TRUE(sent.header("User-Agent").contains("(Mac OS X Version "));
    EXPECT_FALSE(sent.header("Accept-Language").isEmpty());

    EXPECT_TRUE(response->succeeded());
    EXPECT_EQ(response->statusCode, 201);
    // The server sent this name with capitals, so the lookup has to ignore case.
    EXPECT_EQ(response->headerValue("x-ratelimit-remaining"), "7");
    EXPECT_EQ(response->requestBody, sent.body);
    EXPECT_EQ(response->responseObject.toMap().value("id"), "abc");
    EXPECT_EQ(response->serverTrustStatus, HTTPClientResponse::TrustNotEvaluated);
}

TEST(HTTPClient, FailedRepliesStillCarryTheirDecodedObject) {
    TestHTTPServer server;
    HTTPClient client;
    struct Case {
        TestHTTPReply reply;
        bool succeeded;
        QVariant object;
    };
    // Success takes a good status, an accepted content type and a body that parses, all at once.
    // The 404 fails yet keeps its decoded map; text/html and the cut-off JSON fail with a null
    // object although their status stays 200. The type text/javascript is accepted as JSON.
    const QList<Case> cases{
        {{404, "application/json; charset=utf-8", R"({"message":"Not Found"})", {}},
         false,
         QVariantMap{{"message", "Not Found"}}},
        {{200, "text/html", "<html>", {}}, false, QVariant()},
        {{200, "application/json", "{\"truncated\":", {}}, false, QVariant()},
        {{200, "text/javascript", "[1]", {}}, true, QVariantList{1}},
    };
    for (const auto& c : cases) {
        // The responder refers to the current row and is replaced before the next request goes
        // out.
        server.setResponder([&](const TestHTTPServer::Request&) { return c.reply; });
        HTTPClient::Request request;
        request.url = server.url("/x");
        request.reader = HTTPClient::jsonReader();
        const auto response = sendAndWait(client, request);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->succeeded(), c.succeeded) << c.reply.body.constData();
        EXPECT_EQ(response->statusCode, c.reply.status);
        EXPECT_EQ(response->responseObject, c.object) << c.reply.body.constData();
    }
}

TEST(HTTPClient, TransportFailuresAndBadAddressesGiveStatusZero) {
    HTTPClient client;
    // Three ways to get no HTTP reply: a port where nothing is expected to listen, a scheme other
    // than HTTP, and text that is no address. Each must still reach the callback, with the same
    // error domain.
    for (const QString& url : {QStringLiteral("http://127.0.0.1:1/nothing"),
                               QStringLiteral("file:///etc/passwd"), QStringLiteral("not a url")}) {
        HTTPClient::Request request;
        request.url = url;
        const auto response = sendAndWait(client, request);
        ASSERT_TRUE(response);
        EXPECT_FALSE(response->succeeded()) << url.toStdString();
        EXPECT_EQ(response->statusCode, 0);
        EXPECT_EQ(response->error.domain(), HTTPClient::URLErrorDomain);
    }
}

TEST(HTTPClient, DestroyedClientCallsNothing) {
    TestHTTPServer server;
    // Returning nullopt makes the server hold the request, so it is still pending when the client
    // goes away.
    server.setResponder([](const TestHTTPServer::Request&) { return std::nullopt; });
    bool called = false;
    {
        HTTPClient client;
        HTTPClient::Request request;
        request.url = server.url("/held");
        client.send(request, [&](const HTTPClientResponse&) { called = true; });
        // Without this wait the client could be gone before its request arrived, leaving the
        // server nothing to answer.
        testsupport::waitUntil([&] { return server.heldCount() == 1; });
    }
    // The answer is sent only after the client is destroyed; the pause that follows gives a late
    // callback time to show itself.
    server.answerOldest();
    testsupport::processEvents(std::chrono::milliseconds(200));
    EXPECT_FALSE(called);
}

TEST(HTTPClient, DefaultHeaderForms) {
    EXPECT_EQ(HTTPClient::userAgent("Quillery", "2.2.1", 12, 4, 0),
              "Quillery/2.2.1 (Mac OS X Version 12.4.0 (Build 000000))");
    // Accented letters are reduced to their base letters, é to e and ÿ to y.
    EXPECT_EQ(HTTPClient::userAgent("Quillérÿ", "2.2.1", 1, 2, 3),
              "Quillery/2.2.1 (Mac OS X Version 1.2.3 (Build 000000))");
    EXPECT_EQ(HTTPClient::acceptLanguage({"de-DE", "en"}), "de-DE;q=1, en;q=0.9");
    // Weights fall by 0.1 from 1 for each language, and the list stops after the sixth at 0.5, so
    // g and h are dropped.
    EXPECT_EQ(HTTPClient::acceptLanguage({"a", "b", "c", "d", "e", "f", "g", "h"}),
              "a;q=1, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5");
    EXPECT_EQ(HTTPClient::acceptLanguage({}), "");
}
