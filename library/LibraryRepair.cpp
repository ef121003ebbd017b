/*
 * Mends a loaded library so that its package tree and its in-memory lists agree again. The run
 * first notes which index files cannot be read whole, then lets the structure repair put
 * placeholders where required entries are missing or of the wrong kind, and then checks snippets,
 * attachments and shortcuts against the lists the caller supplies. Each of those checks is skipped
 * when an index it relies on is unreadable, because an item absent from a partial list may still
 * exist. Snippets and the wrapper tree are changed in place, while dropped attachment records and
 * the shortcuts to keep are handed back in the outcome. Nothing here writes to disk.
 */
#include "library/LibraryRepair.h"

#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "QuilleryKit/Logging/Logger.h"
#include "library/AttachmentsCleaner.h"
#include "library/LibraryPackage.h"
#include "library/LibrarySupport.h"

#include <cerrno>

using platform::FileWrapper;

namespace {

// Answers null for a null parent or one that is not a directory, so lookups can be chained without
// a check at each level.
FileWrapper::Ptr child(const FileWrapper::Ptr& directory, const QString& name) {
    return directory && directory->isDirectory() ? directory->childNamed(name) : nullptr;
}

// Compares pointers, not UUIDs. A snippet with both a missing folder and a missing tag comes here
// twice in one run and is still listed once.
void appendOnce(QList<QYSnippet::Ptr>& list, const QYSnippet::Ptr& snippet) {
    for (const QYSnippet::Ptr& present : list) {
        if (present == snippet)
            return;
    }
    list.append(snippet);
}

// Zero bytes are enough because the package readers take an empty file for an empty collection.
// The name is set here since callers pass addFileWrapper nothing but the wrapper.
FileWrapper::Ptr emptyRegularFile(const QString& name) {
    FileWrapper::Ptr file = FileWrapper::makeRegularFile(QByteArray());
    file->setPreferredFilename(name);
    return file;
}

FileWrapper::Ptr emptyDirectory(const QString& name) {
    FileWrapper::Ptr directory = FileWrapper::makeDirectory();
    directory->setPreferredFilename(name);
    return directory;
}

// The files that must exist in a sound Database folder. attachments.json is left out because a
// library without attachments has none, so its absence calls for no repair.
const QStringList& arrayFilenames() {
    static const QStringList names{LibraryPackage::FoldersFilename, LibraryPackage::ShortcutsFilename,
                                   LibraryPackage::TagsFilename, LibraryPackage::SmartGroupsFilename};
    return names;
}

} // namespace

LibraryRepair::Report LibraryRepair::initialReport() {
    Report report;
    // The literal keys must match the text repairStructure builds from the file name: "Recreate
    // %1" with "folders.data" gives "Recreate folders.data". A key spelled differently would stay
    // at No while a second entry says Yes.
    for (const QString& key :
         {RecreateDatabaseKey, QStringLiteral("Recreate folders.data"),
          QStringLiteral("Recreate shortcuts.data"), QStringLiteral("Recreate smart groups.data"),
          QStringLiteral("Recreate tags.data"), RecreateVersionKey, RemoveInvalidAttachmentKey,
          RemoveOrphanedFileKey, RemoveShortcutKey, RemoveTagKey, UncategorizeSnippetKey})
        report.insert(key, No);
    return report;
}

// One element that fails to unarchive is enough to make an index unreadable here. Its item would
// be missing from the loaded list, and references to it would look dangling.
bool LibraryRepair::isUnreadableIndex(const FileWrapper::Ptr& package, const QString& filename) {
    return LibraryPackage::isIncompleteIndex(package, filename);
}

// Checks only that required entries exist and have the right kind, apart from version.plist, whose
// content must also be valid. An array file with damaged content is therefore left untouched. Does
// nothing when the package is null or not a directory.
void LibraryRepair::repairStructure(const FileWrapper::Ptr& package, Report& report) {
    if (!package || !package->isDirectory())
        return;

    // This block only logs why the version file cannot be decoded; the unarchived object is thrown
    // away. Whether the file is replaced is decided by the validity check that follows.
    const FileWrapper::Ptr versionFile = package->childNamed(LibraryPackage::VersionFilename);
    if (versionFile && versionFile->isRegularFile()) {
        const std::optional<QByteArray> contents = versionFile->regularFileContents();
        platform::Error error;
        // Missing contents come without an error object, so an I/O error is made up for the log.
        if (!contents)
            error = platform::Error::fromErrno(EIO, versionFile->sourcePath());
        else
            temp_unarchiveObjectWithData(*contents, &error);
        if (!error.isNull())
            QY_LOG(warning, library,
                   QStringLiteral("repairInternalInconsistencyIfNeeded: Caught exception when unarchiving "
                                  "version data: %1")
                       .arg(librarysupport::errorDescription(error)));
    }

    // Also true for a file that unarchives without error but lacks the expected key, in which case
    // nothing was logged above.
    if (!LibraryPackage::validity(package).versionValid) {
        report.insert(RecreateVersionKey, Yes);
        QY_LOG(warning, library, QStringLiteral("No valid version.plist found, recreating one."));
        LibraryPackage::replaceRegularFile(package, LibraryPackage::VersionFilename,
                                           LibraryPackage::versionArchive());
    }

    FileWrapper::Ptr database = package->childNamed(LibraryPackage::DatabaseFolder);
    if (database && database->isDirectory()) {
        for (const QString& name : arrayFilenames()) {
            const FileWrapper::Ptr file = database->childNamed(name);
            if (file && file->isRegularFile())
                continue;
            report.insert(QStringLiteral("Recreate %1").arg(name), Yes);
            QY_LOG(warning, library, QStringLiteral("No valid %1 file found, recreating one.").arg(name));
            // Whatever holds the name (a folder, a link) would otherwise push the new file aside.
            if (file)
                database->removeFileWrapper(file);
            database->addFileWrapper(emptyRegularFile(name));
        }
        const FileWrapper::Ptr snippets = database->childNamed(LibraryPackage::SnippetsFolder);
        if (!snippets || !snippets->isDirectory()) {
            report.insert(RecreateSnippetsKey, Yes);
            QY_LOG(warning, library, QStringLiteral("No valid Snippets folder found, recreating one."));
            // A file or link under this name has to go first, so that the new folder can take the
            // name.
            if (snippets)
                database->removeFileWrapper(snippets);
            database->addFileWrapper(emptyDirectory(LibraryPackage::SnippetsFolder));
        }
        return;
    }

    // Reached only when Database is missing or is not a directory. The report then carries this
    // one key for the whole subtree, not one for each file made below.
    report.insert(RecreateDatabaseKey, Yes);
    QY_LOG(warning, library, QStringLiteral("No valid Database directory found, recreating one."));
    if (database)
        package->removeFileWrapper(database);
    // No Attachments folder is made here; the attachment steps in run cope with its absence.
    database = emptyDirectory(LibraryPackage::DatabaseFolder);
    database->addFileWrapper(emptyDirectory(LibraryPackage::SnippetsFolder));
    for (const QString& name : arrayFilenames())
        database->addFileWrapper(emptyRegularFile(name));
    package->addFileWrapper(database);
}

// The lists in the library must stem from this same package, since the readability of its index
// files decides which lists can be relied on. Snippets are modified directly, so the caller needs
// the outcome's lists to know which of them changed.
LibraryRepair::Outcome LibraryRepair::run(const Library& library) {
    Outcome outcome;
    const FileWrapper::Ptr& package = library.package;

    // Decided before the structure is mended: a recreated file is empty, not unreadable.
    for (const QString& name : {LibraryPackage::FoldersFilename, LibraryPackage::ShortcutsFilename,
                                LibraryPackage::SmartGroupsFilename, LibraryPackage::TagsFilename,
                                LibraryPackage::AttachmentsIndexFilename}) {
        if (isUnreadableIndex(package, name))
            outcome.unreadableIndexes.append(name);
    }
    // One flag per index, so that a damaged tags.data, for example, stops the tag and shortcut
    // checks but not the folder check.
    const bool foldersKnown = !outcome.unreadableIndexes.contains(LibraryPackage::FoldersFilename);
    const bool tagsKnown = !outcome.unreadableIndexes.contains(LibraryPackage::TagsFilename);
    const bool smartGroupsKnown = !outcome.unreadableIndexes.contains(LibraryPackage::SmartGroupsFilename);
    const bool shortcutsKnown = !outcome.unreadableIndexes.contains(LibraryPackage::ShortcutsFilename);
    const bool attachmentsKnown =
        !outcome.unreadableIndexes.contains(LibraryPackage::AttachmentsIndexFilename);
    for (const QString& name : outcome.unreadableIndexes)
        QY_LOG(
            error, library,
            QStringLiteral("%1 cannot be read whole; the references that depend on it are kept as they are.")
                .arg(name));

    repairStructure(package, outcome.report);

    // Snippets: folders and tags that no longer exist.
    bool uncategorizedOne = false;
    // These two flags keep the log to one line per kind of repair, however many snippets are
    // affected.
    bool removedTag = false;
    for (const QYSnippet::Ptr& snippet : library.snippets) {
        if (!snippet)
            continue;
        const QString folderUUID = snippet->folderUUID();
        // The uncategorized UUID is accepted even if the folder set does not list it; otherwise
        // snippets already uncategorized would be reported as repaired on every run.
        if (foldersKnown && !library.folderUUIDs.contains(folderUUID) &&
            folderUUID != QYCategoryNode::UncategorizedUUID) {
            snippet->setFolderUUID(QYCategoryNode::UncategorizedUUID);
            appendOnce(outcome.snippetsWithRepairedFolderOrTags, snippet);
            if (!uncategorizedOne) {
                uncategorizedOne = true;
                outcome.report.insert(UncategorizeSnippetKey, Yes);
                QY_LOG(
                    warning, library,
                    QStringLiteral("At least one snippet does not have a valid folder, uncategorizing said "
                                   "snippet(s)."));
            }
        }
        if (!tagsKnown)
            continue;
        const QStringList tagUUIDs = snippet->tagUUIDs();
        QStringList kept;
        for (const QString& uuid : tagUUIDs) {
            if (library.tagUUIDs.contains(uuid))
                kept.append(uuid);
        }
        // The kept list is a filtered copy in the same order, so comparing sizes is enough to
        // detect a change. With tags A, B and C and B unknown, kept is A and C, and 2 differs from
        // 3. Untouched snippets are not set again or listed.
        if (kept.size() != tagUUIDs.size()) {
            snippet->setTagUUIDs(kept);
            appendOnce(outcome.snippetsWithRepairedFolderOrTags, snippet);
            if (!removedTag) {
                removedTag = true;
                outcome.report.insert(RemoveTagKey, Yes);
                QY_LOG(warning, library,
                       QStringLiteral("At least one snippet has an invalid tag, removing said tag(s) from "
                                      "corresponding snippet(s)."));
            }
        }
    }

    if (attachmentsKnown) {
        // Records whose file is not in the package: what a save that lost the files, or two programs
        // saving one package at once, leave behind. Nothing can read such a file, so the record goes,
        // and with it every reference to it.
        const FileWrapper::Ptr folder =
            child(LibraryPackage::databaseWrapper(package), LibraryPackage::AttachmentsFolder);
        // The records that survive, and the list the snippets are checked against below. Using it
        // instead of library.attachments makes references to a record dropped just now disappear
        // in the same run.
        QList<QYAttachmentFile::Ptr> present;
        if (package && package->isDirectory()) {
            for (const QYAttachmentFile::Ptr& file : library.attachments) {
                if (!file)
                    continue;
                const FileWrapper::Ptr entry = folder && folder->isDirectory() ? folder->childNamed(file->filename())
                                                                               : FileWrapper::Ptr();
                // A directory or link under the record's name counts as missing. Without an
                // Attachments folder, entry is null for every record, and all of them are dropped.
                if (entry && entry->isRegularFile())
                    present.append(file);
                else
                    outcome.attachmentsWithMissingFiles.append(file);
            }
        } else {
            // With no package directory there is nothing to compare with, so no record is judged
            // missing.
            present = library.attachments;
        }
        if (!outcome.attachmentsWithMissingFiles.isEmpty()) {
            QStringList names;
            for (const QYAttachmentFile::Ptr& file : outcome.attachmentsWithMissingFiles)
                names.append(file->filename());
            outcome.report.insert(RemoveInvalidAttachmentKey, Yes);
            QY_LOG(warning, library,
                   QStringLiteral("Removed %1 attachment records whose files are missing: %2")
                       .arg(names.size())
                       .arg(names.join(QStringLiteral(", "))));
        }

        // References to files the library does not list.
        outcome.snippetsWithRemovedAttachments =
            AttachmentsCleaner().removeInvalidAttachmentsInSnippets(library.snippets, present);
        if (!outcome.snippetsWithRemovedAttachments.isEmpty()) {
            outcome.report.insert(RemoveInvalidAttachmentKey, Yes);
            QY_LOG(warning, library,
                   QStringLiteral("Removed invalid attachments from %1 snippets.")
                       .arg(outcome.snippetsWithRemovedAttachments.size()));
        }

        // Files in the attachments folder that the library does not list.
        if (folder && folder->isDirectory()) {
            // Any entry whose name is not in this set is removed from the tree. That is why the
            // block depends on a readable attachments.json: with a partial list, files still in
            // use would be taken for orphans.
            QSet<QString> names;
            for (const QYAttachmentFile::Ptr& file : library.attachments) {
                if (file)
                    names.insert(file->filename());
            }
            qsizetype removed = 0;
            for (const FileWrapper::Ptr& entry : folder->children()) {
                if (names.contains(entry->filename()))
                    continue;
                folder->removeFileWrapper(entry);
                ++removed;
            }
            if (removed > 0) {
                outcome.report.insert(RemoveOrphanedFileKey, Yes);
                QY_LOG(warning, library,
                       QStringLiteral("Removed %1 orphaned attachment files.").arg(removed));
            }
        }
    }

    // Shortcuts whose folder, smart group or tag is gone.
    if (foldersKnown && tagsKnown && smartGroupsKnown && shortcutsKnown && library.nodeForShortcutNode) {
        // A shortcut may point to a folder, a smart group or a tag, so a failed lookup proves the
        // target gone only when all those indexes were read whole. A null shortcut is dropped as
        // well.
        QList<QYCategoryNode::Ptr> remaining;
        bool removedShortcut = false;
        for (const QYCategoryNode::Ptr& shortcut : library.shortcuts) {
            if (shortcut && library.nodeForShortcutNode(shortcut))
                remaining.append(shortcut);
            else
                removedShortcut = true;
        }
        // The remaining list is handed over only if something was dropped; otherwise the outcome's
        // field keeps its initial value.
        if (removedShortcut) {
            outcome.report.insert(RemoveShortcutKey, Yes);
            QY_LOG(warning, library,
                   QStringLiteral(
                       "At least one shortcut does not have a valid corresponding item, removing said "
                       "shortcut(s)."));
            outcome.remainingShortcuts = remaining;
        }
    }
    return outcome;
}
