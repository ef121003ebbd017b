/*
 * Shows desktop notifications through the session bus and follows what becomes of them. Calls are
 * asynchronous: show sends a request, and the server's reply brings the id that m_delivered maps
 * to the kind of notification. The server's signals and the removal methods then work from that
 * map. Separately, requestAuthorization asks the server two questions, one answering whether
 * permission was granted, the other setting the authorization status.
 */
#include "services/NotificationService.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "platform/foundation/DispatchQueue.h"
#include "services/AnalyticsManager.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include <chrono>

namespace {
const QString kInterface = QString::fromLatin1(NotificationService::serviceName);
const QString kPath = QString::fromLatin1(NotificationService::objectPath);

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(kInterface, kPath, kInterface, method);
}
} // namespace

NotificationService& NotificationService::shared() {
    // Created on the first call and never deleted, so no destructor closes notifications at exit;
    // tearDown does that. The answer handler is installed before a caller gets the object, so it
    // is in place for the first request.
    static NotificationService* instance = [] {
        auto* service = new NotificationService(QDBusConnection::sessionBus());
        service->setAuthorizationAnswerHandler([](bool granted) {
            AnalyticsManager::shared().track(AnalyticsName::NotificationRequest,
                                             granted ? QStringLiteral("Granted")
                                                     : QStringLiteral("Declined"));
        });
        return service;
    }();
    return *instance;
}

NotificationService::NotificationService(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection) {
    if (!m_connection.isConnected())
        return;
    // SLOT connections are matched by text at run time. Renaming a slot or changing its parameter
    // types still compiles, but the signal no longer arrives.
    m_connection.connect(kInterface, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                         SLOT(actionInvoked(quint32, QString)));
    m_connection.connect(kInterface, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                         SLOT(notificationClosed(quint32, quint32)));
}

// The table is indexed by the numeric value of the status, so its order must follow the enum, and
// a new status needs a name here.
QString NotificationService::rawValue(AuthorizationStatus status) {
    static const char* const names[] = {"unknown",      "notDetermined", "provisional", "denied",
                                        "bannerAlerts", "modalAlerts",   "noAlert",     "unknownAPI"};
    return QString::fromLatin1(names[int(status)]);
}

QString NotificationService::rawValue(Identifier identifier) {
    return identifier == Identifier::githubOneTimePassword ? QStringLiteral("githubOneTimePassword")
                                                           : QStringLiteral("customizeBackupFolder");
}

QString NotificationService::authorizationStatusString() const {
    return rawValue(m_authorizationStatus);
}

// The alert style counts only once the status is authorized: authorized with banner gives
// bannerAlerts, while denied stays denied whatever the style. Values that no case covers end as
// unknownAPI.
NotificationService::AuthorizationStatus NotificationService::authorizationStatus(const Settings& settings) {
    switch (settings.status) {
    case Settings::Status::notDetermined:
        return AuthorizationStatus::notDetermined;
    case Settings::Status::denied:
        return AuthorizationStatus::denied;
    case Settings::Status::provisional:
        return AuthorizationStatus::provisional;
    case Settings::Status::authorized:
        switch (settings.alertStyle) {
        case Settings::AlertStyle::none:
            return AuthorizationStatus::noAlert;
        case Settings::AlertStyle::banner:
            return AuthorizationStatus::bannerAlerts;
        case Settings::AlertStyle::alert:
            return AuthorizationStatus::modalAlerts;
        case Settings::AlertStyle::other:
            return AuthorizationStatus::unknownAPI;
        }
        break;
    case Settings::Status::other:
        break;
    }
    return AuthorizationStatus::unknownAPI;
}

void NotificationService::updateAuthorizationStatus(const Settings& settings) {
    m_authorizationStatus = authorizationStatus(settings);
    emit authorizationStatusChanged();
}

// Sends two independent calls whose replies may come in either order, so neither handler may rely
// on the other having run. The start time is noted first because authorizationAnswered measures
// the delay from it.
void NotificationService::requestAuthorization() {
    m_authorizationRequestDate = QDateTime::currentDateTimeUtc();
    QPointer<NotificationService> self(this);
    // With no bus to ask, both outcomes are given at once. The error text means the answer is only
    // logged and the handler is not called; the status becomes noAlert.
    if (!m_connection.isConnected()) {
        authorizationAnswered(false, QStringLiteral("no session bus"));
        updateAuthorizationStatus({Settings::Status::authorized, Settings::AlertStyle::none});
        return;
    }
    // The request: a server that answers grants it.
    auto* request =
        new QDBusPendingCallWatcher(m_connection.asyncCall(call(QStringLiteral("GetCapabilities"))), this);
    connect(request, &QDBusPendingCallWatcher::finished, this, [self](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        if (!self)
            return;
        const QDBusMessage reply = watcher->reply();
        // A missing server counts as a refusal, not an error, so it can reach the answer handler
        // as false. Other errors are logged and go no further.
        const bool noServer =
            reply.type() == QDBusMessage::ErrorMessage &&
            reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown");
        if (reply.type() == QDBusMessage::ErrorMessage && !noServer)
            self->authorizationAnswered(false, reply.errorMessage());
        else
            self->authorizationAnswered(!noServer, QString());
    });
    // The settings, read without waiting for that answer: is a server on the bus?
    auto* settings = new QDBusPendingCallWatcher(
        m_connection.interface()->asyncCall(QStringLiteral("NameHasOwner"), kInterface), this);
    connect(settings, &QDBusPendingCallWatcher::finished, this, [self](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        if (!self)
            return;
        const QDBusPendingReply<bool> reply = *watcher;
        // A failed query counts as no server. The status set here is therefore either bannerAlerts
        // or noAlert.
        const bool hasServer = !reply.isError() && reply.value();
        self->updateAuthorizationStatus({Settings::Status::authorized, hasServer
                                                                           ? Settings::AlertStyle::banner
                                                                           : Settings::AlertStyle::none});
    });
}

// A non-empty error ends here without calling the handler. Otherwise the delay decides: an answer
// after 120 ms is dropped, one after 800 ms is passed on.
void NotificationService::authorizationAnswered(bool granted, const QString& error) {
    if (!error.isEmpty()) {
        QY_LOG(error, core, QStringLiteral("Error when requesting notification authorization: ") + error);
        return;
    }
    // An answer within half a second was given by the system, not by the user.
    if (m_authorizationRequestDate.msecsTo(QDateTime::currentDateTimeUtc()) > 500 && m_authorizationAnswer)
        m_authorizationAnswer(granted);
}

void NotificationService::show(const QString& title, const QString& subtitle, Identifier identifier,
                               std::optional<double> autoremoveDelay) {
    // D-Bus does not convert argument types, so the order and the integer casts below must match
    // the Notify signature. The id 0 asks for a new notification instead of replacing one, and the
    // timeout of -1 leaves the duration to the server.
    QDBusMessage message = call(QStringLiteral("Notify"));
    // Asking for the default action makes a click on the notification reach us.
    message << QStringLiteral("Quillery") << quint32(0) << QStringLiteral("quillery") << title << subtitle
            << QStringList{QStringLiteral("default"), QString()}
            << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("quillery")},
                           {QStringLiteral("sound-name"), QStringLiteral("message-new-instant")}}
            << qint32(-1);
    QPointer<NotificationService> self(this);
    const QString name = rawValue(identifier);
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [self, identifier, name](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<quint32> reply = *w;
                if (reply.isError()) {
                    QY_LOG(error, core,
                           QStringLiteral("Failed to schedule notification %1: %2")
                               .arg(name, reply.error().message()));
                    return;
                }
                // The id is known only from this reply. Until it is stored, a click on the
                // notification is ignored and removal does not find it.
                if (self)
                    self->m_delivered.insert(reply.value(), identifier);
            });
    // The delay runs from this call, not from the server's reply: 5.0 becomes 5000 ms. The timer
    // is not tied to this object's lifetime, hence the check of the guarded pointer.
    if (autoremoveDelay) {
        platform::MainQueue::asyncAfter(std::chrono::milliseconds(qint64(*autoremoveDelay * 1000)),
                                        [self, identifier] {
                                            if (self)
                                                self->removeDeliveredNotification(identifier);
                                        });
    }
}

void NotificationService::showGitHubOneTimePasswordNotification() {
    show(QYLocalizedString("One-time authentication", "Notification title"),
         QYLocalizedString("The code has been copied to the clipboard.", "Notification subtitle"),
         Identifier::githubOneTimePassword, 5.0);
}

void NotificationService::showCustomizeBackupFolderNotification() {
    show(QYLocalizedString("Customize Backup Folder", "Notification title"),
         QYLocalizedString("You can set a custom backup folder for more secure backups. Tap to configure.",
                           "Notification subtitle"),
         Identifier::customizeBackupFolder);
}

QList<quint32> NotificationService::deliveredNotifications(Identifier identifier) const {
    QList<quint32> ids;
    for (auto it = m_delivered.cbegin(); it != m_delivered.cend(); ++it) {
        if (it.value() == identifier)
            ids.append(it.key());
    }
    return ids;
}

// The loop runs over a separate list of ids, so erasing from m_delivered inside it does not
// disturb the iteration. The close request does not wait for a reply; the entry goes at once, and
// a later NotificationClosed signal for that id finds nothing to remove.
void NotificationService::removeDeliveredNotification(Identifier identifier) {
    for (quint32 id : deliveredNotifications(identifier)) {
        QDBusMessage message = call(QStringLiteral("CloseNotification"));
        message << id;
        m_connection.call(message, QDBus::NoBlock);
        m_delivered.remove(id);
    }
}

void NotificationService::tearDown() {
    removeDeliveredNotification(Identifier::githubOneTimePassword);
    removeDeliveredNotification(Identifier::customizeBackupFolder);
}

// The action name can be ignored because show offers only the default action. A click leaves the
// entry in the map; it goes when the notification is closed.
void NotificationService::actionInvoked(quint32 id, const QString&) {
    const auto it = m_delivered.constFind(id);
    if (it == m_delivered.cend())
        return; // another program's notification
    if (*it == Identifier::customizeBackupFolder && m_openAdvancedPreferences)
        m_openAdvancedPreferences();
}

// The reason for closing is ignored: expired or dismissed, the id is dropped. Ids that are not in
// the map, such as those of other programs, change nothing.
void NotificationService::notificationClosed(quint32 id, quint32) {
    forget(id);
}

void NotificationService::forget(quint32 id) {
    m_delivered.remove(id);
}
