/*
 * Turns a parameter map into a form-encoded POST, sends it from a private network thread and sorts
 * what comes back into a success or an error. POST encodes the body on the caller's thread and
 * queues the rest to the private one, where the request is made and its finished handler runs. The
 * handler reports a missing HTTP status as a transport failure and hands other replies to
 * serializeResponse. The queued closures hold Impl weakly and check its stopping flag, which
 * stop() sets before it tears the thread down, so that late work calls nobody back.
 */
#include "QuilleryKit/Network/HTTPRequestManager.h"

#include "platform/foundation/ProcessShutdown.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

#include <atomic>

namespace {

const QStringList& acceptableContentTypes() {
    static const QStringList types{QStringLiteral("application/json"), QStringLiteral("text/json"),
                                   QStringLiteral("text/javascript")};
    return types;
}

// Qt leaves letters, digits and "-._~" alone; "/" and "?" are added to them here. Brackets are
// escaped, so the key "a[b]" goes out as "a%5Bb%5D".
QByteArray percentEscaped(const QString& text) {
    return QUrl::toPercentEncoding(text, "/?");
}

QString valueDescription(const QVariant& value) {
    // Booleans are written as the numbers the server has always received for them.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.toString();
}

// Walks the value depth first and appends one escaped pair for each leaf, building the bracketed
// key on the way down. {"a": {"b": [1, true]}} passes through the keys "a", "a[b]" and "a[b][]"
// and gives "a%5Bb%5D%5B%5D=1" twice. An empty map or list has no leaves and leaves no trace in
// the body.
void appendPairs(QList<QByteArray>& pairs, const QString& key, const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) // QMap iterates in ascending key order
            appendPairs(pairs, key.isEmpty() ? it.key() : QStringLiteral("%1[%2]").arg(key, it.key()),
                        it.value());
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        for (const QVariant& element : list)
            appendPairs(pairs, key + QStringLiteral("[]"), element);
        return;
    }
    default:
        break;
    }
    // An invalid value or a null pointer is written as the bare key without "="; an empty string
    // still gives "key=".
    if (!value.isValid() || value.isNull())
        pairs.append(percentEscaped(key));
    else
        pairs.append(percentEscaped(key) + '=' + percentEscaped(valueDescription(value)));
}

// Asked only when no HTTP status arrived, so the errors Qt derives from statuses such as 404 need
// no case here.
qint64 urlErrorCode(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return HTTPRequestManager::URLErrorCannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
        return HTTPRequestManager::URLErrorNetworkConnectionLost;
    case QNetworkReply::HostNotFoundError:
        return HTTPRequestManager::URLErrorCannotFindHost;
    case QNetworkReply::TimeoutError:
        return HTTPRequestManager::URLErrorTimedOut;
    case QNetworkReply::OperationCanceledError:
        return HTTPRequestManager::URLErrorCancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return HTTPRequestManager::URLErrorSecureConnectionFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return HTTPRequestManager::URLErrorNotConnectedToInternet;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return HTTPRequestManager::URLErrorUnsupportedURL;
    default:
        return HTTPRequestManager::URLErrorUnknown;
    }
}

} // namespace

struct HTTPRequestManager::Impl {
    QThread thread;
    QObject* context = nullptr; // lives on the thread; owns the access manager
    QNetworkAccessManager* manager = nullptr;
    // Set once and never cleared; callers' threads read it as well as the private one, hence
    // atomic.
    std::atomic_bool stopping{false};
    platform::ProcessShutdown::StepId shutdownStep = 0;

    // Stops taking requests, aborts those in flight without calling their callbacks and joins
    // the thread. Runs once: from the destructor, or at the end of the process for a manager
    // whose owner is never destroyed (its thread must not run on while static objects go).
    void stop() {
        if (stopping.exchange(true))
            return;
        if (thread.isRunning()) {
            // Deleting the manager deletes its replies without calling our finished handlers.
            QMetaObject::invokeMethod(
                context,
                [this] {
                    // The access manager was made on this thread and has to be deleted on it; if
                    // no request ever made one, deleting null does nothing. The blocking call
                    // would wait forever if stop() ran on the private thread itself, so an
                    // HTTPRequestManager must not be destroyed from inside one of its own
                    // callbacks.
                    delete manager;
                    manager = nullptr;
                },
                Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait();
        }
        delete context; // its thread has ended, so nothing else touches it
        context = nullptr;
    }
};

HTTPRequestManager::HTTPRequestManager() : d(std::make_shared<Impl>()) {
    d->thread.setObjectName(QStringLiteral("com.Quillery.http-request-manager"));
    // Has no parent, because Qt does not move an object with a parent to another thread.
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->thread.start();
    // The shutdown step must not keep Impl alive, so it holds it weakly and does nothing once it
    // is gone.
    std::weak_ptr<Impl> weak = d;
    d->shutdownStep = platform::ProcessShutdown::addStep(QStringLiteral("the HTTP request thread"), [weak] {
        if (auto impl = weak.lock())
            impl->stop();
    });
}

HTTPRequestManager::~HTTPRequestManager() {
    platform::ProcessShutdown::removeStep(d->shutdownStep);
    d->stop();
}

// Returns before anything is sent; even a bad URL is reported later, from the private thread. Once
// stopping is set, neither callback is called.
void HTTPRequestManager::POST(const QString& url, const QVariantMap& parameters, Success success,
                              Failure failure) {
    const QByteArray body = formEncodedString(parameters);
    if (d->stopping)
        return; // the process is ending: nobody would see the answer
    std::weak_ptr<Impl> weak = d;
    QMetaObject::invokeMethod(
        d->context,
        [weak, url, body, success = std::move(success), failure = std::move(failure)] {
            auto impl = weak.lock();
            if (!impl || impl->stopping)
                return;
            // Made with the first request and on this thread, since a QObject must live on the
            // same thread as its parent.
            if (!impl->manager)
                impl->manager = new QNetworkAccessManager(impl->context);

            const QUrl target(url);
            // Text without a scheme, such as "example.com/x", can be a valid QUrl but is relative,
            // so both checks are needed.
            if (!target.isValid() || target.isRelative()) {
                failure(platform::Error(
                    URLErrorDomain, URLErrorBadURL,
                    {{platform::Error::LocalizedDescriptionKey, QStringLiteral("unsupported URL")},
                     {FailingURLKey, url}}));
                return;
            }
            QNetworkRequest request(target);
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QStringLiteral("application/x-www-form-urlencoded"));
            request.setTransferTimeout(kTimeoutMilliseconds);
            QNetworkReply* reply = impl->manager->post(request, body);
            QObject::connect(reply, &QNetworkReply::finished, reply, [weak, reply, url, success, failure] {
                // Comes before the early returns so that each path frees the reply. A plain delete
                // would destroy it while it is still emitting finished.
                reply->deleteLater();
                auto impl = weak.lock();
                if (!impl || impl->stopping)
                    return;
                // Qt also sets an error for a 404 or a 500, so the presence of a status, not
                // reply->error(), tells an answer from a transport failure.
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (!status.isValid()) {
                    // No HTTP answer at all: the transport failed.
                    QVariantMap info{{platform::Error::LocalizedDescriptionKey, reply->errorString()},
                                     {FailingURLKey, url}};
                    failure(platform::Error(URLErrorDomain, urlErrorCode(reply->error()), info));
                    return;
                }
                // "Application/JSON; charset=utf-8" becomes "application/json", the form that the
                // exact comparison in serializeResponse needs.
                const QString mimeType = reply->header(QNetworkRequest::ContentTypeHeader)
                                             .toString()
                                             .section(u';', 0, 0)
                                             .trimmed()
                                             .toLower();
                const Response response =
                    serializeResponse(reply->url(), status.toInt(),
                                      reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                                      mimeType, reply->readAll());
                if (response.error.isNull())
                    success(response.responseObject);
                else
                    failure(response.error);
            });
        },
        Qt::QueuedConnection);
}

QByteArray HTTPRequestManager::formEncodedString(const QVariantMap& parameters) {
    QList<QByteArray> pairs;
    appendPairs(pairs, QString(), parameters);
    return pairs.join('&');
}

HTTPRequestManager::Response HTTPRequestManager::serializeResponse(const QUrl& url, int statusCode,
                                                                   const QString& reasonPhrase,
                                                                   const QString& mimeType,
                                                                   const QByteArray& body) {
    const QString urlText = url.toString();
    platform::Error error;
    // An empty body without a type passes, as in a 204 reply. A body without a type does not, nor
    // does an empty body marked text/html.
    if (!acceptableContentTypes().contains(mimeType) && !(mimeType.isEmpty() && body.isEmpty())) {
        error =
            platform::Error(ResponseSerializationErrorDomain, URLErrorCannotDecodeContentData,
                            {{platform::Error::LocalizedDescriptionKey,
                              QStringLiteral("Request failed: unacceptable content-type: %1").arg(mimeType)},
                             {FailingURLKey, urlText},
                             {StatusCodeKey, statusCode}});
    }
    // Checked second so that the status becomes the outer error: a 404 with text/html gives
    // URLErrorBadServerResponse with the content-type error beneath it, while a 500 with
    // application/json has nothing beneath. The earlier error is copied before the assignment
    // replaces it.
    if (statusCode < 200 || statusCode > 299) {
        const QString reason = reasonPhrase.isEmpty() ? QStringLiteral("status") : reasonPhrase;
        error = platform::Error(ResponseSerializationErrorDomain, URLErrorBadServerResponse,
                                {{platform::Error::LocalizedDescriptionKey,
                                  QStringLiteral("Request failed: %1 (%2)").arg(reason).arg(statusCode)},
                                 {FailingURLKey, urlText},
                                 {StatusCodeKey, statusCode}},
                                error.isNull() ? nullptr : std::make_shared<platform::Error>(error));
    }
    if (!error.isNull())
        return {QVariant(), error};

    // Has to come before the parser, which treats empty text as an error. Trimming lets a lone
    // newline count as empty too.
    if (body.trimmed().isEmpty())
        return {QVariant(), platform::Error()};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return {QVariant(),
                platform::Error(
                    platform::Error::CocoaDomain, PropertyListReadCorruptError,
                    {{platform::Error::LocalizedDescriptionKey,
                      QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")},
                     {QStringLiteral("NSDebugDescription"),
                      QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset)},
                     {FailingURLKey, urlText}})};
    }
    return {document.toVariant(), platform::Error()};
}
