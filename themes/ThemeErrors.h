#pragma once

#include "platform/foundation/Error.h"

#include <QString>

// The errors the themes raise or pass on.
namespace themeerrors {

// An error of the application's domain "Quillery" with the given code and texts; a missing
// description becomes the platform's generic one.
platform::Error quilleryError(qint64 code, const QString& description, const QString& recoverySuggestion);

// A file-system failure for the path, from errno, in the platform's file error codes with the
// POSIX error underneath.
platform::Error fileReadError(int errnum, const QString& path);
platform::Error fileWriteError(int errnum, const QString& path);
platform::Error fileRemoveError(int errnum, const QString& path);
platform::Error fileInvalidNameError(const QString& name);

// The decoder's data-format errors: content of the wrong shape or type, and a missing member.
platform::Error dataCorruptedError(const QString& debugDescription);
platform::Error valueNotFoundError(const QString& debugDescription);

} // namespace themeerrors
