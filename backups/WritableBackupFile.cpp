#include "backups/WritableBackupFile.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "backups/BackupDateFormatting.h"
#include "services/AnalyticsManager.h"

QString WritableBackupFile::formattedDate(const QDateTime& date, const QLocale& locale) {
    return backupdates::shortDateMediumTime(date, locale);
}

QString WritableBackupFile::fileName(const QLocale& locale) const {
    // The last dot and what follows go. A name that is only an extension (".quillerylibrary", a
    // migrated backup whose library had no name) leaves an empty base, so that the package name
    // does not start with a dot and hide the backup from every listing.
    const qsizetype dot = meta.filename.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? meta.filename.left(dot) : meta.filename;
    QString date = formattedDate(meta.dateCreated, locale);
    date.replace(QLatin1Char('/'), QLatin1Char('-'));
    date.replace(QLatin1Char(':'), QLatin1Char('-'));
    return base + QLatin1Char(' ') + date + QStringLiteral(" (") + rawValue(meta.source) +
           QStringLiteral(").") + PathExtension;
}

bool WritableBackupFile::write(const QString& folder, platform::Error* error) const {
    const QString copyName = package ? package->preferredFilename() : QString();
    // The copy's name and the package's own name each become one path component below the
    // backup folder: anything that is not a plain file name is refused like a missing one.
    const QString name = fileName();
    if (!platform::FileWrapper::isSafeFilename(copyName) || !platform::FileWrapper::isSafeFilename(name)) {
        const QString reason = copyName.isEmpty()
                                   ? QStringLiteral("package.preferredFilename is nil.")
                                   : QStringLiteral("package.preferredFilename is not a file name.");
        AnalyticsManager::shared().trackCustomError(QStringLiteral("Failed to save backup package."), reason,
                                                    meta.reportProperties());
        if (error)
            *error = errorWithCode(259, QString(), QString(), reason);
        return false;
    }
    const QString destination = folder + QLatin1Char('/') + name;
    const QByteArray metaJSON = meta.encodedJSON();

    const platform::FileWrapper::Ptr directory = platform::FileWrapper::makeDirectory();
    // Adding the tree names it and makes the folder its parent; both are put back afterwards.
    const QString previousName = package->filename();
    directory->addFileWrapper(package);
    if (json)
        directory->addRegularFile(*json, QStringLiteral("library.json"));
    directory->addRegularFile(metaJSON, QStringLiteral("meta.json"));
    const bool written = directory->writeToPath(destination, platform::FileWrapper::Atomic, QString(), error);
    directory->removeFileWrapper(package);
    package->setFilename(previousName);
    return written;
}
