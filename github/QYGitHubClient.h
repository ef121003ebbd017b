#pragma once

#include "github/GitHubConfiguration.h"
#include "github/QYGitHubGist.h"
#include "github/QYGitHubJSONResponseSerializer.h"

#include "QuilleryKit/Network/HTTPClient.h"
#include "platform/foundation/Error.h"
#include "platform/system/Keychain.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QYSnippet;

namespace platform {
class UserDefaults;
}

// The program's one client of the GitHub gist API, and the keeper of the user's GitHub account.
//
// The account lives in the user defaults (user name, enterprise server address) and the keychain
// (token, enterprise password); nothing is cached, every question reads them afresh.
//
// Gist operations are asynchronous and carry a task identifier chosen by the caller (a fresh
// UUID per operation). Each ends in exactly one completion on the main thread, unless the caller
// stops the task first: then its replies are dropped. Failures found before anything is sent
// complete inside the call.
//
// Everything is called on the main thread.
class QYGitHubClient {
public:
    enum ServerType : int { SignedOut = 0, GitHubAccount = 1, EnterpriseAccount = 2 };

    static inline const QString AuthorizedUsernameKey = QStringLiteral("QYGitHubAuthorizedUsername");
    static inline const QString EnterpriseServerAddressKey =
        QStringLiteral("QYGitHubEnterpriseServerAddress");
    static inline const QString GitHubCredentialService = QStringLiteral("Quillery GitHub Credential");
    static inline const QString EnterpriseCredentialService =
        QStringLiteral("Quillery GitHub Enterprise Credential");

    using ListCompletion =
        std::function<void(const platform::Error& error, const QList<QYGitHubGist::Ptr>& gists)>;
    // Errors by gist identifier (empty when there is none) and the gists read, in reply order.
    using FetchCompletion = std::function<void(const QMap<QString, platform::Error>& errors,
                                               const QList<QYGitHubGist::Ptr>& gists)>;
    // On success the identifier and web address of the gist; both null with an error.
    using PublishCompletion = std::function<void(const platform::Error& error, const QString& gistIdentifier,
                                                 const QString& htmlURL)>;

    // The client of the program: this build's GitHub addresses, the default keychain and the
    // standard user defaults. Made on first use.
    static QYGitHubClient& sharedClient();

    QYGitHubClient(GitHubConfiguration configuration, platform::Keychain& keychain,
                   platform::UserDefaults& defaults);
    ~QYGitHubClient();
    QYGitHubClient(const QYGitHubClient&) = delete;
    QYGitHubClient& operator=(const QYGitHubClient&) = delete;

    // --- The account ---

    QString authorizedUsername() const;
    void setAuthorizedUsername(const QString& username); // null removes it
    QString enterpriseServerAddress() const;
    void setEnterpriseServerAddress(const QString& address); // null removes it
    QString accessToken() const;                             // null when none can be read
    QString authorizedPassword() const;                      // null when none can be read
    int authenticatedServerType() const;
    bool isSignedIn() const { return authenticatedServerType() != SignedOut; }
    // The API base address: the enterprise server's for an enterprise account, else the public one.
    QString serverAddress() const;

    // A keychain look-up. Success with a null secret and no item means there is no item; a
    // failure (328) comes with its error.
    struct KeychainLookup {
        bool success = false;
        QString secret;
        std::optional<platform::Keychain::Item> item;
        platform::Error error;
    };
    KeychainLookup keychainItemForGitHubUser(const QString& username) const;
    KeychainLookup keychainItemForEnterpriseUser(const QString& username) const;
    KeychainLookup keychainItemForUser(const QString& username, const QString& service) const;

    // Saves a GitHub sign-in: the token in the keychain, then the user name. On failure nothing
    // that was signed in before is lost.
    bool setGitHubAuthorizationUsername(const QString& username, const QString& accessToken,
                                        platform::Error* error = nullptr);
    bool setUsername(const QString& username, const QString& password, const QString& service,
                     platform::Error* error = nullptr);
    // Signs every account out and deletes the signed-in user's keychain items.
    void signOut();

    // The "Authorization" header of the current account, when it has one.
    HTTPClient::Headers authorizationHeaders() const;

    // --- Gists ---

    void listAllGistsFromAuthenticatedUserIncludingPrivateGists(bool includePrivate, const QString& taskUUID,
                                                                ListCompletion completion);
    void listAllPublicGistsFromUser(const QString& username, const QString& taskUUID,
                                    ListCompletion completion);
    // A null user name lists the signed-in user's gists.
    void listAllGistsFromUser(const QString& username, bool includePrivateGists, const QString& taskUUID,
                              ListCompletion completion);
    void fetchGists(const QStringList& gistIdentifiers, std::function<void()> progressUpdate,
                    const QString& taskUUID, FetchCompletion completion);
    void publishSnippetAsGist(const std::shared_ptr<QYSnippet>& snippet, bool isSecret,
                              const QString& gistName, const QString& description, const QString& taskUUID,
                              PublishCompletion completion);
    void updateGistWithUnderlyingSnippet(const std::shared_ptr<QYSnippet>& snippet, const QString& gistName,
                                         const QString& description, const QString& taskUUID,
                                         PublishCompletion completion);
    void continueUpdateGistWithUnderlyingSnippet(const std::shared_ptr<QYSnippet>& snippet,
                                                 const QString& gistName, const QString& description,
                                                 const QYGitHubGist::Ptr& originalGist,
                                                 const QString& taskUUID, PublishCompletion completion);
    void stopTaskWithUUID(const QString& taskUUID);
    QSet<QString> ongoingTaskUUIDSet() const { return m_ongoingTaskUUIDSet; }

    HTTPClient& requestManager() { return *m_requestManager; }
    QYGitHubJSONResponseSerializer& responseSerializer() { return m_responseSerializer; }
    const GitHubConfiguration& configuration() const { return m_configuration; }

    // The clock of the rate-limit message, in seconds since 1970; tests set their own.
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
    // Minutes until the limit resets: at least 1, at most 60.
    static int rateLimitMinutes(double resetSeconds, double nowSeconds);

    // Whether a gist identifier is of the form GitHub gives them (letters and digits), and a user
    // name of the form of a login; others are refused before anything is sent.
    static bool isValidGistIdentifier(const QString& identifier);
    static bool isValidUsername(const QString& username);
    // The file map a publish or update sends: file name to {"content": text}.
    static QVariantMap gistFilesFromSnippet(const QYSnippet& snippet, const QString& gistName,
                                            QStringList* names);

private:
    struct ListState;
    struct FetchState;

    void listPage(const std::shared_ptr<ListState>& state, int page);
    void handleListResponse(int statusCode, const HTTPClientResponse& response, const QVariant& object,
                            const std::shared_ptr<ListState>& state);
    void handleFetchedGist(const QString& identifier, const std::shared_ptr<FetchState>& state,
                           const HTTPClientResponse& response);
    void handlePublishResponse(bool isUpdate, const HTTPClientResponse& response, const QString& taskUUID,
                               const PublishCompletion& completion);
    void registerTask(const QString& taskUUID) { m_ongoingTaskUUIDSet.insert(taskUUID); }
    bool isWanted(const QString& taskUUID) const { return m_ongoingTaskUUIDSet.contains(taskUUID); }

    QString shortReason(const QString& username, const QVariant& responseObject) const;
    QString longReason(const QString& username, const HTTPClientResponse& response) const;
    bool enterpriseAddressIsUsable(const QString& address) const;

    GitHubConfiguration m_configuration;
    platform::Keychain& m_keychain;
    platform::UserDefaults& m_defaults;
    QSet<QString> m_ongoingTaskUUIDSet;
    QYGitHubJSONResponseSerializer m_responseSerializer;
    std::function<double()> m_clock;
    // Last, so that it goes first: its pending replies then never reach a client that is gone.
    std::unique_ptr<HTTPClient> m_requestManager;
};
