/*
 * Sends requests to one host and sorts the replies into a JSON object or an error. Each reply goes
 * through the same steps: transport, then the shape of the value, then the status, with failures
 * logged before the caller hears of them. The user name lookup is a thin layer that passes
 * request() a callback and picks one field from the object.
 */
#include "github/GitHubAPI.h"

#include "github/GitHubFailureLog.h"

#include "QuilleryKit/Logging/Logger.h"

namespace {

// The reply as any JSON value, whatever its status: the status is judged after reading.
QVariant readAnyJSON(const HTTPClientResponse& response, platform::Error* error) {
    // The error is set just when parsing fails and the caller gave a place for it; otherwise it is
    // left alone.
    bool ok = false;
    QVariant value = HTTPClient::parseJSONValue(response.body, &ok);
    if (!ok && error)
        *error = platform::Error(
            platform::Error::CocoaDomain, HTTPClient::PropertyListReadCorruptError,
            {{platform::Error::LocalizedDescriptionKey,
              QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")}});
    return value;
}

const QString transportFailurePrefix = QStringLiteral("HTTP client failed: ");

} // namespace

GitHubAPI::GitHubAPI(QString host) : m_host(std::move(host)), m_client(std::make_unique<HTTPClient>()) {}

GitHubAPI::~GitHubAPI() = default;

void GitHubAPI::logFailingResponse(const HTTPClientResponse& response, const QString& comment) {
    GitHubFailureLog::logFailingResponse(response, comment);
}

// Calls the completion once for a reply that arrives while this object lives, and not at all
// afterwards. The path is appended to the host as it stands, so it must bring its own leading
// slash.
void GitHubAPI::request(const QString& path, const QByteArray& method,
                        const std::optional<QVariantMap>& parameters, const HTTPClient::Headers& headers,
                        JSONCompletion completion) {
    HTTPClient::Request request;
    request.method = method;
    request.url = m_host + path;
    if (parameters)
        request.jsonBody = *parameters;
    request.headers = headers;
    // With a reader that takes any JSON value, an array or a bare string still reaches the shape
    // check below, where it gets an error of its own.
    request.reader = &readAnyJSON;
    // The callback holds no this, just a weak reference to a token that dies with the object.
    // Capturing a shared pointer would keep the token alive and defeat the test.
    std::weak_ptr<int> alive = m_alive;
    m_client->send(request, [alive, completion = std::move(completion)](const HTTPClientResponse& response) {
        if (alive.expired())
            return;
        if (!response.succeeded()) {
            logFailingResponse(response, transportFailurePrefix + response.error.localizedDescription());
            completion(GitHubResult<QVariantMap>::failure(
                GitHubError::transportError(response.error.localizedDescription())));
            return;
        }
        const QVariant& value = response.responseObject;
        if (value.typeId() == QMetaType::QVariantMap) {
            // A status of 0 becomes -1, which falls outside 200 to 299 and shows as "HTTP -1" in
            // the error.
            const int status = response.statusCode == 0 ? -1 : response.statusCode;
            const QVariantMap object = value.toMap();
            if (status >= 200 && status <= 299) {
                completion(GitHubResult<QVariantMap>::success(object));
                return;
            }
            logFailingResponse(response, QStringLiteral("Unacceptable HTTP status."));
            // An error reply with an object body usually explains itself here; a message that is
            // missing or not a string becomes "none".
            const QVariant message = object.value(QStringLiteral("message"));
            completion(GitHubResult<QVariantMap>::failure(GitHubError::APIError(
                QStringLiteral("HTTP %1").arg(status),
                message.typeId() == QMetaType::QString ? message.toString() : QStringLiteral("none"))));
            return;
        }
        // Reached by whatever is not an object, even with status 200. A string is passed on with
        // secrets hidden, other values as an empty text.
        logFailingResponse(response, QStringLiteral("response.value is nil or is not a dictionary."));
        completion(GitHubResult<QVariantMap>::failure(GitHubError::invalidResponseFormat(
            value.typeId() == QMetaType::QString ? GitHubFailureLog::redactedSecrets(value.toString())
                                                 : QString())));
    });
}

void GitHubAPI::fetchUsername(const QString& accessToken, UsernameCompletion completion) {
    request(
        QStringLiteral("/user"), "GET", std::nullopt, {{"Authorization", "token " + accessToken.toUtf8()}},
        [completion = std::move(completion)](const GitHubResult<QVariantMap>& result) {
            // Errors of the request go on unchanged and were already logged there.
            if (!result.isSuccess()) {
                completion(GitHubResult<QString>::failure(result.error()));
                return;
            }
            const QVariant login = result.value().value(QStringLiteral("login"));
            // The type is checked too: a login of 5 is treated like a missing one, not turned into
            // "5".
            if (login.typeId() == QMetaType::QString) {
                completion(GitHubResult<QString>::success(login.toString()));
                return;
            }
            QY_LOG(error, github,
                   QStringLiteral("GET /user: login field not found in ") + textualFormOfMap(result.value()));
            completion(
                GitHubResult<QString>::failure(GitHubError::incompleteResponse(QStringLiteral("login"))));
        });
}
