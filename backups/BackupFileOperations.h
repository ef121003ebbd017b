#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>

#include <optional>

// The file work of the backups: listing a backup folder, removing and moving backup packages.
// Removing and moving never follow symbolic links: a link standing where a backup package is
// expected is removed or moved itself, and whatever it points at is left alone, so that a link
// planted in a shared backup folder cannot make the program delete or move anything else.
namespace backupfiles {

// The folder's immediate entries, hidden ones (names starting with ".") left out, as full paths
// sorted by name. Nothing, with `error` filled, when the folder cannot be listed.
std::optional<QStringList> visibleEntries(const QString& folder, platform::Error* error = nullptr);

// Removes the item for good (not to the Trash): a folder with everything in it, a link or a file
// as itself.
bool removeItem(const QString& path, platform::Error* error = nullptr);

// Moves the item to `destination`, which must not exist yet. Across file systems the item is
// copied (links as links) and then removed.
bool moveItem(const QString& source, const QString& destination, platform::Error* error = nullptr);

// Whether a folder (not a link to one) exists at the path.
bool isDirectory(const QString& path);

} // namespace backupfiles
