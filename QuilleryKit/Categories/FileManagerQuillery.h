#pragma once

#include "platform/foundation/Error.h"

#include <QString>

// Makes sure a folder exists at the path, for the folders the program owns (caches, backups,
// themes, exports). An existing folder, or a symbolic link to one, is left as it is; anything
// else standing there (a link to nothing or to a file included) is deleted first, without asking;
// then the folder is made with every missing parent. Answers whether a folder exists afterwards;
// on failure the error of the step that failed goes to `error` when given. Safe from any thread.
bool ensureDirectoryExists(const QString& path, platform::Error* error = nullptr);
