/*
 * Decides whether a local file lies in a trash folder by comparing path text, so the trash folders
 * need not exist. The URL's path is resolved first, and both the volume lookup and the prefix test
 * work on that result. The candidates are the home trash and two per-user folders at the top of
 * the volume; lying beneath one of them is enough.
 */
#include "QuilleryKit/Categories/URLTrash.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The platform's code for a URL scheme the file system cannot read.
constexpr qint64 kFileReadUnsupportedSchemeError = 262;

// The path with every symbolic link in its existing part resolved; the missing rest is kept as
// written.
QString resolvedPath(const QString& absolutePath) {
    QString existing = QDir::cleanPath(absolutePath);
    QStringList missing;
    // Names are prepended so that the list keeps path order: for /a/b/c with only /a present it
    // ends as b, c.
    while (!QFileInfo::exists(existing) && existing != QStringLiteral("/")) {
        missing.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).absolutePath();
    }
    // The item itself may be a link; only the folders above it are followed.
    QString base;
    // With /l linking to /data, an existing /l/a becomes /data/a, even when a is itself a link.
    if (missing.isEmpty() && existing != QStringLiteral("/")) {
        missing.prepend(QFileInfo(existing).fileName());
        base = QFileInfo(QFileInfo(existing).absolutePath()).canonicalFilePath();
    } else {
        base = QFileInfo(existing).canonicalFilePath();
    }
    if (base.isEmpty())
        base = QStringLiteral("/");
    for (const QString& part : missing)
        base = QDir(base).filePath(part);
    return QDir::cleanPath(base);
}

// The item's path has its folder links resolved, so a home trash reached through a link has to be
// resolved too, or the prefix would not match. A missing folder has no canonical path and is only
// cleaned.
QString resolvedFolder(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// The top folder of the volume that holds the path: the highest ancestor on the same device.
QString volumeTop(const QString& path) {
    QString current = path;
    while (!QFileInfo::exists(current) && current != QStringLiteral("/"))
        current = QFileInfo(current).absolutePath();
    struct stat info {};
    if (::stat(QFile::encodeName(current).constData(), &info) != 0)
        return QString();
    const dev_t device = info.st_dev;
    // With a volume mounted at /mnt/usb, the path /mnt/usb/d/f climbs to /mnt/usb and stops there,
    // because /mnt is on another device.
    while (current != QStringLiteral("/")) {
        const QString parent = QFileInfo(current).absolutePath();
        struct stat parentInfo {};
        if (::stat(QFile::encodeName(parent).constData(), &parentInfo) != 0 || parentInfo.st_dev != device)
            break;
        current = parent;
    }
    return current;
}

bool isStrictlyInside(const QString& path, const QString& folder) {
    // The closing slash keeps /t/Trash2/f from counting as inside /t/Trash.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(prefix) && path.size() > prefix.size();
}

} // namespace

bool isInTrash(const QUrl& url, platform::Error* error) {
    if (!url.isLocalFile()) {
        if (error)
            *error = platform::Error(
                platform::Error::CocoaDomain, kFileReadUnsupportedSchemeError,
                {{platform::Error::LocalizedDescriptionKey,
                  QStringLiteral(
                      "The file couldn’t be opened because the specified URL type isn’t supported.")},
                 {QStringLiteral("NSURL"), url.toString()}});
        return false;
    }
    const QString path = resolvedPath(QFileInfo(url.toLocalFile()).absoluteFilePath());

    QStringList trashFolders{resolvedFolder(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash"))};
    const QString top = volumeTop(path);
    if (!top.isEmpty()) {
        const QString uid = QString::number(::getuid());
        trashFolders.append(QDir(top).filePath(QStringLiteral(".Trash-") + uid));
        trashFolders.append(QDir(top).filePath(QStringLiteral(".Trash/") + uid));
    }
    return std::any_of(trashFolders.begin(), trashFolders.end(),
                       [&](const QString& folder) { return isStrictlyInside(path, folder); });
}
