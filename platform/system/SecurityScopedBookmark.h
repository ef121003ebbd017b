#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

namespace platform {

// What stands for a security-scoped bookmark here: the absolute path of the item, as UTF-8 bytes.
// There is no sandbox to ask for access, so starting and stopping access always succeed.
//
// Resolving answers the item's current real path. A bookmark whose item is gone cannot be
// followed anywhere and fails to resolve, so a vanished location is reported instead of being
// silently recreated empty. A bookmark is stale when it still leads to its item but no longer
// names it directly (its path now runs through a symbolic link, or is not in its clean form);
// the caller then stores a fresh one.
class SecurityScopedBookmark {
public:
    // Fails when the item does not exist or the path is not absolute.
    static QByteArray bookmarkData(const QString& path, Error* error = nullptr);
    // The item's path, or a null string (with `error`) when the bookmark cannot be followed.
    static QString resolve(const QByteArray& bookmarkData, bool* isStale = nullptr, Error* error = nullptr);

    static bool startAccessingSecurityScopedResource(const QString& path);
    static void stopAccessingSecurityScopedResource(const QString& path);
};

} // namespace platform
