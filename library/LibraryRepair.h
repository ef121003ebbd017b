#pragma once

#include "library/QYAttachmentFile.h"
#include "library/QYCategoryNode.h"
#include "library/QYSnippet.h"
#include "platform/foundation/FileWrapper.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// The integrity pass the library store runs after every load: it mends the package tree where
// structure is missing, and works out which model changes put dangling references right. The tree
// is changed directly; the model changes are handed back for the store to make through its
// mutators, so that they are saved like any other change.
//
// An index file of the package that is there but cannot be read whole (attachments.json,
// folders.data, shortcuts.data, tags.data, smart groups.data; one entry that does not unarchive is
// enough) says nothing about what exists: the references that depend on it are then left alone
// rather than dropped, the attachment files are kept, and the pass logs what it skipped.
class LibraryRepair {
public:
    // Set to YES in the standard user defaults to turn the pass off.
    static inline const QString DisableDefaultsKey =
        QStringLiteral("QYDisableRepairInternalInconsistencyIfNeeded");

    // Report keys, all "No" until the matching repair happens.
    static inline const QString RecreateDatabaseKey = QStringLiteral("Recreate Database directory");
    static inline const QString RecreateVersionKey = QStringLiteral("Recreate version.plist");
    static inline const QString RecreateSnippetsKey = QStringLiteral("Recreate Snippets directory");
    static inline const QString RemoveInvalidAttachmentKey = QStringLiteral("Remove invalid attachment");
    static inline const QString RemoveOrphanedFileKey = QStringLiteral("Remove orphaned attachment file");
    static inline const QString RemoveShortcutKey = QStringLiteral("Remove shortcut");
    static inline const QString RemoveTagKey = QStringLiteral("Remove tag");
    static inline const QString UncategorizeSnippetKey = QStringLiteral("Uncategorize snippet");
    static inline const QString LibraryLocationKey = QStringLiteral("Library Location");
    static inline const QString Yes = QStringLiteral("Yes");
    static inline const QString No = QStringLiteral("No");

    using Report = QMap<QString, QString>;

    // The library as the store holds it after loading.
    struct Library {
        platform::FileWrapper::Ptr package; // may be null
        QList<QYSnippet::Ptr> snippets;
        QSet<QString> folderUUIDs; // every folder at any depth
        QSet<QString> tagUUIDs;
        QList<QYAttachmentFile::Ptr> attachments;
        QList<QYCategoryNode::Ptr> shortcuts;
        // The folder, smart group or tag a shortcut points at; null when there is none.
        std::function<QYCategoryNode::Ptr(const QYCategoryNode::Ptr& shortcut)> nodeForShortcutNode;
    };

    struct Outcome {
        Report report = initialReport();
        // Snippets moved to Uncategorized or stripped of unknown tags.
        QList<QYSnippet::Ptr> snippetsWithRepairedFolderOrTags;
        // Attachment records whose file is not in the package; the store drops them.
        QList<QYAttachmentFile::Ptr> attachmentsWithMissingFiles;
        // Snippets whose fragments lost references to files the library does not have.
        QList<QYSnippet::Ptr> snippetsWithRemovedAttachments;
        // The shortcut list without the ones that point nowhere; nothing when none was removed.
        std::optional<QList<QYCategoryNode::Ptr>> remainingShortcuts;
        // Index files that are there but could not be read, by name; their references were kept.
        QStringList unreadableIndexes;
        bool repaired() const { return report.values().contains(Yes); }
    };

    // The eleven keys, each "No".
    static Report initialReport();

    // Runs every check in order, logging a warning per repair. The tree is mended in place.
    static Outcome run(const Library& library);

    // Whether an index file of the package holds bytes or entries which do not decode (nothing to
    // say for a missing or empty file: that is an empty collection).
    static bool isUnreadableIndex(const platform::FileWrapper::Ptr& package, const QString& filename);

private:
    static void repairStructure(const platform::FileWrapper::Ptr& package, Report& report);
};
