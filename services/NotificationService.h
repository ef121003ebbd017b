#pragma once

#include <QDBusConnection>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDBusMessage;

// The application's desktop notifications, through the desktop's notification server
// (org.freedesktop.Notifications on the session bus). It learns at launch whether a server is
// there, posts the application's two kinds of notification, removes them again, and opens the
// Advanced preferences when the backup-folder notification is clicked.
//
// The desktop asks no permission of its own: with a server on the bus notifications show as
// banners ("bannerAlerts"), without one they cannot show at all ("noAlert").
//
// Main thread.
class NotificationService : public QObject {
    Q_OBJECT
public:
    enum class AuthorizationStatus {
        unknown,
        notDetermined,
        provisional,
        denied,
        bannerAlerts,
        modalAlerts,
        noAlert,
        unknownAPI
    };
    enum class Identifier { githubOneTimePassword, customizeBackupFolder };

    // What the notification centre reports of the permission.
    struct Settings {
        enum class Status { notDetermined, denied, authorized, provisional, other };
        enum class AlertStyle { none, banner, alert, other };
        Status status = Status::notDetermined;
        AlertStyle alertStyle = AlertStyle::none;
    };

    static constexpr const char* serviceName = "org.freedesktop.Notifications";
    static constexpr const char* objectPath = "/org/freedesktop/Notifications";

    static NotificationService& shared();

    explicit NotificationService(const QDBusConnection& connection, QObject* parent = nullptr);

    AuthorizationStatus authorizationStatus() const { return m_authorizationStatus; }
    // The status's name ("bannerAlerts", ...).
    QString authorizationStatusString() const;
    static QString rawValue(AuthorizationStatus status);
    static QString rawValue(Identifier identifier);
    // The status the settings stand for.
    static AuthorizationStatus authorizationStatus(const Settings& settings);

    // Asks the server whether it is there (the answer is the permission) and, without waiting
    // for it, reads the settings.
    void requestAuthorization();
    void updateAuthorizationStatus(const Settings& settings);

    // Posts a notification now; with a delay it is removed again that many seconds later, with
    // any other of its identifier.
    void show(const QString& title, const QString& subtitle, Identifier identifier,
              std::optional<double> autoremoveDelay = std::nullopt);
    void showGitHubOneTimePasswordNotification();
    void showCustomizeBackupFolderNotification();
    void removeDeliveredNotification(Identifier identifier);
    // Removes every notification of the application still on screen.
    void tearDown();

    // The server's numbers of our notifications on screen, by identifier.
    QList<quint32> deliveredNotifications(Identifier identifier) const;

    // What clicking the backup-folder notification opens; set by the application.
    void setOpenAdvancedPreferences(std::function<void()> open) {
        m_openAdvancedPreferences = std::move(open);
    }
    // Reports the answer to the permission request (the usage event); the shared service
    // reports through the analytics manager.
    void setAuthorizationAnswerHandler(std::function<void(bool granted)> handler) {
        m_authorizationAnswer = std::move(handler);
    }

signals:
    void authorizationStatusChanged();

private slots:
    void actionInvoked(quint32 id, const QString& actionKey);
    void notificationClosed(quint32 id, quint32 reason);

private:
    void authorizationAnswered(bool granted, const QString& error);
    void forget(quint32 id);

    QDBusConnection m_connection;
    AuthorizationStatus m_authorizationStatus = AuthorizationStatus::unknown;
    QDateTime m_authorizationRequestDate;
    QHash<quint32, Identifier> m_delivered;
    std::function<void()> m_openAdvancedPreferences;
    std::function<void(bool)> m_authorizationAnswer;
};
