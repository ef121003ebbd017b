/*
 * Builds the content of another library package as new model objects and hands it over as one
 * Result. Folders, smart groups and tags come first, because copying them fills the table from old
 * to new UUIDs; a snapshot of that table then rewires shortcuts and the snippets' folder and tag
 * references. Attachment files are gathered before the snippets, whose fragments look them up by
 * stored file name. A package that lacks its basic structure ends in fail() and an early return,
 * so nothing is queued for it.
 */
#include "exchange/QYQuilleryImportOperation.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Environment/EnvironmentFunctions.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "library/LibraryPackage.h"
#include "library/LibrarySupport.h"
#include "library/QYAttachmentFile.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"

#include <QFileInfo>
#include <QUuid>

namespace {

// Shared by the failures that a half-synchronized package can cause: no database folder, no
// snippets folder, and no snippet file that decodes.
QString synchronizeSuggestion() {
    return QYLocalizedString(
        "If you are importing from a shared or remote directory, please make sure the library "
        "is fully synchronized before importing it to another Mac.");
}

} // namespace

// Returns a copy made under the lock. Later inserts do not show up in it, so a caller that needs
// the full table must ask after the last insert.
QHash<QString, QString> QYQuilleryImportOperation::UUIDTable() const {
    std::lock_guard lock(m_tableMutex);
    return m_UUIDTable;
}

// Replaces the whole table in one step under the lock, so a reader on another thread sees either
// the old table or the new one.
void QYQuilleryImportOperation::setUUIDTable(const QHash<QString, QString>& table) {
    std::lock_guard lock(m_tableMutex);
    m_UUIDTable = table;
}

// Works depth first: the folder gets its new UUID and table entry, then its subfolders are copied,
// then the copy is made and the children are attached. The table entry is what later lets snippets
// and shortcuts find the copied folder.
QYCategoryNode::Ptr QYQuilleryImportOperation::copyForFolderCategoryNode(const QYCategoryNode& node) {
    const QString uuid = librarysupport::newUUIDString();
    {
        // The inner block releases the lock before the recursion below. The mutex is not
        // recursive, so holding it while a child call locks it again would deadlock.
        std::lock_guard lock(m_tableMutex);
        m_UUIDTable.insert(node.UUID(), uuid);
    }
    // Counts at each level: a folder with two subfolders adds 3 in all.
    ++m_foldersImported;
    QList<QYCategoryNode::Ptr> children;
    for (const auto& child : node.childNodes()) {
        // Null children and nodes of another kind are dropped, so a folder copy holds folders and
        // nothing else.
        if (child && child->isFolder())
            children.append(copyForFolderCategoryNode(*child));
    }
    auto copy = QYCategoryNode::folderNodeWithTitle(
        node.storedTitle(), uuid, node.defaultLanguageIdentifier(), node.systemSymbolName());
    for (const auto& child : children)
        copy->addChildNode(child);
    return copy;
}

// Each check below that fails reports through fail() and returns. The order matters, since later
// steps use the wrappers that the earlier ones proved to be present.
void QYQuilleryImportOperation::main() {
    begin();
    const QString path = fileURL().toLocalFile();
    QY_LOG(info, library,
           QStringLiteral("Starting Quillery import operation with URL: ") +
               fileURL().toString(QUrl::FullyEncoded));

    platform::Error readError;
    const auto package =
        platform::FileWrapper::readFromPath(path, platform::FileWrapper::ReadImmediately, &readError);
    // The read error serves twice, as the source of the text shown to the user and as the
    // underlying error of the failure.
    if (!package) {
        fail(errorWithCode(UnreadableErrorCode, userDescription(readError), QString(), QString(), readError));
        return;
    }
    // A plain file can be read as a wrapper too, so a successful read does not yet mean a package.
    if (!package->isDirectory()) {
        fail(errorWithCode(NotADirectoryErrorCode,
                           QYLocalizedString("The selected file isn’t a valid Quillery library."), QString(),
                           QStringLiteral("Selected file is not a directory. URL: %1")
                               .arg(fileURL().toString(QUrl::FullyEncoded))));
        return;
    }
    platform::Error validationError;
    // Validation is advisory here. Its error goes to the log and the import continues; the checks
    // for the two folders below decide whether there is anything to read.
    if (!QYDataCenter::validateFilePackageAtURL(path, &validationError)) {
        QY_LOG(warning, library,
               QStringLiteral("Library validation failed! Import will proceed regardless. %1")
                   .arg(librarysupport::errorDescription(validationError)));
    }
    // Entries set before this run must not take part in the lookups below, so the table starts
    // empty.
    setUUIDTable({});

    const auto database = package->childNamed(LibraryPackage::DatabaseFolder);
    if (!database || !database->isDirectory()) {
        fail(errorWithCode(NoDataErrorCode, QYLocalizedString("The library does not contain any data."),
                           synchronizeSuggestion(),
                           QStringLiteral("Database wrapper invalid or not a directory")));
        return;
    }
    // Kept apart from the database check so that the two cases carry their own codes: 274 without
    // a database, 273 with a database but no snippets folder.
    const auto snippetsFolder = database->childNamed(LibraryPackage::SnippetsFolder);
    if (!snippetsFolder || !snippetsFolder->isDirectory()) {
        fail(errorWithCode(
            NoSnippetsErrorCode, QYLocalizedString("The library does not contain any snippets."),
            synchronizeSuggestion(), QStringLiteral("Snippets wrapper invalid or not a directory")));
        return;
    }

    const qint64 options = this->options();
    const bool replace = options & QYImportOptionReplace;
    Result result;

    // Folders.
    if (options & QYImportOptionIgnoreFolders) {
        // The single folder that receives every snippet; the snippet loop relies on it being first
        // in the list. It adds nothing to the folder count, and with no archived folder in the
        // table, shortcuts to folders are dropped later.
        result.folders.append(QYCategoryNode::folderNodeWithTitle(QYLocalizedString("Imported")));
    } else {
        // Only the top level is walked here; copyForFolderCategoryNode descends into the
        // subfolders itself.
        for (const auto& node : LibraryPackage::readNodes(package, LibraryPackage::FoldersFilename)) {
            if (node && node->isFolder())
                result.folders.append(copyForFolderCategoryNode(*node));
        }
    }

    // Smart groups.
    for (const auto& node : LibraryPackage::readNodes(package, LibraryPackage::SmartGroupsFilename)) {
        if (!node || !node->isSmartGroup())
            continue;
        const QString uuid = librarysupport::newUUIDString();
        result.smartGroups.append(QYCategoryNode::smartGroupNodeWithTitle(
            node->storedTitle(), uuid, node->predicateString(), node->systemSymbolName()));
        {
            // Smart groups share the table with folders and tags, so the shortcut loop needs one
            // lookup whatever the kind of target.
            std::lock_guard lock(m_tableMutex);
            m_UUIDTable.insert(node->UUID(), uuid);
        }
        ++m_smartGroupsImported;
    }

    // Tags.
    if (!replace)
        result.tags = QYDataCenter::defaultCenter().tags();
    // Unless the library is being replaced, result.tags already holds the open library's tags at
    // this point. Ignoring tags therefore leaves that list as it is and adds no tag to the table.
    if (!(options & QYImportOptionIgnoreTags)) {
        for (const auto& imported : LibraryPackage::readTags(package)) {
            if (!imported)
                continue;
            QString target;
            // The search runs over a list that grows in this loop. If two imported tags have
            // equivalent titles and the library has none, the first creates a tag and the second
            // maps to it, so the count rises by 1 and both old UUIDs lead to the same new one.
            if (const auto existing = importsupport::equivalentTag(result.tags, imported->title())) {
                target = existing->UUID();
            } else {
                auto tag = std::make_shared<QYTag>(imported->title());
                result.tags.append(tag);
                // result.tags mixes existing and new tags; this set tells which of them the import
                // made.
                result.createdTagUUIDs.insert(tag->UUID());
                target = tag->UUID();
                ++m_tagsImported;
            }
            std::lock_guard lock(m_tableMutex);
            m_UUIDTable.insert(imported->UUID(), target);
        }
    }
    // Taken after the last insert, so the loops below can look up old UUIDs without locking.
    const QHash<QString, QString> table = UUIDTable();

    // Shortcuts survive when what they point at was imported (or matched).
    for (const auto& node : LibraryPackage::readNodes(package, LibraryPackage::ShortcutsFilename)) {
        if (!node || !node->isShortcut())
            continue;
        // The shortcut's own UUID() is the key, as it equals the old UUID of its target. With an
        // entry A to B, a shortcut with UUID A becomes a new shortcut to B; with no entry it is
        // left out.
        const auto it = table.constFind(node->UUID());
        if (it != table.cend())
            result.shortcuts.append(QYCategoryNode::shortcutNodeWithTargetUUID(*it));
    }

    // Attachment files, by the names attachments.json gives them. A name counts only in the form
    // the program writes and is only ever looked up among the entries of Attachments, so an
    // outside package cannot point the import at a file elsewhere.
    QHash<QString, QYAttachmentFile::Ptr> attachmentFiles;
    const auto index = database->childNamed(LibraryPackage::AttachmentsIndexFilename);
    // A missing index, one that is not a regular file and an empty one all mean no attachments,
    // without a warning.
    const auto indexData = index && index->isRegularFile() ? index->regularFileContents() : std::nullopt;
    if (indexData && !indexData->isEmpty()) {
        const auto attachmentsFolder = database->childNamed(LibraryPackage::AttachmentsFolder);
        platform::Error decodeError;
        // A decoding failure leaves attachmentFiles empty. The snippets are still imported, only
        // without their attachments.
        const auto records = QYAttachmentFile::decodeArrayFromData(*indexData, &decodeError);
        if (!records) {
            QY_LOG(
                warning, library,
                QStringLiteral("Not importing any attachments because attachments.json failed to decode: %1")
                    .arg(librarysupport::errorDescription(decodeError)));
        } else {
            auto& store = QYDataCenter::defaultCenter();
            for (const auto& record : *records) {
                if (!record)
                    continue;
                const QString filename = record->filename();
                if (!replace) {
                    // A match by checksum comes before any look at the package's own bytes, so the
                    // library's file is reused even if the package lacks it. Under replace the
                    // open library's content is not consulted.
                    if (const auto existing = store.attachmentFileMatchingDigest(record->checksum())) {
                        attachmentFiles.insert(filename, existing);
                        continue;
                    }
                }
                // A rejected name, a missing Attachments folder and a missing entry all give null,
                // so all three end in the warning and skip below.
                const auto entry = QYAttachmentFile::isSafeStoredFilename(filename) && attachmentsFolder &&
                                           attachmentsFolder->isDirectory()
                                       ? attachmentsFolder->childNamed(filename)
                                       : nullptr;
                const auto bytes =
                    entry && entry->isRegularFile() ? entry->regularFileContents() : std::nullopt;
                if (!bytes) {
                    QY_LOG(warning, library,
                           QStringLiteral("Matching file not found for attachment from imported library: %1")
                               .arg(filename));
                    continue;
                }
                // Only the part after the last dot is carried over: "a.tar.gz" is stored as a new
                // UUID followed by ".gz".
                const QString extension = QFileInfo(filename).suffix();
                const QString name =
                    extension.isEmpty()
                        ? librarysupport::newUUIDString()
                        : QStringLiteral("%1.%2").arg(librarysupport::newUUIDString(), extension);
                // The key stays the old name although the file gets a new one, because the
                // archived fragments refer to the old name.
                attachmentFiles.insert(filename, QYAttachmentFile::create(name, *bytes));
            }
        }
    }

    // Snippets.
    const bool ignoreFolders = options & QYImportOptionIgnoreFolders;
    const bool ignoreTags = options & QYImportOptionIgnoreTags;
    // Collects the names of snippet files that did not decode; they are judged after the loop,
    // once it is known how many snippets were readable.
    QStringList undecodable;
    for (const auto& snippet : LibraryPackage::readSnippets(package, &undecodable)) {
        if (!snippet)
            continue;
        ++m_snippetsImported;
        // Made before the fragments because each of them is given the UUID of its snippet.
        const QString snippetUUID = librarysupport::newUUIDString();
        // Uncategorized is both the starting value and the fallback: a snippet whose old folder
        // has no table entry lands there instead of keeping a UUID that leads nowhere.
        QString folder = QYCategoryNode::UncategorizedUUID;
        if (ignoreFolders)
            folder = result.folders.first()->UUID();
        else if (snippet->folderUUID() != QYCategoryNode::UncategorizedUUID)
            folder = table.value(snippet->folderUUID(), QYCategoryNode::UncategorizedUUID);
        QStringList tags;
        if (!ignoreTags) {
            for (const QString& tag : snippet->tagUUIDs()) {
                // A tag that was not imported has no entry, and its reference is dropped rather
                // than copied.
                const auto it = table.constFind(tag);
                if (it != table.cend())
                    tags.append(*it);
            }
        }
        QList<QYSnippetPart::Ptr> parts;
        for (const auto& part : snippet->parts()) {
            if (!part)
                continue;
            QList<QYUserAttachment::Ptr> attachments;
            for (const auto& attachment : part->attachments()) {
                // An attachment without a file, or whose file was not obtained above, is left out;
                // the fragment itself stays.
                if (!attachment || !attachment->file())
                    continue;
                const auto it = attachmentFiles.constFind(attachment->file()->filename());
                if (it != attachmentFiles.cend())
                    attachments.append(std::make_shared<QYUserAttachment>(QUuid::createUuid(),
                                                                          attachment->customName(), *it));
            }
            // The language is looked up again by identifier instead of taking the decoded object.
            // No language, or an identifier that yields none, becomes plain text.
            const auto language = part->language()
                                      ? QYLanguage::languageWithIdentifier(part->language()->identifier())
                                      : QYLanguage::plainTextLanguage();
            parts.append(std::make_shared<QYSnippetPart>(
                part->title(), librarysupport::newUUIDString(),
                language ? language : QYLanguage::plainTextLanguage(), part->note(), attachments,
                normalizedPlainText(part->content()), part->dateCreated(), part->dateModified(),
                snippetUUID));
        }
        result.snippets.append(std::make_shared<QYSnippet>(
            snippet->title(), snippetUUID, folder, tags, snippet->gistIdentifier(), snippet->githubUsername(),
            snippet->githubHTMLURL(), parts, snippet->pinned(), snippet->dateCreated(),
            snippet->dateModified()));
    }
    // Several old names can lead to one existing file, for example two records with the same
    // checksum; the check keeps it in the list once.
    for (const auto& file : attachmentFiles) {
        if (!result.attachments.contains(file))
            result.attachments.append(file);
    }

    // Tested before the decoding problems are judged, so a cancelled import neither reports a
    // failure nor hands anything off.
    if (isCancelled())
        return;
    if (!undecodable.isEmpty()) {
        // Snippet files that do not unarchive (often a package not yet fully synchronized) are
        // not passed over in silence: none readable fails the import, some readable is reported.
        const platform::Error cause(
            platform::Error::CocoaDomain, 4864,
            {{platform::Error::LocalizedDescriptionKey,
              QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")}});
        const QString reason = QStringLiteral("%1 snippet files could not be decoded: %2")
                                   .arg(undecodable.size())
                                   .arg(undecodable.join(QStringLiteral(", ")));
        if (result.snippets.isEmpty()) {
            fail(errorWithCode(NoSnippetsErrorCode, userDescription(cause), synchronizeSuggestion(), reason,
                               cause));
            return;
        }
        // With 7 snippets read and 3 files undecodable this records 7 and 3, and the import goes
        // on to the hand-off below.
        setPartialFailure(quint64(result.snippets.size()), undecodable.size(), QYLocalizedString("snippet"),
                          QYLocalizedString("snippets"), cause, reason);
    }
    queueHandOff(std::move(result));
}
