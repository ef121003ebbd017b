/*
 * Reads an exported JSON library and rebuilds its folders, smart groups, tags, shortcuts and
 * snippets as model objects collected in `m_result`, which is handed off at the end. Folders,
 * smart groups and new tags get fresh UUIDs, and `m_uuids` maps each record's UUID in the file to
 * the one used here. Shortcuts and snippets refer to other records by the file's UUIDs, so they
 * are translated through that map and must come after the steps that fill it. A decoding failure
 * ends the operation before anything is built.
 */
#include "exchange/JSONImportOperation.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "exchange/AnyEncoder.h"
#include "library/LibrarySupport.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"

#include <QFile>

#include <cerrno>

namespace {

// Log text for a skipped record, such as ExportedCategory(uuid: "A", title: "Work", predicate:
// nil). The three values go into one `arg` call, which substitutes them in a single pass, so a
// title containing "%3" is printed as it stands.
QString describe(const ExportedCategory& record) {
    return QStringLiteral("ExportedCategory(uuid: \"%1\", title: %2, predicate: %3)")
        .arg(record.uuid,
             record.title ? QLatin1Char('"') + *record.title + QLatin1Char('"') : QStringLiteral("nil"),
             record.predicate ? QLatin1Char('"') + *record.predicate + QLatin1Char('"')
                              : QStringLiteral("nil"));
}

} // namespace

// Picks the language of an imported fragment. A name ending in "Lexer", such as "PythonLexer", is
// taken as an identifier and looked up directly; any other text, such as "Python", is searched as
// a language name and the first candidate wins. An absent name, or one without candidates, gives
// plain text.
QYLanguage::Ptr languageForImportedName(const std::optional<QString>& language) {
    if (!language)
        return QYLanguage::plainTextLanguage();
    if (language->endsWith(QLatin1String("Lexer")))
        return QYLanguage::languageWithIdentifier(*language);
    const auto candidates = QYLanguage::languagesFromLanguageName(*language, QString(), QString());
    return candidates.isEmpty() ? QYLanguage::plainTextLanguage() : candidates.first();
}

void JSONImportOperation::main() {
    begin();
    const QUrl url = fileURL();
    if (url.isEmpty()) {
        fail(errorWithCode(MissingFileURLErrorCode, QYLocalizedString("Missing file url.")));
        return;
    }
    const QString path = url.toLocalFile();
    QY_LOG(info, library, QStringLiteral("Starting JSON import operation with URL: ") + path);

    QFile file(path);
    // Cleared so that a value left by an earlier call is not reported for this file. If the open
    // fails without setting errno, ENOENT is used.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        fail(platform::Error::fromErrno(errno ? errno : ENOENT, path));
        return;
    }
    const QByteArray data = file.readAll();
    platform::Error decodingError;
    const auto library = decodeExportedLibraryFromJSON(data, &decodingError);
    if (!library) {
        fail(decodingError);
        return;
    }
    const auto& contents = library->contents;
    // Folders, smart groups and tags fill `m_uuids`; shortcuts and snippets read it. Moving either
    // of the last two forward would lose references: shortcuts would be skipped and snippets would
    // become uncategorized or lose tags.
    importFolders(contents);
    importSmartGroups(contents);
    importTags(contents);
    importShortcuts(contents);
    importSnippets(contents);
    // Cancelling makes `importSnippets` return without building any, so this check also keeps a
    // result without its snippets from being handed off.
    if (isCancelled())
        return;
    m_result.attachments.clear();
    // The result is moved out, so nothing after this may rely on the contents of `m_result`.
    queueHandOff(std::move(m_result));
}

void JSONImportOperation::importFolders(const ExportedLibraryContent& contents) {
    // One "Imported" folder stands in for all folder records, and `importSnippets` puts every
    // snippet into it. The records get no entry in `m_uuids`, so shortcuts to them are skipped
    // later.
    if (options() & QYImportOptionIgnoreFolders) {
        m_result.folders.append(QYCategoryNode::folderNodeWithTitle(QYLocalizedString("Imported")));
        return;
    }
    for (const auto& record : contents.folders.value_or(QList<ExportedCategory>()))
        m_result.folders.append(buildFolder(record));
}

// Builds the node for a record and, by recursion, its whole subtree; subfolders count as imported
// folders too. Each level enters its UUID in the map: if record "A" becomes "N1", a snippet whose
// folder is "A" ends up in "N1".
QYCategoryNode::Ptr JSONImportOperation::buildFolder(const ExportedCategory& record) {
    ++m_foldersImported;
    const QString uuid = librarysupport::newUUIDString();
    m_uuids.insert(record.uuid, uuid);
    auto node = QYCategoryNode::folderNodeWithTitle(
        record.title.value_or(QYLocalizedString("unnamed folder")), uuid,
        record.defaultLanguage.value_or(QString()), record.systemSymbolName.value_or(QString()));
    for (const auto& child : record.children.value_or(QList<ExportedCategory>()))
        node->addChildNode(buildFolder(child));
    return node;
}

void JSONImportOperation::importSmartGroups(const ExportedLibraryContent& contents) {
    for (const auto& record : contents.smartGroups.value_or(QList<ExportedCategory>())) {
        // A skipped record is not entered in `m_uuids`, so a shortcut to it is skipped as well.
        if (!record.predicate) {
            QY_LOG(warning, library,
                   QStringLiteral("Smart Group ") + describe(record) +
                       QStringLiteral(" does not have a predicate, skipping."));
            continue;
        }
        ++m_smartGroupsImported;
        const QString uuid = librarysupport::newUUIDString();
        m_uuids.insert(record.uuid, uuid);
        m_result.smartGroups.append(QYCategoryNode::smartGroupNodeWithTitle(
            record.title.value_or(QYLocalizedString("unnamed smart group")), uuid, *record.predicate,
            record.systemSymbolName.value_or(QString())));
    }
}

void JSONImportOperation::importTags(const ExportedLibraryContent& contents) {
    // Unless the import replaces the library, the list starts with the existing tags, so that
    // imported titles can be matched against them. This comes before the early return: with tags
    // ignored, the result still carries the existing ones.
    if (!(options() & QYImportOptionReplace))
        m_result.tags = QYDataCenter::defaultCenter().tags();
    if (!contents.tags || (options() & QYImportOptionIgnoreTags))
        return;
    for (const auto& record : *contents.tags) {
        if (!record.title) {
            QY_LOG(warning, library,
                   QStringLiteral("Tag ") + describe(record) +
                       QStringLiteral(" does not have a title, skipping."));
            continue;
        }
        // An equivalent tag is reused: the record's UUID is mapped to it and neither a new tag nor
        // the counter is added. Since new tags join the same list, a repeated title within the
        // file also finds the first one.
        if (const auto existing = importsupport::equivalentTag(m_result.tags, *record.title)) {
            m_uuids.insert(record.uuid, existing->UUID());
            continue;
        }
        auto tag = std::make_shared<QYTag>(*record.title);
        m_result.tags.append(tag);
        // Tells the tags made by this import from the existing ones in the same list.
        m_result.createdTagUUIDs.insert(tag->UUID());
        m_uuids.insert(record.uuid, tag->UUID());
        ++m_tagsImported;
    }
}

void JSONImportOperation::importShortcuts(const ExportedLibraryContent& contents) {
    for (const auto& record : contents.shortcuts.value_or(QList<ExportedCategory>())) {
        // A shortcut record carries the UUID of its target, not one of its own.
        const auto it = m_uuids.constFind(record.uuid);
        if (it == m_uuids.cend()) {
            QY_LOG(warning, library,
                   QStringLiteral("No target uuid found for Shortcut ") + describe(record) +
                       QStringLiteral(", skipping."));
            continue;
        }
        m_result.shortcuts.append(QYCategoryNode::shortcutNodeWithTargetUUID(*it));
    }
}

void JSONImportOperation::importSnippets(const ExportedLibraryContent& contents) {
    if (isCancelled())
        return;
    const bool ignoreFolders = options() & QYImportOptionIgnoreFolders;
    const bool ignoreTags = options() & QYImportOptionIgnoreTags;
    for (const auto& record : contents.snippets.value_or(QList<ExportedSnippet>())) {
        ++m_snippetsImported;
        const QString snippetUUID = librarysupport::newUUIDString();
        // With folders ignored, the first folder is the "Imported" one. Otherwise the record's
        // folder is translated, and an absent or unmapped one leaves the snippet uncategorized.
        QString folder = QYCategoryNode::UncategorizedUUID;
        if (ignoreFolders && !m_result.folders.isEmpty())
            folder = m_result.folders.first()->UUID();
        else if (record.folder && *record.folder != QYCategoryNode::UncategorizedUUID)
            folder = m_uuids.value(*record.folder, QYCategoryNode::UncategorizedUUID);
        QStringList tags;
        if (!ignoreTags && record.tags) {
            for (const QString& tag : *record.tags) {
                const auto it = m_uuids.constFind(tag);
                // References to tags that were skipped or are not in the file are dropped without
                // a log entry.
                if (it != m_uuids.cend())
                    tags.append(*it);
            }
        }
        // Taken once per snippet, so that the snippet and its fragments share the same instant
        // wherever the file gives no date.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<QYSnippetPart::Ptr> parts;
        for (const auto& fragment : record.fragments) {
            // Fragments get new UUIDs and the new UUID of their snippet. Their attachment list
            // stays empty, as the exchange records hold only an attachment's name, checksum and
            // size, not its bytes.
            parts.append(std::make_shared<QYSnippetPart>(
                fragment.title.value_or(QYLocalizedString("Fragment")), librarysupport::newUUIDString(),
                languageForImportedName(fragment.language),
                fragment.note.value_or(QString(QLatin1String(""))), QList<QYUserAttachment::Ptr>(),
                fragment.content, fragment.dateCreated.value_or(now), fragment.dateModified.value_or(now),
                snippetUUID));
        }
        // The rest of the program expects every snippet to have a fragment to show and edit.
        if (parts.isEmpty()) {
            parts.append(std::make_shared<QYSnippetPart>(
                QYLocalizedString("Fragment"), librarysupport::newUUIDString(),
                QYLanguage::plainTextLanguage(), QString(QLatin1String("")), QList<QYUserAttachment::Ptr>(),
                QString(QLatin1String("")), now, now, snippetUUID));
        }
        m_result.snippets.append(std::make_shared<QYSnippet>(
            record.title, snippetUUID, folder, tags, record.gistIdentifier.value_or(QString()),
            record.githubUsername.value_or(QString()), record.githubHTMLURL.value_or(QString()), parts,
            record.pinned.value_or(false), record.dateCreated.value_or(now),
            record.dateModified.value_or(now)));
    }
}
