#include "services/NotificationService.h"

NotificationService& NotificationService::shared() {
    static NotificationService instance;
    return instance;
}

void NotificationService::tearDown() {
    m_delivered.clear();
}

void NotificationService::requestAuthorization() {
    m_authorizationRequestDate = QDateTime::currentDateTimeUtc();
    updateAuthorizationStatus(QStringLiteral("Authorized"));
}

void NotificationService::updateAuthorizationStatus(const QString& status) {
    m_authorizationStatus = status;
}
