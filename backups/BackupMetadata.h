#pragma once

#include "backups/BackupSource.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

// The record of one backup, stored as meta.json in the backup package: one compact JSON object
// with exactly the keys filename, snippetsCount, dateCreated (seconds since 2001-01-01 UTC as a
// number), source (a BackupSource raw value) and hash (the package's content digest).
struct BackupMetadata {
    // The backed-up package's file name with its extension; also the name of the copy inside the
    // backup. Backups with the same file name are backups of one library.
    QString filename;
    qint64 snippetsCount = 0;
    QDateTime dateCreated;
    BackupSource source = BackupSource::manual;
    QString hash;

    // meta.json's bytes: compact JSON, the date as a number.
    QByteArray encodedJSON() const;
    // Reads meta.json. Every key is required and must have its type (an ISO 8601 date text does
    // not read, nor does a source in other letter case); unknown keys are ignored.
    //
    // The file name must also be one plain file-name component (no "/", NUL, "." or ".."): a
    // backup folder may be shared, and the name is joined to the backup's path when the library
    // is restored from it, so a record naming anything else is refused like a broken one.
    static std::optional<BackupMetadata> decode(const QByteArray& json, platform::Error* error = nullptr);

    // Properties of an error report: the five fields as text, the date in ISO 8601 (UTC).
    QMap<QString, QString> reportProperties() const;

    // Seconds since 2001-01-01 00:00:00 UTC, the platform's reference date.
    static double secondsSinceReferenceDate(const QDateTime& date);
    static QDateTime dateFromSecondsSinceReferenceDate(double seconds);
};
