#include "backups/WritableBackupFile.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "backups/BackupDateFormatting.h"
#include "backups/BackupFileOperations.h"
#include "backups/FileWrapperContentDigest.h"
#include "platform/foundation/FileWriteOperations.h"
#include "services/AnalyticsManager.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <mutex>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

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

namespace {

using platform::FileWrapper;
using platform::FileWriteOperations;

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// Writes a backup package the way an atomic file-wrapper write does, with the same guarantee: the
// package is made in a hidden sibling (".<name>.saving-<random>", never listed as a backup),
// everything in it reaches the disk, and only then does it take its name in one step (exchanged
// with an item of that name, which then goes: FileWrapper::moveSyncedItemIntoPlace). A failure
// removes the hidden one; a crash leaves at most that. Unlike a tree's write it reads each file of the package once, on several threads, and
// hands the bytes to the digest as well, and it syncs a package of many files with one sync of
// the file system rather than one per file. The system calls go through FileWriteOperations, so
// tests can make any of them fail.
class PackageWriter {
public:
    // Up to this many files, each file and folder is synced on its own.
    static constexpr size_t PerFileSyncLimit = 64;

    PackageWriter(const QString& folder, const QString& name)
        : m_operations(FileWriteOperations::current()),
          m_target(folder + QLatin1Char('/') + name),
          m_temporary(folder + QStringLiteral("/.") + name + QStringLiteral(".saving-") +
                      QString::number(QRandomGenerator::global()->generate64(), 36)) {}

    ~PackageWriter() {
        if (m_madeTemporary)
            backupfiles::removeItem(m_temporary);
    }

    const platform::Error& failure() const { return m_failure; }

    // The package folder and, inside it, the folders and links of `tree` under `copyName`; the
    // regular files are collected for copyFiles.
    bool makeStructure(const FileWrapper& tree, const QString& copyName, size_t extraFiles) {
        if (!makeFolder(m_temporary))
            return false;
        m_madeTemporary = true;
        m_files = filesInDigestOrder(tree);
        m_perFileSync = m_files.size() + extraFiles <= PerFileSyncLimit;
        m_copyRoot = m_temporary + QLatin1Char('/') + copyName;
        return makeItem(tree, m_copyRoot);
    }

    // Copies every regular file, computing the digest on the way when asked.
    bool copyFiles(QString* digest) {
        const QString prefix = m_copyRoot + QLatin1Char('/');
        const bool copied = readFiles(
            m_files,
            [&](size_t index, const std::optional<QByteArray>& bytes) {
                const TreeFile& file = m_files[index];
                const QString path = file.relativePath.isEmpty() ? m_copyRoot : prefix + file.relativePath;
                if (!bytes) {
                    const QString source = file.file.sourcePath();
                    return fail(ENOENT, source.isEmpty() ? path : source);
                }
                return writeFile(path, *bytes);
            },
            digest);
        return copied && m_ok;
    }

    // A file at the top of the package.
    bool addFile(const QString& name, const QByteArray& bytes) {
        return writeFile(m_temporary + QLatin1Char('/') + name, bytes);
    }

    // Syncs what was written and puts the package in place.
    bool commit() {
        if (m_perFileSync) {
            // Innermost folders first, the package folder last.
            for (auto folder = m_folders.crbegin(); folder != m_folders.crend(); ++folder)
                if (!syncFolder(*folder, false))
                    return false;
        } else if (!syncFolder(m_temporary, true)) {
            return false;
        }

        platform::Error error;
        if (!FileWrapper::moveSyncedItemIntoPlace(m_temporary, m_target, &error))
            return fail(error);
        m_madeTemporary = false;
        return true;
    }

private:
    bool fail(int errnum, const QString& path) { return fail(platform::Error::fromErrno(errnum, path)); }
    bool fail(const platform::Error& error) {
        std::lock_guard lock(m_failureMutex);
        if (m_ok) {
            m_ok = false;
            m_failure = error;
        }
        return false;
    }

    bool makeFolder(const QString& path) {
        if (m_operations->makeDirectory(encoded(path), 0755) != 0)
            return fail(errno, path);
        m_folders.push_back(path);
        return true;
    }

    bool makeItem(const FileWrapper& item, const QString& path) {
        switch (item.type()) {
        case FileWrapper::Type::RegularFile:
            return true;
        case FileWrapper::Type::SymbolicLink:
            if (m_operations->symlink(encoded(item.symbolicLinkDestination()), encoded(path)) != 0)
                return fail(errno, path);
            return true;
        case FileWrapper::Type::Directory:
            break;
        }
        if (!makeFolder(path))
            return false;
        for (const FileWrapper::ChildView& child : item.childViews()) {
            // Names are checked when children are added; again here, as a name can be set directly.
            const QString name = child.filename();
            const QString childPath = path + QLatin1Char('/') + name;
            if (!FileWrapper::isSafeFilename(name))
                return fail(EINVAL, childPath);
            // Regular files are copied by copyFiles; those without a wrapper are such files.
            if (child.wrapper() && !makeItem(*child.wrapper(), childPath))
                return false;
        }
        return true;
    }

    bool writeFile(const QString& path, const QByteArray& bytes) {
        FileWriteOperations& operations = *m_operations;
        const int fd = operations.createFile(encoded(path), 0644);
        if (fd < 0)
            return fail(errno, path);
        const char* data = bytes.constData();
        qint64 left = bytes.size();
        while (left > 0) {
            const ssize_t written = operations.write(fd, data, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                const int savedErrno = written < 0 ? errno : EIO;
                operations.close(fd);
                return fail(savedErrno, path);
            }
            data += written;
            left -= written;
        }
        if (m_perFileSync) {
            if (operations.sync(fd) != 0) {
                const int savedErrno = errno;
                operations.close(fd);
                return fail(savedErrno, path);
            }
        } else {
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); // only a head start for the final sync
        }
        if (operations.close(fd) != 0)
            return fail(errno, path);
        return true;
    }

    // Syncs a folder's entries, or with `wholeFileSystem` everything on its file system.
    bool syncFolder(const QString& path, bool wholeFileSystem) {
        FileWriteOperations& operations = *m_operations;
        const int fd = operations.openDirectory(encoded(path));
        if (fd < 0)
            return fail(errno, path);
        const bool synced = (wholeFileSystem ? operations.syncFileSystem(fd) : operations.sync(fd)) == 0;
        const int savedErrno = errno;
        operations.close(fd);
        return synced || fail(savedErrno, path);
    }

    std::shared_ptr<FileWriteOperations> m_operations;
    QString m_target;
    QString m_temporary;
    QString m_copyRoot;
    bool m_madeTemporary = false;
    bool m_perFileSync = true;
    std::vector<TreeFile> m_files;
    std::vector<QString> m_folders;
    std::mutex m_failureMutex;
    std::atomic<bool> m_ok{true};
    platform::Error m_failure;
};

} // namespace

bool WritableBackupFile::write(const QString& folder, platform::Error* error) const {
    return writePackage(folder, false, {}, error).has_value();
}

std::optional<QString>
WritableBackupFile::writeDigesting(const QString& folder,
                                   const std::function<std::optional<QByteArray>(platform::Error*)>& lateJSON,
                                   platform::Error* error) const {
    return writePackage(folder, true, lateJSON, error);
}

std::optional<QString>
WritableBackupFile::writePackage(const QString& folder, bool digesting,
                                 const std::function<std::optional<QByteArray>(platform::Error*)>& lateJSON,
                                 platform::Error* error) const {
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
        return std::nullopt;
    }

    // The names inside the package, as a folder holding the three items in this order names them.
    const bool withJSON = json || lateJSON;
    const FileWrapper::Ptr names = FileWrapper::makeDirectory();
    const FileWrapper::Ptr placeholder = FileWrapper::makeDirectory();
    placeholder->setPreferredFilename(copyName);
    const QString copyEntry = names->addFileWrapper(placeholder);
    const QString jsonEntry =
        withJSON ? names->addRegularFile({}, QStringLiteral("library.json")) : QString();
    const QString metaEntry = names->addRegularFile({}, QStringLiteral("meta.json"));

    PackageWriter writer(folder, name);
    auto failed = [&](const platform::Error& failure) -> std::optional<QString> {
        if (error)
            *error = failure;
        return std::nullopt;
    };
    QString digest;
    if (!writer.makeStructure(*package, copyEntry, withJSON ? 2 : 1) ||
        !writer.copyFiles(digesting ? &digest : nullptr))
        return failed(writer.failure());
    BackupMetadata written = meta;
    if (digesting)
        written.hash = digest;
    std::optional<QByteArray> jsonBytes = json;
    if (lateJSON) {
        platform::Error jsonError;
        jsonBytes = lateJSON(&jsonError);
        if (!jsonBytes)
            return failed(jsonError);
    }
    if ((jsonBytes && !writer.addFile(jsonEntry, *jsonBytes)) ||
        !writer.addFile(metaEntry, written.encodedJSON()) || !writer.commit())
        return failed(writer.failure());
    return written.hash;
}
