#pragma once

#include <QString>
#include <QVariant>

#include <optional>
#include <utility>
#include <variant>

// The one error of GitHub sign-in that the device-flow authenticator, the API client and the
// sign-in window hand one another. `description()` is an identifier for usage events;
// `textualForm()` is what the user reads.
class GitHubError {
public:
    enum class Kind {
        transportError,
        invalidResponseFormat,
        incompleteResponse,
        APIError,
        slowDown,
        unableToAccessKeychain,
        unknown,
        authorizationPending,
        expiredToken,
        accessDenied,
    };

    static GitHubError transportError(const QString& message) { return {Kind::transportError, message}; }
    static GitHubError invalidResponseFormat(const QString& raw) {
        return {Kind::invalidResponseFormat, raw};
    }
    static GitHubError incompleteResponse(const QString& missing) {
        return {Kind::incompleteResponse, missing};
    }
    static GitHubError APIError(const QString& name, const QString& info) {
        return {Kind::APIError, name, info};
    }
    static GitHubError slowDown(std::optional<double> newInterval);
    static GitHubError unableToAccessKeychain(const QString& message) {
        return {Kind::unableToAccessKeychain, message};
    }
    static GitHubError unknown(const QString& message) { return {Kind::unknown, message}; }
    static GitHubError authorizationPending() { return {Kind::authorizationPending}; }
    static GitHubError expiredToken() { return {Kind::expiredToken}; }
    static GitHubError accessDenied() { return {Kind::accessDenied}; }

    Kind kind() const { return m_kind; }
    // The first text value: message, raw, missing or name; the second: info.
    QString value() const { return m_first; }
    QString info() const { return m_second; }
    std::optional<double> newInterval() const { return m_newInterval; }

    QString description() const;
    QString textualForm() const;

    friend bool operator==(const GitHubError&, const GitHubError&) = default;

private:
    GitHubError(Kind kind, QString first = QString(), QString second = QString())
        : m_kind(kind), m_first(std::move(first)), m_second(std::move(second)) {}

    Kind m_kind;
    QString m_first;
    QString m_second;
    std::optional<double> m_newInterval;
};

// Success with a value, or failure with a GitHubError.
template <class T> class GitHubResult {
public:
    static GitHubResult success(T value) { return GitHubResult(std::move(value)); }
    static GitHubResult failure(GitHubError error) { return GitHubResult(std::move(error)); }

    bool isSuccess() const { return m_value.index() == 0; }
    const T& value() const { return std::get<0>(m_value); }
    const GitHubError& error() const { return std::get<1>(m_value); }

private:
    explicit GitHubResult(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
    explicit GitHubResult(GitHubError error) : m_value(std::in_place_index<1>, std::move(error)) {}
    std::variant<T, GitHubError> m_value;
};

// The text between straight double quotation marks, with a backslash before every double
// quotation mark, apostrophe and backslash, and control characters as backslash escapes.
QString quotedLiteral(const QString& text);
// ["key": "value", "n": 1]; "[:]" when empty. Keys in ascending order.
QString textualFormOfMap(const QVariantMap& map);
// The shortest decimal form of the number that reads back the same, with at least one digit
// after the point ("10.0", "0.1").
QString shortestDecimal(double value);
