/*
 * Runs the sign-in client, the log redaction and the user name request against a local HTTP
 * server, and compares what they report with expected values. The parser and redaction tests call
 * their functions directly; the others set a reply, start an asynchronous call and run the event
 * loop until the callback has filled an optional. The server reads its reply when a request comes
 * in, so a case sets body and status before it starts its call. Requests pile up in the server, so
 * a test can inspect the first one after its loop has ended.
 */
#include "github/GitHubAPI.h"
#include "github/GitHubAuthenticator.h"
#include "github/GitHubFailureLog.h"

#include "tests/QuilleryKit/TestHTTPServer.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using Map = GitHubAuthenticator::Map;

// An expected std::nullopt means that the whole text is refused, while an empty map means that it
// was accepted but gave no pairs. The last mention of a key decides: "a=1&a=2" leaves a=2, and
// "a=1&a" leaves nothing, because the second "a" has no value and drops the first. A raw blank,
// JSON text or a broken percent escape refuses everything, not just the pair it stands in.
TEST(DeviceFlow, QueryStringRules) {
    struct Case {
        QString body;
        std::optional<Map> expected;
    };
    const QList<Case> cases{
        {"", Map{}},
        {"a=1&b=2", Map{{"a", "1"}, {"b", "2"}}},
        {"a=1&a=2", Map{{"a", "2"}}},
        {"a=1&a", Map{}},
        {"v=x+y%20z", Map{{"v", "x y z"}}},
        // An escaped plus sign stays a plus sign: blanks are made before percent-decoding.
        {"v=1%2B1", Map{{"v", "1+1"}}},
        {"v=1#ignored", Map{{"v", "1"}}},
        {"v=a b", std::nullopt},
        {R"({"error":"x"})", std::nullopt},
        {"v=%zz", std::nullopt},
        {"n%C3%A4me=v%C3%A4lue", Map{{"näme", "välue"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitHubAuthenticator::parseQueryString(c.body), c.expected) << c.body.toStdString();
}

// The whole text has to be a number. A blank at either end or a unit after the digits refuses it,
// while a fraction or an exponent is accepted, so "1e1" gives 10.
TEST(DeviceFlow, IntervalNumberRule) {
    EXPECT_EQ(GitHubAuthenticator::numberFromText("5"), 5.0);
    EXPECT_EQ(GitHubAuthenticator::numberFromText("2.5"), 2.5);
    EXPECT_EQ(GitHubAuthenticator::numberFromText("1e1"), 10.0);
    for (const char* bad : {"", " 5", "5s", "ten", "5 "})
        EXPECT_FALSE(GitHubAuthenticator::numberFromText(QString::fromUtf8(bad))) << bad;
}

namespace {

struct DeviceServer {
    TestHTTPServer server;
    QByteArray body;
    int status = 200;
    DeviceServer() {
        // The responder holds this object's address and reads status and body anew for each
        // request. Changing the members between two calls is therefore enough to change the next
        // reply.
        server.setResponder([this](const TestHTTPServer::Request&) {
            return TestHTTPReply{status, "application/x-www-form-urlencoded", body, {}};
        });
    }
};

// The slot is a reference because the callback writes to it while the event loop runs in here. If
// the wait gives up, the returned copy is empty, so the caller's ASSERT_TRUE ends the test before
// the result is dereferenced.
template <class T> std::optional<GitHubResult<T>> waitFor(std::optional<GitHubResult<T>>& slot) {
    testsupport::waitUntil([&] { return slot.has_value(); });
    return slot;
}

} // namespace

TEST(DeviceFlow, AccessTokenOutcomes) {
    DeviceServer s;
    GitHubAuthenticator authenticator(s.server.url(""), "0123456789abcdef0123");
    struct Case {
        QByteArray body;
        int status;
        // Left empty in a row that expects success.
        std::optional<GitHubError> error;
    };
    // An interval that is no number counts as a missing one, and a missing description reads
    // "none". A token without a scope is incomplete. JSON is refused even though it holds a token,
    // and the error quotes the body with the token blanked out.
    const QList<Case> cases{
        {"error=authorization_pending", 200, GitHubError::authorizationPending()},
        {"error=slow_down&interval=10", 200, GitHubError::slowDown(10.0)},
        {"error=slow_down", 200, GitHubError::slowDown(std::nullopt)},
        {"error=slow_down&interval=ten", 200, GitHubError::slowDown(std::nullopt)},
        {"error=expired_token", 200, GitHubError::expiredToken()},
        {"error=access_denied", 200, GitHubError::accessDenied()},
        {"error=unsupported_grant_type", 200, GitHubError::APIError("unsupported_grant_type", "none")},
        {"error=bad&error_description=Nope+really", 200, GitHubError::APIError("bad", "Nope really")},
        {"access_token=abc&token_type=bearer", 200,
         GitHubError::incompleteResponse("access_token, type or scope")},
        {"", 200, GitHubError::incompleteResponse("access_token, type or scope")},
        // Judged by the body alone, whatever the status.
        {"access_token=abc&token_type=bearer&scope=gist", 500, std::nullopt},
        {R"({"access_token":"abc"})", 200,
         GitHubError::invalidResponseFormat(R"({"access_token":"<redacted>"})")},
    };
    for (const auto& c : cases) {
        s.body = c.body;
        s.status = c.status;
        // A new optional for each row, since a value left from the row before would end the wait
        // at once.
        std::optional<GitHubResult<GitHubAuthenticator::AccessTokenResponse>> result;
        authenticator.checkAccessToken("dc-secret", [&](const auto& r) { result = r; });
        ASSERT_TRUE(waitFor(result)) << c.body.constData();
        if (c.error) {
            ASSERT_FALSE(result->isSuccess()) << c.body.constData();
            EXPECT_EQ(result->error(), *c.error)
                << c.body.constData() << " " << result->error().textualForm().toStdString();
        } else {
            ASSERT_TRUE(result->isSuccess()) << c.body.constData();
            EXPECT_EQ(result->value().accessToken, "abc");
            EXPECT_EQ(result->value().scope, "gist");
        }
    }
    const auto& request = s.server.requests().first();
    EXPECT_EQ(request.path, "/login/oauth/access_token");
    EXPECT_EQ(request.contentType, "application/json");
    // The replies are read as form data, so the request must not ask for JSON. A missing Accept
    // header passes too.
    EXPECT_TRUE(request.header("Accept").isEmpty() || request.header("Accept") != "application/json");
    EXPECT_TRUE(request.body.contains(R"("grant_type":"urn:ietf:params:oauth:grant-type:device_code")"));
    EXPECT_TRUE(request.body.contains(R"("device_code":"dc-secret")"));
}

TEST(DeviceFlow, UserCode) {
    DeviceServer s;
    GitHubAuthenticator authenticator(s.server.url(""), "0123456789abcdef0123");
    s.body = "device_code=dc&user_code=ABCD-1234&verification_uri=https%3A%2F%2Fgithub.com%2Flogin%2Fdevice&"
             "interval=5&expires_in=899";
    std::optional<GitHubResult<GitHubAuthenticator::DeviceCodeResponse>> result;
    authenticator.fetchUserCode([&](const auto& r) { result = r; });
    ASSERT_TRUE(waitFor(result));
    ASSERT_TRUE(result->isSuccess());
    EXPECT_EQ(result->value().userCode, "ABCD-1234");
    EXPECT_EQ(result->value().verificationURL, "https://github.com/login/device");
    EXPECT_EQ(result->value().pollingInterval, 5.0);
    // Compared as exact text, so the order of the keys and the lack of blanks count as well.
    EXPECT_EQ(s.server.requests().first().body, R"({"client_id":"0123456789abcdef0123","scope":"gist"})");

    // "%205" decodes to " 5", which the number rule refuses because of the blank. Here a bad
    // interval fails the whole reply, whereas a slow_down reply merely loses its interval.
    for (const QByteArray interval : {"%205", "5s"}) {
        s.body = "device_code=dc&user_code=U&verification_uri=v&interval=" + interval;
        result.reset();
        authenticator.fetchUserCode([&](const auto& r) { result = r; });
        ASSERT_TRUE(waitFor(result));
        EXPECT_EQ(result->error(), GitHubError::incompleteResponse("device_code and/or other fields"));
    }
}

TEST(DeviceFlow, ReleasedAuthenticatorCallsNothingAndTransportFailures) {
    DeviceServer s;
    // Returning std::nullopt leaves the request unanswered, so the authenticator can be destroyed
    // while its reply is still due.
    s.server.setResponder([](const TestHTTPServer::Request&) { return std::nullopt; });
    bool called = false;
    {
        GitHubAuthenticator authenticator(s.server.url(""), "id");
        authenticator.fetchUserCode([&](const auto&) { called = true; });
        testsupport::waitUntil([&] { return s.server.heldCount() == 1; });
    }
    s.server.answerOldest();
    // No event marks a callback that fails to come, so the loop runs for a fixed time after the
    // late answer.
    testsupport::processEvents(std::chrono::milliseconds(200));
    EXPECT_FALSE(called);

    GitHubAuthenticator unreachable("http://127.0.0.1:1", "id");
    std::optional<GitHubResult<GitHubAuthenticator::DeviceCodeResponse>> result;
    unreachable.fetchUserCode([&](const auto& r) { result = r; });
    ASSERT_TRUE(waitFor(result));
    EXPECT_EQ(result->error().kind(), GitHubError::Kind::transportError);
}

TEST(DeviceFlow, SecretsNeverReachTheLog) {
    EXPECT_EQ(GitHubFailureLog::redactedSecrets(
                  "access_token=gho_x&token_type=bearer&device_code=d1&user_code=U-1"),
              "access_token=<redacted>&token_type=bearer&device_code=<redacted>&user_code=<redacted>");
    EXPECT_EQ(GitHubFailureLog::redactedSecrets(R"(["access_token": "gho_x", "scope": "gist"])"),
              R"(["access_token": "<redacted>", "scope": "gist"])");
    HTTPClientResponse response;
    response.statusCode = 200;
    response.body = "access_token=gho_x&oops";
    EXPECT_EQ(GitHubFailureLog::failingResponseLine(response),
              "^^ Failing response: HTTP 200, body: access_token=<redacted>&oops");
    // A status of 0 is logged as -1. The bytes ff fe are not valid UTF-8 and give "(no body)",
    // while an empty body further down gives no text at all.
    response.statusCode = 0;
    response.body = "\xff\xfe";
    EXPECT_EQ(GitHubFailureLog::failingResponseLine(response),
              "^^ Failing response: HTTP -1, body: (no body)");
    response.body.clear();
    EXPECT_EQ(GitHubFailureLog::failingResponseLine(response), "^^ Failing response: HTTP -1, body: ");
}

TEST(GitHubAPIClient, RepliesAndErrors) {
    TestHTTPServer server;
    GitHubAPI api(server.url(""));
    struct Case {
        TestHTTPReply reply;
        std::optional<GitHubError> error;
    };
    // The shape of the body is judged before the status: a bare string sent with 500 is a format
    // error, not "HTTP 500". An object with a failing status becomes an API error, with "none"
    // where the message is missing.
    const QList<Case> cases{
        {{200, "application/json", R"({"login":"octo"})", {}}, std::nullopt},
        {{401, "application/json", R"({"message":"Bad credentials"})", {}},
         GitHubError::APIError("HTTP 401", "Bad credentials")},
        {{404, "application/json", R"({"documentation_url":"x"})", {}},
         GitHubError::APIError("HTTP 404", "none")},
        {{200, "application/json", R"(["login"])", {}}, GitHubError::invalidResponseFormat("")},
        {{500, "application/json", R"("just text")", {}}, GitHubError::invalidResponseFormat("just text")},
        {{200, "application/json", R"({"login":7})", {}}, GitHubError::incompleteResponse("login")},
    };
    for (const auto& c : cases) {
        server.setResponder([&](const TestHTTPServer::Request&) { return c.reply; });
        std::optional<GitHubResult<QString>> result;
        api.fetchUsername("t0k", [&](const auto& r) { result = r; });
        ASSERT_TRUE(waitFor(result)) << c.reply.body.constData();
        // A success where an error was expected is turned into an unknown error, so the comparison
        // fails without asking a successful result for its error.
        if (c.error)
            EXPECT_EQ(result->isSuccess() ? GitHubError::unknown("success") : result->error(), *c.error)
                << c.reply.body.constData();
        else
            EXPECT_EQ(result->value(), "octo");
    }
    EXPECT_EQ(server.requests().first().path, "/user");
    EXPECT_EQ(server.requests().first().header("Authorization"), "token t0k");

    // A reply that is not JSON counts as a transport error even with status 200.
    server.setResponder([](const TestHTTPServer::Request&) {
        return TestHTTPReply{200, "text/html", "<html>", {}};
    });
    std::optional<GitHubResult<QString>> result;
    api.fetchUsername("t0k", [&](const auto& r) { result = r; });
    ASSERT_TRUE(waitFor(result));
    EXPECT_EQ(result->error().kind(), GitHubError::Kind::transportError);
}
