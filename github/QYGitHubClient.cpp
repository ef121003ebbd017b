/*
 * Lists, fetches, publishes and updates gists on GitHub or an enterprise server, and keeps the
 * account behind these calls: its name in the user defaults, its secret in the keychain.
 * authenticatedServerType decides from both which server address and which Authorization header
 * apply. Each network operation registers a task identifier, sends through the one request
 * manager, and asks isWanted before it reports, so a stopped task ends without a completion. The
 * response serializer is shared, so its mode is set before the reader for a request is taken. An
 * update is a fetch followed by a PATCH.
 */
#include "github/QYGitHubClient.h"

#include "github/QYGitHubGistReader.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Environment/EnvironmentFunctions.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "library/QYSnippet.h"
#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <cmath>

namespace {

QString yesNo(bool value) {
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

// Percent-encodes everything but letters, digits and "-._~", so the text stays one segment of the
// path: "a/b" becomes "a%2Fb". The encoded bytes are plain ASCII, which is why Latin-1 is enough
// to read them.
QString pathSegment(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// This text and the ones below are shared by listing, fetching and publishing, so the error code
// is what tells the steps apart: an unreachable server is 317 in a listing, 247 in a fetch and 271
// in a publish or update.
QString communicationFailure() {
    return QYLocalizedString("An error occurred when communicating with the GitHub server.");
}
QString serverUnreachable() {
    return QYLocalizedString("The server is unreachable.");
}
QString invalidCredentials() {
    return QYLocalizedString("Access denied: Invalid credentials.");
}
QString signInAgain() {
    return QYLocalizedString(
        "Please sign out of your GitHub account in Quillery Preferences and sign in again to "
        "re-authenticate.");
}
QString certificateInvalid() {
    return QYLocalizedString("The server’s SSL certificate is expired or invalid.");
}
QString tryAgainLater() {
    return QYLocalizedString("Please try again later.");
}
QString notSignedIn() {
    return QYLocalizedString("You have not signed in with a valid GitHub account.");
}
QString emptySnippet() {
    return QYLocalizedString("This snippet is empty or does not contain valid content.");
}

// The reply's "message", when the reply is an object that has a text one.
QString messageOf(const QVariant& object) {
    // toMap() gives an empty map for a list, a text or an invalid object, so those end in a null
    // string without a check of their own. A "message" that is a number or an object is refused,
    // not converted.
    const QVariant message = object.toMap().value(QStringLiteral("message"));
    return message.typeId() == QMetaType::QString ? message.toString() : QString();
}

// Takes a list of pairs and not a map, so the entries appear in the order the caller gives them,
// one "key = value;" to a line.
QString reasonText(const QList<QPair<QString, QVariant>>& entries) {
    QStringList lines;
    for (const auto& [key, value] : entries)
        lines.append(key + QStringLiteral(" = ") + stringFromObject(value) + u';');
    return QStringLiteral("{\n    ") + lines.join(QStringLiteral("\n    ")) + QStringLiteral("\n}");
}

} // namespace

// The state of one listing across all its pages. Each reply handler holds it by shared pointer, so
// it lives as long as a page is outstanding.
struct QYGitHubClient::ListState {
    // Ends in "page=", so that listPage only has to append the number.
    QString basePath;
    QString username; // reported in errors
    bool includePrivate = false;
    QString taskUUID;
    // The raw elements of the pages received so far; they are turned into gists once, after the
    // last page.
    QVariantList accumulated;
    ListCompletion completion;
};

// The state of one batch of fetches, shared by the reply handlers and the closure that counts them
// down. A batch can end with errors and gists side by side.
struct QYGitHubClient::FetchState {
    QString taskUUID;
    // Identifiers not yet dealt with, plus one for the loop that sends them. The step to zero is
    // what ends the batch.
    int remaining = 0;
    // Keyed by gist identifier, so an identifier given twice keeps one error.
    QMap<QString, platform::Error> errors;
    // In the order the replies arrive, which need not be the order of the identifiers.
    QList<QYGitHubGist::Ptr> gists;
    std::function<void()> progressUpdate;
    FetchCompletion completion;
};

// Built on the first call and the same object from then on. Other configurations, keychains or
// defaults go in through the constructor.
QYGitHubClient& QYGitHubClient::sharedClient() {
    static QYGitHubClient client(GitHubConfiguration::build(), platform::Keychain::defaultKeychain(),
                                 platform::UserDefaults::standardUserDefaults());
    return client;
}

// The clock gives seconds since the epoch with a fraction, because rateLimitMinutes subtracts it
// from X-RateLimit-Reset, which GitHub gives in epoch seconds.
QYGitHubClient::QYGitHubClient(GitHubConfiguration configuration, platform::Keychain& keychain,
                               platform::UserDefaults& defaults)
    : m_configuration(std::move(configuration)), m_keychain(keychain), m_defaults(defaults),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }),
      m_requestManager(std::make_unique<HTTPClient>()) {}

QYGitHubClient::~QYGitHubClient() = default;

// --- The account ---

QString QYGitHubClient::authorizedUsername() const {
    return m_defaults.stringForKey(AuthorizedUsernameKey).value_or(QString());
}

// Null and empty differ here. A null name removes the entry, so authorizedUsername() returns null
// again, and null is what the other methods test for "no account". An empty but non-null name
// would be stored as a value.
void QYGitHubClient::setAuthorizedUsername(const QString& username) {
    if (username.isNull())
        m_defaults.removeObjectForKey(AuthorizedUsernameKey);
    else
        m_defaults.setString(username, AuthorizedUsernameKey);
}

QString QYGitHubClient::enterpriseServerAddress() const {
    return m_defaults.stringForKey(EnterpriseServerAddressKey).value_or(QString());
}

// Follows the same rule as the name: null removes the entry, and authenticatedServerType then no
// longer considers the enterprise account.
void QYGitHubClient::setEnterpriseServerAddress(const QString& address) {
    if (address.isNull())
        m_defaults.removeObjectForKey(EnterpriseServerAddressKey);
    else
        m_defaults.setString(address, EnterpriseServerAddressKey);
}

// Has three outcomes. A found entry gives success with the secret and the item; a missing entry is
// also a success, but without either; anything else is a failure with error 328. Callers therefore
// have to test success first and the secret or item second.
QYGitHubClient::KeychainLookup QYGitHubClient::keychainItemForUser(const QString& username,
                                                                   const QString& service) const {
    KeychainLookup lookup;
    const platform::Keychain::ReadResult read = m_keychain.findGenericPassword(service, username);
    if (read.status == platform::Keychain::Success && read.data) {
        lookup.success = true;
        lookup.secret = QString::fromUtf8(*read.data);
        lookup.item = read.item;
        return lookup;
    }
    // Having no entry is the normal state before the first sign-in, so it must not turn into an
    // error: setUsername would otherwise refuse to save a new account.
    if (read.status == platform::Keychain::ItemNotFound) {
        lookup.success = true;
        return lookup;
    }
    // A read can report Success and still carry no data, and it ends up here too. The trace then
    // says "PasswordDataNULL: YES"; a real keychain failure says "NO".
    const bool noData = read.status == platform::Keychain::Success;
    lookup.error = errorWithCode(328, platform::Keychain::messageForStatus(read.status), QString(),
                                 QStringLiteral("PasswordDataNULL: %1").arg(yesNo(noData)));
    return lookup;
}

QYGitHubClient::KeychainLookup QYGitHubClient::keychainItemForGitHubUser(const QString& username) const {
    return keychainItemForUser(username, GitHubCredentialService);
}

QYGitHubClient::KeychainLookup QYGitHubClient::keychainItemForEnterpriseUser(const QString& username) const {
    return keychainItemForUser(username, EnterpriseCredentialService);
}

// Returns null when nobody is signed in, when no token is stored and when the keychain fails; only
// the last is logged. Nothing is cached, so each call reads the keychain again.
QString QYGitHubClient::accessToken() const {
    const QString username = authorizedUsername();
    if (username.isNull())
        return QString();
    const KeychainLookup lookup = keychainItemForGitHubUser(username);
    if (!lookup.success) {
        QY_LOG(error, github,
               QStringLiteral("An error occurred when accessing the GitHub access token: %1")
                   .arg(errorTrace(lookup.error)));
        return QString();
    }
    return lookup.secret;
}

// Works like accessToken() but looks under the enterprise service, so the same user name can have
// a token and a password stored side by side.
QString QYGitHubClient::authorizedPassword() const {
    const QString username = authorizedUsername();
    if (username.isNull())
        return QString();
    const KeychainLookup lookup = keychainItemForEnterpriseUser(username);
    if (!lookup.success) {
        QY_LOG(error, github,
               QStringLiteral("An error occurred when accessing authorizedPassword: %1")
                   .arg(errorTrace(lookup.error)));
        return QString();
    }
    return lookup.secret;
}

bool QYGitHubClient::enterpriseAddressIsUsable(const QString& address) const {
    // A password sent as Basic credentials is readable by anyone on the way unless the connection
    // is encrypted; only a server on this machine may do without.
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    // An https address without a host names no server, so the scheme alone is not enough.
    if (scheme == QLatin1String("https") && !url.host().isEmpty())
        return true;
    if (scheme == QLatin1String("http")) {
        const QString host = url.host();
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            return true;
        // "localhost" is compared by name above because QHostAddress parses numeric addresses and
        // does not look up names. Any other host name gives a null address here and is refused,
        // even if it would resolve to this machine.
        const QHostAddress hostAddress(host);
        if (!hostAddress.isNull() && hostAddress.isLoopback())
            return true;
    }
    return false;
}

// Decides which account is in force; the server address and the Authorization header both follow
// from it. The enterprise account comes first and needs an address, a name, a stored password and
// a usable address. If one of these is lacking, the stored GitHub token decides between
// GitHubAccount and SignedOut. The answer is worked out anew on each call, with keychain reads
// whenever a name is set.
int QYGitHubClient::authenticatedServerType() const {
    const QString address = enterpriseServerAddress();
    const QString username = authorizedUsername();
    if (!address.isNull() && !username.isNull() && !authorizedPassword().isNull()) {
        if (enterpriseAddressIsUsable(address))
            return EnterpriseAccount;
        // A refused address does not end the decision: the code goes on to the GitHub token, so a
        // user who has one still counts as signed in to GitHub.
        QY_LOG(
            warning, github,
            QStringLiteral(
                "Ignoring the GitHub Enterprise server address [%1]: credentials are only sent over https.")
                .arg(address));
    }
    if (username.isNull())
        return SignedOut;
    return accessToken().isNull() ? SignedOut : GitHubAccount;
}

// Without an enterprise account in force this is the configured API base, also when nobody is
// signed in, so anonymous requests have a server to go to.
QString QYGitHubClient::serverAddress() const {
    if (authenticatedServerType() == EnterpriseAccount) {
        QString address = enterpriseServerAddress();
        while (address.startsWith(u'/'))
            address.remove(0, 1);
        // Callers append paths that begin with "/", so a trailing one would be doubled. The loop
        // also removes several: "v3//" becomes "v3".
        while (address.endsWith(u'/'))
            address.chop(1);
        return address;
    }
    return m_configuration.apiBaseURL;
}

// A GitHub account sends its token, an enterprise account sends name and password as Basic
// credentials, and a signed-out client sends no header at all, which makes the request anonymous.
HTTPClient::Headers QYGitHubClient::authorizationHeaders() const {
    switch (authenticatedServerType()) {
    case GitHubAccount:
        return {{"Authorization", "token " + accessToken().toUtf8()}};
    case EnterpriseAccount:
        // Name and password are joined with a colon, turned into UTF-8 and then encoded: "a:b"
        // gives "YTpi".
        return {{"Authorization",
                 "Basic " + (authorizedUsername() + u':' + authorizedPassword()).toUtf8().toBase64()}};
    default:
        return {};
    }
}

// Replaces the stored secret in a fixed order: look up, delete the old item, add the new one, then
// record the name. The failing step shows in the code: 330 for the lookup, 329 for the deletion,
// 331 for the saving. `error` may be null; the return value alone tells whether it worked.
bool QYGitHubClient::setUsername(const QString& username, const QString& password, const QString& service,
                                 platform::Error* error) {
    const KeychainLookup existing = keychainItemForUser(username, service);
    if (!existing.success) {
        if (error)
            *error = errorWithCode(330, QYLocalizedString("An error occurred when accessing Keychain."),
                                   userDescription(existing.error), QString(), existing.error);
        return false;
    }
    // The item is set only when an entry was found. A first sign-in has a successful lookup
    // without an item and goes straight on to adding.
    if (existing.item) {
        const int status = m_keychain.deleteItem(*existing.item);
        // Nothing has changed yet when the deletion fails, so there is nothing to put back before
        // returning.
        if (status != platform::Keychain::Success) {
            if (error)
                *error = errorWithCode(
                    329, QYLocalizedString("An error occurred when deleting old Keychain item."),
                    platform::Keychain::messageForStatus(status));
            return false;
        }
        QY_LOG(info, github, QStringLiteral("Old Keychain item successfully deleted."));
    }
    const int status = m_keychain.addGenericPassword(service, username, password.toUtf8());
    if (status != platform::Keychain::Success) {
        // The old secret was deleted to make room: put it back, so that a failed save leaves the
        // account signed in as it was.
        if (existing.item)
            m_keychain.addGenericPassword(service, username, existing.secret.toUtf8());
        if (error)
            *error = errorWithCode(
                331, QYLocalizedString("An error occurred when saving credentials to macOS Keychain."),
                platform::Keychain::messageForStatus(status));
        return false;
    }
    // The name is recorded only once the keychain holds the secret. Done earlier, a failed save
    // would leave the defaults naming an account without the secret just given.
    setAuthorizedUsername(username);
    QY_LOG(info, github, QStringLiteral("Keychain item successfully saved for user [%1].").arg(username));
    return true;
}

// Stores the token under the service that accessToken() reads, so a later authenticatedServerType
// can find it.
bool QYGitHubClient::setGitHubAuthorizationUsername(const QString& username, const QString& accessToken,
                                                    platform::Error* error) {
    return setUsername(username, accessToken, GitHubCredentialService, error);
}

void QYGitHubClient::signOut() {
    // The secrets go with the account: a signed-out machine keeps no token of the user.
    const QString username = authorizedUsername();
    // The name is the key to both keychain items, so they have to be looked up before it is
    // cleared below.
    if (!username.isNull()) {
        for (const QString& service : {GitHubCredentialService, EnterpriseCredentialService}) {
            const KeychainLookup lookup = keychainItemForUser(username, service);
            // A failed deletion is logged and does not stop the loop, so the other service's item
            // is still tried.
            if (lookup.item && m_keychain.deleteItem(*lookup.item) != platform::Keychain::Success)
                QY_LOG(warning, github,
                       QStringLiteral("Could not delete the keychain item of [%1].").arg(service));
        }
    }
    // Runs whatever became of the keychain items. Without a name authenticatedServerType answers
    // SignedOut, even if a secret could not be deleted.
    setAuthorizedUsername(QString());
    setEnterpriseServerAddress(QString());
    QY_LOG(info, github, QStringLiteral("All GitHub accounts signed out."));
}

// --- Helpers ---

int QYGitHubClient::rateLimitMinutes(double resetSeconds, double nowSeconds) {
    // Counts the minute that has begun as a whole one, so the user is not told to come back too
    // early: 30 seconds give 1, 90 seconds give floor(1.5) + 1 = 2. The cap matters at a full
    // hour, where 3600 seconds would give 61 and 60 is returned.
    return int(std::min(std::floor((resetSeconds - nowSeconds) / 60.0) + 1.0, 60.0));
}

// The empty text, "a/b" and "a-b" all fail. fetchGists and the update step ask this before they
// build a path from the identifier.
bool QYGitHubClient::isValidGistIdentifier(const QString& identifier) {
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9]+$"));
    return form.match(identifier).hasMatch();
}

// The optional group lets a single character such as "a" pass. "a-b" and "a_" pass as well, while
// "-a", "a-" and "_a" fail.
bool QYGitHubClient::isValidUsername(const QString& username) {
    // GitHub's logins: letters, digits and inner hyphens; enterprise servers also allow "_".
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9_-]*[A-Za-z0-9_])?$"));
    return form.match(username).hasMatch();
}

// A null name goes in as an invalid QVariant and not as an empty text, which keeps "no account"
// apart from an empty name. The server address is read when the error is made, not when the
// request was sent.
QString QYGitHubClient::shortReason(const QString& username, const QVariant& responseObject) const {
    return reasonText({{QStringLiteral("username"), username.isNull() ? QVariant() : QVariant(username)},
                       {QStringLiteral("serverAddress"), serverAddress()},
                       {QStringLiteral("responseObject"), responseObject}});
}

// Adds the request body and the status to what shortReason gives. It serves the fallback errors
// 240, 248 and 272, where the status alone does not explain what went wrong.
QString QYGitHubClient::longReason(const QString& username, const HTTPClientResponse& response) const {
    return reasonText({{QStringLiteral("username"), username.isNull() ? QVariant() : QVariant(username)},
                       {QStringLiteral("serverAddress"), serverAddress()},
                       {QStringLiteral("requestBody"), QString::fromUtf8(response.requestBody)},
                       {QStringLiteral("responseStatusCode"), QString::number(response.statusCode)},
                       {QStringLiteral("responseObject"), response.responseObject}});
}

// Forgets the identifier and cancels no request. Replies still arrive, but their handlers ask
// isWanted and drop the result of a task that is no longer wanted, without a completion. Whoever
// stops a task must therefore not wait for its completion.
void QYGitHubClient::stopTaskWithUUID(const QString& taskUUID) {
    m_ongoingTaskUUIDSet.remove(taskUUID);
}

// --- Listing ---

void QYGitHubClient::listAllGistsFromAuthenticatedUserIncludingPrivateGists(bool includePrivate,
                                                                            const QString& taskUUID,
                                                                            ListCompletion completion) {
    // The null name is what selects the signed-in user's own list in listAllGistsFromUser.
    listAllGistsFromUser(QString(), includePrivate, taskUUID, std::move(completion));
}

void QYGitHubClient::listAllPublicGistsFromUser(const QString& username, const QString& taskUUID,
                                                ListCompletion completion) {
    listAllGistsFromUser(username, false, taskUUID, std::move(completion));
}

// A null name lists the gists of the signed-in account, any other name the public list of that
// user. Both prepare a ListState and hand page 1 to listPage. The checks made here fail within the
// call itself: the completion then runs before this method returns.
void QYGitHubClient::listAllGistsFromUser(const QString& username, bool includePrivateGists,
                                          const QString& taskUUID, ListCompletion completion) {
    QY_LOG(info, github,
           QStringLiteral("GitHub client listing gists from user %1, include private: %2")
               .arg(username.isNull() ? QStringLiteral("(null)") : username, yesNo(includePrivateGists)));
    registerTask(taskUUID);
    auto state = std::make_shared<ListState>();
    state->includePrivate = includePrivateGists;
    state->taskUUID = taskUUID;
    state->completion = std::move(completion);
    if (!username.isNull()) {
        state->username = username;
        if (!isValidUsername(username)) {
            // Not a login GitHub could have: no such user, and nothing is sent.
            m_ongoingTaskUUIDSet.remove(taskUUID);
            state->completion(errorWithCode(318,
                                            QYLocalizedString("The user %@ couldn’t be found.")
                                                .replace(QStringLiteral("%@"), localizedQuoted(username)),
                                            QString(), shortReason(username, QVariant())),
                              {});
            return;
        }
        state->basePath = serverAddress() + QStringLiteral("/users/") + pathSegment(username) +
                          QStringLiteral("/gists?per_page=100&page=");
    } else {
        // Only private gists need an account. A signed-out request without them is still sent,
        // just without an Authorization header.
        if (includePrivateGists && authenticatedServerType() == SignedOut) {
            m_ongoingTaskUUIDSet.remove(taskUUID);
            state->completion(errorWithCode(234, QYLocalizedString("You must be signed into your ") +
                                                     m_configuration.webHostName() +
                                                     QYLocalizedString(" or GitHub Enterprise account before "
                                                                       "requesting private gists.")),
                              {});
            return;
        }
        // Here the name serves the error texts only; the path below does not contain it. It is
        // null when nobody is signed in.
        state->username = authorizedUsername();
        state->basePath = serverAddress() + QStringLiteral("/gists?per_page=100&page=");
    }
    listPage(state, 1);
}

// Requests one page and, from its reply, the next, so pages are never requested side by side and
// their elements are gathered in order.
void QYGitHubClient::listPage(const std::shared_ptr<ListState>& state, int page) {
    // Set again for every page, because a fetch or a publish may have switched the shared
    // serializer to another mode since the page before.
    m_responseSerializer.setPostprocessMode(QYGitHubJSONResponseSerializer::GistList);
    HTTPClient::Request request;
    request.url = state->basePath + QString::number(page);
    request.headers = authorizationHeaders();
    request.reader = m_responseSerializer.reader();
    m_requestManager->send(request, [this, state, page](const HTTPClientResponse& response) {
        if (response.succeeded()) {
            const QVariant& object = response.responseObject;
            if (response.statusCode == 200 && object.typeId() == QMetaType::QVariantList) {
                const QVariantList elements = object.toList();
                state->accumulated += elements;
                // 100 is the per_page value in basePath, and the two must change together. A full
                // page means there may be more: 250 gists come as 100, 100 and 50, and the 50 end
                // the listing. With exactly 200, a third, empty page ends it.
                if (elements.size() == 100) {
                    // A task that is no longer wanted stops the chain here, and no further pages
                    // are requested.
                    if (isWanted(state->taskUUID))
                        listPage(state, page + 1);
                    return;
                }
            }
            if (isWanted(state->taskUUID)) {
                // Passes on the elements of all pages, not just those of the last reply.
                handleListResponse(response.statusCode, response, state->accumulated, state);
                m_ongoingTaskUUIDSet.remove(state->taskUUID);
            }
            return;
        }
        // One failed page fails the whole listing: the pages gathered before it are dropped and
        // the completion gets the error with an empty list.
        if (isWanted(state->taskUUID)) {
            handleListResponse(response.statusCode, response, response.responseObject, state);
            m_ongoingTaskUUIDSet.remove(state->taskUUID);
        }
    });
}

// Turns the final reply into one call of the completion. A readable list reports and returns
// inside its case; the other cases only choose an error and leave the switch, so that the single
// call at the end reports it.
void QYGitHubClient::handleListResponse(int statusCode, const HTTPClientResponse& response,
                                        const QVariant& object, const std::shared_ptr<ListState>& state) {
    const QString& username = state->username;
    platform::Error error;
    switch (statusCode) {
    case 200: {
        // The request is the same with or without private gists. includePrivate takes effect only
        // from here on, when the reader gets it together with the elements.
        const QYGitHubGistReader::ListResult result =
            QYGitHubGistReader::readList(object, state->includePrivate);
        if (result.isArray) {
            state->completion(platform::Error(), result.gists);
            return;
        }
        error = errorWithCode(235, QYLocalizedString("Unexpected response format."), tryAgainLater(),
                              shortReason(username, object));
        break;
    }
    // A status of 0 means that no HTTP reply came. A rejected certificate is told apart from an
    // unreachable server, since trying again later helps only with the latter.
    case 0:
        error = response.serverTrustStatus == HTTPClientResponse::TrustRejected
                    ? errorWithCode(326, certificateInvalid(), QString(), shortReason(username, object))
                    : errorWithCode(317, communicationFailure(), serverUnreachable(),
                                    shortReason(username, object));
        break;
    case 401:
        error = errorWithCode(316, invalidCredentials(), signInAgain(), shortReason(username, object));
        break;
    case 404:
        error = errorWithCode(318,
                              QYLocalizedString("The user %@ couldn’t be found.")
                                  .replace(QStringLiteral("%@"), localizedQuoted(username)),
                              QString(), shortReason(username, object));
        break;
    default: {
        // The server's own message becomes the suggestion. An empty one is passed as null, so that
        // the error has no suggestion instead of a blank one.
        const QString message = messageOf(response.responseObject);
        error = errorWithCode(240, communicationFailure(), message.isEmpty() ? QString() : message,
                              longReason(username, response));
        break;
    }
    }
    state->completion(error, {});
}

// --- Fetching ---

void QYGitHubClient::fetchGists(const QStringList& gistIdentifiers, std::function<void()> progressUpdate,
                                const QString& taskUUID, FetchCompletion completion) {
    // Sends a request for each valid identifier without waiting for the one before, and calls the
    // completion once, when the last of them is dealt with. A failure concerns its own identifier
    // only; the other gists are still delivered.
    QY_LOG(info, github, QStringLiteral("Fetching %1 gists...").arg(gistIdentifiers.size()));
    registerTask(taskUUID);
    // Headers and base address are read once, so the whole batch goes to one server as one
    // account, and the keychain is not read again for each gist.
    const HTTPClient::Headers headers = authorizationHeaders();
    const QString base = serverAddress();
    m_responseSerializer.setPostprocessMode(QYGitHubJSONResponseSerializer::SingleGist);
    const HTTPClient::ResponseReader reader = m_responseSerializer.reader();

    auto state = std::make_shared<FetchState>();
    state->taskUUID = taskUUID;
    // Three identifiers start the count at 4. For an empty list it starts at 1, and the leave()
    // after the loop brings it to 0 and completes at once; without the extra one, no step would
    // reach zero there.
    state->remaining = int(gistIdentifiers.size()) + 1; // one more for the sending loop itself
    state->progressUpdate = std::move(progressUpdate);
    state->completion = std::move(completion);

    // Has to run exactly once for each identifier, whether refused, failed or fetched, and once
    // after the loop. A missed call would leave the completion waiting for ever. The counter is a
    // plain int, so the loop and the replies must run on one thread.
    auto leave = [this, state] {
        if (--state->remaining > 0)
            return;
        if (isWanted(state->taskUUID)) {
            // The identifier leaves the set before the completion runs, so the task no longer
            // counts as ongoing when the caller gets the result.
            m_ongoingTaskUUIDSet.remove(state->taskUUID);
            state->completion(state->errors, state->gists);
        } else {
            QY_LOG(warning, github, QStringLiteral("Fetch gist result discarded."));
        }
    };

    for (const QString& identifier : gistIdentifiers) {
        if (!isValidGistIdentifier(identifier)) {
            // Not an identifier GitHub gives: no such gist, and nothing is sent.
            if (isWanted(taskUUID)) {
                // Refused identifiers count as progress too, so the number of updates can reach
                // the number of identifiers. The callback may be null, as it is when an update
                // fetches its gist.
                if (state->progressUpdate)
                    state->progressUpdate();
                state->errors.insert(
                    identifier,
                    errorWithCode(319, QYLocalizedString("This gist no longer exists on the GitHub server."),
                                  QString(), shortReason(authorizedUsername(), QVariant())));
            }
            leave();
            continue;
        }
        HTTPClient::Request request;
        request.url = base + QStringLiteral("/gists/") + pathSegment(identifier);
        request.headers = headers;
        request.reader = reader;
        // The handler copies the shared state and leave(), because this method has long returned
        // when the reply arrives.
        m_requestManager->send(request, [this, state, identifier, leave](const HTTPClientResponse& response) {
            if (isWanted(state->taskUUID)) {
                if (state->progressUpdate)
                    state->progressUpdate();
                handleFetchedGist(identifier, state, response);
            }
            // Runs for an unwanted task as well, so the count still reaches zero and the discarded
            // result is logged.
            leave();
        });
    }
    leave();
}

// Files one reply either as a gist or as an error under its identifier. It never calls the
// completion; that is left to the countdown in fetchGists, which follows right after.
void QYGitHubClient::handleFetchedGist(const QString& identifier, const std::shared_ptr<FetchState>& state,
                                       const HTTPClientResponse& response) {
    const QString username = authorizedUsername();
    const QVariant& object = response.responseObject;
    auto store = [&](const platform::Error& error) { state->errors.insert(identifier, error); };
    switch (response.statusCode) {
    case 200: {
        // The reader reports faults by number, and the number is kept as the error's code for 242,
        // 243 and 245. Any other number except 0 is reported as 255.
        const QYGitHubGistReader::GistResult result = QYGitHubGistReader::readGist(identifier, object);
        switch (result.errorCode) {
        case 0:
            // Without a gist, code 0 leaves the identifier in neither collection. The update step
            // allows for this by passing a null original gist on.
            if (result.gist)
                state->gists.append(result.gist);
            return;
        case 242:
            store(errorWithCode(242, QYLocalizedString("Unexpected response format."), tryAgainLater(),
                                shortReason(username, object)));
            return;
        case 243:
            store(errorWithCode(243,
                                QYLocalizedString("Invalid response: Key %@ not found.")
                                    .replace(QStringLiteral("%@"), result.missingKey),
                                tryAgainLater(), shortReason(username, object)));
            return;
        case 245:
            store(errorWithCode(
                245, QYLocalizedString("Invalid response: raw_url not found."), tryAgainLater(),
                reasonText({{QStringLiteral("username"), username.isNull() ? QVariant() : QVariant(username)},
                            {QStringLiteral("serverAddress"), serverAddress()},
                            {QStringLiteral("responseObject"), object},
                            {QStringLiteral("gistFileDict"), result.fileObject}})));
            return;
        default:
            store(errorWithCode(255, QYLocalizedString("Invalid response: Gist files not found."),
                                tryAgainLater(), shortReason(username, object)));
            return;
        }
    }
    case 0:
        store(response.serverTrustStatus == HTTPClientResponse::TrustRejected
                  ? errorWithCode(327, certificateInvalid(), QString(), shortReason(username, object))
                  : errorWithCode(247, communicationFailure(), serverUnreachable(),
                                  shortReason(username, object)));
        return;
    case 401:
        store(errorWithCode(314, invalidCredentials(), signInAgain(), shortReason(username, object)));
        return;
    case 404:
        store(errorWithCode(319, QYLocalizedString("This gist no longer exists on the GitHub server."),
                            QString(), shortReason(username, object)));
        return;
    case 403: {
        const qint64 remaining = response.headerValue("X-RateLimit-Remaining").toLongLong();
        const qint64 limit = response.headerValue("X-RateLimit-Limit").toLongLong();
        const qint64 reset = response.headerValue("X-RateLimit-Reset").toLongLong();
        // No requests left means the hourly limit is the cause, and the user is told how long to
        // wait. A 403 with requests left has another cause and goes on to the general error 248
        // with the server's message.
        if (remaining == 0) {
            const int minutes = rateLimitMinutes(double(reset), m_clock());
            const QString suggestion =
                authenticatedServerType() != SignedOut
                    ? QYLocalizedString(
                          "Users are limited to download a maximum of %ld gists per hour. Please try "
                          "again after %ld minutes.")
                    : QYLocalizedString(
                          "Anonymous users are limited to make a maximum of %ld requests per hour. "
                          "Please sign in to your ") +
                          m_configuration.webHostName() +
                          QYLocalizedString(" account, or try again after %ld minutes.");
            QString text = suggestion;
            // Each replacement takes the first "%ld" still in the text, so the limit must go in
            // before the minutes. With a limit of 60 and 2 minutes, the text says 60 requests per
            // hour and then 2 minutes. A translation has to keep both places in this order.
            text.replace(text.indexOf(QStringLiteral("%ld")), 3, QString::number(limit));
            text.replace(text.indexOf(QStringLiteral("%ld")), 3, QString::number(minutes));
            store(errorWithCode(301, QYLocalizedString("Request rate limit exceeded."), text,
                                shortReason(username, object)));
            return;
        }
        break;
    }
    default:
        break;
    }
    // Reached by a status without a case of its own and by a 403 that is not about the rate limit.
    const QString message = messageOf(object);
    store(errorWithCode(248, communicationFailure(), message.isEmpty() ? QString() : message,
                        longReason(username, response)));
}

// --- Publishing and updating ---

QVariantMap QYGitHubClient::gistFilesFromSnippet(const QYSnippet& snippet, const QString& gistName,
                                                 QStringList* names) {
    // Maps file names to {"content": text}, the form the gist API takes. Empty fragments are left
    // out, so the map can be empty, which both callers report as an error. `names` may be null;
    // otherwise it receives each file name once.
    QVariantMap files;
    auto add = [&](const QString& name, const QString& content) {
        files.insert(name, QVariantMap{{QStringLiteral("content"), content}});
        if (names && !names->contains(name))
            names->append(name);
    };
    const QList<QYSnippetPart::Ptr> parts = snippet.parts();
    // gistName counts only for a snippet with a single fragment. With several, each file is named
    // after its own fragment and gistName is not used.
    if (parts.size() == 1) {
        const QString content = parts.first()->content();
        if (!content.isEmpty()) {
            // A null gistName means the snippet's title. An empty one does not fall back to the
            // title but goes straight to the placeholder name below.
            QString name = gistName.isNull() ? snippet.title() : gistName;
            if (name.isEmpty())
                name = QYLocalizedString("untitled snippet");
            add(name, content);
        }
        return files;
    }
    // Publishing and updating name untitled fragments alike, so that an update finds the file it
    // published under the same name instead of deleting it.
    for (const auto& part : parts) {
        if (part->content().isEmpty())
            continue;
        const QString name = part->title().isEmpty() ? QYLocalizedString("unnamed gist file") : part->title();
        add(name, part->content());
    }
    return files;
}

// Checks content, file names and sign-in before it sends anything. A failed check calls the
// completion within this call; otherwise handlePublishResponse does so when the reply arrives.
void QYGitHubClient::publishSnippetAsGist(const std::shared_ptr<QYSnippet>& snippet, bool isSecret,
                                          const QString& gistName, const QString& description,
                                          const QString& taskUUID, PublishCompletion completion) {
    QY_LOG(info, github, QStringLiteral("Publishing snippet [%1] as gist...").arg(snippet->UUID()));
    registerTask(taskUUID);
    // Captures by reference, which is sound only because it runs before this method returns. The
    // reply handler below copies what it needs instead.
    auto fail = [&](const platform::Error& error) {
        m_ongoingTaskUUIDSet.remove(taskUUID);
        completion(error, QString(), QString());
    };
    const QVariantMap files = gistFilesFromSnippet(*snippet, gistName, nullptr);
    if (files.isEmpty())
        return fail(errorWithCode(321, emptySnippet(), QString(), QStringLiteral("all fragments are empty")));
    // The first name with a "/" ends the publishing; nothing is renamed on the user's behalf.
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it.key().contains(u'/'))
            return fail(errorWithCode(
                375, QYLocalizedString("Gists or Fragments names must not include '/' character.")));
    if (authenticatedServerType() == SignedOut)
        return fail(errorWithCode(334, notSignedIn()));

    HTTPClient::Request request;
    request.method = "POST";
    request.url = serverAddress() + QStringLiteral("/gists");
    request.headers = authorizationHeaders();
    // The API asks for "public", so the secret flag is inverted. A null description is sent as an
    // empty text and not as JSON null.
    request.jsonBody =
        QVariantMap{{QStringLiteral("description"), description.isNull() ? QStringLiteral("") : description},
                    {QStringLiteral("public"), !isSecret},
                    {QStringLiteral("files"), files}};
    m_responseSerializer.setPostprocessMode(QYGitHubJSONResponseSerializer::None);
    request.reader = m_responseSerializer.reader();
    m_requestManager->send(request, [this, taskUUID, completion](const HTTPClientResponse& response) {
        handlePublishResponse(false, response, taskUUID, completion);
    });
}

// Works in two steps: it fetches the gist as it is on the server, then sends the changes. The
// first step is needed to learn which files the server has, since files that are gone from the
// snippet must be deleted by name.
void QYGitHubClient::updateGistWithUnderlyingSnippet(const std::shared_ptr<QYSnippet>& snippet,
                                                     const QString& gistName, const QString& description,
                                                     const QString& taskUUID, PublishCompletion completion) {
    QY_LOG(info, github,
           QStringLiteral("Updating gist with underlying snippet [%1]...").arg(snippet->UUID()));
    registerTask(taskUUID);
    const QString identifier = snippet->gistIdentifier();
    if (identifier.isEmpty()) {
        m_ongoingTaskUUIDSet.remove(taskUUID);
        completion(errorWithCode(265, QYLocalizedString("Existing gist identifier couldn’t be found."),
                                 QYLocalizedString("Try publishing the snippet as a new gist instead.")),
                   QString(), QString());
        return;
    }
    // The fetch gets an identifier of its own, because fetchGists removes its identifier from the
    // set when it finishes. Under the caller's identifier, the update would count as ended before
    // the second step began.
    const QString fetchTask = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    fetchGists({identifier}, nullptr, fetchTask,
               [this, snippet, gistName, description, taskUUID, completion](
                   const QMap<QString, platform::Error>& errors, const QList<QYGitHubGist::Ptr>& gists) {
                   // Stopping the update does not stop the inner fetch, so the caller's own task
                   // has to be checked again here.
                   if (!isWanted(taskUUID))
                       return;
                   if (!errors.isEmpty()) {
                       // One identifier was asked for, so there is at most one error. It is
                       // wrapped in 266, which marks the first step as the one that failed, and
                       // keeps its text for the user.
                       const platform::Error first = errors.first();
                       m_ongoingTaskUUIDSet.remove(taskUUID);
                       completion(errorWithCode(266, userDescription(first), QString(),
                                                QStringLiteral("the fetch gists step failed"), first),
                                  QString(), QString());
                       return;
                   }
                   // The snippet is read only now, so edits made while the fetch was under way are
                   // part of the update.
                   continueUpdateGistWithUnderlyingSnippet(snippet, gistName, description,
                                                           gists.isEmpty() ? nullptr : gists.first(),
                                                           taskUUID, completion);
               });
}

void QYGitHubClient::continueUpdateGistWithUnderlyingSnippet(
    const std::shared_ptr<QYSnippet>& snippet, const QString& gistName, const QString& description,
    const QYGitHubGist::Ptr& originalGist, const QString& taskUUID, PublishCompletion completion) {
    QY_LOG(info, github,
           QStringLiteral("Continue updating gist with underlying snippet [%1]...").arg(snippet->UUID()));
    registerTask(taskUUID);
    auto fail = [&](const platform::Error& error) {
        m_ongoingTaskUUIDSet.remove(taskUUID);
        completion(error, QString(), QString());
    };
    QStringList namesKept;
    QVariantMap files = gistFilesFromSnippet(*snippet, gistName, &namesKept);
    // Must come before the deletions are added. Afterwards, a snippet whose fragments are all
    // empty would have a filled map and would send nothing but deletions.
    if (files.isEmpty())
        return fail(errorWithCode(322, emptySnippet(), QString(), QStringLiteral("all fragments are empty")));
    // A file sent as JSON null is deleted by GitHub. If the gist has "a" and "b" and the snippet
    // now gives "a" and "c", the request carries content for "a" and "c" and null for "b". A
    // renamed fragment is thus a deletion and a new file, and a fragment that became empty loses
    // its file.
    if (originalGist)
        for (const auto& file : originalGist->files())
            if (!namesKept.contains(file->filename()))
                files.insert(file->filename(), QVariant::fromValue(nullptr));
    if (authenticatedServerType() == SignedOut)
        return fail(errorWithCode(335, notSignedIn()));
    // Read from the snippet again, since it may have changed during the fetch. A bad identifier
    // gives 315, the same code as a 404 from the server.
    const QString identifier = snippet->gistIdentifier();
    if (!isValidGistIdentifier(identifier))
        return fail(errorWithCode(
            315,
            QYLocalizedString("The gist doesn’t exist on the GitHub server or it doesn’t belong "
                              "to the current user."),
            QYLocalizedString("Log into another user or publish the snippet as a new gist instead."),
            shortReason(authorizedUsername(), QVariant())));

    // A null description falls back to the note of the first fragment, and to an empty text if
    // there is no fragment or no note. An empty but non-null description is sent as it is and so
    // clears the one on the server.
    QString text = description;
    if (text.isNull()) {
        const auto first = snippet->fragmentAtIndex(0);
        text = first && !first->note().isNull() ? first->note() : QStringLiteral("");
    }
    HTTPClient::Request request;
    // PATCH changes only what the body names, which is why files to be removed have to be listed
    // explicitly.
    request.method = "PATCH";
    request.url = serverAddress() + QStringLiteral("/gists/") + pathSegment(identifier);
    request.headers = authorizationHeaders();
    request.jsonBody = QVariantMap{{QStringLiteral("description"), text}, {QStringLiteral("files"), files}};
    m_responseSerializer.setPostprocessMode(QYGitHubJSONResponseSerializer::None);
    request.reader = m_responseSerializer.reader();
    m_requestManager->send(request, [this, taskUUID, completion](const HTTPClientResponse& response) {
        handlePublishResponse(true, response, taskUUID, completion);
    });
}

// Ends both publishing and updating; isUpdate affects only the wording of the log. An unwanted
// task returns at once without a completion. Success reports inside its case, while the errors
// leave the switch and are reported together at the end.
void QYGitHubClient::handlePublishResponse(bool isUpdate, const HTTPClientResponse& response,
                                           const QString& taskUUID, const PublishCompletion& completion) {
    if (!isWanted(taskUUID))
        return;
    const QString username = authorizedUsername();
    const QVariant& object = response.responseObject;
    platform::Error error;
    switch (response.statusCode) {
    // GitHub answers 201 to a new gist and 200 to a changed one. Both are accepted for either
    // operation.
    case 200:
    case 201: {
        if (object.typeId() != QMetaType::QVariantMap) {
            error = errorWithCode(267, QYLocalizedString("Unexpected response format."), QString(),
                                  shortReason(username, object));
            break;
        }
        const QVariantMap gist = object.toMap();
        const QVariant identifier = gist.value(QStringLiteral("id"));
        const QVariant htmlURL = gist.value(QStringLiteral("html_url"));
        // The completion promises an identifier and a page address, so a reply where either is
        // missing, empty or not a text counts as error 268, even though the status reported
        // success.
        if (identifier.typeId() != QMetaType::QString || identifier.toString().isEmpty() ||
            htmlURL.typeId() != QMetaType::QString || htmlURL.toString().isEmpty()) {
            error = errorWithCode(268, QYLocalizedString("Unexpected response content."), QString(),
                                  shortReason(username, object));
            break;
        }
        QY_LOG(
            info, github,
            QStringLiteral("Successfully %1 gist [%2]")
                .arg(isUpdate ? QStringLiteral("update") : QStringLiteral("publish"), identifier.toString()));
        m_ongoingTaskUUIDSet.remove(taskUUID);
        completion(platform::Error(), identifier.toString(), htmlURL.toString());
        return;
    }
    case 0:
        error = response.serverTrustStatus == HTTPClientResponse::TrustRejected
                    ? errorWithCode(325, certificateInvalid(), QString(), shortReason(username, object))
                    : errorWithCode(271, communicationFailure(), serverUnreachable(),
                                    shortReason(username, object));
        break;
    case 401:
        error = errorWithCode(269, invalidCredentials(), signInAgain(), shortReason(username, object));
        break;
    // GitHub also answers 404 for a gist the account may not change, so the text names both
    // possibilities.
    case 404:
        error = errorWithCode(
            315,
            QYLocalizedString("The gist doesn’t exist on the GitHub server or it doesn’t belong to "
                              "the current user."),
            QYLocalizedString("Log into another user or publish the snippet as a new gist instead."),
            shortReason(username, object));
        break;
    default: {
        QString suggestion = messageOf(object);
        const QVariant errors = object.toMap().value(QStringLiteral("errors"));
        // GitHub puts details of a refused request in a list named "errors"; the first entry's
        // message is added to the general one. "A" and "B" give "A B", a detail alone stands by
        // itself, and with neither the suggestion is null.
        if (errors.typeId() == QMetaType::QVariantList && !errors.toList().isEmpty()) {
            const QString detail = messageOf(errors.toList().first());
            if (!detail.isEmpty())
                suggestion = suggestion.isEmpty() ? detail : QStringLiteral("%1 %2").arg(suggestion, detail);
        }
        error = errorWithCode(272, communicationFailure(), suggestion.isEmpty() ? QString() : suggestion,
                              longReason(username, response));
        break;
    }
    }
    // Reached by the error cases only, so the completion runs once for each reply that is still
    // wanted.
    m_ongoingTaskUUIDSet.remove(taskUUID);
    completion(error, QString(), QString());
}
