/*
 * Turns an absolute path into UTF-8 bytes and later turns those bytes back into the item's
 * canonical path. Both directions check that the item exists, and report failure through an
 * optional Error and a null return value. The access calls keep no state.
 */
#include "platform/system/SecurityScopedBookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace platform {

namespace {

void setError(Error* error, const Error& value) {
    if (error)
        *error = value;
}

// The platform's code for bookmark data it cannot read.
constexpr qint64 FileReadCorruptFileError = 259;

// lstat looks at a symbolic link itself, so a link whose target is gone still counts as existing.
bool exists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

QByteArray SecurityScopedBookmark::bookmarkData(const QString& path, Error* error) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        setError(error, Error::fromErrno(EINVAL, path));
        return QByteArray();
    }
    // Cleaning works on the text alone: /a/../b/ becomes /b, while symbolic links stay in the
    // path.
    const QString clean = QDir::cleanPath(path);
    if (!exists(clean)) {
        setError(error, Error::fromErrno(ENOENT, clean));
        return QByteArray();
    }
    return clean.toUtf8();
}

QString SecurityScopedBookmark::resolve(const QByteArray& bookmarkData, bool* isStale, Error* error) {
    if (isStale)
        *isStale = false;
    const QString stored = QString::fromUtf8(bookmarkData);
    // Bytes that are not valid UTF-8 decode to replacement characters, so encoding them back gives
    // different bytes and the last comparison rejects them.
    if (bookmarkData.isEmpty() || stored.contains(QChar(u'\0')) || !QDir::isAbsolutePath(stored) ||
        stored.toUtf8() != bookmarkData) {
        QVariantMap info;
        info.insert(Error::LocalizedDescriptionKey,
                    QStringLiteral("The file couldn’t be opened because it isn’t in the correct format."));
        setError(error, Error(Error::CocoaDomain, FileReadCorruptFileError, info));
        return QString();
    }
    if (!exists(stored)) {
        setError(error, Error::fromErrno(ENOENT, stored));
        return QString();
    }
    // Follows symbolic links, and is empty for a dangling one, which exists() let through.
    const QString canonical = QFileInfo(stored).canonicalFilePath();
    if (canonical.isEmpty()) {
        setError(error, Error::fromErrno(ENOENT, stored));
        return QString();
    }
    // If /a/link points to /a/real, a stored /a/link resolves to /a/real and is stale.
    if (isStale)
        *isStale = canonical != stored;
    return canonical;
}

bool SecurityScopedBookmark::startAccessingSecurityScopedResource(const QString& path) {
    Q_UNUSED(path);
    return true;
}

void SecurityScopedBookmark::stopAccessingSecurityScopedResource(const QString& path) {
    Q_UNUSED(path);
}

} // namespace platform
