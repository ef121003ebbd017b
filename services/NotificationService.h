#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// The application's desktop notifications. The desktop shows them without asking the user for
// permission, so authorisation is granted as soon as it is asked for.
class NotificationService {
public:
    static NotificationService& shared();

    // Removes every notification of the application still on screen.
    void tearDown();
    void requestAuthorization();
    void updateAuthorizationStatus(const QString& status);
    // "Not Determined" until asked, then "Authorized".
    QString authorizationStatus() const { return m_authorizationStatus; }

    // Identifiers of the notifications on screen.
    QList<quint32> deliveredNotifications() const { return m_delivered; }

private:
    NotificationService() = default;

    QString m_authorizationStatus = QStringLiteral("Not Determined");
    QDateTime m_authorizationRequestDate;
    QList<quint32> m_delivered;
};
