#include "app/AppInstanceService.h"

#include "app/AppDelegate.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include "platform/appkit/Application.h"

#include <cstdio>
#include <limits>
#include <unistd.h>

namespace {

// The call itself never times out: how long a start waits for the answer is its own to decide.
constexpr int kCallWithoutTimeout = std::numeric_limits<int>::max();
// How often a waiting start looks whether it should go on waiting.
constexpr int kBusWaitSliceMilliseconds = 100;

const char* const kServicesRefusal = "Creating snippet via macOS service while the app is not running is not "
                                     "permitted. Please try again.";

} // namespace

AppInstanceService::AppInstanceService(AppDelegate& delegate, QObject* parent)
    : QObject(parent), m_delegate(delegate) {}

bool AppInstanceService::registerOnSessionBus(const QString& serviceName) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return false;
    return bus.registerService(serviceName);
}

AppInstanceService::Request AppInstanceService::requestFromArguments(const QStringList& arguments) {
    Request request;
    if (arguments.isEmpty())
        return request;
    const QString argument = arguments.first();
    if (argument == addSelectedTextOption) {
        request.kind = Request::AddSelectedText;
        return request;
    }
    // A scheme is letters first, then letters, digits, "+", "-" or "."; a path never starts so
    // unless it has no slash before its colon, which a file named "a:b" in the working folder
    // could have: such a name that exists is taken as the file.
    const QUrl url(argument, QUrl::StrictMode);
    const bool hasScheme =
        !argument.startsWith(QLatin1Char('/')) && !url.scheme().isEmpty() && !QFileInfo::exists(argument);
    // File managers hand files over as file: URIs (the desktop entry takes a URL). One on another
    // host names no file here; it stays a link, which the handler turns away.
    const bool isLocalFileURI =
        hasScheme && url.isLocalFile() &&
        (url.host().isEmpty() || url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0);
    if (hasScheme && !isLocalFileURI) {
        request.kind = Request::URL;
        request.argument = argument;
        return request;
    }
    request.kind = Request::File;
    QString path = argument;
    if (isLocalFileURI) {
        QUrl local = url;
        local.setHost(QString()); // "localhost" would make it a network path
        path = local.toLocalFile();
    }
    // A package is a folder: a trailing slash (a shell's completion adds one) is not part of its
    // name.
    request.argument = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return request;
}

std::optional<int> AppInstanceService::forwardToRunningInstance(const Request& request,
                                                                const QString& serviceName,
                                                                const std::function<bool()>& keepWaiting,
                                                                const std::function<int()>& gaveUp) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(serviceName).value())
        return std::nullopt;
    // Sent once, and waited for: a call sent again after a timeout would be carried out twice
    // once the program catches up.
    const auto call = [&](const QString& method,
                          const QVariantList& arguments) -> std::optional<QDBusMessage> {
        QDBusMessage message = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = bus.asyncCall(message, kCallWithoutTimeout);
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, &loop, &QEventLoop::quit);
        turn.start(kBusWaitSliceMilliseconds);
        QDeadlineTimer deadline(answerWait);
        while (!pending.isFinished()) {
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            if (pending.isFinished())
                break;
            if (platform::Application::terminationSignalCaught()) {
                std::fprintf(stderr,
                             "quillery: Stopped waiting for the program that has the library open.\n");
                return std::nullopt;
            }
            if (keepWaiting ? !keepWaiting() : deadline.hasExpired())
                return std::nullopt;
        }
        return pending.reply();
    };
    // Gave up on the program: it holds the name and has the request, but does not answer.
    const auto givenUp = [&] {
        if (platform::Application::terminationSignalCaught())
            return 1;
        if (gaveUp)
            return gaveUp();
        std::fprintf(stderr, "quillery: The running program did not answer.\n");
        return 1;
    };
    std::optional<QDBusMessage> answered;
    switch (request.kind) {
    case Request::Reopen:
        answered = call(QStringLiteral("reopen"), {});
        break;
    case Request::URL:
        answered = call(QStringLiteral("handleURLEvent"), {request.argument});
        break;
    case Request::File:
        answered = call(QStringLiteral("openFile"), {request.argument});
        break;
    case Request::AddSelectedText:
        answered = call(QStringLiteral("addToQuillery"), {request.argument});
        break;
    }
    if (!answered)
        return givenUp();
    const QDBusMessage& reply = *answered;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // The name went away between the question and the call, or the program ended before it
        // answered: start the program instead. (The bus itself never gives up on the call.)
        const QString error = reply.errorName();
        if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            (error == QLatin1String("org.freedesktop.DBus.Error.NoReply") &&
             !bus.interface()->isServiceRegistered(serviceName).value()))
            return std::nullopt;
        std::fprintf(stderr, "quillery: %s\n", qPrintable(reply.errorMessage()));
        return 1;
    }
    if (request.kind == Request::AddSelectedText)
        return statusForAnswer(request, reply.arguments().value(0).toBool());
    return 0;
}

bool AppInstanceService::perform(AppDelegate& delegate, const Request& request) {
    switch (request.kind) {
    case Request::Reopen:
        delegate.applicationShouldHandleReopen();
        return true;
    case Request::URL:
        delegate.handleURLEvent(request.argument);
        return true;
    case Request::File:
        return delegate.openFile(request.argument);
    case Request::AddSelectedText:
        return delegate.addToQuillery(request.argument);
    }
    return false;
}

int AppInstanceService::statusForAnswer(const Request& request, bool taken) {
    // A file the program does not open is its own to report (it logs it), as for a file dropped
    // on it; only selected text that could not become a snippet fails the start.
    if (request.kind != Request::AddSelectedText || taken)
        return 0;
    std::fprintf(stderr, "%s\n", kServicesRefusal);
    return 1;
}

bool AppInstanceService::callerIsSameUser() {
    if (!calledFromDBus())
        return true;
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (uid.isValid() && uid.value() == uint(::getuid()))
        return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the program's own user may call it."));
    return false;
}

void AppInstanceService::handleURLEvent(const QString& request) {
    if (callerIsSameUser())
        m_delegate.handleURLEvent(request);
}

bool AppInstanceService::openFile(const QString& path) {
    return callerIsSameUser() && m_delegate.openFile(path);
}

void AppInstanceService::reopen() {
    if (callerIsSameUser())
        m_delegate.applicationShouldHandleReopen();
}

bool AppInstanceService::addToQuillery(const QString& text) {
    return callerIsSameUser() && m_delegate.addToQuillery(text);
}
