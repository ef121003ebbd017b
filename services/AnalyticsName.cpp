#include "services/AnalyticsName.h"

QString rawValue(AnalyticsName name) {
    switch (name) {
    case AnalyticsName::Launch:
        return QStringLiteral("Launch");
    case AnalyticsName::LaunchByDaemon:
        return QStringLiteral("Launch By Daemon");
    case AnalyticsName::Termination:
        return QStringLiteral("Termination");
    case AnalyticsName::TerminationCancelled:
        return QStringLiteral("Termination Cancelled");
    case AnalyticsName::ShowWhatsNew:
        return QStringLiteral("Show Whats New v2");
    case AnalyticsName::Search:
        return QStringLiteral("Search");
    case AnalyticsName::NotificationRequest:
        return QStringLiteral("Notification Request");
    case AnalyticsName::LibraryRepair:
        return QStringLiteral("Library Repair v2");
    case AnalyticsName::iCloudUpdateReceived:
        return QStringLiteral("iCloud Update Received");
    case AnalyticsName::BackupMigration:
        return QStringLiteral("Backup Migration");
    }
    return QString();
}
