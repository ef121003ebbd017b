#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

// Sends form-encoded POST requests and reads JSON replies. The requests run on a thread of the
// manager's own, whose event loop the network access manager needs; the callbacks are called on
// that thread, so callers hand the result on to their own queue at once.
class HTTPRequestManager {
public:
    using Success = std::function<void(const QVariant& responseObject)>;
    using Failure = std::function<void(const platform::Error& error)>;

    // Error domains. Transport failures keep the platform's URL-loading codes (NSURLErrorDomain)
    // so that a diagnostic names them the same on every system; a reply that arrived but is not
    // acceptable gets the response-serialization domain; unparsable JSON the Cocoa domain's code
    // 3840.
    static inline const QString URLErrorDomain = QStringLiteral("NSURLErrorDomain");
    static inline const QString ResponseSerializationErrorDomain =
        QStringLiteral("QYURLResponseSerializationErrorDomain");
    static inline const QString FailingURLKey = QStringLiteral("NSErrorFailingURLKey");
    static inline const QString StatusCodeKey = QStringLiteral("QYHTTPStatusCode");
    enum : qint64 {
        URLErrorUnknown = -1,
        URLErrorCancelled = -999,
        URLErrorBadURL = -1000,
        URLErrorTimedOut = -1001,
        URLErrorUnsupportedURL = -1002,
        URLErrorCannotFindHost = -1003,
        URLErrorCannotConnectToHost = -1004,
        URLErrorNetworkConnectionLost = -1005,
        URLErrorNotConnectedToInternet = -1009,
        URLErrorBadServerResponse = -1011,
        URLErrorCannotDecodeContentData = -1016,
        URLErrorSecureConnectionFailed = -1200,
        PropertyListReadCorruptError = 3840,
    };

    // Requests give up after this long without an answer, as the platform's default does.
    static constexpr int kTimeoutMilliseconds = 60000;

    HTTPRequestManager();
    // Aborts the requests in flight; their callbacks are not called any more.
    ~HTTPRequestManager();
    HTTPRequestManager(const HTTPRequestManager&) = delete;
    HTTPRequestManager& operator=(const HTTPRequestManager&) = delete;

    // POSTs the parameters, form-encoded, to the absolute URL. Exactly one of the callbacks is
    // called, on the manager's thread.
    void POST(const QString& url, const QVariantMap& parameters, Success success, Failure failure);

    // "a=1&b%5B%5D=x&b%5B%5D=y&c%5Bd%5D=2": keys in ascending order, nested maps as key[sub],
    // lists as key[], a null value as the key alone; everything but letters, digits, "-._~/?"
    // percent-encoded as UTF-8.
    static QByteArray formEncodedString(const QVariantMap& parameters);

    struct Response {
        QVariant responseObject; // invalid when there is none
        platform::Error error;   // null on success
    };
    // What a reply that arrived means: status 200 to 299 and a JSON content type are acceptable;
    // an empty body is a success without a response object; anything else is an error.
    static Response serializeResponse(const QUrl& url, int statusCode, const QString& reasonPhrase,
                                      const QString& mimeType, const QByteArray& body);

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};
