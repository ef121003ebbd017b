#pragma once

#include "platform/foundation/Error.h"

#include <QSet>
#include <QString>

// Small helpers shared by the model classes.
namespace librarysupport {

// A user-visible text looked up by its English key.
QString localized(const char* key);

// An error of the program's domain "Quillery".
platform::Error quilleryError(qint64 code, const QString& description,
                              const QString& recoverySuggestion = QString(),
                              const QString& reason = QString(),
                              const platform::Error& underlying = platform::Error());

// An error as log lines show it: Error Domain=<domain> Code=<code> "<description>", followed by
// the underlying error's, when there is one.
QString errorDescription(const platform::Error& error);

// Upper-case UUID string with hyphens, as the program writes identities.
QString newUUIDString();

// Makes `string` share the text of an equal string in `pool`, or adds it there; a null string
// stays as it is.
void shareStringWithPool(QString& string, QSet<QString>& pool);

// Registers the archived model classes with the process-wide archive registry (once).
void registerModelArchiveClasses();

} // namespace librarysupport
