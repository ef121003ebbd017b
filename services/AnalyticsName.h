#pragma once

#include <QString>

// Names of usage events.
enum class AnalyticsName {
    Launch,
    LaunchByDaemon,
    Termination,
    TerminationCancelled,
    LibraryRepair,
    iCloudUpdateReceived,
    ShowWhatsNew,
    Search,
    NotificationRequest,
    BackupMigration,
};

// The text the event is sent under ("Library Repair v2", ...).
QString rawValue(AnalyticsName name);
