/*
 * Imports a library folder, a single notebook or a single note, chosen by the extension of the
 * path. The work nests: a library calls importNotebook for its notebooks, which calls importNote
 * for its notes, and what they find gathers in members. main() must set up the container folder
 * and the starting tags before that walk; after it, main() sorts the folders and hands over one
 * Result. Unreadable notebooks and notes are reported and skipped, and the first of them explains
 * the failure if no snippet came out at all.
 */
#include "exchange/QuiverImportOperation.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "library/QYDataCenter.h"
#include "services/AnalyticsManager.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUuid>

#include <cerrno>
#include <cmath>

namespace {

// Compared with case, so a folder named "A.QVLIBRARY" is not taken for a library.
const QString LibraryExtension = QStringLiteral("qvlibrary");
const QString NotebookExtension = QStringLiteral("qvnotebook");
const QString NoteExtension = QStringLiteral("qvnote");

// Takes what follows the last dot and keeps its case: "a.b.qvnote" gives "qvnote". A name with no
// dot, or whose only dot is the first character, such as ".qvnote", has no extension.
QString extensionOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

// The entries of a folder in the order the file system lists them, hidden entries and symbolic
// links left out. Nothing (with errno's code) when the folder cannot be listed.
std::optional<QFileInfoList> listFolder(const QString& path, int* errorCode) {
    // The folder is examined first because QDir returns an empty list for a folder it cannot read,
    // which would look like a folder with nothing in it.
    const QFileInfo info(path);
    if (!info.exists()) {
        *errorCode = ENOENT;
        return std::nullopt;
    }
    if (!info.isDir()) {
        *errorCode = ENOTDIR;
        return std::nullopt;
    }
    // Reading allows the names to be listed; the execute permission is needed to reach the entries
    // behind them.
    if (!info.isReadable() || !info.isExecutable()) {
        *errorCode = EACCES;
        return std::nullopt;
    }
    return QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::System,
                                    QDir::Unsorted);
}

// A JSON object read from a regular file directly inside `folder` (never through a link).
std::optional<QJsonObject> readJSONObject(const QString& folder, const QString& name, QString* failure) {
    const QString path = QDir(folder).filePath(name);
    const QFileInfo info(path);
    // isFile() follows links, so a link to a regular file would pass it; the link test has to be
    // made separately.
    if (info.isSymLink() || !info.isFile()) {
        *failure = QStringLiteral("%1: not a regular file").arg(path);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *failure = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *failure = QStringLiteral("%1: %2 at offset %3").arg(name, parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    // Valid JSON can also be an array at the top level, and the callers look values up by key.
    if (!document.isObject()) {
        *failure = QStringLiteral("%1: not a JSON object").arg(name);
        return std::nullopt;
    }
    return document.object();
}

// JSON numbers arrive as doubles. Whole numbers up to 1.0e12 in either direction are accepted:
// 1700000000 passes, 1.5 and 2.0e12 give nothing.
std::optional<qint64> integerValue(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The finite test and the range limit come before the cast, since converting a double that
    // does not fit into qint64 is undefined behaviour.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 1.0e12)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// The decoded meta.json of a note. A valid title is required; tags and dates have fallbacks, so
// trouble with those does not cost the note.
struct NoteMeta {
    QString title;
    // Empty when the key is missing, is not an array, or holds anything besides strings.
    QStringList tags;
    // Both dates are in UTC, and either both come from the file or neither does.
    QDateTime dateCreated;
    QDateTime dateModified;
};

std::optional<NoteMeta> decodeNoteMeta(const QJsonObject& object, QString* failure) {
    const QJsonValue title = object.value(QStringLiteral("title"));
    if (!title.isString()) {
        *failure = QStringLiteral("meta.json: \"title\" is missing or not a string");
        return std::nullopt;
    }
    NoteMeta meta;
    meta.title = title.toString();
    const QJsonValue tags = object.value(QStringLiteral("tags"));
    if (tags.isArray()) {
        QStringList names;
        // One element that is not a string voids the whole list: ["a", 3, "b"] leaves the note
        // without tags rather than with two of them.
        bool allStrings = true;
        for (const QJsonValue& tag : tags.toArray()) {
            if (!tag.isString()) {
                allStrings = false;
                break;
            }
            names.append(tag.toString());
        }
        if (allStrings)
            meta.tags = names;
    }
    const auto created = integerValue(object.value(QStringLiteral("created_at")));
    const auto updated = integerValue(object.value(QStringLiteral("updated_at")));
    // The dates are used as a pair. If only one is usable, it is set aside too and both become the
    // current time, which keeps creation and modification from contradicting each other.
    if (created && updated) {
        meta.dateCreated = QDateTime::fromSecsSinceEpoch(*created, Qt::UTC);
        meta.dateModified = QDateTime::fromSecsSinceEpoch(*updated, Qt::UTC);
    } else {
        meta.dateCreated = meta.dateModified = QDateTime::currentDateTimeUtc();
    }
    return meta;
}

} // namespace

// main() and importLibrary() pass 275 and 276 as literal numbers, so a change to those two codes
// must be made there as well.
qint64 QuiverImportError::code() const {
    switch (kind) {
    case unsupportedFileURL:
        return 275;
    case invalidLibrary:
        return 276;
    case invalidNotebook:
        return 277;
    case invalidNote:
        return 278;
    case unexpectedCellType:
        return 279;
    case failedToConvertHTMLToMarkdown:
        return 280;
    case attachmentTooLarge:
        return 286;
    }
    // Reached only for a value outside the enumeration.
    return 0;
}

// The text for the user. What detail holds depends on the kind: a reason for notebooks and notes,
// the type name for a cell, the file name for an attachment.
QString QuiverImportError::message() const {
    const char* const comment = "Import quiver error message";
    switch (kind) {
    case unsupportedFileURL:
        return QYLocalizedString(
            "The specified file is unsupported. Please choose a .qvlibrary, .qvnotebook, or .qvnote file.", comment);
    case invalidLibrary:
        return QYLocalizedString("Invalid qvlibrary at %1", comment).arg(path);
    case invalidNotebook:
        // The arg() form with two arguments fills both places in one pass, so a "%2" inside the
        // detail is not taken for a placeholder.
        return QYLocalizedString("Invalid qvnotebook: %1 at %2", comment).arg(detail, path);
    case invalidNote:
        return QYLocalizedString("Invalid qvnote: %1 at %2", comment).arg(detail, path);
    case unexpectedCellType:
        return QYLocalizedString("Unexpected qvnote cell type %1 at %2", comment).arg(detail, path);
    case failedToConvertHTMLToMarkdown:
        return QYLocalizedString("An error occurred when trying to convert a text cell to Markdown.", comment);
    case attachmentTooLarge:
        return QYLocalizedString("The attachment %1 at %2 exceeded the maximum allowed file size.", comment)
            .arg(detail, path);
    }
    return QString();
}

QString QuiverImportError::textualForm() const {
    const QString url = QUrl::fromLocalFile(path).toString();
    auto quoted = [](const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); };
    switch (kind) {
    case unsupportedFileURL:
        return QStringLiteral("unsupportedFileURL");
    case invalidLibrary:
        return QStringLiteral("invalidLibrary(%1)").arg(url);
    case invalidNotebook:
        return QStringLiteral("invalidNotebook(%1, %2)").arg(url, quoted(detail));
    case invalidNote:
        return QStringLiteral("invalidNote(%1, %2)").arg(url, quoted(detail));
    case unexpectedCellType:
        return QStringLiteral("unexpectedCellType(%1, %2)").arg(url, quoted(detail));
    case failedToConvertHTMLToMarkdown:
        return QStringLiteral("failedToConvertHTMLToMarkdown");
    case attachmentTooLarge:
        return QStringLiteral("attachmentTooLarge(%1, %2)").arg(url, quoted(detail));
    }
    return QString();
}

QuiverImportOperation::QuiverImportOperation() = default;
QuiverImportOperation::~QuiverImportOperation() = default;

QYCategoryNode::Ptr QuiverImportOperation::makeFolder(const QString& title) const {
    return QYCategoryNode::folderNodeWithTitle(title);
}

// Problems with the source as a whole end in fail(); problems inside a notebook or note go through
// reportError() and the walk continues.
void QuiverImportOperation::main() {
    begin();
    const QUrl url = fileURL();
    // Cleaning removes a trailing slash. With "/x/My.qvlibrary/" the file name would be empty, no
    // extension would be found, and the library would be refused.
    const QString path = url.isEmpty() ? QString() : QDir::cleanPath(url.toLocalFile());
    const QString extension = extensionOf(path);
    if (path.isEmpty() ||
        (extension != LibraryExtension && extension != NotebookExtension && extension != NoteExtension)) {
        QY_LOG(error, library,
               QStringLiteral("Unsupported file URL: ") + (path.isEmpty() ? QStringLiteral("(nil)") : path));
        fail(errorWithCode(275, QString(), QuiverImportError{QuiverImportError::unsupportedFileURL, {}, {}}.message()));
        return;
    }
    QY_LOG(info, library, QStringLiteral("Starting Quiver import operation with URL: ") + path);

    const qint64 options = this->options();
    if (options & QYImportOptionIgnoreFolders) {
        // Has to exist before the walk: importNotebook puts notes into this folder instead of
        // creating one per notebook, and a single note is given its UUID below.
        m_containerFolder = makeFolder(QYLocalizedString("Quiver", "Container folder name when importing from quiver"));
        m_folders = {m_containerFolder};
    }
    // The open library's tags are the starting list that tagUUID searches, so matching names reuse
    // them. Under replace the list starts without them.
    if (!(options & QYImportOptionReplace))
        m_tags = QYDataCenter::defaultCenter().tags();

    if (extension == LibraryExtension)
        importLibrary(path);
    else if (extension == NotebookExtension)
        importNotebook(path);
    else
        importNote(path, m_containerFolder ? m_containerFolder->UUID() : QYCategoryNode::UncategorizedUUID);

    // importLibrary may already have failed the operation. Continuing would put a second failure
    // or a hand-off on top of it.
    if (isCancelled() || !success())
        return;
    if (m_snippets.isEmpty()) {
        // A source that gave nothing because nothing in it could be read is a failed import, not an
        // import of nothing: the user hears what was wrong with it.
        if (m_firstSkipped) {
            const QuiverImportError& first = m_firstSkipped->first;
            fail(errorWithCode(first.code(), QString(), first.message(), m_firstSkipped->second));
            return;
        }
        // A library whose only notebook is Trash has m_sawNotebook set, so it does not fail here
        // and counts as an import of nothing.
        if (extension == LibraryExtension && !m_sawNotebook) {
            QY_LOG(error, library, QStringLiteral("Invalid library: ") + path + QStringLiteral(": it holds no notebooks"));
            fail(errorWithCode(276, QString(), QuiverImportError{QuiverImportError::invalidLibrary, path, {}}.message(),
                               QStringLiteral("The folder holds no .qvnotebook folders.")));
            return;
        }
    }
    // Taken from the final lists, so the container folder counts as one folder, as does a notebook
    // whose notes were all skipped. The tag count was kept by tagUUID during the walk.
    m_foldersImported = static_cast<quint64>(m_folders.size());
    m_snippetsImported = static_cast<quint64>(m_snippets.size());

    // The "C" locale collates by code point and knows no numeric mode: English stands in for it.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // Compares runs of digits as numbers, so "Part 2" comes before "Part 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const QString inbox = QStringLiteral("Inbox");
    // The stable sort keeps folders with equal titles in the order in which they were found.
    // Snippets refer to folders by UUID, so moving the folders does not affect them.
    std::stable_sort(m_folders.begin(), m_folders.end(),
                     [&](const QYCategoryNode::Ptr& a, const QYCategoryNode::Ptr& b) {
                         const bool aInbox = a->title() == inbox;
                         const bool bInbox = b->title() == inbox;
                         // Exactly one of the two is the Inbox, and it goes first whatever the
                         // other title is.
                         if (aInbox != bInbox)
                             return aInbox;
                         // Two folders named Inbox count as equal. Answering true both ways round
                         // would break the strict ordering that std::stable_sort requires.
                         if (aInbox)
                             return false;
                         return collator.compare(a->title(), b->title()) < 0;
                     });

    Result result;
    result.folders = m_folders;
    result.tags = m_tags;
    result.createdTagUUIDs = m_createdTagUUIDs;
    result.snippets = m_snippets;
    // Holds just the files this import created; a resource matched to a file of the open library
    // is not in the map.
    result.attachments = m_filesMap.values();
    queueHandOff(std::move(result));
}

// A library that cannot be listed fails the whole operation, whereas importNotebook merely reports
// a bad notebook and returns, so the others still get their turn.
void QuiverImportOperation::importLibrary(const QString& path) {
    int errorCode = 0;
    const auto entries = listFolder(path, &errorCode);
    if (!entries) {
        const platform::Error listingError = platform::Error::fromErrno(errorCode, path);
        QY_LOG(error, library,
               QStringLiteral("Invalid library: ") + path + QStringLiteral(": ") + listingError.localizedDescription());
        fail(errorWithCode(276, QString(), QuiverImportError{QuiverImportError::invalidLibrary, path, {}}.message(),
                           QString(), listingError));
        return;
    }
    for (const QFileInfo& entry : *entries) {
        if (extensionOf(entry.fileName()) != NotebookExtension)
            continue;
        // Set before the Trash test, so it records that the folder looks like a library even if
        // nothing in it is imported.
        m_sawNotebook = true;
        if (entry.fileName() == QLatin1String("Trash.qvnotebook")) {
            QY_LOG(info, library, QStringLiteral("Skipping the Trash notebook at: ") + path);
            continue;
        }
        importNotebook(entry.filePath());
    }
}

void QuiverImportOperation::importNotebook(const QString& path) {
    QString failure;
    const auto meta = readJSONObject(path, QStringLiteral("meta.json"), &failure);
    // Without meta.json this is a null value, so isString() is false and both problems share the
    // branch below.
    const QJsonValue name = meta ? meta->value(QStringLiteral("name")) : QJsonValue();
    if (!meta || !name.isString()) {
        // With no meta, readJSONObject has already written the reason, which must not be
        // overwritten.
        if (meta)
            failure = QStringLiteral("meta.json: \"name\" is missing or not a string");
        reportError({QuiverImportError::invalidNotebook, path,
                     QYLocalizedString("Failed to decode meta.json.", "Import error details")},
                    failure);
        return;
    }
    int errorCode = 0;
    const auto entries = listFolder(path, &errorCode);
    if (!entries) {
        reportError({QuiverImportError::invalidNotebook, path,
                     QYLocalizedString("Failed to read contents of directory.", "Import error details")},
                    platform::Error::fromErrno(errorCode, path).localizedDescription());
        return;
    }
    // Note paths are collected before a folder is made, so a notebook without notes returns below
    // and leaves no empty folder behind.
    QStringList notes;
    for (const QFileInfo& entry : *entries) {
        if (extensionOf(entry.fileName()) == NoteExtension)
            notes.append(entry.filePath());
    }
    if (notes.isEmpty())
        return;
    // With a container folder the notebook's name is not used and all notes go there. Otherwise
    // each notebook that has notes gets its own folder, and an empty name is replaced by a default
    // title.
    QYCategoryNode::Ptr folder = m_containerFolder;
    if (!folder) {
        const QString title = name.toString();
        folder = makeFolder(title.isEmpty()
                                ? QYLocalizedString("unnamed notebook", "Default notebook name imported from quiver")
                                : title);
        m_folders.append(folder);
    }
    // as_const keeps the range-based loop from detaching the shared list, which would copy it.
    for (const QString& note : std::as_const(notes))
        importNote(note, folder->UUID());
}

void QuiverImportOperation::importNote(const QString& path, const QString& folderUUID) {
    // The loops in the callers do not stop on cancellation; each remaining note returns here
    // before its files are read.
    if (isCancelled())
        return;
    const QString reason = QYLocalizedString("Failed to decode meta.json or content.json.", "Import error details");
    QString failure;
    std::optional<NoteMeta> meta;
    if (const auto object = readJSONObject(path, QStringLiteral("meta.json"), &failure))
        meta = decodeNoteMeta(*object, &failure);
    std::optional<QJsonObject> content;
    QList<QuiverCell> cells;
    QString noteTitle;
    // content.json is opened only after meta.json was decoded, so the failure text names the first
    // thing that went wrong.
    if (meta) {
        content = readJSONObject(path, QStringLiteral("content.json"), &failure);
        if (content) {
            const QJsonValue title = content->value(QStringLiteral("title"));
            const QJsonValue cellValues = content->value(QStringLiteral("cells"));
            if (!title.isString() || !cellValues.isArray()) {
                failure = QStringLiteral("content.json: \"title\" or \"cells\" is missing or of another type");
                // An empty content marks the note as invalid from here on; the test after this
                // block relies on it.
                content.reset();
            } else {
                noteTitle = title.toString();
                for (const QJsonValue& value : cellValues.toArray()) {
                    const auto cell = QuiverCell::fromJSON(value);
                    // One malformed cell rejects the whole note, and the cells collected so far
                    // are discarded. A well-formed cell of an unknown type costs only itself,
                    // further down.
                    if (!cell) {
                        failure = QStringLiteral("content.json: a cell is not a valid cell record");
                        content.reset();
                        break;
                    }
                    cells.append(*cell);
                }
            }
        }
    }
    if (!meta || !content) {
        reportError({QuiverImportError::invalidNote, path, reason}, failure);
        return;
    }
    // A valid note without cells is passed over without a report. The return comes before the tags
    // are resolved, so such a note creates none.
    if (cells.isEmpty())
        return;

    // The title in content.json wins and the one in meta.json is the substitute. If both are
    // empty, a null string is passed on.
    QString title;
    if (!noteTitle.isEmpty())
        title = noteTitle;
    else if (!meta->title.isEmpty())
        title = meta->title;

    QStringList tagUUIDs;
    if (!(options() & QYImportOptionIgnoreTags)) {
        for (const QString& name : std::as_const(meta->tags)) {
            const QString uuid = tagUUID(name);
            // Two names can resolve to one tag when they are equivalent, and the snippet should
            // list it once.
            if (!tagUUIDs.contains(uuid))
                tagUUIDs.append(uuid);
        }
    }

    QList<ConvertedCell> converted;
    for (const QuiverCell& cell : std::as_const(cells)) {
        // Not const, so that the converted cell can be moved out of the variant below instead of
        // copied.
        auto outcome = m_cellConverter.convertQuiverCell(cell);
        if (const auto* failed = std::get_if<QuiverCellConverter::Failure>(&outcome)) {
            if (failed->kind == QuiverCellConverter::Failure::unexpectedCellType)
                reportError({QuiverImportError::unexpectedCellType, path, failed->cellType});
            else
                reportError({QuiverImportError::failedToConvertHTMLToMarkdown, {}, {}});
            // The note is kept without the failed cell. If every cell fails, the snippet is still
            // made, with empty Markdown as its content.
            continue;
        }
        converted.append(std::get<ConvertedCell>(std::move(outcome)));
    }

    // Must come before the fragment is built, because the links in the text are replaced by the
    // names given to these attachments.
    const QuiverResources resources = importResources(path);
    const auto fragment = m_cellConverter.makeFragmentContent(converted, resources);
    // All resources are attached, including files that no link in the text mentions.
    m_snippets.append(QYSnippet::snippetForImport(title, folderUUID, tagUUIDs, resources.values(), meta->dateCreated,
                                                  meta->dateModified, fragment.language, fragment.content));
}

// Maps each resource's file name, as the links in the cells write it, to a new attachment. A file
// that cannot be used is left out of the map, so its links stay in the text as they were.
QuiverResources QuiverImportOperation::importResources(const QString& notePath) {
    QuiverResources result;
    const QString folder = QDir(notePath).filePath(QStringLiteral("resources"));
    const QFileInfo folderInfo(folder);
    // A note without a resources folder is normal and gives an empty map. isDir() follows links,
    // hence the separate test.
    if (folderInfo.isSymLink() || !folderInfo.isDir())
        return result;
    // Links stay in the listing (each entry takes a number) and are skipped below: a resource is
    // only ever a regular file inside this folder.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    const bool replace = options() & QYImportOptionReplace;
    int number = 0;
    for (const QFileInfo& entry : entries) {
        // Counted before any entry is skipped, so the numbers follow the sorted listing. If
        // "a.png" is empty and "b.png" is not, the latter becomes "Attachment 2.png".
        ++number;
        if (entry.isSymLink() || !entry.isFile() || entry.size() == 0)
            continue;
        // Tested on the listed size, so a file that is too large is refused without being read
        // into memory.
        if (entry.size() > MaximumAttachmentSize) {
            reportError({QuiverImportError::attachmentTooLarge, notePath, entry.fileName()});
            continue;
        }
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Asking for one byte over the limit caps the memory used and still shows growth: if the
        // file now exceeds the limit, the result is one byte too long.
        const QByteArray data = file.read(MaximumAttachmentSize + 1);
        if (data.isEmpty())
            continue;
        if (data.size() > MaximumAttachmentSize) { // it grew since it was measured
            reportError({QuiverImportError::attachmentTooLarge, notePath, entry.fileName()});
            continue;
        }
        QYAttachmentFile::AnalyticsSource source;
        source.kind = QYAttachmentFile::AnalyticsSource::import;
        source.importerName = QStringLiteral("Quiver");
        // Created before the search for duplicates because its checksum is the search key. If an
        // equal file turns up, this object is not used further.
        const auto created = QYAttachmentFile::create(data, entry.suffix(), source);
        // Files of this import come first, then those of the open library unless it is being
        // replaced. Equal bytes in two notes thus share one file.
        QYAttachmentFile::Ptr chosen = m_filesMap.value(created->checksum());
        if (!chosen && !replace)
            chosen = QYDataCenter::defaultCenter().attachmentFileMatchingDigest(created->checksum());
        if (!chosen) {
            chosen = created;
            m_filesMap.insert(created->checksum(), created);
        }
        // Taken from the file finally chosen, not from the entry: a match may have been stored
        // under another extension, and the shown name should agree with it.
        const QString extension = extensionOf(chosen->filename());
        QString name = QStringLiteral("Attachment %1").arg(number);
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        // The key must be the original file name, because markdownText looks attachments up by the
        // name in the link.
        result.insert(entry.fileName(), std::make_shared<QYUserAttachment>(QUuid::createUuid(), name, chosen));
    }
    return result;
}

// Finds or creates the tag for a name. A new tag joins the searched list at once, so the next note
// with an equivalent name reuses it and the count rises only for the first.
QString QuiverImportOperation::tagUUID(const QString& name) {
    if (const auto existing = importsupport::equivalentTag(m_tags, name))
        return existing->UUID();
    ++m_tagsImported;
    auto tag = std::make_shared<QYTag>(name);
    m_tags.append(tag);
    // Marks the tag as made here, since m_tags can also hold tags of the open library.
    m_createdTagUUIDs.insert(tag->UUID());
    return tag->UUID();
}

// Records a problem without stopping the import. Cell and attachment errors are not remembered as
// the first skip, since the note they belong to is still imported.
void QuiverImportOperation::reportError(const QuiverImportError& error, const QString& underlyingError) {
    QString text = error.textualForm();
    if (!underlyingError.isEmpty())
        text += QStringLiteral(": ") + underlyingError;
    QY_LOG(error, library, QStringLiteral("Quiver Import: ") + text);
    AnalyticsManager::shared().trackCustomError(QStringLiteral("Quiver Import"), text);
    // A notebook or note skipped whole; the first one explains an import that read nothing.
    if (!m_firstSkipped &&
        (error.kind == QuiverImportError::invalidNotebook || error.kind == QuiverImportError::invalidNote))
        m_firstSkipped.emplace(error, underlyingError);
}
