#pragma once

#include "backups/BackupMetadata.h"

#include <QString>

#include <optional>

// A backup found on disk: the package folder and its meta.json as read. Nothing else of the
// package is looked at when it is read; equal when the paths are equal.
struct BackupFile {
    QString url; // the backup package folder (a local path)
    BackupMetadata meta;

    // Reads <path>/meta.json. A package whose record cannot be read or decoded gives nothing,
    // after the error line "Failed to create BackupFile from URL: …".
    static std::optional<BackupFile> fromContentsOf(const QString& path);

    // The library package inside the backup: the path with meta.filename appended.
    QString packageURL() const;

    // "main.quillerylibrary 2026-12-13 06:39:03 +0000 (42 snippets)", for log lines.
    QString description() const;

    bool operator==(const BackupFile& other) const { return url == other.url; }
};
