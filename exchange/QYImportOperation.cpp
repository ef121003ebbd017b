/*
 * Holds the state common to the imports and the last step that carries their results into the
 * library. An import calls begin(), builds a Result on its own thread and passes it to
 * queueHandOff(), or ends through fail(). The success flag is atomic while the error sits behind a
 * mutex; the two are stored one after the other, so they are meant to be read together once the
 * operation has finished. Tag merging waits for the main queue block, because only there is the
 * store's tag list current.
 */
#include "exchange/QYImportOperation.h"

#include "QuilleryKit/Categories/DispatchQueueQuillery.h"
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "library/QYDataCenter.h"

#include <QRegularExpression>

// The switch has no default, so compilers that check enum switches can point here when a mode is
// added. A value outside the enum gets a null string.
QString descriptionText(QYImportMode mode) {
    switch (mode) {
    case QYImportMode::Quillery:
        return QStringLiteral("Quillery");
    case QYImportMode::CodeBox:
        return QStringLiteral("CodeBox");
    case QYImportMode::GitHubGist:
        return QStringLiteral("GitHub Gist");
    case QYImportMode::Quiver:
        return QStringLiteral("Quiver");
    case QYImportMode::JSON:
        return QStringLiteral("JSON");
    case QYImportMode::PlainText:
        return QStringLiteral("Plain Text");
    }
    return QString();
}

QUrl QYImportOperation::fileURL() const {
    std::lock_guard lock(m_mutex);
    return m_fileURL;
}

void QYImportOperation::setFileURL(const QUrl& url) {
    std::lock_guard lock(m_mutex);
    m_fileURL = url;
}

platform::Error QYImportOperation::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

void QYImportOperation::setError(const platform::Error& error) {
    std::lock_guard lock(m_mutex);
    m_error = error;
}

void QYImportOperation::fail(const platform::Error& error) {
    setSuccess(false);
    setError(error);
}

// Success is assumed from the start, so a run that never calls fail() counts as successful. It
// must come before any fail(), whose error it would erase.
void QYImportOperation::begin() {
    setError(platform::Error());
    setSuccess(true);
}

void QYImportOperation::setPartialFailure(quint64 imported, qint64 failed, const QString& failedNoun,
                                          const QString& failedNounPlural, const platform::Error& cause,
                                          const QString& reason) {
    // The "%ld %@ %@ ..." placeholders, filled in order.
    const QStringList values = {
        QString::number(imported),
        imported == 1 ? QYLocalizedString("snippet") : QYLocalizedString("snippets"),
        imported == 1 ? QYLocalizedString("was") : QYLocalizedString("were"),
        QString::number(failed),
        failed == 1 ? failedNoun : failedNounPlural,
        userDescription(cause),
    };
    // With 1 imported and 2 failed this reads "1 snippet was successfully imported, but 2 ...",
    // followed by the plural noun; a count of 0 takes the plural too. A translation must keep the
    // six placeholders in this order, as they are filled by position.
    const QString format = QYLocalizedString(
        "%ld %@ %@ successfully imported, but %ld %@ couldn’t be imported due to the following error: %@");
    static const QRegularExpression placeholder(QStringLiteral("%(l?d|@)"));
    QString suggestion;
    qsizetype last = 0;
    qsizetype next = 0;
    // Copies the text between matches and puts the next value in place of each one. Inserted
    // values are not scanned again, so a "%@" inside the error description stays as it is.
    // Placeholders beyond the sixth become empty.
    for (auto it = placeholder.globalMatch(format); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        suggestion += format.mid(last, match.capturedStart() - last) + values.value(next++);
        last = match.capturedEnd();
    }
    suggestion += format.mid(last);
    setSuccess(true);
    setError(errorWithCode(372, QYLocalizedString("Import completed with errors."), suggestion, reason, cause));
}

void QYImportOperation::queueHandOff(Result result) {
    const bool replace = options() & QYImportOptionReplace;
    // Decided before anything is queued, so the failure is already recorded when this method
    // returns.
    if (replace && result.snippets.isEmpty()) {
        QY_LOG(warning, library,
               QStringLiteral("Not replacing the library: the imported source holds no snippets."));
        fail(errorWithCode(273, QYLocalizedString("The library does not contain any snippets.")));
        return;
    }
    // The result is moved into the block, which is mutable because the merge rewrites its tags,
    // snippets and shortcuts in place.
    executeOrDispatchAsyncOnMain([replace, result = std::move(result)]() mutable {
        auto& store = QYDataCenter::defaultCenter();
        if (replace) {
            store.replaceFolderNodes(result.folders, result.shortcuts, result.smartGroups, result.tags,
                                     result.attachments, result.snippets);
            return;
        }
        // Must run before the add and in the same main queue block: the add takes the merged tag
        // list, and a change to the store's tags between the two steps would be lost.
        importsupport::mergeTagsIntoCurrent(store.tags(), result.tags, result.createdTagUUIDs,
                                            result.snippets, result.shortcuts);
        store.addFolderNodes(result.folders, result.shortcuts, result.smartGroups, result.snippets,
                             result.attachments, result.tags);
    });
}

namespace importsupport {

QYTag::Ptr equivalentTag(const QList<QYTag::Ptr>& tags, const QString& title) {
    for (const auto& tag : tags) {
        if (tag && QYTag::isTagNameEquivalentToName(tag->title(), title))
            return tag;
    }
    return nullptr;
}

// Example: the store holds "Qt" (A), the import brings new tags "qt" (B) and "Lua" (C). B is
// mapped to A, C is appended, and the list becomes A, C. Null import tags are skipped, but the
// other lists must not hold null pointers.
void mergeTagsIntoCurrent(const QList<QYTag::Ptr>& currentTags, QList<QYTag::Ptr>& importTags,
                          const QSet<QString>& createdTagUUIDs, QList<QYSnippet::Ptr>& snippets,
                          QList<QYCategoryNode::Ptr>& shortcuts) {
    // The import started from a copy of the tags of that moment; the store may have gained,
    // renamed or removed tags since. The store's list of now is the base.
    QSet<QString> referenced;
    for (const auto& snippet : snippets) {
        for (const QString& uuid : snippet->tagUUIDs())
            referenced.insert(uuid);
    }
    // A shortcut carries the UUID of its target, so it can refer to a tag just as a snippet does.
    for (const auto& shortcut : shortcuts)
        referenced.insert(shortcut->UUID());

    QList<QYTag::Ptr> merged = currentTags;
    QSet<QString> mergedUUIDs;
    for (const auto& tag : merged)
        mergedUUIDs.insert(tag->UUID());
    QHash<QString, QString> moved; // import's tag UUID -> UUID of the store's equivalent tag
    for (const auto& tag : importTags) {
        // For a UUID the store already has, the store's tag wins, which keeps a rename made during
        // the import.
        if (!tag || mergedUUIDs.contains(tag->UUID()))
            continue;
        // A library tag removed meanwhile comes back only when the import refers to it.
        if (!createdTagUUIDs.contains(tag->UUID()) && !referenced.contains(tag->UUID()))
            continue;
        // The search covers import tags appended earlier in this loop, so two equivalent new tags
        // collapse into the first.
        if (const auto existing = equivalentTag(merged, tag->title())) {
            moved.insert(tag->UUID(), existing->UUID());
            continue;
        }
        merged.append(tag);
        mergedUUIDs.insert(tag->UUID());
    }
    // The merged list is returned even when no reference has to change; the early return skips
    // only the rewriting below.
    importTags = merged;
    if (moved.isEmpty())
        return;

    for (auto& snippet : snippets) {
        const QStringList tagUUIDs = snippet->tagUUIDs();
        QStringList mapped;
        for (const QString& uuid : tagUUIDs) {
            // UUIDs that were not moved map to themselves. Two tags may now share a target: A, B
            // with B moved to A becomes just A, with the order kept.
            const QString target = moved.value(uuid, uuid);
            if (!mapped.contains(target))
                mapped.append(target);
        }
        if (mapped == tagUUIDs)
            continue;
        // A new object rather than setTagUUIDs, which would stamp the imported modification date.
        snippet = std::make_shared<QYSnippet>(snippet->title(), snippet->UUID(), snippet->folderUUID(),
                                              mapped, snippet->gistIdentifier(), snippet->githubUsername(),
                                              snippet->githubHTMLURL(), snippet->parts(), snippet->pinned(),
                                              snippet->dateCreated(), snippet->dateModified());
    }
    // A shortcut to a replaced tag gives way to a new node aimed at the store's tag; the others
    // stay untouched.
    for (auto& shortcut : shortcuts) {
        const auto it = moved.constFind(shortcut->UUID());
        if (it != moved.cend())
            shortcut = QYCategoryNode::shortcutNodeWithTargetUUID(*it);
    }
}

} // namespace importsupport
