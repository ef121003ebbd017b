// The library store's integrity checks: the repair pass after every load and the validation of
// packages the user chooses.
#include "library/QYDataCenter.h"

#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "library/LibraryRepair.h"
#include "library/LibrarySupport.h"
#include "library/LibraryValidator.h"
#include "library/ModelEnvironment.h"
#include "platform/foundation/UserDefaults.h"
#include "services/AnalyticsName.h"

#include <QDateTime>
#include <QSet>

// Runs in three stages: gather the model, let LibraryRepair::run check it under the tree lock,
// then apply the outcome through the store's own setters once the lock is released.
void QYDataCenter::repairInternalInconsistencyIfNeeded() {
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    if (defaults.userDefaults().boolForKey(LibraryRepair::DisableDefaultsKey))
        return;
    QY_LOG(info, library, QStringLiteral("Starting local library verification."));

    // Everything the checks need of the model is taken first; the tree is then changed under its
    // own lock, which the file-system queue also holds while it changes or writes the tree.
    LibraryRepair::Library library;
    library.snippets = snippets();
    for (const QString& uuid : foldersLookup().keys())
        library.folderUUIDs.insert(uuid);
    for (const QString& uuid : tagsLookup().keys())
        library.tagUUIDs.insert(uuid);
    library.attachments = attachments();
    library.shortcuts = shortcutNodes();
    // Targets are resolved here so that the callback below only reads this map while the tree is
    // locked. The raw pointers are usable as keys because library.shortcuts keeps the nodes alive.
    QHash<const QYCategoryNode*, QYCategoryNode::Ptr> targets;
    for (const QYCategoryNode::Ptr& shortcut : library.shortcuts) {
        if (shortcut)
            targets.insert(shortcut.get(), nodeForShortcutNode(*shortcut));
    }
    // Captures a local by reference, so the callback must not be kept beyond this call. A shortcut
    // without an entry gives a null target.
    library.nodeForShortcutNode = [&targets](const QYCategoryNode::Ptr& shortcut) {
        return targets.value(shortcut.get());
    };

    LibraryRepair::Outcome outcome;
    {
        std::lock_guard lock(m_treeMutex);
        library.package = m_packageWrapper;
        outcome = LibraryRepair::run(library);
    }

    if (!outcome.attachmentsWithMissingFiles.isEmpty())
        removeAttachmentsInArray(outcome.attachmentsWithMissingFiles);
    if (!outcome.snippetsWithRepairedFolderOrTags.isEmpty())
        setSnippetsUpdated(outcome.snippetsWithRepairedFolderOrTags);
    // A snippet with both kinds of repair is in both lists and is passed to setSnippetsUpdated
    // twice.
    if (!outcome.snippetsWithRemovedAttachments.isEmpty())
        setSnippetsUpdated(outcome.snippetsWithRemovedAttachments);
    // Unset means the shortcuts are left alone; a list that is set but empty still replaces them.
    if (outcome.remainingShortcuts)
        setShortcutNodes(*outcome.remainingShortcuts);
    // Comes before the early return below, so an unreadable index is tracked even when nothing was
    // repaired.
    for (const QString& name : outcome.unreadableIndexes)
        ModelEnvironment::current()->trackCustomError(
            QStringLiteral("Unreadable library index"),
            QStringLiteral("%1 could not be read; the references that depend on it were kept.").arg(name));

    if (!outcome.repaired()) {
        QY_LOG(info, library, QStringLiteral("Library repair is not needed, everything OK."));
        return;
    }

    reportRepair(outcome.report);
}

// Takes the report by value because it adds the library location to it before sending; the
// caller's outcome stays as it was. Reached only when something was repaired, so
// noteFilePackageContentChanged is not called after a pass that found nothing.
void QYDataCenter::reportRepair(LibraryRepair::Report report) {
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    const std::shared_ptr<ModelEnvironment> environment = ModelEnvironment::current();
    environment->noteFatalError();
    QString location;
    if (usesCloudStorage()) {
        // A date at or before the epoch counts as no remote update: 0 milliseconds gives "iCloud
        // without Remote Update".
        const std::optional<QDateTime> remote = environment->lastRemoteLibraryUpdateDate();
        location = remote && remote->toMSecsSinceEpoch() > 0 ? QStringLiteral("iCloud with Remote Update")
                                                             : QStringLiteral("iCloud without Remote Update");
    } else {
        // Stored bookmark data is what marks a local library as being in a custom place.
        location = defaults.libraryURLBookmarkData() ? QStringLiteral("Custom") : QStringLiteral("Default");
    }
    report.insert(LibraryRepair::LibraryLocationKey, location);
    environment->trackUsageEvent(rawValue(AnalyticsName::LibraryRepair), QString(), report);
    QY_LOG(warning, library, QStringLiteral("Library repair successfully completed!"));
    environment->trackError(librarysupport::quilleryError(249, QStringLiteral("Library repaired!")),
                            QString(), report);
    noteFilePackageContentChanged();
}

bool QYDataCenter::validateFilePackageAtURL(const QString& path, platform::Error* error) {
    return LibraryValidator::validateFilePackageAtURL(path, error);
}
