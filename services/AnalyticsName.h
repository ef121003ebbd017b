#pragma once

#include <QString>

// Names of usage events sent from the library and its backups.
enum class AnalyticsName {
    LibraryRepair,
    iCloudUpdateReceived,
    BackupMigration,
};

// The text the event is sent under ("Library Repair v2", ...).
QString rawValue(AnalyticsName name);
