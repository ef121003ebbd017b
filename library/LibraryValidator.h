#pragma once

#include "platform/foundation/Error.h"

#include <QString>

// Checks a library package the user chose before it is opened as the library or imported, and
// explains in one error the first thing that is wrong with it.
class LibraryValidator {
public:
    // YES when the package may be used. With the setting "Preferences EnableLibraryIntegrityCheck"
    // off every path is accepted unseen. Errors: 119 unreadable, 121 not a package, 123 no valid
    // version information, 126 made by a newer version, 125 no Database folder, 1311 an index file
    // missing, 149 no Snippets folder.
    static bool validateFilePackageAtURL(const QString& path, platform::Error* error = nullptr);
};
