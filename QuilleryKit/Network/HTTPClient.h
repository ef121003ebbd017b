#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

// Everything a finished request leaves behind, also when it failed: the reply's status and
// headers (status 0 when no reply arrived), what was sent, the raw body and the object the
// reply reader decoded from it.
struct HTTPClientResponse {
    // What the server's certificate evaluation said: not evaluated (plain HTTP, or no connection
    // got that far), trusted, or rejected and the connection abandoned.
    enum TrustStatus : unsigned { TrustNotEvaluated = 0, Trusted = 1, TrustRejected = 2 };

    QByteArray method;
    QUrl url;
    QByteArray requestBody;

    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headerFields;
    QString mimeType;         // lower case, without parameters
    QString textEncodingName; // the charset parameter, lower case; empty when none
    QByteArray body;

    QVariant responseObject; // invalid when the reader decoded nothing
    platform::Error error;   // null on success
    unsigned serverTrustStatus = TrustNotEvaluated;

    bool succeeded() const { return error.isNull(); }
    // The first header of that name, compared without regard to case; empty when there is none.
    QByteArray headerValue(const QByteArray& name) const;
};

// A small HTTP client for JSON web APIs: GET, POST, PATCH (any method, really) with an optional
// JSON body, default headers that identify the program and the user's languages, and a reply
// reader chosen per request that runs on a worker thread. Completions run on the main thread,
// exactly once per request, unless the client is destroyed first: then the requests in flight are
// aborted and their completions never run.
//
// The client is made and used on the main thread; send() may be called from any thread.
class HTTPClient {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // Decodes a reply. Answers the object (invalid for none) and sets *error when the reply is
    // not acceptable. Runs on a worker thread: it must not touch shared state.
    using ResponseReader =
        std::function<QVariant(const HTTPClientResponse& response, platform::Error* error)>;
    using Completion = std::function<void(const HTTPClientResponse& response)>;

    struct Request {
        QByteArray method = "GET";
        QString url;
        // Sent as compact JSON with the JSON content type; an invalid QVariant sends no body.
        QVariant jsonBody;
        // Sent as it is, in place of a JSON body, when not empty; its "Content-Type" goes in
        // `headers`.
        QByteArray body;
        Headers headers;       // added to (and replacing) the default headers of the same name
        ResponseReader reader; // none: the body is kept undecoded
        // Upload progress, on the main thread: bytes sent so far and in all.
        std::function<void(qint64 sent, qint64 total)> uploadProgress;
    };

    // Requests give up after this long without an answer, as the platform's default does.
    static constexpr int kTimeoutMilliseconds = 60000;

    // Domains of the failures the client reports itself; transport failures keep the platform's
    // URL-loading domain and codes so diagnostics name them alike everywhere.
    static inline const QString URLErrorDomain = QStringLiteral("NSURLErrorDomain");
    static inline const QString ResponseSerializationErrorDomain =
        QStringLiteral("QYURLResponseSerializationErrorDomain");
    enum : qint64 {
        URLErrorUnknown = -1,
        URLErrorCancelled = -999,
        URLErrorBadURL = -1000,
        URLErrorTimedOut = -1001,
        URLErrorCannotFindHost = -1003,
        URLErrorCannotConnectToHost = -1004,
        URLErrorNetworkConnectionLost = -1005,
        URLErrorBadServerResponse = -1011,
        URLErrorCannotDecodeContentData = -1016,
        URLErrorServerCertificateUntrusted = -1202,
        PropertyListReadCorruptError = 3840,
    };

    HTTPClient();
    ~HTTPClient();
    HTTPClient(const HTTPClient&) = delete;
    HTTPClient& operator=(const HTTPClient&) = delete;

    void send(Request request, Completion completion);
    // Requests sent and not completed yet.
    int pendingCount() const;

    Headers defaultHeaders() const { return m_defaultHeaders; }
    void setDefaultHeader(const QByteArray& name, const QByteArray& value);

    // The JSON reply reader: status 200 to 299 with the content type "application/json",
    // "text/json" or "text/javascript" is acceptable; any other reply is an error. The body is
    // decoded whenever its content type is a JSON one, so the error object of a 404 still arrives.
    static QVariant readJSONResponse(const HTTPClientResponse& response, platform::Error* error);
    static ResponseReader jsonReader() { return &HTTPClient::readJSONResponse; }
    // Any JSON value at the top (also a bare string or number); invalid when the text is not JSON.
    static QVariant parseJSONValue(const QByteArray& body, bool* ok = nullptr);

    // "Quillery/2.2.1 (Mac OS X Version 12.0.0 (Build 000000))": the program's name and version
    // and the system's version, in the form servers have always received from this program;
    // transliterated to ASCII.
    static QByteArray defaultUserAgent();
    static QByteArray userAgent(const QString& name, const QString& version, int major, int minor, int patch);
    // "de-DE;q=1, en;q=0.9": the preferred languages with falling weights, at most six.
    static QByteArray acceptLanguage(const QStringList& preferredLanguages);
    // The text with its accents stripped and anything else outside ASCII dropped.
    static QByteArray asciiTransliterated(const QString& text);

    // The body read as text: in the reply's charset when it names a known one, else UTF-8.
    static QString bodyText(const HTTPClientResponse& response);

private:
    struct Impl;
    std::shared_ptr<Impl> d;
    Headers m_defaultHeaders;
};
