#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <functional>
#include <optional>

namespace platform {

// The program's cloud container: a folder that the user keeps in step between machines with the
// sync tool of their choice. The folder is a setting ("CloudContainerPath" in the standard user
// defaults), by default $XDG_DATA_HOME/Quillery/Cloud.
//
// Being signed in means the folder exists. Its identity token is the text of a small file in it,
// made the first time the token is asked for; a different token means a different account (the
// folder was replaced by another one). Items in the folder are always fully present on this
// machine, so their downloading status is "current" and a download request has nothing to do.
//
// All functions may be called from any thread; they look at the disk on every call.
class CloudContainer {
public:
    enum class DownloadingStatus { NotDownloaded, Downloaded, Current };

    static inline const QString FolderSettingKey = QStringLiteral("CloudContainerPath");
    static inline const QString IdentityTokenFilename = QStringLiteral(".quillery-identity");

    // $XDG_DATA_HOME/Quillery/Cloud.
    static QString defaultFolderPath();
    // The configured folder (absolute, cleaned), else the default one.
    static QString folderPath();
    // A null path restores the default.
    static void setFolderPath(const QString& path);

    // The identity of the signed-in account: nothing when the folder is missing. Made (a fresh
    // UUID string) when the folder exists without one.
    static std::optional<QString> ubiquityIdentityToken();
    // The container folder; a null string when signed out.
    static QString URLForUbiquityContainerIdentifier();

    // Whether the item exists and lies inside the container folder.
    static bool isUbiquitousItem(const QString& path);
    // The downloading status of an item of the container; nothing (with `error`) for an item
    // that is not in it.
    static std::optional<DownloadingStatus> downloadingStatus(const QString& path, Error* error = nullptr);
    // Asks for the item to be brought to this machine; fails for an item outside the container.
    static bool startDownloadingUbiquitousItem(const QString& path, Error* error = nullptr);
    // Moves a local item into the container (`ubiquitous` true) or out of it. The destination
    // must not exist; across file systems the item is copied beside the destination first and
    // renamed into place, so the destination never shows a half-copied item.
    static bool setUbiquitous(bool ubiquitous, const QString& itemPath, const QString& destinationPath,
                              Error* error = nullptr);

    // The platform's names of the statuses ("NSURLUbiquitousItemDownloadingStatusCurrent"...),
    // as the program logs them.
    static QString statusName(DownloadingStatus status);

    // Tests replace the status answer to play a machine that has not fetched an item yet; an
    // empty function restores the normal answer.
    using StatusProvider = std::function<std::optional<DownloadingStatus>(const QString& path)>;
    static void setStatusProviderForTesting(StatusProvider provider);
};

} // namespace platform
