#include "library/QYDataCenter.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "library/AttachmentsCleaner.h"
#include "library/LibraryNotificationCenter.h"
#include "library/LibraryPackage.h"
#include "library/LibraryRepair.h"
#include "library/LibrarySupport.h"
#include "library/ModelEnvironment.h"
#include "platform/foundation/DispatchQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <cerrno>

#include <sys/stat.h>

using platform::Error;
using platform::FileWrapper;

namespace {

QString urlString(const QString& path) {
    return QUrl::fromLocalFile(path).toString();
}

QString saveErrorDescription() {
    return QStringLiteral("Unable to save the library.");
}

// Whole entries are replaced, never patched; a failure here means the tree lost its Database
// folder, which the repair pass recreates at the next load.
void replaceDatabaseFile(const FileWrapper::Ptr& tree, const QString& name, const QByteArray& contents) {
    if (!LibraryPackage::replaceRegularFile(LibraryPackage::databaseWrapper(tree), name, contents))
        QY_LOG(error, library,
               QStringLiteral("Cannot replace %1: the package has no Database folder.").arg(name));
}

FileWrapper::Ptr snippetsFolder(const FileWrapper::Ptr& tree) {
    FileWrapper::Ptr database = LibraryPackage::databaseWrapper(tree);
    FileWrapper::Ptr folder = database ? database->childNamed(LibraryPackage::SnippetsFolder) : nullptr;
    return folder && folder->isDirectory() ? folder : nullptr;
}

// What a snippet's archive holds, copied on the thread that owns the snippet, so that the
// file-system queue can archive the copy while the editor goes on changing the original. The
// strings and lists are shared, not copied, and the attachment references guard their own state:
// a copy costs a few allocations where an archive costs tens of microseconds.
QYSnippet::Ptr archivingSnapshot(const QYSnippet& snippet) {
    QList<QYSnippetPart::Ptr> parts;
    const QList<QYSnippetPart::Ptr> originals = snippet.parts();
    parts.reserve(originals.size());
    for (const QYSnippetPart::Ptr& part : originals) {
        if (!part) {
            parts.append(part);
            continue;
        }
        parts.append(std::make_shared<QYSnippetPart>(
            part->title(), part->UUID(), part->language(), part->note(), part->attachments(), part->content(),
            part->dateCreated(), part->dateModified(), part->snippetUUID()));
    }
    return std::make_shared<QYSnippet>(snippet.title(), snippet.UUID(), snippet.folderUUID(),
                                       snippet.tagUUIDs(), snippet.gistIdentifier(), snippet.githubUsername(),
                                       snippet.githubHTMLURL(), parts, snippet.pinned(),
                                       snippet.dateCreated(), snippet.dateModified());
}

// Leaves out of a snapshot's fragments every attachment whose stored file is one of `filenames`.
void dropAttachmentReferences(const QYSnippet& snapshot, const QSet<QString>& filenames) {
    for (const QYSnippetPart::Ptr& part : snapshot.parts()) {
        if (!part)
            continue;
        const QList<QYUserAttachment::Ptr> attachments = part->attachments();
        QList<QYUserAttachment::Ptr> kept;
        for (const QYUserAttachment::Ptr& attachment : attachments) {
            if (!attachment || !attachment->file() || !filenames.contains(attachment->file()->filename()))
                kept.append(attachment);
        }
        if (kept.size() < attachments.size())
            part->setAttachments(kept);
    }
}

// The snippet files of snapshots: archived on the file-system queue the first time a tree change
// asks, and kept, since a change is made again on a package taken up from another writer.
class SnippetFiles {
public:
    explicit SnippetFiles(QList<QYSnippet::Ptr> snapshots)
        : m_state(std::make_shared<State>(State{std::move(snapshots), std::nullopt})) {}
    const QList<QPair<QString, QByteArray>>& files() const {
        if (!m_state->files) {
            QList<QPair<QString, QByteArray>> files;
            files.reserve(m_state->snapshots.size());
            for (const QYSnippet::Ptr& snippet : m_state->snapshots)
                files.append({LibraryPackage::snippetFilename(snippet->UUID()),
                              LibraryPackage::snippetArchive(*snippet)});
            m_state->files = std::move(files);
            m_state->snapshots.clear();
        }
        return *m_state->files;
    }

private:
    struct State {
        QList<QYSnippet::Ptr> snapshots;
        std::optional<QList<QPair<QString, QByteArray>>> files;
    };
    std::shared_ptr<State> m_state;
};

template <class T> QList<std::shared_ptr<T>> withoutNulls(const QList<std::shared_ptr<T>>& list) {
    QList<std::shared_ptr<T>> result;
    result.reserve(list.size());
    for (const auto& item : list) {
        if (item)
            result.append(item);
    }
    return result;
}

} // namespace

// ===== The mutators' common path =====

bool QYDataCenter::ensureTreeForChange(qint64 code) {
    Error loadError;
    if (packageWrapper(&loadError))
        return true;
    std::shared_ptr<ModelEnvironment> environment = ModelEnvironment::current();
    environment->noteFatalError();
    const Error error = librarysupport::quilleryError(code, saveErrorDescription(),
                                                      userDescription(loadError), QString(), loadError);
    QY_LOG(error, library, QStringLiteral("Save failed. %1").arg(librarysupport::errorDescription(error)));
    environment->presentErrorModally(error);
    return false;
}

bool QYDataCenter::keepsIncompleteIndex(const QString& filename, const QByteArray& archive) {
    if (!incompleteIndexes().contains(filename))
        return false;
    QY_LOG(error, library,
           QStringLiteral("%1 could not be read whole when the library was loaded; it is not written over, "
                          "and the change to it is kept in memory only.")
               .arg(filename));
    bool wasUnsaved = false;
    bool unsaved = false;
    {
        std::lock_guard lock(m_modelMutex);
        wasUnsaved = m_indexesWithUnsavedChanges.contains(filename);
        // A list set back to what the file gave loses nothing.
        unsaved = archive != m_incompleteIndexArchives.value(filename);
        if (unsaved)
            m_indexesWithUnsavedChanges.insert(filename);
        else
            m_indexesWithUnsavedChanges.remove(filename);
    }
    // The save that follows tells the user what it could not write (or, once the list is back
    // as it was read, that everything is saved).
    if (unsaved || wasUnsaved)
        noteFilePackageContentChanged();
    return true;
}

void QYDataCenter::enqueueTreeChange(std::function<void(const FileWrapper::Ptr& tree)> change) {
    const FileWrapper::Ptr tree = heldPackageWrapper();
    if (!tree)
        return;
    m_fileSystemQueue->addOperation([this, tree, change = std::move(change)] {
        {
            std::lock_guard lock(m_treeMutex);
            // A change made for a library that has since been reloaded or replaced belongs to no
            // package any more; applying it to the new tree would mix two libraries.
            if (heldPackageWrapper() != tree) {
                QY_LOG(warning, library,
                       QStringLiteral("A change for a library that is no longer open was dropped."));
                return;
            }
            change(tree);
            m_unsavedTreeChanges.push_back(change);
        }
        noteFilePackageContentChanged();
    });
}

QYDataCenter::NodeList QYDataCenter::mergedWithRecoveredNodes(Collection which, const NodeList& given) {
    {
        std::lock_guard lock(m_modelMutex);
        if (!m_mergeAfterRecovery)
            return given;
    }
    // The caller built its list from the empty stand-ins of a failed load, so it holds only what
    // was added since; the package, now readable, keeps its own nodes in front of those.
    NodeList existing;
    switch (which) {
    case Collection::RootFolders:
        existing = rootFolderNodes();
        break;
    case Collection::Shortcuts:
        existing = shortcutNodes();
        break;
    case Collection::SmartGroups:
        existing = smartGroupNodes();
        break;
    default:
        return given;
    }
    QSet<QString> known;
    for (const QYCategoryNode::Ptr& node : existing)
        known.insert(node->UUID());
    NodeList merged = existing;
    for (const QYCategoryNode::Ptr& node : given) {
        if (node && !known.contains(node->UUID()))
            merged.append(node);
    }
    QY_LOG(warning, library,
           QStringLiteral("Kept %1 nodes of the package that was unreadable when the change was made.")
               .arg(existing.size()));
    return merged;
}

namespace {

struct IndexCollection {
    QString filename;
    qint64 code; // the code of the collection's mutator
    const char* what;
};

const IndexCollection& indexCollection(const QString& filename) {
    static const IndexCollection collections[] = {
        {LibraryPackage::FoldersFilename, 127, "folders"},
        {LibraryPackage::ShortcutsFilename, 132, "shortcuts"},
        {LibraryPackage::SmartGroupsFilename, 208, "smart groups"},
        {LibraryPackage::TagsFilename, 200, "tags"},
    };
    for (const IndexCollection& collection : collections) {
        if (collection.filename == filename)
            return collection;
    }
    return collections[0];
}

QString damagedCopyName(const QString& filename) {
    return filename + QStringLiteral(".damaged");
}

} // namespace

platform::Error QYDataCenter::unsavedIndexChangesError(const QStringList& filenames) const {
    QStringList sentences;
    for (const QString& name : filenames) {
        sentences.append(
            librarysupport::localized(
                "%1 could not be read whole when the library was opened, so it is not written over and the "
                "changes to the %2 are not saved.")
                .arg(localizedQuoted(name), librarysupport::localized(indexCollection(name).what)));
    }
    if (filenames.size() == 1)
        sentences.append(librarysupport::localized("Repair Library writes it anew from the %1 shown now and "
                                                   "keeps the damaged file as %2.")
                             .arg(librarysupport::localized(indexCollection(filenames.first()).what),
                                  localizedQuoted(damagedCopyName(filenames.first()))));
    else
        sentences.append(librarysupport::localized(
            "Repair Library writes them anew from what is shown now and keeps each damaged file beside it, "
            "its name ending in “.damaged”."));

    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    QYDataCenter* store = const_cast<QYDataCenter*>(this);
    const QYErrorRecoveryOption repair(librarysupport::localized("Repair Library"), [alive, store] {
        if (!*alive)
            return false;
        store->repairIndexesWithUnsavedChanges();
        return true;
    });
    return errorWithCode(indexCollection(filenames.value(0)).code, saveErrorDescription(),
                         sentences.join(u' '),
                         QStringLiteral("Not written over: %1").arg(filenames.join(QStringLiteral(", "))),
                         platform::Error(), {repair});
}

void QYDataCenter::repairIndexesWithUnsavedChanges() {
    const QStringList names = indexesWithUnsavedChanges();
    if (names.isEmpty() || !packageWrapper(nullptr))
        return;
    // The lists as they are now, archived here on the main thread like every change of them.
    QList<QPair<QString, QByteArray>> files;
    for (const QString& name : names) {
        QByteArray archive;
        if (name == LibraryPackage::FoldersFilename)
            archive = LibraryPackage::nodesArchive(rootFolderNodes());
        else if (name == LibraryPackage::ShortcutsFilename)
            archive = LibraryPackage::nodesArchive(shortcutNodes());
        else if (name == LibraryPackage::SmartGroupsFilename)
            archive = LibraryPackage::nodesArchive(smartGroupNodes());
        else
            archive = LibraryPackage::tagsArchive(tags());
        files.append({name, archive});
    }
    {
        std::lock_guard lock(m_modelMutex);
        for (const QString& name : names) {
            m_incompleteIndexes.remove(name);
            m_incompleteIndexArchives.remove(name);
            m_indexesWithUnsavedChanges.remove(name);
        }
    }
    enqueueTreeChange([files](const FileWrapper::Ptr& tree) {
        const FileWrapper::Ptr database = LibraryPackage::databaseWrapper(tree);
        for (const auto& file : files) {
            const QString& name = file.first;
            QY_LOG(warning, library, QStringLiteral("No valid %1 file found, recreating one.").arg(name));
            // What the damaged file holds stays in the package, under a name nothing reads.
            const FileWrapper::Ptr damaged = database ? database->childNamed(name) : nullptr;
            const std::optional<QByteArray> bytes =
                damaged && damaged->isRegularFile() ? damaged->regularFileContents() : std::nullopt;
            if (bytes) {
                const QString kept = database->addRegularFile(*bytes, damagedCopyName(name));
                QY_LOG(warning, library, QStringLiteral("The damaged %1 is kept as %2.").arg(name, kept));
            }
            replaceDatabaseFile(tree, name, file.second);
        }
    });
    LibraryRepair::Report report = LibraryRepair::initialReport();
    for (const QString& name : names)
        report.insert(QStringLiteral("Recreate %1").arg(name), LibraryRepair::Yes);
    reportRepair(report);
    // Shown again when it fails, as the user asked for it.
    enqueueWriteOperationAndShowErrorRegardless();
}

// ===== Node and tag lists =====

void QYDataCenter::setRootFolderNodes(const NodeList& nodes) {
    if (!ensureTreeForChange(127))
        return;
    const NodeList list = mergedWithRecoveredNodes(Collection::RootFolders, withoutNulls(nodes));
    {
        std::lock_guard lock(m_modelMutex);
        m_rootFolderNodes = list;
        m_foldersLookup.reset();
        m_hasNestedFolders = hasNestedNodeIn(list);
    }
    const QByteArray archive = LibraryPackage::nodesArchive(list);
    if (keepsIncompleteIndex(LibraryPackage::FoldersFilename, archive))
        return;
    enqueueTreeChange([archive](const FileWrapper::Ptr& tree) {
        replaceDatabaseFile(tree, LibraryPackage::FoldersFilename, archive);
    });
}

void QYDataCenter::setShortcutNodes(const NodeList& nodes) {
    if (!ensureTreeForChange(132))
        return;
    const NodeList list = mergedWithRecoveredNodes(Collection::Shortcuts, withoutNulls(nodes));
    {
        std::lock_guard lock(m_modelMutex);
        m_shortcutNodes = list;
    }
    const QByteArray archive = LibraryPackage::nodesArchive(list);
    if (keepsIncompleteIndex(LibraryPackage::ShortcutsFilename, archive))
        return;
    enqueueTreeChange([archive](const FileWrapper::Ptr& tree) {
        replaceDatabaseFile(tree, LibraryPackage::ShortcutsFilename, archive);
    });
}

void QYDataCenter::setSmartGroupNodes(const NodeList& nodes) {
    if (!ensureTreeForChange(208))
        return;
    const NodeList list = mergedWithRecoveredNodes(Collection::SmartGroups, withoutNulls(nodes));
    {
        std::lock_guard lock(m_modelMutex);
        m_smartGroupNodes = list;
        m_smartGroupsLookup.reset();
    }
    const QByteArray archive = LibraryPackage::nodesArchive(list);
    if (keepsIncompleteIndex(LibraryPackage::SmartGroupsFilename, archive))
        return;
    enqueueTreeChange([archive](const FileWrapper::Ptr& tree) {
        replaceDatabaseFile(tree, LibraryPackage::SmartGroupsFilename, archive);
    });
}

void QYDataCenter::setTags(const QList<QYTag::Ptr>& tags) {
    setTagsInvalidatingNodes(tags, true);
}

void QYDataCenter::setTagNodes(const NodeList& tagNodes) {
    QList<QYTag::Ptr> tagList;
    {
        std::lock_guard lock(m_modelMutex);
        m_tagNodes = withoutNulls(tagNodes);
        for (const QYCategoryNode::Ptr& node : *m_tagNodes)
            tagList.append(std::make_shared<QYTag>(node->title(), node->UUID()));
    }
    setTagsInvalidatingNodes(tagList, false);
}

void QYDataCenter::setTagsInvalidatingNodes(const QList<QYTag::Ptr>& tags, bool invalidateNodes) {
    if (!ensureTreeForChange(200))
        return;
    QList<QYTag::Ptr> list = withoutNulls(tags);
    bool recovered = false;
    {
        std::lock_guard lock(m_modelMutex);
        recovered = m_mergeAfterRecovery;
    }
    if (recovered) {
        // As for the node lists: the tags of the package, then the ones added since.
        const QList<QYTag::Ptr> existing = this->tags();
        QSet<QString> known;
        for (const QYTag::Ptr& tag : existing)
            known.insert(tag->UUID());
        QList<QYTag::Ptr> merged = existing;
        for (const QYTag::Ptr& tag : list) {
            if (!known.contains(tag->UUID()))
                merged.append(tag);
        }
        list = merged;
        invalidateNodes = true;
    }
    {
        std::lock_guard lock(m_modelMutex);
        m_tags = list;
        m_tagNames.reset();
        m_tagsLookup.reset();
        if (invalidateNodes)
            m_tagNodes.reset();
    }
    const QByteArray archive = LibraryPackage::tagsArchive(list);
    if (keepsIncompleteIndex(LibraryPackage::TagsFilename, archive))
        return;
    enqueueTreeChange([archive](const FileWrapper::Ptr& tree) {
        replaceDatabaseFile(tree, LibraryPackage::TagsFilename, archive);
    });
}

// ===== Snippets =====

void QYDataCenter::addSnippet(const QYSnippet::Ptr& snippet) {
    addSnippetsFromArray({snippet});
}

void QYDataCenter::addSnippetsFromArray(const QList<QYSnippet::Ptr>& snippets) {
    if (!ensureTreeForChange(134))
        return;
    const QList<QYSnippet::Ptr> current = this->snippets();
    QList<QYSnippet::Ptr> added;
    {
        std::lock_guard lock(m_modelMutex);
        QSet<QString> known;
        known.reserve(current.size() + snippets.size());
        for (const QYSnippet::Ptr& snippet : current)
            known.insert(snippet->UUID());
        for (const QYSnippet::Ptr& snippet : snippets) {
            if (!snippet || known.contains(snippet->UUID()))
                continue;
            // The file is named after the UUID, which may come from outside data.
            if (!FileWrapper::isSafeFilename(LibraryPackage::snippetFilename(snippet->UUID()))) {
                QY_LOG(
                    error, library,
                    QStringLiteral("Refused a snippet whose UUID is no file name: %1").arg(snippet->UUID()));
                continue;
            }
            known.insert(snippet->UUID());
            added.append(snippet);
        }
        m_snippets->append(added);
    }
    // Copied here, on the thread that owns the snippets, and archived on the file-system queue:
    // the queue never reads a snippet while the editor changes it, and an import of thousands of
    // snippets does not hold up the caller.
    QList<QYSnippet::Ptr> snapshots;
    snapshots.reserve(added.size());
    for (const QYSnippet::Ptr& snippet : added)
        snapshots.append(archivingSnapshot(*snippet));
    enqueueTreeChange([archives = SnippetFiles(snapshots)](const FileWrapper::Ptr& tree) {
        const QList<QPair<QString, QByteArray>>& files = archives.files();
        const FileWrapper::Ptr folder = snippetsFolder(tree);
        if (!folder && !files.isEmpty()) {
            QY_LOG(error, library,
                   QStringLiteral("Cannot add snippets: the package has no Snippets folder."));
            return;
        }
        for (const auto& file : files) {
            // Not a structured binding: the log statement captures `name` in a lambda, which
            // clang before 16 refuses for structured bindings.
            const QString& name = file.first;
            if (!LibraryPackage::replaceRegularFile(folder, name, file.second))
                QY_LOG(error, library, QStringLiteral("Cannot add the snippet file %1.").arg(name));
        }
    });
}

void QYDataCenter::removeSnippetsFromArray(const QList<QYSnippet::Ptr>& snippets) {
    if (!ensureTreeForChange(130))
        return;
    this->snippets();
    QSet<QString> names;
    {
        std::lock_guard lock(m_modelMutex);
        QSet<QString> removed;
        for (const QYSnippet::Ptr& snippet : snippets) {
            if (!snippet)
                continue;
            removed.insert(snippet->UUID());
            names.insert(LibraryPackage::snippetFilename(snippet->UUID()));
        }
        m_snippets->removeIf(
            [&removed](const QYSnippet::Ptr& snippet) { return removed.contains(snippet->UUID()); });
    }
    enqueueTreeChange([names](const FileWrapper::Ptr& tree) {
        if (const FileWrapper::Ptr folder = snippetsFolder(tree))
            folder->removeChildrenNamed(names);
    });
}

void QYDataCenter::setSnippetsUpdated(const QList<QYSnippet::Ptr>& snippets) {
    if (!ensureTreeForChange(139))
        return;
    // As for added snippets: copied here, archived on the queue. Dropping a thousand snippets on a
    // tag hands them all over at once, and archiving them here held up the main thread.
    QList<QYSnippet::Ptr> snapshots;
    snapshots.reserve(snippets.size());
    for (const QYSnippet::Ptr& snippet : snippets) {
        if (snippet)
            snapshots.append(archivingSnapshot(*snippet));
    }
    enqueueTreeChange([archives = SnippetFiles(snapshots)](const FileWrapper::Ptr& tree) {
        const QList<QPair<QString, QByteArray>>& files = archives.files();
        const FileWrapper::Ptr folder = snippetsFolder(tree);
        for (const auto& [name, archive] : files) {
            if (!folder || !folder->childNamed(name)) {
                ModelEnvironment::current()->trackCustomError(
                    QStringLiteral("Update deleted snippet"),
                    QStringLiteral("Attempting to update a snippet that does not exist!"));
                continue;
            }
            LibraryPackage::replaceRegularFile(folder, name, archive);
        }
    });
}

// ===== Attachment files =====

void QYDataCenter::addAttachment(const QYAttachmentFile::Ptr& file) {
    addAttachmentsInArray({file});
}

void QYDataCenter::addAttachmentsInArray(const QList<QYAttachmentFile::Ptr>& files) {
    if (!packageWrapper(nullptr))
        return;
    const QList<QYAttachmentFile::Ptr> current = attachments();
    QSet<QString> known;
    for (const QYAttachmentFile::Ptr& file : current)
        known.insert(file->filename());
    QList<QYAttachmentFile::Ptr> added;
    for (const QYAttachmentFile::Ptr& file : files) {
        if (!file || known.contains(file->filename()))
            continue;
        // Stored files are named by the program; any other name could point outside the package.
        if (!QYAttachmentFile::isSafeStoredFilename(file->filename())) {
            QY_LOG(error, library,
                   QStringLiteral("Refused an attachment file named %1.").arg(file->filename()));
            continue;
        }
        if (!file->data())
            continue;
        known.insert(file->filename());
        added.append(file);
    }
    if (added.isEmpty())
        return;

    QList<QYAttachmentFile::Ptr> list;
    {
        std::lock_guard lock(m_modelMutex);
        m_attachments->append(added);
        list = *m_attachments;
    }
    QList<QYAttachmentFile::Ptr> indexed = list;
    if (attachmentsIndexUnreadable())
        indexed = withRecordsOfUnindexedFiles(list);
    Error encodeError;
    const std::optional<QByteArray> json = QYAttachmentFile::encodeArray(indexed, &encodeError);
    if (!json) {
        QY_LOG(error, library,
               QStringLiteral("Can't add attachment(s) because metadata failed to generate: %1")
                   .arg(librarysupport::errorDescription(encodeError)));
        return;
    }
    const QByteArray index = *json;
    enqueueTreeChange([added, index](const FileWrapper::Ptr& tree) {
        const FileWrapper::Ptr folder = LibraryPackage::ensureAttachmentsFolder(tree);
        if (!folder) {
            QY_LOG(error, library,
                   QStringLiteral("Cannot add attachments: the package has no Attachments folder."));
            return;
        }
        for (const QYAttachmentFile::Ptr& file : added) {
            const std::optional<QByteArray> data = file->data();
            if (!data || !LibraryPackage::replaceRegularFile(folder, file->filename(), *data))
                QY_LOG(error, library,
                       QStringLiteral("Cannot add the attachment file %1.").arg(file->filename()));
        }
        replaceDatabaseFile(tree, LibraryPackage::AttachmentsIndexFilename, index);
    });
}

void QYDataCenter::removeAttachmentsInArray(const QList<QYAttachmentFile::Ptr>& files) {
    if (!packageWrapper(nullptr))
        return;
    attachments();
    QSet<QString> removed;
    for (const QYAttachmentFile::Ptr& file : files) {
        if (file)
            removed.insert(file->filename());
    }
    QList<QYAttachmentFile::Ptr> list;
    {
        std::lock_guard lock(m_modelMutex);
        m_attachments->removeIf(
            [&removed](const QYAttachmentFile::Ptr& file) { return removed.contains(file->filename()); });
        list = *m_attachments;
    }
    QList<QYAttachmentFile::Ptr> indexed = list;
    if (attachmentsIndexUnreadable())
        indexed = withRecordsOfUnindexedFiles(list, removed);
    Error encodeError;
    const std::optional<QByteArray> json = QYAttachmentFile::encodeArray(indexed, &encodeError);
    if (!json) {
        QY_LOG(error, library,
               QStringLiteral("Can't remove attachments because metadata failed to generate: %1")
                   .arg(librarysupport::errorDescription(encodeError)));
        return;
    }
    const QByteArray index = *json;
    enqueueTreeChange([removed, index](const FileWrapper::Ptr& tree) {
        if (FileWrapper::Ptr database = LibraryPackage::databaseWrapper(tree)) {
            FileWrapper::Ptr folder = database->childNamed(LibraryPackage::AttachmentsFolder);
            if (folder && folder->isDirectory())
                folder->removeChildrenNamed(removed);
        }
        replaceDatabaseFile(tree, LibraryPackage::AttachmentsIndexFilename, index);
    });
}

QList<QYAttachmentFile::Ptr>
QYDataCenter::withRecordsOfUnindexedFiles(const QList<QYAttachmentFile::Ptr>& list,
                                          const QSet<QString>& excluded) {
    // attachments.json could not be read, so the list knows nothing of the files the package
    // already holds. Writing a new index from the list alone would drop them for good; their
    // records are rebuilt from the files instead.
    QSet<QString> known;
    for (const QYAttachmentFile::Ptr& file : list)
        known.insert(file->filename());
    QList<QYAttachmentFile::Ptr> result = list;
    const FileWrapper::Ptr tree = heldPackageWrapper();
    std::lock_guard treeLock(m_treeMutex);
    const FileWrapper::Ptr database = LibraryPackage::databaseWrapper(tree);
    const FileWrapper::Ptr folder =
        database ? database->childNamed(LibraryPackage::AttachmentsFolder) : nullptr;
    if (!folder || !folder->isDirectory())
        return result;
    for (const FileWrapper::Ptr& entry : folder->children()) {
        const QString name = entry->filename();
        if (!entry->isRegularFile() || known.contains(name) || excluded.contains(name))
            continue;
        const std::optional<QByteArray> data = entry->regularFileContents();
        if (!data)
            continue;
        result.append(
            QYAttachmentFile::fromRecord(name, QYAttachmentFile::checksumForData(*data), data->size()));
    }
    QY_LOG(warning, library,
           QStringLiteral("attachments.json was unreadable; rebuilt %1 records from the attachment files.")
               .arg(result.size() - list.size()));
    return result;
}

// ===== Marking and the write timer =====

void QYDataCenter::noteFilePackageContentChanged() {
    // The flag is raised at once, on the queue that changed the tree: a quit asked between this
    // change and the main queue's next turn must already see that something waits to be written.
    m_needsWrite = true;
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    platform::MainQueue::async([this, alive] {
        if (!*alive)
            return;
        startWriteTimerIfNeeded();
    });
}

void QYDataCenter::startWriteTimerIfNeeded() {
    if (m_writeTimer)
        return;
    m_writeTimer = new QTimer;
    m_writeTimer->setInterval(m_writeTimerInterval);
    m_writeTimer->setSingleShot(false);
    QObject::connect(m_writeTimer, &QTimer::timeout, [this] { timerFireMethod(); });
    m_writeTimer->start();
    m_hasWriteTimer = true;
}

void QYDataCenter::stopWriteTimer() {
    if (m_writeTimer) {
        m_writeTimer->stop();
        delete m_writeTimer;
        m_writeTimer = nullptr;
    }
    m_hasWriteTimer = false;
}

void QYDataCenter::setWriteTimerInterval(std::chrono::milliseconds interval) {
    m_writeTimerInterval = interval;
}

std::chrono::milliseconds QYDataCenter::writeTimerInterval() const {
    return m_writeTimerInterval;
}

void QYDataCenter::timerFireMethod() {
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    m_fileSystemQueue->addOperation([this, alive] {
        if (m_needsWrite) {
            // A failure leaves needsWrite set, so the next tick tries again.
            if (reallyWriteLibraryToDisk(false))
                m_needsWrite = false;
            return;
        }
        platform::MainQueue::async([this, alive] {
            // A change marked between this tick's check and now keeps the timer running, or it
            // would wait for the next change to be saved.
            if (*alive && !m_needsWrite)
                stopWriteTimer();
        });
    });
}

// ===== Forced writes =====

void QYDataCenter::enqueueWrite(bool onlyIfNeeded, bool showErrorRegardless) {
    // A change still queued raises the flag only when it runs, so it counts as needing a write.
    if (onlyIfNeeded && !hasPendingChanges())
        return;
    m_fileSystemQueue->addOperation([this, onlyIfNeeded, showErrorRegardless] {
        if (onlyIfNeeded && !m_needsWrite)
            return;
        if (reallyWriteLibraryToDisk(showErrorRegardless))
            m_needsWrite = false;
    });
}

void QYDataCenter::enqueueWriteOperationIfNeeded() {
    enqueueWrite(true, false);
}

void QYDataCenter::enqueueWriteOperationAndShowErrorRegardless() {
    enqueueWrite(false, true);
}

void QYDataCenter::enqueueWriteOperationRegardless() {
    enqueueWrite(false, false);
}

void QYDataCenter::waitUntilAllOperationsAreFinished() {
    m_fileSystemQueue->waitUntilAllOperationsAreFinished();
}

bool QYDataCenter::hasPendingChanges() const {
    // The queue first: a change that leaves it has raised the flag already, so an empty queue and
    // then a lowered flag mean nothing waits. Read the other way round, a change finishing between
    // the two reads would be missed by both.
    return m_fileSystemQueue->operationCount() > 0 || m_needsWrite;
}

bool QYDataCenter::isSaveInProgress() const {
    return m_fileSystemQueue->operationCount() > 0;
}

QString QYDataCenter::lastKnownLibraryIdentifier() const {
    std::lock_guard lock(m_identifierMutex);
    return m_lastKnownLibraryIdentifier;
}

void QYDataCenter::setLastKnownLibraryIdentifier(const QString& identifier) {
    std::lock_guard lock(m_identifierMutex);
    m_lastKnownLibraryIdentifier = identifier;
}

// ===== The write =====

namespace {

// Only a path that names nothing is "nothing there"; an item we cannot look at is there.
bool itemExistsAtPath(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return true;
    return errno != ENOENT && errno != ENOTDIR;
}

// The identifier file of the package at `path`; empty when it is missing or unreadable.
QString identifierOfPackageAt(const QString& path) {
    QFile file(path + u'/' + LibraryPackage::IdentifierFilename);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const platform::ArchiveValue root = temp_unarchiveObjectWithData(file.readAll());
    return root.isString() ? root.toString() : QString();
}

} // namespace

bool QYDataCenter::failWrite(qint64 code, bool showErrorRegardless, const QString& suggestion,
                             const QString& reason, const Error& underlying) {
    setSaveError(librarysupport::quilleryError(code, saveErrorDescription(), suggestion, reason, underlying),
                 showErrorRegardless);
    return false;
}

bool QYDataCenter::reallyWriteLibraryToDisk(bool showErrorRegardless) {
    Error loadError;
    const FileWrapper::Ptr tree = packageWrapper(&loadError);
    if (!tree)
        return failWrite(113, showErrorRegardless, userDescription(loadError), QString(), loadError);

    bool written = false;
    {
        std::lock_guard lock(m_treeMutex);
        LibraryPackage::refreshVersion(tree);
        const QString identifier = LibraryPackage::replaceIdentifier(tree);
        setLastKnownLibraryIdentifier(identifier);
        written = usesCloudStorage() ? writeToCloudLocation(tree, showErrorRegardless)
                                     : writeToLocalLocation(tree, showErrorRegardless);
        if (written) {
            m_unsavedTreeChanges.clear();
            setIdentifierAtLocation(identifier);
            setIdentifierOfContent(identifier);
        }
    }
    if (!written)
        return false;

    // The package on disk holds everything but the changes of index files that are not written
    // over: the save is not complete while there are any, and says so.
    const QStringList unsaved = indexesWithUnsavedChanges();
    if (unsaved.isEmpty())
        clearSaveError();
    platform::MainQueue::async([] { LibraryNotificationCenter::defaultCenter().postLibraryDidSave(); });
    if (!unsaved.isEmpty()) {
        setSaveError(unsavedIndexChangesError(unsaved), showErrorRegardless);
        return false;
    }
    return true;
}

bool QYDataCenter::adoptPackageWrittenElsewhere(const FileWrapper::Ptr& tree, const QString& itemPath,
                                                Error* error) {
    const FileWrapper::Ptr adopted = FileWrapper::readFromPath(itemPath, FileWrapper::ReadImmediately, error);
    if (!adopted || !adopted->isDirectory())
        return false;
    for (const auto& change : m_unsavedTreeChanges)
        change(adopted);
    // The tree stays the same object, so that the changes still queued for it apply to what it
    // now holds; only its entries are exchanged. Version and identifier are this write's.
    const FileWrapper::Ptr identifierFile = tree->childNamed(LibraryPackage::IdentifierFilename);
    const QByteArray identifier =
        identifierFile ? identifierFile->regularFileContents().value_or(QByteArray()) : QByteArray();
    for (const FileWrapper::Ptr& entry : tree->children())
        tree->removeFileWrapper(entry);
    for (const FileWrapper::Ptr& entry : adopted->children()) {
        adopted->removeFileWrapper(entry);
        tree->addFileWrapper(entry);
    }
    LibraryPackage::refreshVersion(tree);
    LibraryPackage::replaceRegularFile(tree, LibraryPackage::IdentifierFilename, identifier);
    return true;
}

void QYDataCenter::setIdentifierAtLocation(const QString& identifier) {
    std::lock_guard lock(m_identifierMutex);
    m_identifierAtLocation = identifier;
}

void QYDataCenter::setIdentifierOfContent(const QString& identifier) {
    std::lock_guard lock(m_identifierMutex);
    m_identifierOfContent = identifier;
}

bool QYDataCenter::writeToLocalLocation(const FileWrapper::Ptr& tree, bool showErrorRegardless) {
    QString knownIdentifier;
    {
        std::lock_guard lock(m_identifierMutex);
        knownIdentifier = m_identifierAtLocation;
    }
    Error lookupError;
    const QString url = localPackageURL(&lookupError);
    if (url.isEmpty())
        return failWrite(
            124, true,
            QStringLiteral("%1 %2").arg(QStringLiteral("Failed to retrieve local container path."),
                                        userDescription(lookupError)),
            QString(), lookupError);

    const QFileInfo linkInfo(url);
    const QString path =
        linkInfo.isSymLink() && !linkInfo.canonicalFilePath().isEmpty() ? linkInfo.canonicalFilePath() : url;
    if (!m_packageRebuiltFromMemory && packageSourceIsGone(tree)) {
        // Writing the tree as it is would fail on every file it never loaded, for good.
        queueRebuildOfMissingPackage(tree, url, showErrorRegardless);
        return false;
    }
    const bool rebuilt = m_packageRebuiltFromMemory;
    if (rebuilt)
        QDir().mkpath(QFileInfo(path).absolutePath());
    tree->setPreferredFilename(QFileInfo(url).fileName());
    platform::FileCoordinator coordinator;
    Error failure;
    bool written = false;
    bool adoptedElsewhere = false;
    const bool coordinated = coordinator.coordinateWritingItemAtURL(
        path, platform::FileCoordinator::WritingNormally,
        [&](const QString& itemPath) {
            // Only a writer holding the lock may tidy what an interrupted save left behind.
            FileWrapper::removeAtomicWriteLeftovers(itemPath);
            // Another program (or a machine sharing the folder) may have saved since this store
            // read the package: replacing it would drop that save. Its package is taken up instead,
            // with this store's changes made again on it.
            const QString onDisk = identifierOfPackageAt(itemPath);
            if (!knownIdentifier.isEmpty() && !onDisk.isEmpty() && onDisk != knownIdentifier) {
                QY_LOG(warning, library,
                       QStringLiteral("The library was saved elsewhere since it was read; taking up that "
                                      "library and making %1 changes again on it.")
                           .arg(m_unsavedTreeChanges.size()));
                if (!adoptPackageWrittenElsewhere(tree, itemPath, &failure))
                    return;
                adoptedElsewhere = true;
            }
            if (rebuilt && !adoptedElsewhere) {
                // A whole new package, every byte from memory.
                written = tree->writeToPath(itemPath, FileWrapper::Atomic | FileWrapper::WithNameUpdating,
                                            QString(), &failure);
                return;
            }
            // Only what changed since the last save is written: a one-edit save of a large library
            // writes a few files, not a new copy of the package.
            written = tree->writeToPath(
                itemPath, FileWrapper::Atomic | FileWrapper::WithNameUpdating | FileWrapper::ChangesInPlace,
                path, &failure);
        },
        &failure);
    if (!coordinated || !written) {
        if (failure.isNull())
            failure = Error::fromErrno(EIO, path);
        return failWrite(141, showErrorRegardless, userDescription(failure), urlString(url), failure);
    }
    if (rebuilt) {
        m_packageRebuiltFromMemory = false;
        QY_LOG(warning, library,
               QStringLiteral("The library was written anew from memory as a new package at %1.").arg(url));
        // The save succeeded, but not with everything: the user hears which attachments are lost,
        // and the library in memory lets go of them as the package on disk already has.
        const QList<QYAttachmentFile::Ptr> lost = std::exchange(m_attachmentsLostWithPackage, {});
        if (!lost.isEmpty()) {
            std::shared_ptr<std::atomic<bool>> alive = m_alive;
            platform::MainQueue::async([this, alive, lost, url] {
                if (*alive)
                    dropAttachmentsLostWithPackage(lost, url);
            });
        }
    }
    if (adoptedElsewhere) {
        // The collections in memory are those of the package replaced: read them again.
        std::shared_ptr<std::atomic<bool>> alive = m_alive;
        platform::MainQueue::async([this, alive] {
            if (!*alive)
                return;
            dropCollectionsAndLookups();
            QYMulticastDelegateHandler::globalHandler().noteApplicationLibraryReloaded(this);
        });
    }

    if (m_fixedPackagePath.isEmpty() && QYUserDefaults::standardUserDefaults().libraryURLBookmarkData()) {
        // Our bookmarks are the paths themselves; refreshing one is storing the path again.
        QYUserDefaults::standardUserDefaults().setLibraryURLBookmarkData(bookmarkDataForPath(url));
        QY_LOG(debug, library,
               QStringLiteral("Successfully saved library to local URL and refreshed bookmark data."));
    } else {
        QY_LOG(debug, library, QStringLiteral("Successfully saved library to default local URL."));
    }
    return true;
}

bool QYDataCenter::packageSourceIsGone(const FileWrapper::Ptr& tree) {
    const QString source = tree ? tree->sourcePath() : QString();
    if (source.isEmpty())
        return false; // made in memory: every byte is there
    if (!itemExistsAtPath(source))
        return true;
    // A folder made again where the package was holds none of its files.
    const FileWrapper::Ptr database = tree->childNamed(LibraryPackage::DatabaseFolder);
    return database && !database->sourcePath().isEmpty() && !itemExistsAtPath(database->sourcePath());
}

void QYDataCenter::queueRebuildOfMissingPackage(const FileWrapper::Ptr& tree, const QString& location,
                                                bool showErrorRegardless) {
    if (m_packageRebuildQueued.exchange(true))
        return;
    QY_LOG(warning, library,
           QStringLiteral("The library package %1 is gone from disk; the library in memory will be written "
                          "there anew.")
               .arg(location));
    // The snippets belong to the main thread: they are copied there, then archived on this queue.
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    platform::MainQueue::async([this, alive, tree, showErrorRegardless] {
        if (!*alive)
            return;
        const QList<QYSnippet::Ptr> current = snippets();
        QList<QYSnippet::Ptr> snapshots;
        snapshots.reserve(current.size());
        for (const QYSnippet::Ptr& snippet : current) {
            if (snippet)
                snapshots.append(archivingSnapshot(*snippet));
        }
        const QList<QYAttachmentFile::Ptr> files = attachments();
        m_fileSystemQueue->addOperation([this, tree, snapshots, files, showErrorRegardless] {
            {
                std::lock_guard lock(m_treeMutex);
                m_packageRebuildQueued = false;
                if (heldPackageWrapper() != tree)
                    return;
                m_attachmentsLostWithPackage = refillTreeFromMemory(tree, snapshots, files);
                m_packageRebuiltFromMemory = true;
            }
            if (reallyWriteLibraryToDisk(showErrorRegardless))
                m_needsWrite = false;
        });
    });
}

QList<QYAttachmentFile::Ptr>
QYDataCenter::refillTreeFromMemory(const FileWrapper::Ptr& tree, const QList<QYSnippet::Ptr>& snapshots,
                                   const QList<QYAttachmentFile::Ptr>& attachmentFiles) {
    QStringList lost;
    QList<QYAttachmentFile::Ptr> lostAttachments;
    FileWrapper::Ptr database = LibraryPackage::databaseWrapper(tree);
    if (!database) {
        database = FileWrapper::makeDirectory();
        database->setPreferredFilename(LibraryPackage::DatabaseFolder);
        tree->removeChildNamed(LibraryPackage::DatabaseFolder);
        tree->addFileWrapper(database);
    }
    const FileWrapper::Ptr oldSnippetsFolder = database->childNamed(LibraryPackage::SnippetsFolder);

    // Every file but the snippets: its bytes, else (an attachment file not saved yet) the bytes
    // its attachment file holds, else it is lost.
    QHash<QString, QYAttachmentFile::Ptr> attachmentsByName;
    for (const QYAttachmentFile::Ptr& file : attachmentFiles) {
        if (file)
            attachmentsByName.insert(file->filename(), file);
    }
    std::function<void(const FileWrapper::Ptr&, const QString&)> keepInMemory =
        [&](const FileWrapper::Ptr& folder, const QString& relative) {
            for (const FileWrapper::Ptr& entry : folder->children()) {
                const QString path =
                    relative.isEmpty() ? entry->filename() : relative + u'/' + entry->filename();
                if (entry == oldSnippetsFolder)
                    continue;
                if (entry->isDirectory()) {
                    keepInMemory(entry, path);
                    continue;
                }
                if (!entry->isRegularFile() || entry->regularFileContents())
                    continue;
                std::optional<QByteArray> bytes;
                QYAttachmentFile::Ptr attachment;
                if (folder->filename() == LibraryPackage::AttachmentsFolder) {
                    attachment = attachmentsByName.value(entry->filename());
                    if (attachment)
                        bytes = attachment->cachedData();
                }
                const QString name = entry->filename();
                folder->removeFileWrapper(entry);
                if (bytes) {
                    folder->addRegularFile(*bytes, name);
                } else {
                    lost.append(path);
                    if (attachment)
                        lostAttachments.append(attachment);
                }
            }
        };
    keepInMemory(tree, QString());

    // The snippet files, from the snippets, without the attachments just lost: the package written
    // must not have a fragment refer to a file it does not hold. A file no snippet stands for (one
    // that could not be read) only when its bytes are still to be had.
    QSet<QString> lostNames;
    for (const QYAttachmentFile::Ptr& file : std::as_const(lostAttachments))
        lostNames.insert(file->filename());
    const FileWrapper::Ptr snippetsFolder = FileWrapper::makeDirectory();
    snippetsFolder->setPreferredFilename(LibraryPackage::SnippetsFolder);
    QSet<QString> written;
    for (const QYSnippet::Ptr& snippet : snapshots) {
        if (!lostNames.isEmpty())
            dropAttachmentReferences(*snippet, lostNames);
        const QString name = LibraryPackage::snippetFilename(snippet->UUID());
        snippetsFolder->addRegularFile(LibraryPackage::snippetArchive(*snippet), name);
        written.insert(name);
    }
    if (oldSnippetsFolder) {
        if (oldSnippetsFolder->isDirectory()) {
            for (const FileWrapper::ChildView& entry : oldSnippetsFolder->childViews()) {
                const QString name = entry.filename();
                if (written.contains(name) || !entry.isRegularFile())
                    continue;
                if (const std::optional<QByteArray> bytes = entry.regularFileContents())
                    snippetsFolder->addRegularFile(*bytes, name);
                else
                    lost.append(LibraryPackage::DatabaseFolder + u'/' + LibraryPackage::SnippetsFolder +
                                u'/' + name);
            }
        }
        database->removeFileWrapper(oldSnippetsFolder);
    }
    database->addFileWrapper(snippetsFolder);

    if (!lost.isEmpty())
        QY_LOG(error, library,
               QStringLiteral("%1 files went with the library package and cannot be written again: %2")
                   .arg(lost.size())
                   .arg(lost.join(QStringLiteral(", "))));

    // The new package must not list files it does not hold: nothing could ever read them, and the
    // repair at the next open would have to find them. An index that could not be read is not
    // written over (what it lists is not known).
    bool indexUnreadable = false;
    {
        // Read directly: the list was loaded before the rebuild was queued, and loading it again
        // would take the tree lock this runs under.
        std::lock_guard lock(m_modelMutex);
        indexUnreadable = m_attachmentsIndexUnreadable;
    }
    if (!lostAttachments.isEmpty() && !indexUnreadable) {
        QList<QYAttachmentFile::Ptr> kept;
        for (const QYAttachmentFile::Ptr& file : attachmentFiles) {
            if (file && !lostAttachments.contains(file))
                kept.append(file);
        }
        Error encodeError;
        if (const std::optional<QByteArray> json = QYAttachmentFile::encodeArray(kept, &encodeError))
            replaceDatabaseFile(tree, LibraryPackage::AttachmentsIndexFilename, *json);
        else
            QY_LOG(error, library,
                   QStringLiteral("Can't remove attachments because metadata failed to generate: %1")
                       .arg(librarysupport::errorDescription(encodeError)));
    }
    return lostAttachments;
}

void QYDataCenter::dropAttachmentsLostWithPackage(const QList<QYAttachmentFile::Ptr>& lost,
                                                  const QString& location) {
    QSet<QString> lostNames;
    for (const QYAttachmentFile::Ptr& file : lost)
        lostNames.insert(file->filename());
    // Named as the user sees them: each attachment by its name and its snippet's title.
    QStringList shown;
    QSet<QString> referenced;
    for (const QYSnippet::Ptr& snippet : snippets()) {
        for (const QYSnippetPart::Ptr& part : snippet->parts()) {
            for (const QYUserAttachment::Ptr& attachment : part->attachments()) {
                if (!attachment || !attachment->file() || !lostNames.contains(attachment->file()->filename()))
                    continue;
                referenced.insert(attachment->file()->filename());
                shown.append(librarysupport::localized("%1 in %2")
                                 .arg(localizedQuoted(attachment->customName()), localizedQuoted(snippet->title())));
            }
        }
    }
    for (const QYAttachmentFile::Ptr& file : lost) {
        if (!referenced.contains(file->filename()))
            shown.append(localizedQuoted(file->filename()));
    }

    removeAttachmentsInArray(lost);
    const QList<QYSnippet::Ptr> changed =
        AttachmentsCleaner().removeInvalidAttachmentsInSnippets(snippets(), attachments());
    if (!changed.isEmpty())
        setSnippetsUpdated(changed);
    // The views showing these snippets show their attachments from the snippets again.
    for (const QYSnippet::Ptr& snippet : changed)
        QYMulticastDelegateHandler::globalHandler().noteSnippetContentChanged(snippet, this);

    const Error error = librarysupport::quilleryError(
        141, librarysupport::localized("Some attachments could not be saved."),
        librarysupport::localized("The library was removed from disk while Quillery was open and has been saved "
                                  "again from memory, but the files of these attachments were only on disk and "
                                  "are lost: %1. They have been removed from their snippets; a backup of the "
                                  "library may still hold them.")
            .arg(shown.join(QStringLiteral(", "))),
        urlString(location), Error());
    QY_LOG(error, library, QStringLiteral("Save error: %1").arg(librarysupport::errorDescription(error)));
    ModelEnvironment::current()->noteFatalError();
    ModelEnvironment::current()->presentErrorOnMainWindow(error);
}

bool QYDataCenter::writeToCloudLocation(const FileWrapper::Ptr& tree, bool showErrorRegardless) {
    const QString url = ubiquitousPackageURL();
    if (url.isEmpty())
        return failWrite(
            117, showErrorRegardless,
            QStringLiteral("The iCloud service is unavailable because there is no logged-in user or "
                           "iCloud Drive is not enabled. Please review your settings."),
            QStringLiteral("ubiquitousPackageURL is nil"), Error());

    if (isUbiquitousItemAtURL(url)) {
        QString knownIdentifier;
        {
            std::lock_guard lock(m_identifierMutex);
            knownIdentifier = m_identifierAtLocation;
        }
        const QString identifier = LibraryPackage::readIdentifier(tree);
        bool accessorRan = false;
        bool written = false;
        Error coordinationError;
        fileCoordinator().coordinateWritingItemAtURL(
            url, platform::FileCoordinator::WritingForReplacing,
            [&](const QString& itemPath) {
                accessorRan = true;
                FileWrapper::removeAtomicWriteLeftovers(itemPath);
                Error writeError;
                // Only the package this store read or last wrote is changed in place; one another
                // machine saved since is replaced whole, as the store's tree says.
                const bool known =
                    !knownIdentifier.isEmpty() && identifierOfPackageAt(itemPath) == knownIdentifier;
                written =
                    tree->writeToPath(itemPath,
                                      FileWrapper::Atomic | FileWrapper::WithNameUpdating |
                                          (known ? FileWrapper::ChangesInPlace : FileWrapper::WritePlain),
                                      url, &writeError);
                if (written) {
                    setIdentifierOfContent(identifier);
                    QY_LOG(
                        debug, library,
                        QStringLiteral("[iCloud] Successfully saved library to the ubiquitous container."));
                } else {
                    if (writeError.isNull())
                        writeError = Error::fromErrno(EIO, itemPath);
                    failWrite(129, showErrorRegardless, userDescription(writeError),
                              QStringLiteral("{\n    OldURL = \"%1\";\n    ToURL = \"%2\";\n}")
                                  .arg(urlString(url), urlString(itemPath)),
                              writeError);
                }
            },
            &coordinationError);
        if (!accessorRan)
            return failWrite(120, showErrorRegardless, userDescription(coordinationError), urlString(url),
                             coordinationError);
        return written;
    }

    // First upload: the package is written locally, then moved into the container.
    Error lookupError;
    const QString localURL = localPackageURL(&lookupError);
    if (localURL.isEmpty())
        return failWrite(122, showErrorRegardless, userDescription(lookupError), QString(), lookupError);
    Error writeError;
    if (!tree->writeToPath(localURL, FileWrapper::Atomic | FileWrapper::WithNameUpdating, QString(),
                           &writeError)) {
        if (writeError.isNull())
            writeError = Error::fromErrno(EIO, localURL);
        return failWrite(114, showErrorRegardless, userDescription(writeError), urlString(localURL),
                         writeError);
    }
    QY_LOG(info, library,
           QStringLiteral(
               "[iCloud] Successfully saved library to local URL (%1); preparing to move it to ubiquitous "
               "container.")
               .arg(urlString(localURL)));
    Error moveError;
    if (!setUbiquitousItem(localURL, url, &moveError))
        return failWrite(
            116, true,
            QStringLiteral("%1 %2").arg(QStringLiteral("Failed to move the library to iCloud container."),
                                        userDescription(moveError)),
            QStringLiteral("{\n    DestURL = \"%1\";\n    LocalURL = \"%2\";\n}")
                .arg(urlString(url), urlString(localURL)),
            moveError);
    QY_LOG(info, library,
           QStringLiteral("[iCloud] Successfully moved library to ubiquitous container (%1)")
               .arg(urlString(url)));
    return true;
}

// ===== Save errors =====

Error QYDataCenter::saveError() const {
    std::lock_guard lock(m_saveErrorMutex);
    return m_saveError;
}

void QYDataCenter::clearSaveError() {
    bool had = false;
    {
        std::lock_guard lock(m_saveErrorMutex);
        had = !m_saveError.isNull();
        m_saveError = Error();
    }
    if (had)
        QY_LOG(info, library, QStringLiteral("SAVE SUCCESSFUL"));
}

void QYDataCenter::setSaveError(const Error& error, bool showRegardless) {
    if (error.isNull()) {
        clearSaveError();
        return;
    }
    std::lock_guard lock(m_saveErrorMutex);
    const bool hadError = !m_saveError.isNull();
    if (!hadError || showRegardless)
        platform::MainQueue::async([error] { ModelEnvironment::current()->presentErrorOnMainWindow(error); });
    const QString message = QStringLiteral("Save error: %1").arg(librarysupport::errorDescription(error));
    if (hadError && m_saveError.code() == error.code())
        QY_LOG(error, debug, message);
    else
        QY_LOG(error, library, message);
    ModelEnvironment::current()->noteFatalError();
    m_saveError = error;
}

QByteArray QYDataCenter::bookmarkDataForPath(const QString& path) {
    return path.toUtf8();
}

QString QYDataCenter::pathFromBookmarkData(const QByteArray& data) {
    return QString::fromUtf8(data);
}
