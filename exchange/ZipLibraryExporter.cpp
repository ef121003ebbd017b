/*
 * Turns a library into zip entries in one pass. exportLibrary opens the archive, fills the lookup
 * maps (attachment files, snippets by folder, tag titles), then walks the uncategorized snippets
 * and the folder tree down to single fragments. The paths built on the way are reserved in one
 * shared name helper, so the order of the walk decides which of two equal names stays plain and
 * which gets a counter. A step that fails fills the error and returns false, which stops the walk
 * and removes the destination file. Maps and reserved names stay in the object, so each export
 * needs its own exporter.
 */
#include "exchange/ZipLibraryExporter.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "library/QYCategoryNode.h"
#include "library/QYLanguage.h"

#include <QFile>
#include <QStringEncoder>

#include <algorithm>

namespace {

constexpr int CompressionLevel = 1;
const QString UncategorizedDirectory = QStringLiteral("(Uncategorized)");

// Titles sort by Unicode scalar values of their canonical form, greater first; equal titles
// keep the model's order.
template <class T, class TitleOf> QList<T> sortedByTitleDescending(const QList<T>& items, TitleOf titleOf) {
    // Each title is normalized once here, not again at every comparison. Comparing code points
    // also differs from comparing QString units: U+1F600 starts with the unit 0xD83D, below
    // U+FF21, yet as a scalar value it is greater and so comes first.
    QList<std::pair<QList<uint>, qsizetype>> keys;
    keys.reserve(items.size());
    for (qsizetype index = 0; index < items.size(); ++index)
        keys.append({titleOf(items.at(index)).normalized(QString::NormalizationForm_C).toUcs4(), index});
    // The comparison looks at the title alone. Including the index would put equal titles in
    // reverse model order, as greater goes first.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<T> result;
    result.reserve(items.size());
    for (const auto& key : keys)
        result.append(items.at(key.second));
    return result;
}

// The size is in UTF-16 units, so a character outside the basic plane counts as two. 255 units
// pass, 256 do not.
bool tooLong(const QString& path) {
    return path.size() >= 256;
}

} // namespace

// Constructing the archive object only stores the path; the destination is first touched when
// exportLibrary opens it.
ZipLibraryExporter::ZipLibraryExporter(const QString& destinationURL)
    : LibraryExporter(destinationURL), m_file(destinationURL) {}

// Only the path message uses `path`. The write failure breaks out of the switch to the final
// return, which also answers for a value outside the enum.
platform::Error ZipLibraryExporter::zipError(ZipError code, const QString& path) {
    switch (code) {
    case failedToOpenArchive:
        return errorWithCode(
            code, QYLocalizedString("Failed to create new zip archive.", "Zip export error message."));
    case pathExceeds255Characters:
        return errorWithCode(
            code, QYLocalizedString("Path must not exceed 255 characters: %@.", "Zip export error message.")
                      .replace(QStringLiteral("%@"), path));
    case failedToConvertData:
        return errorWithCode(
            code, QYLocalizedString("Failed to convert string data.", "Zip export error message."));
    case failedToWriteToZipArchive:
        break;
    }
    return errorWithCode(
        code, QYLocalizedString("Failed to write data to zip archive.", "Zip export error message."));
}

// The result never contains a separator, so a title cannot add a directory level: "a/b" stays one
// component, "a:b".
QString ZipLibraryExporter::nameComponent(const std::optional<QString>& title, const QString& untitled) {
    if (!title)
        return untitled;
    QString name;
    name.reserve(title->size());
    for (const QChar c : *title) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            name += QLatin1Char(':');
        else if (c.category() != QChar::Other_Control)
            name += c;
    }
    // Tested after the filtering, because removing characters can create these names: a line feed
    // followed by ".." has become ".." by now.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return untitled;
    return name;
}

// Lines come out in key order, as QMap iterates sorted, and not in the order frontMatter() inserts
// them: "created" precedes "title".
QString ZipLibraryExporter::frontMatterString(const QMap<QString, QString>& frontMatter) {
    QStringList lines;
    for (auto it = frontMatter.cbegin(); it != frontMatter.cend(); ++it) {
        if (!it.value().contains(QLatin1Char('\n'))) {
            lines.append(it.key() + QStringLiteral(": ") + it.value());
            continue;
        }
        // A value with line breaks becomes an indented block: "notes" holding "a", a line feed and
        // "b" gives "notes: |", then "a" and "b" on lines of their own, each after four spaces.
        lines.append(it.key() + QStringLiteral(": |"));
        for (const QString& part : it.value().split(QLatin1Char('\n')))
            lines.append(QStringLiteral("    ") + part);
    }
    return lines.join(QLatin1Char('\n'));
}

bool ZipLibraryExporter::exportLibrary(const ExportedLibrary& library, platform::Error* error) {
    if (!m_file.open()) {
        if (error)
            *error = zipError(failedToOpenArchive);
        return false;
    }
    // Borrowed, not copied. processAttachment only tests it for null.
    m_library = &library;
    const auto& contents = library.contents;

    if (contents.writableAttachments) {
        for (const auto& item : *contents.writableAttachments) {
            // The first record with a stored name wins; insert() alone would let a later duplicate
            // replace it.
            if (item.file && !m_attachmentFiles.contains(item.file->filename()))
                m_attachmentFiles.insert(item.file->filename(), item.file);
        }
    }

    // Snippets of a folder that is not in the tree would otherwise be left out of the archive
    // without a word: they go with the uncategorized ones.
    QSet<QString> treeFolders;
    // A std::function, because the lambda has to call itself by name to go down the tree. It must
    // finish before the snippets are grouped, which relies on the full set of folder ids.
    std::function<void(const QList<ExportedCategory>&)> collect =
        [&](const QList<ExportedCategory>& folders) {
            for (const auto& folder : folders) {
                treeFolders.insert(folder.uuid);
                if (folder.children)
                    collect(*folder.children);
            }
        };
    if (contents.folders)
        collect(*contents.folders);
    if (contents.snippets) {
        for (const auto& snippet : *contents.snippets) {
            // Skipped before grouping, so a group in the map always has something to write.
            if (snippet.fragments.isEmpty())
                continue;
            QString key = snippet.folder.value_or(QYCategoryNode::UncategorizedUUID);
            // Without a folder list the set is empty, and every snippet ends up under the
            // uncategorized key.
            if (!treeFolders.contains(key))
                key = QYCategoryNode::UncategorizedUUID;
            m_flatSnippetsMap[key].append(snippet);
        }
    }
    // Tag titles serve the front matter only. A tag without a title is left out here, so
    // frontMatter() finds nothing for its id and drops it.
    if (m_includesMetadata && contents.tags) {
        for (const auto& tag : *contents.tags) {
            if (tag.title)
                m_flatTagsMap.insert(tag.uuid, *tag.title);
        }
    }

    bool written = true;
    // No folder name is passed for this group, so its files carry no "folder" line.
    const auto uncategorized = m_flatSnippetsMap.constFind(QYCategoryNode::UncategorizedUUID);
    if (uncategorized != m_flatSnippetsMap.cend())
        written = processSnippets(*uncategorized, std::nullopt, UncategorizedDirectory, error);
    if (written && contents.folders)
        written = processFolders(*contents.folders, QString(), error);

    if (!written) {
        // The failing step has already filled `error`. Closing must come before removing: close()
        // writes out the entries added so far, which would put a file back at the destination.
        m_file.close();
        QFile::remove(destinationURL());
        return false;
    }
    // libzip writes the archive only now; an archive that could not be written is a failed export.
    if (!m_file.close()) {
        QFile::remove(destinationURL());
        if (error)
            *error = zipError(failedToWriteToZipArchive);
        return false;
    }
    return true;
}

// Sorting uses the raw titles, before nameComponent changes them; a missing title sorts as empty
// and so comes last. An empty list succeeds.
bool ZipLibraryExporter::processFolders(const QList<ExportedCategory>& folders, const QString& parentPath,
                                        platform::Error* error) {
    const auto sorted = sortedByTitleDescending(
        folders, [](const ExportedCategory& folder) { return folder.title.value_or(QString()); });
    for (const auto& folder : sorted) {
        if (!processFolder(folder, parentPath, error))
            return false;
    }
    return true;
}

// Subfolders are written before the folder's own snippets, so they take their names first. A
// folder with no snippets anywhere below it reserves a path but adds no entry to the archive.
bool ZipLibraryExporter::processFolder(const ExportedCategory& folder, const QString& parentPath,
                                       platform::Error* error) {
    const QString name = nameComponent(
        folder.title,
        QYLocalizedString("(Untitled Folder)", "Directory name for untitled folder in exported zip archive"));
    const QString path = m_uniquingHelper.uniqueDirectoryName(
        parentPath.isEmpty() ? name : parentPath + QLatin1Char('/') + name);
    // The helper does not record the names it hands out. Reserved here, "Work" makes a second
    // sibling of that title "Work (2)"; otherwise both would be written into one directory.
    m_uniquingHelper.values().insert(path);
    if (folder.children && !processFolders(*folder.children, path, error))
        return false;
    // The snippets get the folder's raw title for the front matter, while `path` holds the cleaned
    // and numbered name.
    const auto group = m_flatSnippetsMap.constFind(folder.uuid);
    if (group != m_flatSnippetsMap.cend())
        return processSnippets(*group, folder.title, path, error);
    return true;
}

// A snippet with one fragment becomes a file, one with several becomes a directory. In "Work", a
// snippet "Notes" with one fragment without a language gives "Work/Notes.txt"; with two such
// fragments, "a" and "b", it gives "Work/Notes/b.txt" and then "Work/Notes/a.txt".
bool ZipLibraryExporter::processSnippets(const QList<ExportedSnippet>& snippets,
                                         const std::optional<QString>& folderName, const QString& fullPath,
                                         platform::Error* error) {
    const auto sorted = sortedByTitleDescending(snippets, [](const ExportedSnippet& s) { return s.title; });
    const QString untitledSnippet =
        QYLocalizedString("(Untitled Snippet)", "Name for untitled snippet in exported zip archive");
    const QString untitledFragment =
        QYLocalizedString("Fragment", "Default fragment title in exported zip archive");
    for (const auto& snippet : sorted) {
        if (snippet.fragments.isEmpty())
            continue;
        const QString name = nameComponent(snippet.title, untitledSnippet);
        const QString base = fullPath + QLatin1Char('/') + name;
        if (snippet.fragments.size() == 1) {
            if (!processFragment(snippet.fragments.first(), snippet, folderName,
                                 uniqueFragmentPath(base, snippet.fragments.first()), error))
                return false;
            continue;
        }
        // Competes with subfolders too: if "Work" has a child folder "Notes", that path is already
        // taken and this snippet goes to "Work/Notes (2)".
        const QString directory = m_uniquingHelper.uniqueDirectoryName(base);
        m_uniquingHelper.values().insert(directory);
        const auto fragments = sortedByTitleDescending(
            snippet.fragments, [](const ExportedFragment& f) { return f.title.value_or(QString()); });
        for (const auto& fragment : fragments) {
            const QString candidate =
                directory + QLatin1Char('/') + nameComponent(fragment.title, untitledFragment);
            if (!processFragment(fragment, snippet, folderName, uniqueFragmentPath(candidate, fragment),
                                 error))
                return false;
        }
    }
    return true;
}

QString ZipLibraryExporter::uniqueFragmentPath(const QString& candidate, const ExportedFragment& fragment) {
    // A title that already ends in an extension keeps it (deploy.sh holding Python stays deploy.sh).
    QString path = candidate;
    // Any extension counts, known or not: "v1.2" stays as it is. A leading dot is no extension, so
    // ".env" without a language becomes ".env.txt".
    if (UniqueNameHelper::pathExtension(path).isEmpty())
        path += QLatin1Char('.') + fileExtension(fragment);
    // Made unique only once the extension is on, so the counter lands before it: a second
    // "deploy.sh" becomes "deploy (2).sh".
    path = m_uniquingHelper.uniqueName(path);
    m_uniquingHelper.values().insert(path);
    return path;
}

// Falls back to "txt" in three cases: no language, an identifier that is not known, and a language
// that lists no extensions. Otherwise the first listed extension is used.
QString ZipLibraryExporter::fileExtension(const ExportedFragment& fragment) const {
    if (!fragment.language)
        return QStringLiteral("txt");
    const auto language = QYLanguage::languageWithIdentifier(*fragment.language);
    const QStringList extensions = language ? language->fileExtensions() : QStringList();
    return extensions.isEmpty() ? QStringLiteral("txt") : extensions.first();
}

// The title is always present; the other keys appear only when the data has them. Plain text and
// unknown languages give no "language" line.
QMap<QString, QString> ZipLibraryExporter::frontMatter(const ExportedFragment& fragment,
                                                       const ExportedSnippet& snippet,
                                                       const std::optional<QString>& folderName) const {
    QMap<QString, QString> matter;
    matter.insert(QStringLiteral("title"), snippet.title);
    if (snippet.tags && !snippet.tags->isEmpty()) {
        QStringList titles;
        for (const QString& uuid : *snippet.tags) {
            const auto it = m_flatTagsMap.constFind(uuid);
            if (it != m_flatTagsMap.cend())
                titles.append(*it);
        }
        matter.insert(QStringLiteral("tags"), titles.join(QStringLiteral(", ")));
    }
    if (fragment.note && !fragment.note->isEmpty())
        matter.insert(QStringLiteral("notes"), *fragment.note);
    if (fragment.language && *fragment.language != QYLanguage::PlainTextIdentifier) {
        if (const auto language = QYLanguage::languageWithIdentifier(*fragment.language))
            matter.insert(QStringLiteral("language"), language->displayName());
    }
    if (snippet.githubHTMLURL)
        matter.insert(QStringLiteral("gist"), *snippet.githubHTMLURL);
    if (fragment.dateCreated)
        matter.insert(QStringLiteral("created"), exchangecoding::internetDateString(*fragment.dateCreated));
    if (fragment.dateModified)
        matter.insert(QStringLiteral("modified"), exchangecoding::internetDateString(*fragment.dateModified));
    if (m_includesAttachments && fragment.attachments && !fragment.attachments->isEmpty()) {
        QStringList names;
        // These are the custom names as stored. processAttachment may clean them, add an extension
        // or a counter, so an entry can be named differently.
        for (const auto& attachment : *fragment.attachments)
            names.append(attachment.customName);
        matter.insert(QStringLiteral("attachments"), names.join(QStringLiteral(", ")));
    }
    if (folderName)
        matter.insert(QStringLiteral("folder"), *folderName);
    return matter;
}

bool ZipLibraryExporter::processFragment(const ExportedFragment& fragment, const ExportedSnippet& snippet,
                                         const std::optional<QString>& folderName, const QString& fullPath,
                                         platform::Error* error) {
    // Checked on the final path, with extension and counter. One path that is too long ends the
    // whole export, since false travels up to exportLibrary.
    if (tooLong(fullPath)) {
        if (error)
            *error = zipError(pathExceeds255Characters, fullPath);
        return false;
    }
    QString text;
    if (m_includesMetadata) {
        text = QStringLiteral("---\n") + frontMatterString(frontMatter(fragment, snippet, folderName)) +
               QStringLiteral("\n---\n\n") + fragment.content;
    } else {
        text = fragment.content;
    }
    // Stateless makes an incomplete surrogate pair at the end an error instead of keeping it for a
    // next call. The encoding runs on conversion to QByteArray, so hasError() must be asked after
    // that line.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder(text);
    if (encoder.hasError()) {
        if (error)
            *error = zipError(failedToConvertData);
        return false;
    }
    QY_LOG(debug, general, QStringLiteral("[Zip Export] Writing ") + fullPath);
    // Success means the entry was accepted, not written: a full disk, for example, shows only when
    // exportLibrary closes the archive.
    if (!m_file.addEntry(bytes, fullPath, CompressionLevel)) {
        if (error)
            *error = zipError(failedToWriteToZipArchive);
        return false;
    }
    if (m_includesAttachments && fragment.attachments && !fragment.attachments->isEmpty()) {
        // "Work/Notes.txt" gets the directory "Work/Notes.txt (attachments)". It still has to be
        // made unique, as a folder may carry that very title.
        const QString directory =
            m_uniquingHelper.uniqueDirectoryName(fullPath + QStringLiteral(" (attachments)"));
        m_uniquingHelper.values().insert(directory);
        for (const auto& attachment : *fragment.attachments) {
            // A separate flag, because a missing attachment is no failure: it is logged and the
            // loop goes on. Only a path that is too long sets it.
            bool failed = false;
            processAttachment(attachment, directory, error, &failed);
            if (failed)
                return false;
        }
    }
    return true;
}

void ZipLibraryExporter::processAttachment(const ExportedUserAttachment& attachment, const QString& basePath,
                                           platform::Error* error, bool* failed) {
    const auto it = m_attachmentFiles.constFind(attachment.file.filename);
    std::optional<QByteArray> bytes;
    if (m_library && it != m_attachmentFiles.cend())
        bytes = (*it)->data();
    if (!bytes) {
        QY_LOG(warning, general,
               QStringLiteral(
                   "[Zip Export] Attachment not found for ExportedUserAttachment(uuid: %1, customName: "
                   "%2, file: %3) in %4.")
                   .arg(attachment.uuid, attachment.customName, attachment.file.filename, basePath));
        return;
    }
    // The extension comes from the stored file, not from the custom name: stored as "x.png", both
    // "logo" and "logo.png" give "logo.png".
    const QString extension = UniqueNameHelper::pathExtension(attachment.file.filename);
    QString name = nameComponent(attachment.customName, QStringLiteral("Attachment"));
    if (!name.endsWith(QLatin1Char('.') + extension))
        name += QLatin1Char('.') + extension;
    // Here the counter follows the extension: a second "logo.png" in this directory becomes
    // "logo.png (2)".
    const QString path = m_uniquingHelper.uniqueDirectoryName(basePath + QLatin1Char('/') + name);
    m_uniquingHelper.values().insert(path);
    if (tooLong(path)) {
        if (error)
            *error = zipError(pathExceeds255Characters, path);
        *failed = true;
        return;
    }
    m_file.addEntry(*bytes, path, CompressionLevel);
}
