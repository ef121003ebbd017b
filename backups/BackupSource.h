#pragma once

#include <QString>

#include <optional>

// Why a backup was made. The raw value is what meta.json stores and what the package name shows.
enum class BackupSource {
    manual,    // the user asked for it
    automatic, // the automatic-backup timer, or an iCloud account change
    migrated,  // converted from a backup of the older scheme
};

QString rawValue(BackupSource source);
// Exactly one of the three raw values; anything else (other letter case included) is nothing.
std::optional<BackupSource> backupSourceFromRawValue(const QString& rawValue);
