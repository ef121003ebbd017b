/*
 * Converts backup sources to their stored texts and back; reading compares against the texts that
 * writing produces, so the two directions agree, and an unknown text gives nothing.
 */
#include "backups/BackupSource.h"

QString rawValue(BackupSource source) {
    switch (source) {
    case BackupSource::manual:
        return QStringLiteral("manual");
    case BackupSource::automatic:
        return QStringLiteral("automatic");
    case BackupSource::migrated:
        return QStringLiteral("migrated");
    }
    return QString();
}

std::optional<BackupSource> backupSourceFromRawValue(const QString& value) {
    for (BackupSource source : {BackupSource::manual, BackupSource::automatic, BackupSource::migrated})
        if (value == rawValue(source))
            return source;
    return std::nullopt;
}
