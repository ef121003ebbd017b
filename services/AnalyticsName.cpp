#include "services/AnalyticsName.h"

QString rawValue(AnalyticsName name) {
    switch (name) {
    case AnalyticsName::LibraryRepair:
        return QStringLiteral("Library Repair v2");
    case AnalyticsName::iCloudUpdateReceived:
        return QStringLiteral("iCloud Update Received");
    case AnalyticsName::BackupMigration:
        return QStringLiteral("Backup Migration");
    }
    return QString();
}
