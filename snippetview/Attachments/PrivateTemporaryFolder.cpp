/*
 * Makes folders under the system's temporary directory that only the current user may enter, and
 * writes files that appear under their final name complete or not at all. The folders nest:
 * directory() gives the base, folder() a named child, freshFolder() a new uniquely named one
 * inside that. Each level first obtains its parent and passes a failure up. Failures come back as
 * false or an empty optional, with a message if the caller gave a string for it.
 */
#include "snippetview/Attachments/PrivateTemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateTemporaryFolder {

namespace {

// Returns false so that a caller can report and leave in one statement.
bool fail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

// Reads errno, so it has to run before another system call can overwrite it.
QString errnoText(const QString& path) {
    return QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + path;
}

// Makes the folder (mode 0700) or accepts an existing one only when it is a real folder of ours
// that nobody else may enter.
bool ensurePrivateFolder(const QString& path, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is not an error yet; the checks below decide whether it can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(error, errnoText(path));
    struct stat info {};
    // lstat() describes a symbolic link itself, not its target, so a link to a folder fails the
    // next test.
    if (::lstat(native.constData(), &info) != 0)
        return fail(error, errnoText(path));
    if (!S_ISDIR(info.st_mode))
        return fail(error, QStringLiteral("Not a folder (or a symbolic link): ") + path);
    if (info.st_uid != ::geteuid())
        return fail(error, QStringLiteral("The folder belongs to another user: ") + path);
    // 077 selects the rights of group and others. Mode 0755 leaves 055 and is tightened to 0700;
    // mode 0700 leaves 0 and needs no change.
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return fail(error, errnoText(path));
    return true;
}

} // namespace

std::optional<QString> directory(QString* error) {
    // The user id keeps users of a shared temporary directory apart: user 1000 gets
    // "quillery-1000".
    const QString path =
        QDir(QDir::tempPath()).filePath(QStringLiteral("quillery-%1").arg(qulonglong(::geteuid())));
    if (!ensurePrivateFolder(path, error))
        return std::nullopt;
    return path;
}

std::optional<QString> folder(const QString& name, QString* error) {
    // The name must be a single path component, otherwise the result could lie outside the base
    // folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String(".")) {
        fail(error, QStringLiteral("Not a folder name: ") + name);
        return std::nullopt;
    }
    const std::optional<QString> base = directory(error);
    if (!base)
        return std::nullopt;
    const QString path = QDir(*base).filePath(name);
    if (!ensurePrivateFolder(path, error))
        return std::nullopt;
    return path;
}

std::optional<QString> freshFolder(const QString& name, QString* error) {
    const std::optional<QString> parent = folder(name, error);
    if (!parent)
        return std::nullopt;
    const QString path = QDir(*parent).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Unlike in ensurePrivateFolder(), an existing entry is a failure here, because the folder has
    // to be new.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
        fail(error, errnoText(path));
        return std::nullopt;
    }
    return path;
}

bool writeExclusively(const QString& path, const QByteArray& data, QString* error) {
    // Placed beside the target because link() works only within one file system. The random part
    // keeps simultaneous writers apart.
    const QString temporary = path + QStringLiteral(".%1.part").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    // O_EXCL makes the call fail unless it creates the file itself; 0600 keeps the file to its
    // owner.
    const int fd = ::open(nativeTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(error, errnoText(temporary));
    qsizetype written = 0;
    // write() may take less than it is offered: of 10000 bytes it may take 4096, and the next
    // round offers the other 5904. Empty data skips the loop and gives an empty file.
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, or the loop could run forever without progress.
        if (n <= 0) {
            // Built before the clean-up calls, which can change errno.
            const QString message = errnoText(temporary);
            ::close(fd);
            ::unlink(nativeTemporary.constData());
            return fail(error, message);
        }
        written += n;
    }
    // The data is flushed before link() gives it the final name.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const QString message = errnoText(temporary);
        ::unlink(nativeTemporary.constData());
        return fail(error, message);
    }
    // link() refuses an existing name, link or not: the file appears whole or not at all.
    const bool linked = ::link(nativeTemporary.constData(), QFile::encodeName(path).constData()) == 0;
    // Taken before unlink() for the same reason as above. Removing the temporary name is right in
    // both outcomes: after a successful link the content lives on under `path`.
    const QString message = linked ? QString() : errnoText(path);
    ::unlink(nativeTemporary.constData());
    return linked || fail(error, message);
}

// False for a missing path, a folder and a symbolic link, even one that points to a regular file.
bool isRegularFile(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace PrivateTemporaryFolder
