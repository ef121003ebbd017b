/*
 * Builds the error values that the theme code hands to its callers. A file failure starts from an
 * errno and a path: the errno picks a platform code and a sentence with the bare file name, and a
 * common helper packs these with the full path and the POSIX error underneath. A decoding failure
 * gets a fixed sentence for the user and a separate detail text. The functions keep no state, so
 * they can be called in any order.
 */
#include "themes/ThemeErrors.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"

#include <cerrno>

namespace themeerrors {

namespace {

// The platform's file error codes.
constexpr qint64 kFileNoSuchFile = 4;
constexpr qint64 kFileReadUnknown = 256;
constexpr qint64 kFileReadNoPermission = 257;
constexpr qint64 kFileReadInvalidFileName = 258;
constexpr qint64 kFileReadNoSuchFile = 260;
constexpr qint64 kFileWriteUnknown = 512;
constexpr qint64 kFileWriteNoPermission = 513;
constexpr qint64 kFileWriteOutOfSpace = 640;
constexpr qint64 kCoderReadCorrupt = 4864;
constexpr qint64 kCoderValueNotFound = 4865;

// An errnum of 0 means that no system call failed, and the error then has nothing underneath.
// Otherwise the errno stays readable below the platform code, which matters because several errnos
// share one code.
platform::Error fileError(qint64 code, const QString& description, int errnum, const QString& path) {
    QVariantMap info;
    info.insert(platform::Error::LocalizedDescriptionKey, description);
    info.insert(platform::Error::FilePathKey, path);
    std::shared_ptr<const platform::Error> underlying;
    if (errnum != 0)
        underlying = std::make_shared<const platform::Error>(platform::Error::fromErrno(errnum, path));
    return platform::Error(platform::Error::CocoaDomain, code, info, underlying);
}

// The part after the last slash, for use in messages: "/a/b/Night.json" gives "Night.json", and a
// text without a slash comes back whole.
QString fileName(const QString& path) {
    return path.section(QLatin1Char('/'), -1);
}

} // namespace

platform::Error quilleryError(qint64 code, const QString& description, const QString& recoverySuggestion) {
    return errorWithCode(code, description, recoverySuggestion);
}

platform::Error fileReadError(int errnum, const QString& path) {
    const QString name = fileName(path);
    switch (errnum) {
    case ENOENT:
    // A parent in the path is not a folder, so the file cannot exist either.
    case ENOTDIR:
        return fileError(
            kFileReadNoSuchFile,
            QStringLiteral("The file “%1” couldn’t be opened because there is no such file.").arg(name),
            errnum, path);
    case EACCES:
    case EPERM:
        return fileError(
            kFileReadNoPermission,
            QStringLiteral("The file “%1” couldn’t be opened because you don’t have permission to "
                           "view it.")
                .arg(name),
            errnum, path);
    default:
        return fileError(kFileReadUnknown, QStringLiteral("The file “%1” couldn’t be opened.").arg(name),
                         errnum, path);
    }
}

platform::Error fileWriteError(int errnum, const QString& path) {
    const QString name = fileName(path);
    switch (errnum) {
    case EACCES:
    case EPERM:
    case EROFS:
        return fileError(kFileWriteNoPermission,
                         QStringLiteral("You don’t have permission to save the file “%1”.").arg(name), errnum,
                         path);
    case ENOSPC:
        return fileError(
            kFileWriteOutOfSpace,
            QStringLiteral("The file “%1” couldn’t be saved because there isn’t enough space.").arg(name),
            errnum, path);
    default:
        return fileError(kFileWriteUnknown, QStringLiteral("The file “%1” couldn’t be saved.").arg(name),
                         errnum, path);
    }
}

// A missing file has a code of its own here, 4 and not the 260 of a failed read. Its message
// equals the general one at the end, so only the code and the error underneath tell the two apart.
platform::Error fileRemoveError(int errnum, const QString& path) {
    const QString name = fileName(path);
    if (errnum == ENOENT)
        return fileError(kFileNoSuchFile, QStringLiteral("“%1” couldn’t be removed.").arg(name), errnum,
                         path);
    if (errnum == EACCES || errnum == EPERM || errnum == EROFS)
        return fileError(
            kFileWriteNoPermission,
            QStringLiteral("“%1” couldn’t be removed because you don’t have permission to access it.")
                .arg(name),
            errnum, path);
    return fileError(kFileWriteUnknown, QStringLiteral("“%1” couldn’t be removed.").arg(name), errnum, path);
}

// No system call was made, so errnum is 0; the refused name is stored in place of a path.
platform::Error fileInvalidNameError(const QString& name) {
    return fileError(kFileReadInvalidFileName, QStringLiteral("The file name “%1” is invalid.").arg(name), 0,
                     name);
}

// The sentence for the user is fixed; what exactly was wrong with the content goes only under
// NSDebugDescription.
platform::Error dataCorruptedError(const QString& debugDescription) {
    QVariantMap info;
    info.insert(platform::Error::LocalizedDescriptionKey,
                QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
    info.insert(QStringLiteral("NSDebugDescription"), debugDescription);
    return platform::Error(platform::Error::CocoaDomain, kCoderReadCorrupt, info);
}

platform::Error valueNotFoundError(const QString& debugDescription) {
    QVariantMap info;
    info.insert(platform::Error::LocalizedDescriptionKey,
                QStringLiteral("The data couldn’t be read because it is missing."));
    info.insert(QStringLiteral("NSDebugDescription"), debugDescription);
    return platform::Error(platform::Error::CocoaDomain, kCoderValueNotFound, info);
}

} // namespace themeerrors
