/*
 * Turns a package folder into a record by reading and decoding its meta.json, and derives the
 * inner library path and a log text from that record.
 */
#include "backups/BackupFile.h"

#include "QuilleryKit/Logging/Logger.h"
#include "library/LibrarySupport.h"

#include <QFile>

std::optional<BackupFile> BackupFile::fromContentsOf(const QString& path) {
    QFile file(path + QStringLiteral("/meta.json"));
    platform::Error error;
    if (!file.open(QIODevice::ReadOnly)) {
        error = platform::Error(platform::Error::CocoaDomain, 260,
                                {{platform::Error::LocalizedDescriptionKey,
                                  QStringLiteral("The file “meta.json” couldn’t be opened.")},
                                 {platform::Error::FilePathKey, file.fileName()}});
    } else {
        const QByteArray data = file.readAll();
        // readAll returns the bytes it got even when reading breaks off, so the error state is
        // checked before a shortened record can reach the decoder.
        if (file.error() != QFileDevice::NoError) {
            error = platform::Error(platform::Error::CocoaDomain, 256,
                                    {{platform::Error::LocalizedDescriptionKey,
                                      QStringLiteral("The file “meta.json” couldn’t be read.")},
                                     {platform::Error::FilePathKey, file.fileName()}});
        } else if (std::optional<BackupMetadata> meta = BackupMetadata::decode(data, &error)) {
            return BackupFile{path, *meta};
        }
    }
    // Opening, reading and decoding failures all arrive here with their own error, so each of them
    // is logged once and the caller just sees an empty result.
    QY_LOG(error, core,
           QStringLiteral("Failed to create BackupFile from URL: ") +
               librarysupport::errorDescription(error));
    return std::nullopt;
}

QString BackupFile::packageURL() const {
    return url + QLatin1Char('/') + meta.filename;
}

// The date is converted to UTC first because "+0000" is fixed text.
QString BackupFile::description() const {
    return meta.filename + QLatin1Char(' ') +
           meta.dateCreated.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000 (") + QString::number(meta.snippetsCount) + QStringLiteral(" snippets)");
}
