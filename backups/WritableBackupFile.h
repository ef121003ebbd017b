#pragma once

#include "backups/BackupMetadata.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileWrapper.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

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
    // at all, replacing an item of the same name. The package tree is only read: it is put back
    // as it was (name, no parent) afterwards, so the library store's own tree can be written.
    // Errors: 259 for a package without a usable preferred file name (reported to analytics),
    // the platform's write error otherwise.
    bool write(const QString& folder, platform::Error* error = nullptr) const;
};
