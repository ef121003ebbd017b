/*
 * Carries out the two requests of GitHub's device sign-in: one obtains a device code and a user
 * code, the other asks whether the user has approved yet. Both go through post(), which sends
 * JSON, reads the reply as a form-encoded query string and turns an "error" field into a typed
 * failure. The two public requests then check that the fields they need are present. Each call
 * sends one request; waiting and asking again is left to the caller, guided by the interval and
 * the pending and slow-down errors.
 */
#include "github/GitHubAuthenticator.h"

#include "github/GitHubFailureLog.h"

#include "QuilleryKit/Logging/Logger.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QVariantMap>

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace {

const QString transportFailurePrefix = QStringLiteral("HTTP client failed: ");

// The text map becomes a variant map because both the JSON body and the log form take one.
QVariantMap variantMap(const GitHubAuthenticator::Map& map) {
    QVariantMap result;
    for (auto it = map.begin(); it != map.end(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

// The map as log lines show it, with secret values hidden.
QString loggedForm(const GitHubAuthenticator::Map& map) {
    // Secrets are hidden in the finished text, so log lines that print a reply map should go
    // through here.
    return GitHubFailureLog::redactedSecrets(textualFormOfMap(variantMap(map)));
}

// Compares ASCII ranges, as the digits of other scripts are no hexadecimal digits.
bool isHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The characters a URL query or fragment may hold (RFC 3986): unreserved, sub-delims, ":", "@",
// "/", "?" and percent-escapes of two hexadecimal digits.
bool isValidQueryText(QStringView text) {
    static const QString allowed = QStringLiteral("-._~!$&'()*+,;=:@/?");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The ASCII test is needed because isLetterOrNumber() also accepts letters such as "é",
        // which a URL must carry percent-escaped.
        if (c.unicode() < 0x80 && (c.isLetterOrNumber() || allowed.contains(c)))
            continue;
        // Both digits must lie inside the text: "%41" passes, "%4" at the end does not. The two
        // digits are skipped here and the percent sign by the loop.
        if (c == u'%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// Escapes become bytes first and the bytes are then read as UTF-8, since one character may span
// several escapes: %C3%A9 is "é". Bytes that are not UTF-8, such as %FF, give no value.
std::optional<QString> percentDecoded(const QString& text) {
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Storing the result as a QString is what runs the decoder; hasError() means nothing before
    // that.
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace

GitHubAuthenticator::GitHubAuthenticator(QString webBaseURL, QString clientID)
    : m_webBaseURL(std::move(webBaseURL)), m_clientID(std::move(clientID)),
      m_client(std::make_unique<HTTPClient>()) {}

GitHubAuthenticator::~GitHubAuthenticator() = default;

void GitHubAuthenticator::logFailingResponse(const HTTPClientResponse& response, const QString& comment) {
    GitHubFailureLog::logFailingResponse(response, comment);
}

std::optional<double> GitHubAuthenticator::numberFromText(const QString& text) {
    // strtod skips leading white space, so " 5" would pass the check of the end below if it were
    // not refused here.
    if (text.isEmpty() || text.front().isSpace())
        return std::nullopt;
    // Created once and kept for the life of the process. The "C" locale makes the point the
    // decimal sign even where the user's locale uses a comma.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const QByteArray bytes = text.toUtf8();
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    // The whole text must be used up: "5" and "5.5" are numbers, "5s" is not.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

// Reads name=value items parted by "&". For "a=1&b=x+y&a" the map first gets a = "1", then b = "x
// y", and the bare "a" removes the first again, leaving just b. No value is returned when the text
// cannot be a query; one bad item rejects the whole body.
std::optional<GitHubAuthenticator::Map> GitHubAuthenticator::parseQueryString(const QString& body) {
    // The body is read as the query of a URL, so it must be made of what a URL may hold; a "#"
    // ends the query and what follows is a fragment.
    const qsizetype hash = body.indexOf(u'#');
    const QStringView query = hash < 0 ? QStringView(body) : QStringView(body).left(hash);
    if (!isValidQueryText(query))
        return std::nullopt;
    // The fragment is checked but its content is dropped. A second "#" makes it invalid, as that
    // character is not among the allowed ones.
    if (hash >= 0 && !isValidQueryText(QStringView(body).mid(hash + 1)))
        return std::nullopt;
    Map map;
    // An empty query is a valid reply with no fields, which differs from the failure above.
    if (query.isEmpty())
        return map;
    for (const QStringView item : query.split(u'&')) {
        // Splits at the first equals sign, so "a=b=c" gives the value "b=c", and "a=" gives an
        // empty value that still counts as present.
        const qsizetype equals = item.indexOf(u'=');
        const auto name = percentDecoded((equals < 0 ? item : item.left(equals)).toString());
        if (!name)
            return std::nullopt;
        // A name without an equals sign has no value, and it also takes away one given earlier
        // under that name.
        if (equals < 0) {
            map.remove(*name);
            continue;
        }
        // A plus sign is a form-encoded blank; turning it into one before percent-decoding keeps
        // an escaped plus sign (%2B) a plus sign.
        QString raw = item.mid(equals + 1).toString();
        raw.replace(u'+', u' ');
        const auto value = percentDecoded(raw);
        if (!value)
            return std::nullopt;
        // When a name comes twice, the later value replaces the earlier.
        map.insert(*name, *value);
    }
    return map;
}

// Sends the parameters and calls the completion once with the fields of the reply or a typed
// error. The callback does not compare the HTTP status: an "error" field in the body decides
// between success and failure.
void GitHubAuthenticator::post(const QString& path, const Map& parameters,
                               std::function<void(const GitHubResult<Map>&)> completion) {
    HTTPClient::Request request;
    request.method = "POST";
    request.url = m_webBaseURL + path;
    request.jsonBody = variantMap(parameters);
    // The token expires with this object, so a late reply returns before it calls the completion.
    // The callback therefore captures no this, and the helpers it uses are static or free
    // functions.
    std::weak_ptr<int> alive = m_alive;
    m_client->send(
        request, [alive, path, completion = std::move(completion)](const HTTPClientResponse& response) {
            if (alive.expired())
                return;
            if (!response.succeeded()) {
                logFailingResponse(response, transportFailurePrefix + response.error.localizedDescription());
                completion(GitHubResult<Map>::failure(
                    GitHubError::transportError(response.error.localizedDescription())));
                return;
            }
            QStringDecoder decoder(QStringDecoder::Utf8);
            // As above, the conversion to QString must happen before hasError() is asked.
            const QString text = decoder.decode(response.body);
            const bool hasText = !decoder.hasError();
            const std::optional<Map> map = hasText ? parseQueryString(text) : std::nullopt;
            // Covers two cases: bytes that are not UTF-8, reported with an empty text, and text
            // that is not a query, reported with its secrets hidden.
            if (!map) {
                logFailingResponse(response, QStringLiteral("Failed to parse query string."));
                completion(GitHubResult<Map>::failure(GitHubError::invalidResponseFormat(
                    hasText ? GitHubFailureLog::redactedSecrets(text) : QString())));
                return;
            }
            // Presence alone decides. An "error" field with an empty value is still a failure and
            // ends in the general case below.
            if (!map->contains(QStringLiteral("error"))) {
                completion(GitHubResult<Map>::success(*map));
                return;
            }
            const QString code = map->value(QStringLiteral("error"));
            const QString line = QStringLiteral("POST ") + path + QStringLiteral(": ") + loggedForm(*map);
            // This is the normal answer while the user has not finished, so it is passed on
            // without a log line, unlike the other codes.
            if (code == QLatin1String("authorization_pending")) {
                completion(GitHubResult<Map>::failure(GitHubError::authorizationPending()));
            } else if (code == QLatin1String("slow_down")) {
                // Stays empty when the reply names no interval or one that is not a number; the
                // error still goes out, and its receiver must cope with a missing interval.
                std::optional<double> interval;
                if (map->contains(QStringLiteral("interval")))
                    interval = numberFromText(map->value(QStringLiteral("interval")));
                QY_LOG(warning, github, line);
                completion(GitHubResult<Map>::failure(GitHubError::slowDown(interval)));
            } else if (code == QLatin1String("expired_token")) {
                QY_LOG(warning, github, line);
                completion(GitHubResult<Map>::failure(GitHubError::expiredToken()));
            } else if (code == QLatin1String("access_denied")) {
                QY_LOG(warning, github, line);
                completion(GitHubResult<Map>::failure(GitHubError::accessDenied()));
            } else {
                // Codes without a case of their own keep their text, so the caller can still tell
                // them apart. A missing description becomes "none".
                QY_LOG(error, github, line);
                completion(GitHubResult<Map>::failure(GitHubError::APIError(
                    code, map->value(QStringLiteral("error_description"), QStringLiteral("none")))));
            }
        });
}

// First step of the sign-in. The device code it delivers is what checkAccessToken() needs, and the
// interval comes as a number.
void GitHubAuthenticator::fetchUserCode(
    std::function<void(const GitHubResult<DeviceCodeResponse>&)> completion) {
    post(QStringLiteral("/login/device/code"),
         {{QStringLiteral("client_id"), m_clientID}, {QStringLiteral("scope"), scope()}},
         [completion = std::move(completion)](const GitHubResult<Map>& result) {
             if (!result.isSuccess()) {
                 completion(GitHubResult<DeviceCodeResponse>::failure(result.error()));
                 return;
             }
             const Map& map = result.value();
             // A missing interval and one that does not parse both end up empty here, and both
             // lead to the incomplete-response error below.
             const auto interval = map.contains(QStringLiteral("interval"))
                                       ? numberFromText(map.value(QStringLiteral("interval")))
                                       : std::nullopt;
             if (map.contains(QStringLiteral("device_code")) && map.contains(QStringLiteral("user_code")) &&
                 map.contains(QStringLiteral("verification_uri")) && interval) {
                 // The values fill the struct by position, so this order must follow the order of
                 // its fields: device code, user code, address, interval.
                 completion(GitHubResult<DeviceCodeResponse>::success(
                     {map.value(QStringLiteral("device_code")), map.value(QStringLiteral("user_code")),
                      map.value(QStringLiteral("verification_uri")), *interval}));
                 return;
             }
             QY_LOG(error, github,
                    QStringLiteral("POST /login/device/code: Required fields missing in ") + loggedForm(map));
             completion(GitHubResult<DeviceCodeResponse>::failure(
                 GitHubError::incompleteResponse(QStringLiteral("device_code and/or other fields"))));
         });
}

// Second step, called with the device code from fetchUserCode(). While approval is outstanding the
// completion gets a failure, so callers must tell the pending and slow-down errors from final ones
// before giving up.
void GitHubAuthenticator::checkAccessToken(
    const QString& deviceCode, std::function<void(const GitHubResult<AccessTokenResponse>&)> completion) {
    post(QStringLiteral("/login/oauth/access_token"),
         {{QStringLiteral("client_id"), m_clientID},
          {QStringLiteral("device_code"), deviceCode},
          {QStringLiteral("grant_type"), accessTokenGrantCode()}},
         [completion = std::move(completion)](const GitHubResult<Map>& result) {
             if (!result.isSuccess()) {
                 completion(GitHubResult<AccessTokenResponse>::failure(result.error()));
                 return;
             }
             const Map& map = result.value();
             // All three fields must be present; a token without its type or scope is reported as
             // incomplete and not handed on.
             if (map.contains(QStringLiteral("access_token")) && map.contains(QStringLiteral("token_type")) &&
                 map.contains(QStringLiteral("scope"))) {
                 completion(GitHubResult<AccessTokenResponse>::success(
                     {map.value(QStringLiteral("access_token")), map.value(QStringLiteral("token_type")),
                      map.value(QStringLiteral("scope"))}));
                 return;
             }
             // The reply may hold a token and lack just another field, so it must be logged in the
             // form that hides secrets.
             QY_LOG(error, github,
                    QStringLiteral("POST /login/oauth/access_token: Token not found in ") + loggedForm(map));
             completion(GitHubResult<AccessTokenResponse>::failure(
                 GitHubError::incompleteResponse(QStringLiteral("access_token, type or scope"))));
         });
}
