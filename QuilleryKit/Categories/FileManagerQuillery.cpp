#include "QuilleryKit/Categories/FileManagerQuillery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Removes a file, a symbolic link or a whole folder tree standing at the path.
bool removeItem(const QString& path, platform::Error* error) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        if (QDir(path).removeRecursively())
            return true;
        if (error)
            *error = platform::Error::fromErrno(EACCES, path);
        return false;
    }
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return true;
    if (error)
        *error = platform::Error::fromErrno(errno, path);
    return false;
}

} // namespace

bool ensureDirectoryExists(const QString& path, platform::Error* error) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status = {};
    // A link to a folder is the folder (a user may keep it elsewhere); only a link to nothing or
    // to something else is in the way.
    if (::stat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode))
        return true;
    if (::lstat(native.constData(), &status) == 0 && !removeItem(path, error))
        return false;
    if (QDir().mkpath(path) && QFileInfo(path).isDir())
        return true;
    if (error) {
        // mkpath does not say why; the parent that refuses a new entry usually does.
        const int reason =
            ::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK) != 0 ? errno : EIO;
        *error = platform::Error::fromErrno(reason, path);
    }
    return false;
}
