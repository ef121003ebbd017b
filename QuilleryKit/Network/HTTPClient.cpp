/*
 * Sends HTTP requests through Qt's network manager and delivers one finished response record to
 * the caller's completion. The default headers are merged with the request's own on the calling
 * thread, and the transfer is then started on the main thread. When it ends, the optional reader
 * turns the record into an object on a worker thread, and the completion runs back on the main
 * thread. The handlers hold weak references to the client's state, so destroying the client drops
 * outstanding completions instead of calling them. The remaining functions decode bodies and build
 * header values.
 */
#include "QuilleryKit/Network/HTTPClient.h"

#include "QuilleryKit/Environment/Environment.h"
#include "platform/foundation/DispatchQueue.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QSysInfo>
#include <QThreadPool>

namespace {

// Compared with a MIME type that has already been lowercased and stripped of its parameters, so
// entries here must be lowercase and bare.
const QStringList& acceptableContentTypes() {
    static const QStringList types{QStringLiteral("application/json"), QStringLiteral("text/json"),
                                   QStringLiteral("text/javascript")};
    return types;
}

// Used only when no HTTP status arrived. Errors without a case of their own are reported as
// unknown.
qint64 urlErrorCode(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return HTTPClient::URLErrorCannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
        return HTTPClient::URLErrorNetworkConnectionLost;
    case QNetworkReply::HostNotFoundError:
        return HTTPClient::URLErrorCannotFindHost;
    case QNetworkReply::TimeoutError:
        return HTTPClient::URLErrorTimedOut;
    case QNetworkReply::OperationCanceledError:
        return HTTPClient::URLErrorCancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return HTTPClient::URLErrorServerCertificateUntrusted;
    default:
        return HTTPClient::URLErrorUnknown;
    }
}

platform::Error serializationError(const HTTPClientResponse& response, qint64 code,
                                   const QString& description) {
    return platform::Error(HTTPClient::ResponseSerializationErrorDomain, code,
                           {{platform::Error::LocalizedDescriptionKey, description},
                            {QStringLiteral("NSErrorFailingURLKey"), response.url.toString()},
                            {QStringLiteral("QYHTTPStatusCode"), response.statusCode}});
}

} // namespace

// Names match regardless of case. The first matching field wins, and a missing one yields an empty
// array.
QByteArray HTTPClientResponse::headerValue(const QByteArray& name) const {
    for (const auto& field : headerFields)
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    return QByteArray();
}

// Owned by the client through a shared pointer, with weak copies in the callbacks. The count and
// the reply list change only on the main thread, which is why they need no lock.
struct HTTPClient::Impl {
    QNetworkAccessManager* manager = nullptr; // made on first use, on the main thread
    QList<QPointer<QNetworkReply>> replies;
    int pending = 0;

    ~Impl() {
        // Deleting the manager deletes the replies it made; the handlers below hold only weak
        // references to us, so nothing is called back any more.
        for (const auto& reply : replies)
            if (reply)
                reply->disconnect();
        delete manager;
    }

    void start(const std::weak_ptr<Impl>& weak, const Request& request, const Completion& completion);
};

HTTPClient::HTTPClient() : d(std::make_shared<Impl>()) {
    setDefaultHeader("User-Agent", defaultUserAgent());
    setDefaultHeader("Accept-Language", acceptLanguage(QLocale::system().uiLanguages()));
}

HTTPClient::~HTTPClient() = default;

int HTTPClient::pendingCount() const {
    return d->pending;
}

// Replaces the value in place when the name is already present in any case, keeping the spelling
// stored first, so the list holds one entry per name.
void HTTPClient::setDefaultHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& field : m_defaultHeaders)
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            field.second = value;
            return;
        }
    m_defaultHeaders.append({name, value});
}

void HTTPClient::send(Request request, Completion completion) {
    Headers headers = m_defaultHeaders;
    // A request header displaces every earlier one of the same name, ignoring case: a default
    // "Accept-Language: en" and a request's "accept-language: de" leave only the second. If the
    // request repeats a name itself, its last value is the one sent.
    for (const auto& extra : request.headers) {
        headers.erase(std::remove_if(headers.begin(), headers.end(),
                                     [&](const auto& f) {
                                         return f.first.compare(extra.first, Qt::CaseInsensitive) == 0;
                                     }),
                      headers.end());
        headers.append(extra);
    }
    request.headers = headers;
    std::weak_ptr<Impl> weak = d;
    // On the main thread the request starts before send() returns, so pendingCount() already
    // includes it. From another thread it is counted once the main queue gets to it, and if the
    // client is gone by then it is dropped without a completion.
    if (platform::MainQueue::isCurrent()) {
        d->start(weak, request, completion);
        return;
    }
    platform::MainQueue::async([weak, request, completion] {
        if (auto impl = weak.lock())
            impl->start(weak, request, completion);
    });
}

void HTTPClient::Impl::start(const std::weak_ptr<Impl>& weak, const Request& request,
                             const Completion& completion) {
    // Counted before the URL is checked, because finish() lowers the count for rejected URLs too.
    // Each way out must therefore call finish() exactly once while the client lives.
    ++pending;
    auto state = std::make_shared<HTTPClientResponse>();
    state->method = request.method;
    state->url = QUrl(request.url);
    // A raw body takes precedence over a JSON one, and this flag later decides whether the content
    // type is set here or left to the caller.
    const bool rawBody = !request.body.isEmpty();
    if (rawBody)
        state->requestBody = request.body;
    else if (request.jsonBody.isValid())
        state->requestBody = QJsonDocument::fromVariant(request.jsonBody).toJson(QJsonDocument::Compact);

    // Hands the finished record to the caller on the main thread after the reader had its turn on
    // a worker thread.
    auto finish = [weak, state, reader = request.reader, completion] {
        QThreadPool::globalInstance()->start([weak, state, reader, completion] {
            // A zero status means no HTTP response came, so there is nothing to read. An error
            // recorded earlier is kept in preference to the reader's.
            if (reader && state->statusCode != 0) {
                platform::Error readerError;
                state->responseObject = reader(*state, &readerError);
                if (state->error.isNull())
                    state->error = readerError;
            }
            platform::MainQueue::async([weak, state, completion] {
                // The strong reference lasts until the completion returns, so the completion may
                // destroy the client without pulling this state away underneath itself.
                auto impl = weak.lock();
                if (!impl)
                    return;
                // Lowered first, so a completion that looks at pendingCount() no longer finds its
                // own request in it.
                --impl->pending;
                completion(*state);
            });
        });
    };

    // Only absolute http and https URLs go on to the network. A rejected one still takes the route
    // through finish(), so its completion also arrives later and never from inside send().
    const QString scheme = state->url.scheme().toLower();
    if (!state->url.isValid() || state->url.isRelative() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        state->error =
            platform::Error(URLErrorDomain, URLErrorBadURL,
                            {{platform::Error::LocalizedDescriptionKey, QStringLiteral("unsupported URL")},
                             {QStringLiteral("NSErrorFailingURLKey"), request.url}});
        finish();
        return;
    }

    // Network objects belong to the thread that creates them. Creating the manager here puts it
    // and its replies on the main thread, where the handlers below then run.
    if (!manager)
        manager = new QNetworkAccessManager;
    QNetworkRequest networkRequest(state->url);
    // Qt applies this limit to a stall in the transfer, not to its total duration, so a long
    // download that keeps moving is not cut off.
    networkRequest.setTransferTimeout(kTimeoutMilliseconds);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto& header : request.headers)
        networkRequest.setRawHeader(header.first, header.second);
    // Set after the header loop, so for a JSON body it replaces any Content-Type from the merged
    // headers. A raw body keeps whatever the caller supplied.
    if (!state->requestBody.isEmpty() && !rawBody)
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));

    // The plain get() used here carries no body, so a GET with one goes out as a custom request,
    // like all other methods.
    QNetworkReply* reply =
        state->requestBody.isEmpty() && request.method == "GET"
            ? manager->get(networkRequest)
            : manager->sendCustomRequest(networkRequest, request.method, state->requestBody);
    replies.append(reply);
    // Finished replies delete themselves and leave null entries behind. They are swept here, at
    // the next request, so the list does not keep growing.
    replies.removeAll(nullptr);
    if (request.uploadProgress) {
        // Qt may report a total of -1 when the size is unknown, or 0 when there is nothing to
        // upload. The check on the total withholds both, so the callback can divide by it.
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [weak, progress = request.uploadProgress](qint64 sent, qint64 total) {
                             if (!weak.expired() && total > 0)
                                 progress(sent, total);
                         });
    }

    // Emitted once a TLS handshake has succeeded, so a plain http request keeps the unevaluated
    // status. The test prevents a recorded rejection from being overwritten.
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [state] {
        if (state->serverTrustStatus == HTTPClientResponse::TrustNotEvaluated)
            state->serverTrustStatus = HTTPClientResponse::Trusted;
    });
    // Certificate errors are never ignored: the connection is abandoned and the request fails.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [state](const QList<QSslError>&) {
        state->serverTrustStatus = HTTPClientResponse::TrustRejected;
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak, reply, state, finish] {
        // Deletion is deferred because the reply is still emitting this signal, and its
        // attributes, headers and body are read below.
        reply->deleteLater();
        if (weak.expired())
            return;
        // The presence of a status, not the reply's error, separates a failed transfer from an
        // HTTP answer. Qt flags a 404 as an error too, but it has a status, so it continues as a
        // normal response and the reader judges it.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            state->error = platform::Error(URLErrorDomain, urlErrorCode(reply->error()),
                                           {{platform::Error::LocalizedDescriptionKey, reply->errorString()},
                                            {QStringLiteral("NSErrorFailingURLKey"), state->url.toString()}});
            finish();
            return;
        }
        state->statusCode = status.toInt();
        state->headerFields = reply->rawHeaderPairs();
        const QString contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
        // For example, Application/JSON; Charset="UTF-8" gives the type application/json and the
        // encoding utf-8. Without a charset parameter the encoding name is left as it was.
        const QStringList parts = contentType.split(u';');
        state->mimeType = parts.value(0).trimmed().toLower();
        for (const QString& parameter : parts.mid(1)) {
            const QString trimmed = parameter.trimmed();
            if (trimmed.startsWith(QLatin1String("charset="), Qt::CaseInsensitive))
                state->textEncodingName = trimmed.mid(8).remove(u'"').toLower();
        }
        state->body = reply->readAll();
        finish();
    });
}

QVariant HTTPClient::parseJSONValue(const QByteArray& body, bool* ok) {
    // The document parser wants an object or an array at the top; wrapping the text in an array
    // lets a bare string or number through as well.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "\n]", &parseError);
    // The wrapper must hold exactly one element. An empty body yields none and "1, 2" yields two,
    // so both are refused. A body of null parses successfully, and only the flag tells it apart
    // from a failure.
    const bool parsed =
        parseError.error == QJsonParseError::NoError && document.isArray() && document.array().size() == 1;
    if (ok)
        *ok = parsed;
    return parsed ? document.array().at(0).toVariant() : QVariant();
}

// Reports at most one error, in the order status, content type, syntax. The body is parsed even
// after a bad status, so a 404 with a JSON body returns both the error and the decoded object. A
// JSON response with a blank body and a good status gives an invalid variant and no error.
QVariant HTTPClient::readJSONResponse(const HTTPClientResponse& response, platform::Error* error) {
    platform::Error failure;
    const bool jsonType = acceptableContentTypes().contains(response.mimeType);
    if (response.statusCode < 200 || response.statusCode > 299)
        failure = serializationError(response, URLErrorBadServerResponse,
                                     QStringLiteral("Request failed: %1 (%2)")
                                         .arg(QString::fromUtf8(QByteArray::number(response.statusCode)))
                                         .arg(response.statusCode));
    else if (!jsonType)
        failure = serializationError(
            response, URLErrorCannotDecodeContentData,
            QStringLiteral("Request failed: unacceptable content-type: %1").arg(response.mimeType));
    QVariant object;
    if (jsonType && !response.body.trimmed().isEmpty()) {
        bool ok = false;
        object = parseJSONValue(response.body, &ok);
        if (!ok && failure.isNull())
            failure = platform::Error(
                platform::Error::CocoaDomain, PropertyListReadCorruptError,
                {{platform::Error::LocalizedDescriptionKey,
                  QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")}});
    }
    // Written on success as well, which clears any error the caller's variable held before.
    if (error)
        *error = failure;
    return object;
}

// Decodes with the charset the response named, and falls back to UTF-8 when there is none or Qt
// does not know it.
QString HTTPClient::bodyText(const HTTPClientResponse& response) {
    if (!response.textEncodingName.isEmpty()) {
        QStringDecoder decoder(response.textEncodingName.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(response.body);
    }
    return QString::fromUtf8(response.body);
}

// Compatibility decomposition splits an accented letter into its base letter and a combining mark,
// and the mark is then dropped: "é" becomes "e". Characters with no ASCII part vanish altogether.
QByteArray HTTPClient::asciiTransliterated(const QString& text) {
    QByteArray result;
    for (const QChar c : text.normalized(QString::NormalizationForm_KD))
        if (c.unicode() < 0x80)
            result.append(char(c.unicode()));
    return result;
}

QByteArray HTTPClient::userAgent(const QString& name, const QString& version, int major, int minor,
                                 int patch) {
    const QString agent = QStringLiteral("%1/%2 (Mac OS X Version %3.%4.%5 (Build 000000))")
                              .arg(name, version)
                              .arg(major)
                              .arg(minor)
                              .arg(patch);
    return asciiTransliterated(agent);
}

// The constructor calls this, so an application name set after the client is created does not
// reach its header.
QByteArray HTTPClient::defaultUserAgent() {
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QStringLiteral("Quillery");
    QList<int> parts;
    for (const QString& piece : QSysInfo::productVersion().split(u'.'))
        parts.append(piece.toInt());
    // Guarantees the three indexes used below: "14.5" becomes 14, 5, 0. Pieces that are not
    // numbers have already turned into 0.
    while (parts.size() < 3)
        parts.append(0);
    return userAgent(name, Environment::appVersion().asString(), parts[0], parts[1], parts[2]);
}

// Weights fall by a tenth per language, so "en" and "de" give "en;q=1, de;q=0.9". The loop stops
// after writing the entry with 0.5, which limits the header to the first six languages.
QByteArray HTTPClient::acceptLanguage(const QStringList& preferredLanguages) {
    QStringList pieces;
    int tenths = 10; // counted in whole tenths, so 0.5 is met exactly
    for (const QString& language : preferredLanguages) {
        pieces.append(QString::asprintf("%s;q=%0.1g", language.toUtf8().constData(), tenths / 10.0));
        if (tenths <= 5)
            break;
        --tenths;
    }
    return pieces.join(QStringLiteral(", ")).toUtf8();
}
