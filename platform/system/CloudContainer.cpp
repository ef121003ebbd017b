/*
 * Treats an ordinary folder as the cloud container and answers questions about it from the disk.
 * Queries about the container start from folderPath(), so a changed setting takes effect on the
 * next call. Membership is decided by isUbiquitousItem on canonical paths, and the status and
 * download functions refuse whatever it rejects. setUbiquitous moves items by rename, with a copy
 * as the way between file systems. The only state held in memory here is the status provider,
 * guarded by providerMutex().
 */
#include "platform/system/CloudContainer.h"

#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex& providerMutex() {
    static std::mutex mutex;
    return mutex;
}

CloudContainer::StatusProvider& statusProvider() {
    static CloudContainer::StatusProvider provider;
    return provider;
}

void setError(Error* error, const Error& value) {
    if (error)
        *error = value;
}

Error fileError(qint64 code, const QString& description, const QString& path) {
    QVariantMap info;
    info.insert(Error::LocalizedDescriptionKey, description);
    info.insert(Error::FilePathKey, path);
    return Error(Error::CocoaDomain, code, info);
}

// The platform's "no such file" code for reading, used for items outside the container.
constexpr qint64 FileReadNoSuchFileError = 260;
// The platform's generic write failure.
constexpr qint64 FileWriteUnknownError = 512;

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool pathExists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Reads at most 256 bytes and trims them; an unreadable file and a blank one both come back empty,
// which the caller takes as no token.
QString readToken(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(256)).trimmed();
}

} // namespace

QString CloudContainer::defaultFolderPath() {
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/Quillery/Cloud"));
}

QString CloudContainer::folderPath() {
    const std::optional<QString> stored = UserDefaults::standardUserDefaults().stringForKey(FolderSettingKey);
    // A relative setting is resolved against the home directory: "Sync/Cloud" with the home
    // /home/u becomes /home/u/Sync/Cloud, while an absolute one is kept. A blank setting counts as
    // unset.
    if (stored && !stored->trimmed().isEmpty())
        return QDir::cleanPath(QDir(QDir::homePath()).absoluteFilePath(*stored));
    return defaultFolderPath();
}

void CloudContainer::setFolderPath(const QString& path) {
    if (path.isNull())
        UserDefaults::standardUserDefaults().removeObjectForKey(FolderSettingKey);
    else
        UserDefaults::standardUserDefaults().setString(QDir::cleanPath(path), FolderSettingKey);
}

std::optional<QString> CloudContainer::ubiquityIdentityToken() {
    const QString folder = folderPath();
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    const QString tokenPath = folder + QLatin1Char('/') + IdentityTokenFilename;
    QString token = readToken(tokenPath);
    if (!token.isEmpty())
        return token;

    // First use of this folder: give it an identity. Written to a private file and linked into
    // place, so that two processes asking at once agree on one token and nobody reads half a file.
    const QString candidate = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Kept in the same folder because a hard link cannot cross file systems; the random part keeps
    // concurrent callers off each other's file.
    const QString temporary =
        tokenPath + QStringLiteral(".%1.tmp").arg(QUuid::createUuid().toString(QUuid::Id128));
    {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly) || file.write(candidate.toUtf8()) < 0 || !file.flush()) {
            QFile::remove(temporary);
            return std::nullopt;
        }
        ::fsync(file.handle());
    }
    const QByteArray encodedTemporary = QFile::encodeName(temporary);
    const QByteArray encodedToken = QFile::encodeName(tokenPath);
    // link never replaces an existing name, unlike rename, so the first token to arrive stays.
    // EEXIST is therefore not a failure.
    if (::link(encodedTemporary.constData(), encodedToken.constData()) != 0 && errno != EEXIST) {
        ::unlink(encodedTemporary.constData());
        return std::nullopt;
    }
    ::unlink(encodedTemporary.constData());
    // Read back instead of returning the candidate: when link failed with EEXIST another process's
    // token is in place, and that one counts.
    token = readToken(tokenPath);
    if (token.isEmpty())
        return std::nullopt;
    return token;
}

QString CloudContainer::URLForUbiquityContainerIdentifier() {
    const QString folder = folderPath();
    if (!QFileInfo(folder).isDir())
        return QString();
    return folder;
}

// Compares the item's canonical parent with the canonical container, so links in either path do
// not matter. The container folder itself is not an item, because its parent lies outside.
bool CloudContainer::isUbiquitousItem(const QString& path) {
    if (path.isEmpty() || !pathExists(path))
        return false;
    const QString container = QFileInfo(folderPath()).canonicalFilePath();
    if (container.isEmpty())
        return false;
    // The item itself may be a link; what counts is where its name lives.
    const QFileInfo item(path);
    const QString parent = QFileInfo(item.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return false;
    // The added slash keeps a sibling out: /home/u/Cloud2 starts with /home/u/Cloud but not with
    // /home/u/Cloud/.
    return parent == container || parent.startsWith(container + QLatin1Char('/'));
}

std::optional<CloudContainer::DownloadingStatus> CloudContainer::downloadingStatus(const QString& path,
                                                                                   Error* error) {
    if (!isUbiquitousItem(path)) {
        setError(error,
                 fileError(FileReadNoSuchFileError,
                           QStringLiteral("The file “%1” couldn’t be opened because there is no such file.")
                               .arg(QFileInfo(path).fileName()),
                           path));
        return std::nullopt;
    }
    StatusProvider provider;
    {
        // The provider is copied under the lock and called after it is released, so a slow
        // provider blocks nobody and one that sets a new provider does not deadlock.
        std::lock_guard lock(providerMutex());
        provider = statusProvider();
    }
    if (provider)
        return provider(path);
    return DownloadingStatus::Current;
}

bool CloudContainer::startDownloadingUbiquitousItem(const QString& path, Error* error) {
    if (!isUbiquitousItem(path)) {
        setError(error,
                 fileError(FileReadNoSuchFileError,
                           QStringLiteral("The file “%1” couldn’t be opened because there is no such file.")
                               .arg(QFileInfo(path).fileName()),
                           path));
        return false;
    }
    // The sync tool keeps every item of the folder on this machine: nothing to fetch.
    return true;
}

// Tries a plain rename first and copies only when the two paths are on different file systems. The
// source is removed last, after the finished copy has its final name, so a failure before that
// leaves the item where it was.
bool CloudContainer::setUbiquitous(bool ubiquitous, const QString& itemPath, const QString& destinationPath,
                                   Error* error) {
    if (!pathExists(itemPath)) {
        setError(error, Error::fromErrno(ENOENT, itemPath));
        return false;
    }
    // Only a move into the container is checked for its place; when moving out, the destination
    // may be anywhere and the item's own location is not tested. The destination's parent has to
    // exist, since a missing one has no canonical path.
    if (ubiquitous) {
        const QString container = QFileInfo(folderPath()).canonicalFilePath();
        const QString destinationParent =
            QFileInfo(QFileInfo(destinationPath).absolutePath()).canonicalFilePath();
        if (container.isEmpty() || destinationParent.isEmpty() ||
            !(destinationParent == container || destinationParent.startsWith(container + QLatin1Char('/')))) {
            setError(error, fileError(FileWriteUnknownError,
                                      QStringLiteral("The destination is not inside the cloud folder."),
                                      destinationPath));
            return false;
        }
    }
    // rename would silently replace an existing file, so an occupied name is refused beforehand.
    if (pathExists(destinationPath)) {
        setError(error, Error::fromErrno(EEXIST, destinationPath));
        return false;
    }

    const QByteArray from = QFile::encodeName(itemPath);
    const QByteArray to = QFile::encodeName(destinationPath);
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    if (errno != EXDEV) {
        setError(error, Error::fromErrno(errno, destinationPath));
        return false;
    }

    // Another file system: copy beside the destination, then rename the finished copy into place.
    Error readError;
    FileWrapper::Ptr tree = FileWrapper::readFromPath(itemPath, FileWrapper::ReadLazily, &readError);
    if (!tree) {
        setError(error, readError);
        return false;
    }
    const QFileInfo destination(destinationPath);
    // Beside the destination, so the second rename stays on one file system. For Notes the name is
    // .Notes., then 32 hexadecimal digits, then .moving.
    const QString temporary = destination.absolutePath() + QStringLiteral("/.") + destination.fileName() +
                              QStringLiteral(".%1.moving").arg(QUuid::createUuid().toString(QUuid::Id128));
    Error writeError;
    if (!tree->writeToPath(temporary, FileWrapper::WritePlain, QString(), &writeError)) {
        QFileInfo(temporary).isDir() ? (void)QDir(temporary).removeRecursively()
                                     : (void)QFile::remove(temporary);
        setError(error, writeError);
        return false;
    }
    if (::rename(QFile::encodeName(temporary).constData(), to.constData()) != 0) {
        // The clean-up below makes system calls that may overwrite errno.
        const int savedErrno = errno;
        QFileInfo(temporary).isDir() ? (void)QDir(temporary).removeRecursively()
                                     : (void)QFile::remove(temporary);
        setError(error, Error::fromErrno(savedErrno, destinationPath));
        return false;
    }
    // A link to a directory also reports isDir; it must be removed as a link, since going through
    // it would empty the target.
    if (QFileInfo(itemPath).isDir() && !QFileInfo(itemPath).isSymLink())
        QDir(itemPath).removeRecursively();
    else
        QFile::remove(itemPath);
    return true;
}

QString CloudContainer::statusName(DownloadingStatus status) {
    switch (status) {
    case DownloadingStatus::NotDownloaded:
        return QStringLiteral("NSURLUbiquitousItemDownloadingStatusNotDownloaded");
    case DownloadingStatus::Downloaded:
        return QStringLiteral("NSURLUbiquitousItemDownloadingStatusDownloaded");
    case DownloadingStatus::Current:
        return QStringLiteral("NSURLUbiquitousItemDownloadingStatusCurrent");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

void CloudContainer::setStatusProviderForTesting(StatusProvider provider) {
    std::lock_guard lock(providerMutex());
    statusProvider() = std::move(provider);
}

} // namespace platform
