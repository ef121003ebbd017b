/*
 * Sets up and inspects the state that backup tests share: settings, the Quillery data folder and
 * backup packages on disk. A test calls resetSettings before it builds anything, writes packages
 * through makeBackupPackage, and reads the outcome back with the listing, file and digest helpers.
 * The settings and the data folder belong to the whole process, so what one test leaves there the
 * next one can see.
 */
#pragma once

#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "backups/BackupMetadata.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace backuptest {

inline QYUserDefaults& settings() {
    return QYUserDefaults::standardUserDefaults();
}

// Puts every setting the backups read back to its registered value.
inline void resetSettings() {
    platform::UserDefaults& defaults = settings().userDefaults();
    for (QLatin1StringView key :
         {UserDefaultsKey::enableAutomaticBackups, UserDefaultsKey::maximumBackupFiles,
          UserDefaultsKey::lastAutomaticBackupDate, UserDefaultsKey::lastAutomaticBackupHash,
          UserDefaultsKey::backupURLBookmarkData, UserDefaultsKey::didCompleteV1BackupMigration})
        defaults.removeObjectForKey(key);
    // Set explicitly after the removals, so a test starts with automatic backups on whatever the
    // registered value is.
    settings().setEnableAutomaticBackups(true);
}

inline QString dataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quillery");
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    // QFile::open does not create missing folders, so the parent path is made first; a short write
    // counts as failure.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A backup package with only its record, as listing and pruning see it.
inline QString makeBackupPackage(const QString& folder, const QString& name, const QString& filename,
                                 double secondsSince2001, BackupSource source = BackupSource::automatic) {
    BackupMetadata meta;
    meta.filename = filename;
    meta.snippetsCount = 3;
    meta.dateCreated = BackupMetadata::dateFromSecondsSinceReferenceDate(secondsSince2001);
    meta.source = source;
    meta.hash = QStringLiteral("0123456789abcdef0123456789abcdef");
    // writeFile creates the package folder on the way to meta.json. The name is the folder on
    // disk, while filename is the library recorded in it.
    const QString path = folder + QLatin1Char('/') + name;
    writeFile(path + QStringLiteral("/meta.json"), meta.encodedJSON());
    return path;
}

inline QStringList entryNames(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// MD5 over the regular files of a tree in sorted-name order, by Python: an independent reading
// of the digest's definition.
inline QString pythonDigest(const QString& path) {
    // Only file contents enter the hash, not names, and links add nothing. If the script fails, it
    // prints no digest and the result is empty.
    const QString script = QStringLiteral(R"PY(
import hashlib, os, sys
def feed(p, h):
    if os.path.islink(p):
        return
    if os.path.isdir(p):
        for n in sorted(os.listdir(p)):
            feed(os.path.join(p, n), h)
    else:
        with open(p, 'rb') as f:
            h.update(f.read())
h = hashlib.md5()
feed(sys.argv[1], h)
print(h.hexdigest())
)PY");
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    process.waitForFinished(testsupport::longWaitMs);
    return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
}

} // namespace backuptest
