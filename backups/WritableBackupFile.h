#pragma once

#include "backups/BackupMetadata.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileWrapper.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

// A backup about to be written: a package folder "<base> <date> (<source>).quillery-backup"
// holding a copy of the library package, library.json (when given) and meta.json.
struct WritableBackupFile {
    static inline const QString PathExtension = QStringLiteral("quillery-backup");

    BackupMetadata meta;
    // The library package's tree; its preferred file name names the copy inside the backup.
    platform::FileWrapper::Ptr package;
    // library.json's bytes; none for migrated backups.
    std::optional<QByteArray> json;

    // The package name: meta.filename without its extension, the creation date in the locale's
    // short date and medium time with "/" and ":" replaced by "-" (in the date text only), and
    // the source in parentheses.
    QString fileName(const QLocale& locale = QLocale()) const;
    // The date text of the name, as the locale writes it (before any replacement).
    static QString formattedDate(const QDateTime& date, const QLocale& locale = QLocale());

    // Writes the package into `folder` (an existing folder) atomically: it appears whole or not
    // at all, replacing an item of the same name. The package tree is only read, never renamed
    // or given a parent, so the library store's own tree can be written; its lazily read files
    // stay unloaded.
    // Errors: 259 for a package without a usable preferred file name (reported to analytics),
    // the platform's write error otherwise.
    bool write(const QString& folder, platform::Error* error = nullptr) const;

    // The same, with meta.hash left to the write: the package's content digest is computed from
    // the bytes the copy reads (each file is read once, for both). library.json's bytes come from
    // `lateJSON` when given, asked once the copy is done so that they can be made meanwhile;
    // nothing from it fails the write with the error it filled in. Answers the digest written
    // into meta.json, or nothing when the write failed.
    std::optional<QString>
    writeDigesting(const QString& folder,
                   const std::function<std::optional<QByteArray>(platform::Error* error)>& lateJSON = {},
                   platform::Error* error = nullptr) const;

private:
    std::optional<QString>
    writePackage(const QString& folder, bool digesting,
                 const std::function<std::optional<QByteArray>(platform::Error* error)>& lateJSON,
                 platform::Error* error) const;
};
