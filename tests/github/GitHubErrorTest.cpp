/*
 * Checks the two strings an error gives: a long form with its values as quoted literals, and a
 * short identifier that carries a value only for API errors. Two helpers that write strings and
 * maps in the same notation are tested directly.
 */
#include "github/GitHubError.h"

#include <gtest/gtest.h>

TEST(GitHubError, TextualFormAndIdentifier) {
    struct Case {
        GitHubError error;
        QString textual;
        QString identifier;
    };
    // A null string prints as empty quotes, a missing interval as nil, and a whole number keeps
    // its decimal, as in 10.0. The last case covers escaping: quotes, backslash, newline and tab,
    // and the apostrophe too.
    const QList<Case> cases{
        {GitHubError::APIError("HTTP 401", "Bad credentials"),
         R"(APIError(name: "HTTP 401", info: "Bad credentials"))", "API_HTTP 401"},
        {GitHubError::transportError("Connection refused"),
         R"(transportError(message: "Connection refused"))", "transportError"},
        {GitHubError::invalidResponseFormat(QString()), R"(invalidResponseFormat(raw: ""))",
         "invalidResponseFormat"},
        {GitHubError::incompleteResponse("login"), R"(incompleteResponse(missing: "login"))",
         "incompleteResponse"},
        {GitHubError::slowDown(10.0), "slowDown(newInterval: Optional(10.0))", "slowDown"},
        {GitHubError::slowDown(0.1), "slowDown(newInterval: Optional(0.1))", "slowDown"},
        {GitHubError::slowDown(std::nullopt), "slowDown(newInterval: nil)", "slowDown"},
        {GitHubError::authorizationPending(), "authorizationPending", "authorizationPending"},
        {GitHubError::expiredToken(), "expiredToken", "expiredToken"},
        {GitHubError::accessDenied(), "accessDenied", "accessDenied"},
        {GitHubError::unableToAccessKeychain("x"), R"(unableToAccessKeychain(message: "x"))",
         "unableToAccessKeychain"},
        {GitHubError::unknown("say \"hi\"\n it's \\ok\t"), R"(unknown(message: "say \"hi\"\n it\'s \\ok\t"))",
         "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.textualForm(), c.textual);
        EXPECT_EQ(c.error.description(), c.identifier);
    }
    // A control character without a short escape is written as its code point in uppercase hex.
    EXPECT_EQ(quotedLiteral(QString(QChar(0x1b))), "\"\\u{1B}\"");
}

TEST(GitHubError, TextualFormOfMap) {
    // An empty map keeps its colon.
    EXPECT_EQ(textualFormOfMap({}), "[:]");
    EXPECT_EQ(textualFormOfMap({{"error", "slow_down"}, {"interval", "5"}}),
              R"(["error": "slow_down", "interval": "5"])");
}
