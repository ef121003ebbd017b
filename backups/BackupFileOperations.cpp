/*
 * Lists, deletes and moves items with direct system calls, so that links are handled as links and
 * errno can be reported with the path concerned. Deletion walks a tree through open folder
 * descriptors rather than by path. A move tries a rename first and falls back to copying and then
 * deleting, which reuses the same removal code.
 */
#include "backups/BackupFileOperations.h"

#include "platform/foundation/FileWrapper.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backupfiles {

namespace {

// Returns false in every case, so a caller can fill the error and leave in one statement.
bool fail(platform::Error* error, int errnum, const QString& path) {
    if (error)
        *error = platform::Error::fromErrno(errnum, path);
    return false;
}

// Empties the folder open as `fd` (which it closes), never following a link.
bool removeContents(int fd, const QString& path, platform::Error* error) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // close may overwrite errno, so the reason is kept first. The descriptor is closed by hand
        // because a failed fdopendir has not taken it over.
        const int saved = errno;
        ::close(fd);
        return fail(error, saved, path);
    }
    // The names are gathered before anything is deleted, since removing entries during readdir can
    // disturb the listing.
    QList<QByteArray> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    bool ok = true;
    for (const QByteArray& name : names) {
        const QString childPath = path + QLatin1Char('/') + QFile::decodeName(name);
        struct stat info {};
        if (::fstatat(::dirfd(dir), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished since the listing counts as removed.
            if (errno == ENOENT)
                continue;
            ok = fail(error, errno, childPath);
            break;
        }
        if (S_ISDIR(info.st_mode)) {
            // O_NOFOLLOW makes the open fail if the folder has been replaced by a link since it
            // was examined.
            const int child =
                ::openat(::dirfd(dir), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The nested call closes the child descriptor and has filled the error itself when it
            // fails, so just a failed open is reported here.
            if (child < 0 || !removeContents(child, childPath, error)) {
                if (child < 0)
                    fail(error, errno, childPath);
                ok = false;
                break;
            }
            if (::unlinkat(::dirfd(dir), name.constData(), AT_REMOVEDIR) != 0) {
                ok = fail(error, errno, childPath);
                break;
            }
        } else if (::unlinkat(::dirfd(dir), name.constData(), 0) != 0 && errno != ENOENT) {
            ok = fail(error, errno, childPath);
            break;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

std::optional<QStringList> visibleEntries(const QString& folder, platform::Error* error) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        fail(error, errno, folder);
        return std::nullopt;
    }
    QStringList entries;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        entries.append(folder + QLatin1Char('/') + QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    // All paths share the folder as prefix, so sorting them whole sorts by name.
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool removeItem(const QString& path, platform::Error* error) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0)
        return fail(error, errno, path);
    // lstat describes a link itself, so a link to a folder takes this branch and is unlinked.
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(encoded.constData()) != 0)
            return fail(error, errno, path);
        return true;
    }
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(error, errno, path);
    if (!removeContents(fd, path, error))
        return false;
    // rmdir accepts an empty folder only, hence the emptying before it.
    if (::rmdir(encoded.constData()) != 0)
        return fail(error, errno, path);
    return true;
}

bool moveItem(const QString& source, const QString& destination, platform::Error* error) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    // The flag makes the check for an existing destination and the rename a single step.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // These three codes mean another file system, or a flag or call that is not supported, and
    // lead to the fallbacks. Other codes, such as EEXIST, end the move.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS)
        return fail(error, errno, destination);
    struct stat info {};
    if (::lstat(to.constData(), &info) == 0)
        return fail(error, EEXIST, destination);
    if (errno != EXDEV) {
        // A file system without the no-replace flag: the check above stands in for it.
        if (::rename(from.constData(), to.constData()) == 0)
            return true;
        if (errno != EXDEV)
            return fail(error, errno, destination);
    }
    // Another file system: copy (the tree reader keeps links as links), then remove the original.
    const platform::FileWrapper::Ptr tree = platform::FileWrapper::readFromPath(source, {}, error);
    // The original is removed only after the copy has been written, so a failed copy leaves the
    // source in place.
    if (!tree || !tree->writeToPath(destination, platform::FileWrapper::Atomic, QString(), error))
        return false;
    return removeItem(source, error);
}

bool isDirectory(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace backupfiles
