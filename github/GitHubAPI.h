#pragma once

#include "github/GitHubError.h"

#include "QuilleryKit/Network/HTTPClient.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// A small client of the GitHub REST API for sign-in: it learns the login name of a freshly
// issued access token. Replies are handled on the main thread; a reply that arrives after the
// object went away calls nothing.
class GitHubAPI {
public:
    using JSONCompletion = std::function<void(const GitHubResult<QVariantMap>&)>;
    using UsernameCompletion = std::function<void(const GitHubResult<QString>&)>;

    explicit GitHubAPI(QString host);
    ~GitHubAPI();

    QString host() const { return m_host; }

    // Sends `method` to host + path; parameters go out as a JSON object body.
    void request(const QString& path, const QByteArray& method, const std::optional<QVariantMap>& parameters,
                 const HTTPClient::Headers& headers, JSONCompletion completion);
    // GET /user signed with the token: the "login" of the reply.
    void fetchUsername(const QString& accessToken, UsernameCompletion completion);

    static void logFailingResponse(const HTTPClientResponse& response, const QString& comment);

private:
    QString m_host;
    std::unique_ptr<HTTPClient> m_client;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
