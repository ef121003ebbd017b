// The one-time conversion of backups of the older scheme: plain copies of the library package in
// Quillery_Backups, each named by the Base64 of its creation time (9 characters, seconds since
// 2001), its snippet count (6 digits) and the library's name. Each becomes a backup package with
// the source "migrated"; the old folder is left as it is.

#include "backups/BackupManager.h"

#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "backups/BackupFileOperations.h"
#include "backups/WritableBackupFile.h"
#include "library/LibrarySupport.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/UserDefaults.h"
#include "services/AnalyticsManager.h"
#include "services/AnalyticsName.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <chrono>
#include <cmath>

namespace {

// Without the dot; the code that adds or removes the extension accounts for it.
const QString LegacyExtension = QStringLiteral("quillerylibrary");

struct LegacyName {
    QDateTime dateCreated;
    qint64 snippetsCount = 0;
    QString name;
};

bool hasSpace(QStringView text) {
    for (QChar c : text)
        if (c.isSpace())
            return true;
    return false;
}

// Decodes a legacy package's name (without its extension). The name part must be usable as one
// file-name component once ".quillerylibrary" is added, as it names the copy in the backup.
std::optional<LegacyName> decodeLegacyName(const QString& encoded) {
    // toLatin1() replaces characters it cannot represent, so comparing the round trip detects
    // them. The length test demands complete groups of four: 12 characters go on, 10 are refused.
    const QByteArray base64 = encoded.toLatin1();
    if (QString::fromLatin1(base64) != encoded || base64.size() % 4 != 0)
        return std::nullopt;
    // By default Qt skips invalid Base64 characters; aborting makes a stray file name fail instead
    // of decoding to something accidental.
    const QByteArray::FromBase64Result bytes =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error. Assigning to a QString
    // performs the decoding, so it must come before hasError().
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError() || text.size() < 15)
        return std::nullopt;

    // For example, "700000000000042Main" splits into the time "700000000", the count "000042" and
    // the name "Main", giving 42 snippets and the file name "Main.quillerylibrary".
    const QStringView time = QStringView(text).mid(0, 9);
    const QStringView count = QStringView(text).mid(9, 6);
    // Qt's number conversions accept leading whitespace, so a badly aligned name could otherwise
    // pass as a valid number.
    if (hasSpace(time) || hasSpace(count))
        return std::nullopt;
    bool ok = false;
    const double seconds = time.toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    // The explicit base 10 reads leading zeros as padding: "000042" is 42, not an octal number.
    const qint64 snippets = count.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    LegacyName result{BackupMetadata::dateFromSecondsSinceReferenceDate(seconds), snippets, text.mid(15)};
    if (!platform::FileWrapper::isSafeFilename(result.name + QStringLiteral(".") + LegacyExtension))
        return std::nullopt;
    return result;
}

} // namespace

// Collects the legacy packages first, then decodes, reads and rewrites them one at a time. A
// failure is logged and the loop goes on, so one bad package does not hold back the rest.
void BackupManager::migrateIfNeeded() {
    platform::UserDefaults& defaults = QYUserDefaults::standardUserDefaults().userDefaults();
    const QString flag = UserDefaultsKey::didCompleteV1BackupMigration;
    if (defaults.boolForKey(flag))
        return;
    // Returns before the flag is set, so a later call tries again once there is a data folder.
    const std::optional<QString> legacyFolder = legacyFolderURL();
    if (!legacyFolder)
        return;
    QY_LOG(info, library, QStringLiteral("Performing v1 to v2 backup migration..."));
    // Set before the work starts: whatever happens below, including an abort or failed packages,
    // later calls stop at the flag.
    defaults.setBool(true, flag);

    const std::optional<QStringList> entries = backupfiles::visibleEntries(*legacyFolder);
    QStringList legacy;
    if (entries)
        for (const QString& entry : *entries)
            if (QFileInfo(entry).suffix() == LegacyExtension)
                legacy.append(entry);
    const std::optional<QString> folder = folderURL();
    if (!folder || !entries || legacy.isEmpty()) {
        QY_LOG(info, library,
               QStringLiteral("Backup migration aborted. No files are found or folderURL is nil."));
        return;
    }

    qsizetype migrated = 0;
    for (const QString& entry : legacy) {
        const QString urlText = QUrl::fromLocalFile(entry).toString();
        // The added 1 is the dot, so 16 characters are cut and the Base64 text remains.
        const QString encoded = QFileInfo(entry).fileName().chopped(LegacyExtension.size() + 1);
        const std::optional<LegacyName> decoded = decodeLegacyName(encoded);
        if (!decoded) {
            QY_LOG(error, library, QStringLiteral("Failed to decode backup file at ") + urlText);
            continue;
        }
        platform::Error error;
        const platform::FileWrapper::Ptr package =
            platform::FileWrapper::readFromPath(entry, platform::FileWrapper::ReadImmediately, &error);
        bool written = false;
        if (package) {
            // The wrapper and the record get the same name, because the record's file name also
            // names the copy inside the backup.
            const QString filename = decoded->name + QStringLiteral(".") + LegacyExtension;
            package->setPreferredFilename(filename);
            BackupMetadata meta;
            meta.filename = filename;
            meta.snippetsCount = decoded->snippetsCount;
            meta.dateCreated = decoded->dateCreated;
            meta.source = BackupSource::migrated;
            // The digest is computed from the bytes the copy writes.
            written = WritableBackupFile{meta, package, std::nullopt}
                          .writeDigesting(*folder, {}, &error)
                          .has_value();
        }
        if (written) {
            ++migrated;
            continue;
        }
        const QString description = librarysupport::errorDescription(error);
        QY_LOG(error, library,
               QStringLiteral("Error when migrating backup at %1: %2").arg(urlText, description));
        AnalyticsManager::shared().trackCustomError(QStringLiteral("BackupMigration"), description);
    }

    // Names that failed to decode count too: with three packages and one unreadable name, 2
    // differs from 3 and "Failures" is reported.
    AnalyticsManager::shared().track(AnalyticsName::BackupMigration, migrated == legacy.size()
                                                                         ? QStringLiteral("All Success")
                                                                         : QStringLiteral("Failures"));
    QY_LOG(info, library,
           QStringLiteral("Backup migration complete. Successfully migrated %1 out of %2 file(s).")
               .arg(migrated)
               .arg(legacy.size()));
    // The block runs a second later, when the manager may be gone. The weak pointer does not keep
    // the flag alive, and it is tested before any member is touched. The hook is looked up only
    // then, so one set in the meantime is used.
    std::weak_ptr<bool> alive = m_alive;
    platform::MainQueue::asyncAfter(std::chrono::milliseconds(1000), [this, alive] {
        if (alive.lock() && *alive.lock() && m_hooks.showCustomizeBackupFolderNotification)
            m_hooks.showCustomizeBackupFolderNotification();
    });
}
