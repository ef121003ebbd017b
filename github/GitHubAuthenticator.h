#pragma once

#include "github/GitHubError.h"

#include "QuilleryKit/Network/HTTPClient.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The two exchanges of the OAuth device authorisation grant with the GitHub web host: asking for
// a device code and a user code, and asking whether the device code was authorised yet. It
// neither polls nor waits: the sign-in window drives it. Completions run once on the main thread,
// unless the authenticator went away before the reply arrived.
class GitHubAuthenticator {
public:
    struct DeviceCodeResponse {
        QString deviceCode;
        QString userCode;
        QString verificationURL;
        double pollingInterval = 0;
    };
    struct AccessTokenResponse {
        QString accessToken;
        QString tokenType;
        QString scope;
    };
    using Map = QMap<QString, QString>;

    // `webBaseURL`: the web host's base URL without a trailing "/".
    GitHubAuthenticator(QString webBaseURL, QString clientID);
    ~GitHubAuthenticator();

    QString clientID() const { return m_clientID; }
    QString scope() const { return QStringLiteral("gist"); }
    static QString accessTokenGrantCode() {
        return QStringLiteral("urn:ietf:params:oauth:grant-type:device_code");
    }

    void fetchUserCode(std::function<void(const GitHubResult<DeviceCodeResponse>&)> completion);
    void checkAccessToken(const QString& deviceCode,
                          std::function<void(const GitHubResult<AccessTokenResponse>&)> completion);

    // Internal steps, open for tests.
    void post(const QString& path, const Map& parameters,
              std::function<void(const GitHubResult<Map>&)> completion);
    // A form-encoded body as a map; nothing when it is not a valid URL query.
    static std::optional<Map> parseQueryString(const QString& body);
    // The whole text as a C-locale floating-point number, nothing left over; no leading blanks.
    static std::optional<double> numberFromText(const QString& text);
    static void logFailingResponse(const HTTPClientResponse& response, const QString& comment);

private:
    QString m_webBaseURL;
    QString m_clientID;
    std::unique_ptr<HTTPClient> m_client;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
