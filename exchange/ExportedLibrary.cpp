/*
 * Converts a snippet library between the store's objects, plain exchange records and a tree of
 * QVariant maps and lists. Going out, the ExportedLibrary constructor builds the content, which
 * builds snippets, fragments and category trees, and encode hands the finished record to a Writer.
 * Coming in, decode walks a tree with a Reader that rebuilds the same records. Writer and Reader
 * must agree on key names, value types and DateForm, since a key renamed on one side is lost or
 * refused on the other. An unset optional becomes a missing key, and a missing optional key
 * becomes an unset optional.
 */
#include "exchange/ExportedLibrary.h"

#include "QuilleryKit/Environment/Environment.h"
#include "library/QYCategoryNode.h"
#include "library/QYDataCenter.h"
#include "library/QYSnippet.h"
#include "library/QYSnippetPart.h"
#include "library/QYUserAttachment.h"

#include <QRegularExpression>
#include <QTimeZone>

// ===== Builders =====

ExportedFragment::ExportedFragment(const QYSnippetPart& part) {
    // A null string is turned into an empty one, so title, uuid and note are set in each record
    // built from a part, and their keys are written even when the part has no such text.
    title = part.title().isNull() ? QStringLiteral("") : part.title();
    uuid = part.UUID().isNull() ? QStringLiteral("") : part.UUID();
    note = part.note().isNull() ? QStringLiteral("") : part.note();
    QList<ExportedUserAttachment> list;
    // Null entries are dropped. An attachment without a file still gets a record, whose file part
    // keeps its initial values.
    for (const auto& attachment : part.attachments()) {
        if (!attachment)
            continue;
        ExportedUserAttachment record;
        record.uuid = attachment->uuidString();
        record.customName = attachment->customName();
        if (const auto& file = attachment->file())
            record.file = {file->filename(), file->checksum(), file->bytes()};
        list.append(record);
    }
    // Assigned even when empty, so a part without attachments is exported with an empty array
    // rather than without the key.
    attachments = list;
    content = part.content();
    // A part without a language is exported as TextLexer, so this field is set in each record
    // built here too.
    language = part.language() ? part.language()->identifier() : QStringLiteral("TextLexer");
    // An invalid date leaves the optional unset, and the Writer then leaves the key out.
    if (part.dateCreated().isValid())
        dateCreated = part.dateCreated();
    if (part.dateModified().isValid())
        dateModified = part.dateModified();
}

ExportedSnippet::ExportedSnippet(const QYSnippet& snippet) {
    title = snippet.title();
    uuid = snippet.UUID();
    // A snippet that names no folder at all is written with an empty folder, as the format has
    // always done; only the Uncategorized identifier means "no key".
    if (snippet.folderUUID() != QYCategoryNode::UncategorizedUUID)
        folder = snippet.folderUUID().isNull() ? QStringLiteral("") : snippet.folderUUID();
    // No tags means no key, unlike the fragments below, which are assigned even when the list is
    // empty.
    if (!snippet.tagUUIDs().isEmpty())
        tags = snippet.tagUUIDs();
    // Only true is stored here: an unpinned snippet gets no pinned key, so absence stands for not
    // pinned.
    if (snippet.pinned())
        pinned = true;
    QList<ExportedFragment> list;
    for (const auto& part : snippet.parts()) {
        if (part)
            list.append(ExportedFragment(*part));
    }
    fragments = list;
    if (snippet.dateCreated().isValid())
        dateCreated = snippet.dateCreated();
    if (snippet.dateModified().isValid())
        dateModified = snippet.dateModified();
    // The test for these three is isNull, not isEmpty, so an empty but non-null string is still
    // exported.
    if (!snippet.gistIdentifier().isNull())
        gistIdentifier = snippet.gistIdentifier();
    if (!snippet.githubUsername().isNull())
        githubUsername = snippet.githubUsername();
    if (!snippet.githubHTMLURL().isNull())
        githubHTMLURL = snippet.githubHTMLURL();
}

// Which fields are filled depends on the node type. A folder can have a title, default language,
// symbol name and children, a smart group a title, predicate and symbol name, a tag a title and
// symbol name; other types carry the uuid alone. Folders recurse into their child folders, so one
// call yields the whole subtree.
ExportedCategory::ExportedCategory(const QYCategoryNode& node) {
    uuid = node.UUID();
    const auto type = node.nodeType();
    const bool titled =
        type == QYCategoryNode::Folder || type == QYCategoryNode::Tag || type == QYCategoryNode::SmartGroup;
    if (titled && !node.storedTitle().isNull())
        title = node.storedTitle();
    if (type == QYCategoryNode::SmartGroup && !node.predicateString().isNull())
        predicate = node.predicateString();
    if (type == QYCategoryNode::Folder && !node.defaultLanguageIdentifier().isNull())
        defaultLanguage = node.defaultLanguageIdentifier();
    if (titled && !node.systemSymbolName().isNull())
        systemSymbolName = node.systemSymbolName();
    if (type == QYCategoryNode::Folder) {
        QList<ExportedCategory> list;
        for (const auto& child : node.childNodes()) {
            // Only sidebar category nodes (folders) nest below a folder.
            if (child && child->isFolder())
                list.append(ExportedCategory(*child));
        }
        // Left unset for a folder without subfolders, so a leaf has no children key instead of an
        // empty array.
        if (!list.isEmpty())
            children = list;
    }
}

namespace {

// Each node brings its subfolders along through the ExportedCategory constructor. Null nodes are
// skipped, so the result can be shorter than the input.
QList<ExportedCategory> categories(const QList<QYCategoryNode::Ptr>& nodes) {
    QList<ExportedCategory> list;
    list.reserve(nodes.size());
    for (const auto& node : nodes) {
        if (node)
            list.append(ExportedCategory(*node));
    }
    return list;
}

} // namespace

// All the lists are assigned, even when empty. The ExportedLibrary constructor relies on this when
// it dereferences snippets without a check.
ExportedLibraryContent::ExportedLibraryContent(QYDataCenter& library) {
    QList<ExportedSnippet> snippetList;
    const auto storeSnippets = library.snippets();
    snippetList.reserve(storeSnippets.size());
    for (const auto& snippet : storeSnippets) {
        if (snippet)
            snippetList.append(ExportedSnippet(*snippet));
    }
    snippets = snippetList;
    folders = categories(library.rootFolderNodes());
    smartGroups = categories(library.smartGroupNodes());
    shortcuts = categories(library.shortcutNodes());
    tags = categories(library.tagNodes());
    QList<ExportedAttachmentFile> files;
    QList<WritableExportedAttachmentFile> writable;
    // Both lists grow together, so the same index means the same file in each. The first holds
    // plain values for the tree, the second wraps the entry itself; the Writer reads only the
    // first.
    for (const auto& file : library.attachments()) {
        if (!file)
            continue;
        files.append({file->filename(), file->checksum(), file->bytes()});
        writable.append({file});
    }
    attachments = files;
    writableAttachments = writable;
}

ExportedLibrary::ExportedLibrary(QYDataCenter& library) {
    const QString packageName = library.packageFilename();
    if (!packageName.isEmpty())
        name = packageName;
    date = QDateTime::currentDateTimeUtc();
    app = Environment::appVersion().asString();
    schema = Environment::databaseVersion().asString();
    // Must come before the steps below, which take the count and the newest date from the finished
    // records. Null snippets have been dropped by then, so the count matches what is written.
    contents = ExportedLibraryContent(library);
    snippets = contents.snippets->size();
    // Keeps the largest dateModified: snippets changed at 09:00, 11:00 and 10:00 of one day give
    // 11:00. Snippets without a date are passed over, and if none has one, modified stays unset.
    for (const auto& snippet : *contents.snippets) {
        if (snippet.dateModified && (!modified || *snippet.dateModified > *modified))
            modified = snippet.dateModified;
    }
}

// ===== Encoding =====

namespace exchangecoding {

// Gives whole seconds: milliseconds are cut, not rounded, so 12:00:00.900 becomes 12:00:00Z.
// Converting to UTC first is what makes the fixed Z ending true.
QString internetDateString(const QDateTime& date) {
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    // Every snippet has two dates: written by hand rather than through the locale's formatter,
    // with the same result for four-digit years (the formatter handles the others).
    if (!day.isValid() || !time.isValid() || day.year() < 0 || day.year() > 9999)
        return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
    // Takes 4 + 5 × 2 = 14 digits and 6 separators, 20 characters in all. No terminating zero is
    // written, which is why the length is passed to fromLatin1.
    char text[21];
    const int fields[] = {day.year(), day.month(), day.day(), time.hour(), time.minute(), time.second()};
    const int widths[] = {4, 2, 2, 2, 2, 2};
    const char separators[] = {'-', '-', 'T', ':', ':', 'Z'};
    char* cursor = text;
    for (int index = 0; index < 6; ++index) {
        int value = fields[index];
        // Fills the field from its last digit to its first, which yields leading zeros: month 6
        // with width 2 writes '6', then '0' in front of it.
        for (int digit = widths[index] - 1; digit >= 0; --digit) {
            cursor[digit] = char('0' + value % 10);
            value /= 10;
        }
        cursor += widths[index];
        *cursor++ = separators[index];
    }
    return QString::fromLatin1(text, 20);
}

// Groups 1 to 6 are the date and time, 7 the fraction with its dot, 8 the whole zone, and 9 to 11
// the sign, hours and minutes of a numeric offset. The zone is mandatory, so text without Z or an
// offset is refused.
std::optional<QDateTime> dateFromInternetString(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})[Tt](\\d{2}):(\\d{2}):("
                                                        "\\d{2})(\\.\\d+)?([Zz]|([+-])(\\d{2}):(\\d{2}))$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern checks only the number of digits; this turns away values such as month 13 or
    // hour 24.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime result(day, time, Qt::UTC);
    if (!match.captured(7).isEmpty()) {
        // The captured text starts with the dot, so ".25" parses as 0.25 and adds 250 ms. The cast
        // cuts what is finer than a millisecond: ".9996" adds 999.
        const double fraction = match.captured(7).toDouble();
        result = result.addMSecs(qint64(fraction * 1000.0));
    }
    // Group 9 is empty when the zone is Z, and the time is then UTC already.
    if (!match.captured(9).isEmpty()) {
        const int hours = match.captured(10).toInt();
        const int minutes = match.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // The offset says how far the written time is ahead of UTC, so it is subtracted:
        // 14:30+02:00 has offset 7200 and becomes 12:30 UTC, while 14:30-02:00 has -7200 and
        // becomes 16:30.
        const int offset = (hours * 3600 + minutes * 60) * (match.captured(9) == QLatin1String("-") ? -1 : 1);
        result = result.addSecs(-offset);
    }
    return result;
}

namespace {

// Builds the tree without knowing which file format it will end up in. Its only state is the date
// form, and none of its methods reports an error. Required fields are inserted directly, while
// optional ones go through put, putDate or a check of their own.
class Writer {
public:
    explicit Writer(DateForm dates) : m_dates(dates) {}

    // Both forms are in UTC. The Reader has to be given the same DateForm, since it accepts a
    // QDateTime in the Native form only and text in the other.
    QVariant date(const QDateTime& value) const {
        if (m_dates == DateForm::InternetText)
            return internetDateString(value);
        // Property-list dates have no use for sub-second precision from our model either way,
        // but a native date keeps what the model holds.
        return value.toUTC();
    }

    // Leaves the map alone when the value is unset, so no null is written for it. Only presence is
    // tested: a false, a zero or an empty string is still inserted.
    template <class T> static void put(QVariantMap& map, const QString& key, const std::optional<T>& value) {
        if (value)
            map.insert(key, QVariant::fromValue(*value));
    }
    // Separate from put because a date has to pass through date() to take the chosen form; put
    // would insert the QDateTime as it is.
    void putDate(QVariantMap& map, const QString& key, const std::optional<QDateTime>& value) const {
        if (value)
            map.insert(key, date(*value));
    }

    QVariant file(const ExportedAttachmentFile& file) const {
        return QVariantMap{{QStringLiteral("filename"), file.filename},
                           {QStringLiteral("checksum"), file.checksum},
                           {QStringLiteral("bytes"), file.bytes}};
    }

    QVariant fragment(const ExportedFragment& fragment) const {
        QVariantMap map;
        put(map, QStringLiteral("title"), fragment.title);
        put(map, QStringLiteral("uuid"), fragment.uuid);
        put(map, QStringLiteral("note"), fragment.note);
        // An empty list is written as an empty array; only an unset one omits the key.
        if (fragment.attachments) {
            QVariantList list;
            for (const auto& attachment : *fragment.attachments) {
                // The file is nested as a map of its own. The Reader requires it, along with all
                // three of its fields.
                list.append(QVariantMap{{QStringLiteral("uuid"), attachment.uuid},
                                        {QStringLiteral("customName"), attachment.customName},
                                        {QStringLiteral("file"), file(attachment.file)}});
            }
            map.insert(QStringLiteral("attachments"), list);
        }
        map.insert(QStringLiteral("content"), fragment.content);
        put(map, QStringLiteral("language"), fragment.language);
        putDate(map, QStringLiteral("dateCreated"), fragment.dateCreated);
        putDate(map, QStringLiteral("dateModified"), fragment.dateModified);
        return map;
    }

    QVariant snippet(const ExportedSnippet& snippet) const {
        QVariantMap map;
        map.insert(QStringLiteral("title"), snippet.title);
        put(map, QStringLiteral("uuid"), snippet.uuid);
        put(map, QStringLiteral("folder"), snippet.folder);
        // Converted to a QVariantList because the Reader's array method accepts only that type; a
        // variant holding a QStringList would be refused if the tree were decoded directly.
        if (snippet.tags)
            map.insert(QStringLiteral("tags"), QVariant(*snippet.tags).toList());
        put(map, QStringLiteral("pinned"), snippet.pinned);
        QVariantList fragments;
        // The loop variable hides the method of the same name, so the call needs this->.
        for (const auto& fragment : snippet.fragments)
            fragments.append(this->fragment(fragment));
        map.insert(QStringLiteral("fragments"), fragments);
        putDate(map, QStringLiteral("dateCreated"), snippet.dateCreated);
        putDate(map, QStringLiteral("dateModified"), snippet.dateModified);
        put(map, QStringLiteral("gistIdentifier"), snippet.gistIdentifier);
        put(map, QStringLiteral("githubUsername"), snippet.githubUsername);
        put(map, QStringLiteral("githubHTMLURL"), snippet.githubHTMLURL);
        return map;
    }

    // Reaches itself again through categories, so the nesting of the maps mirrors the nesting of
    // the records.
    QVariant category(const ExportedCategory& category) const {
        QVariantMap map;
        map.insert(QStringLiteral("uuid"), category.uuid);
        put(map, QStringLiteral("title"), category.title);
        put(map, QStringLiteral("predicate"), category.predicate);
        put(map, QStringLiteral("defaultLanguage"), category.defaultLanguage);
        put(map, QStringLiteral("systemSymbolName"), category.systemSymbolName);
        if (category.children)
            map.insert(QStringLiteral("children"), categories(*category.children));
        return map;
    }

    // Serves nested children as well as the top-level category lists. Inside this class the name
    // hides the free function above, which takes nodes instead of records.
    QVariantList categories(const QList<ExportedCategory>& list) const {
        QVariantList result;
        for (const auto& item : list)
            result.append(category(item));
        return result;
    }

    // A list's key is present exactly when its optional is set, so unset and empty lists stay
    // distinct. The writableAttachments list is not part of the tree.
    QVariant content(const ExportedLibraryContent& content) const {
        QVariantMap map;
        if (content.snippets) {
            QVariantList list;
            for (const auto& snippet : *content.snippets)
                list.append(this->snippet(snippet));
            map.insert(QStringLiteral("snippets"), list);
        }
        if (content.folders)
            map.insert(QStringLiteral("folders"), categories(*content.folders));
        if (content.smartGroups)
            map.insert(QStringLiteral("smartGroups"), categories(*content.smartGroups));
        if (content.shortcuts)
            map.insert(QStringLiteral("shortcuts"), categories(*content.shortcuts));
        if (content.tags)
            map.insert(QStringLiteral("tags"), categories(*content.tags));
        if (content.attachments) {
            QVariantList list;
            for (const auto& item : *content.attachments)
                list.append(file(item));
            map.insert(QStringLiteral("attachments"), list);
        }
        return map;
    }

    // The snippets key at this level is a number, whereas the one inside contents is the array.
    // The contents key is inserted unconditionally, as the Reader requires it.
    QVariant library(const ExportedLibrary& library) const {
        QVariantMap map;
        put(map, QStringLiteral("name"), library.name);
        putDate(map, QStringLiteral("date"), library.date);
        putDate(map, QStringLiteral("modified"), library.modified);
        put(map, QStringLiteral("app"), library.app);
        put(map, QStringLiteral("schema"), library.schema);
        put(map, QStringLiteral("snippets"), library.snippets);
        map.insert(QStringLiteral("contents"), content(library.contents));
        return map;
    }

private:
    DateForm m_dates;
};

// Decoding failures carry the coding path, like the platform's decoder errors do.
struct DecodingFailure {
    qint64 code; // 4865 missing value, 4864 corrupt or mistyped value
    // The path and the message joined, for example "root.contents.snippets[2].title: No value
    // associated with key."
    QString debugDescription;
};

// Its methods return nothing in two cases: an optional value is absent, or something failed. The
// shared failure field tells the two apart, so callers check it before dereferencing required
// values. It is not cleared between calls, so one Reader serves one tree.
class Reader {
public:
    explicit Reader(DateForm dates) : m_dates(dates) {}

    std::optional<DecodingFailure> failure;

    // Qt turns a JSON null into a variant holding nullptr; it counts as absent here, just like an
    // invalid variant.
    bool isNull(const QVariant& value) const {
        return !value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr;
    }

    // Later calls change nothing, so the reported path is that of the first problem met.
    void fail(qint64 code, const QString& path, const QString& message) {
        if (!failure)
            failure = DecodingFailure{code, QStringLiteral("%1: %2").arg(path, message)};
    }

    // The returned pointer refers to the caller's storage, which must outlive it. A null pointer
    // means the value was no map and the failure has been recorded.
    const QVariantMap* object(const QVariant& value, const QString& path, QVariantMap& storage) {
        if (value.typeId() != QMetaType::QVariantMap) {
            fail(4864, path, QStringLiteral("Expected to decode a dictionary."));
            return nullptr;
        }
        storage = value.toMap();
        return &storage;
    }

    // The value under `key`; nothing (with a failure when required) when missing or null.
    std::optional<QVariant> value(const QVariantMap& map, const QString& key, const QString& path,
                                  bool required) {
        const auto it = map.constFind(key);
        if (it == map.cend() || isNull(*it)) {
            if (required)
                fail(4865, path + QLatin1Char('.') + key, QStringLiteral("No value associated with key."));
            return std::nullopt;
        }
        return *it;
    }

    std::optional<QString> string(const QVariantMap& map, const QString& key, const QString& path,
                                  bool required) {
        const auto raw = value(map, key, path, required);
        if (!raw)
            return std::nullopt;
        // The type is checked before converting, since toString would turn the number 5 into "5"
        // and let it pass.
        if (raw->typeId() != QMetaType::QString) {
            fail(4864, path + QLatin1Char('.') + key, QStringLiteral("Expected to decode a string."));
            return std::nullopt;
        }
        return raw->toString();
    }

    std::optional<qint64> integer(const QVariantMap& map, const QString& key, const QString& path,
                                  bool required) {
        const auto raw = value(map, key, path, required);
        if (!raw)
            return std::nullopt;
        switch (raw->typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return raw->toLongLong();
        // A whole number may arrive as a double. Casting to qint64 and back keeps 3.0, which
        // returns 3, whereas 3.5 becomes 3, no longer compares equal and leaves the switch for the
        // failure below.
        case QMetaType::Double: {
            const double number = raw->toDouble();
            if (number == double(qint64(number)))
                return qint64(number);
            break;
        }
        default:
            break;
        }
        fail(4864, path + QLatin1Char('.') + key, QStringLiteral("Expected to decode an integer."));
        return std::nullopt;
    }

    std::optional<bool> boolean(const QVariantMap& map, const QString& key, const QString& path) {
        const auto raw = value(map, key, path, false);
        if (!raw)
            return std::nullopt;
        // Without this check toBool would accept the number 1 as true; here it is a type failure.
        if (raw->typeId() != QMetaType::Bool) {
            fail(4864, path + QLatin1Char('.') + key, QStringLiteral("Expected to decode a Bool."));
            return std::nullopt;
        }
        return raw->toBool();
    }

    // An absent date is no failure, but one that is present and unreadable fails the whole decode.
    // The date form decides which variant type is acceptable.
    std::optional<QDateTime> date(const QVariantMap& map, const QString& key, const QString& path) {
        const auto raw = value(map, key, path, false);
        if (!raw)
            return std::nullopt;
        const QString where = path + QLatin1Char('.') + key;
        if (m_dates == DateForm::Native) {
            if (raw->typeId() != QMetaType::QDateTime || !raw->toDateTime().isValid()) {
                fail(4864, where, QStringLiteral("Expected to decode a date."));
                return std::nullopt;
            }
            return raw->toDateTime();
        }
        if (raw->typeId() != QMetaType::QString) {
            fail(4864, where, QStringLiteral("Expected to decode a string."));
            return std::nullopt;
        }
        const auto parsed = dateFromInternetString(raw->toString());
        if (!parsed)
            fail(4864, where, QStringLiteral("Expected date string to be ISO8601-formatted."));
        return parsed;
    }

    // The array under `key`, each element read by `element`; nothing on failure or absence.
    template <class T, class F>
    std::optional<QList<T>> array(const QVariantMap& map, const QString& key, const QString& path,
                                  bool required, F element) {
        const auto raw = value(map, key, path, required);
        if (!raw)
            return std::nullopt;
        const QString where = path + QLatin1Char('.') + key;
        if (raw->typeId() != QMetaType::QVariantList) {
            fail(4864, where, QStringLiteral("Expected to decode an array."));
            return std::nullopt;
        }
        QList<T> result;
        const QVariantList list = raw->toList();
        result.reserve(list.size());
        // Stops at the first failure, including one recorded before this array was reached, so
        // elements are not read after an earlier field has failed. The index goes into the
        // element's path, as in "root.contents.snippets[2]".
        for (qsizetype index = 0; index < list.size() && !failure; ++index) {
            auto item = element(list.at(index), QStringLiteral("%1[%2]").arg(where).arg(index));
            // The element readers used in this class return nothing only once failure is set, so
            // the caller can tell this from an absent array.
            if (!item)
                return std::nullopt;
            result.append(std::move(*item));
        }
        if (failure)
            return std::nullopt;
        return result;
    }

    // Takes the value itself rather than a map and key, as array hands over its elements. A null
    // element is therefore a type failure (4864), not a missing value.
    std::optional<QString> stringElement(const QVariant& value, const QString& path) {
        if (value.typeId() != QMetaType::QString) {
            fail(4864, path, QStringLiteral("Expected to decode a string."));
            return std::nullopt;
        }
        return value.toString();
    }

    std::optional<ExportedAttachmentFile> file(const QVariant& raw, const QString& path) {
        QVariantMap storage;
        const QVariantMap* map = object(raw, path, storage);
        if (!map)
            return std::nullopt;
        ExportedAttachmentFile result;
        const auto filename = string(*map, QStringLiteral("filename"), path, true);
        const auto checksum = string(*map, QStringLiteral("checksum"), path, true);
        const auto bytes = integer(*map, QStringLiteral("bytes"), path, true);
        // Past this check the required optionals hold values, because string and integer either
        // return one or record a failure when required is true. Dereferencing them earlier would
        // not be valid.
        if (failure)
            return std::nullopt;
        result.filename = *filename;
        result.checksum = *checksum;
        result.bytes = *bytes;
        return result;
    }

    std::optional<ExportedUserAttachment> userAttachment(const QVariant& raw, const QString& path) {
        QVariantMap storage;
        const QVariantMap* map = object(raw, path, storage);
        if (!map)
            return std::nullopt;
        ExportedUserAttachment result;
        const auto uuid = string(*map, QStringLiteral("uuid"), path, true);
        const auto customName = string(*map, QStringLiteral("customName"), path, true);
        const auto fileValue = value(*map, QStringLiteral("file"), path, true);
        // Has to come before the nested read, which dereferences fileValue.
        if (failure)
            return std::nullopt;
        const auto fileRecord = file(*fileValue, path + QStringLiteral(".file"));
        if (!fileRecord)
            return std::nullopt;
        result.uuid = *uuid;
        result.customName = *customName;
        result.file = *fileRecord;
        return result;
    }

    std::optional<ExportedFragment> fragment(const QVariant& raw, const QString& path) {
        QVariantMap storage;
        const QVariantMap* map = object(raw, path, storage);
        if (!map)
            return std::nullopt;
        ExportedFragment result;
        result.title = string(*map, QStringLiteral("title"), path, false);
        result.uuid = string(*map, QStringLiteral("uuid"), path, false);
        result.note = string(*map, QStringLiteral("note"), path, false);
        result.attachments = array<ExportedUserAttachment>(
            *map, QStringLiteral("attachments"), path, false,
            [this](const QVariant& v, const QString& p) { return userAttachment(v, p); });
        // The one required key of a fragment. It stays in a local optional until the failure check
        // has passed, while optional fields go straight into the result.
        const auto content = string(*map, QStringLiteral("content"), path, true);
        result.language = string(*map, QStringLiteral("language"), path, false);
        result.dateCreated = date(*map, QStringLiteral("dateCreated"), path);
        result.dateModified = date(*map, QStringLiteral("dateModified"), path);
        if (failure)
            return std::nullopt;
        result.content = *content;
        return result;
    }

    std::optional<ExportedSnippet> snippet(const QVariant& raw, const QString& path) {
        QVariantMap storage;
        const QVariantMap* map = object(raw, path, storage);
        if (!map)
            return std::nullopt;
        ExportedSnippet result;
        const auto title = string(*map, QStringLiteral("title"), path, true);
        result.uuid = string(*map, QStringLiteral("uuid"), path, false);
        result.folder = string(*map, QStringLiteral("folder"), path, false);
        if (auto tags =
                array<QString>(*map, QStringLiteral("tags"), path, false,
                               [this](const QVariant& v, const QString& p) { return stringElement(v, p); }))
            result.tags = QStringList(*tags);
        result.pinned = boolean(*map, QStringLiteral("pinned"), path);
        const auto fragments =
            array<ExportedFragment>(*map, QStringLiteral("fragments"), path, true,
                                    [this](const QVariant& v, const QString& p) { return fragment(v, p); });
        result.dateCreated = date(*map, QStringLiteral("dateCreated"), path);
        result.dateModified = date(*map, QStringLiteral("dateModified"), path);
        result.gistIdentifier = string(*map, QStringLiteral("gistIdentifier"), path, false);
        result.githubUsername = string(*map, QStringLiteral("githubUsername"), path, false);
        result.githubHTMLURL = string(*map, QStringLiteral("githubHTMLURL"), path, false);
        if (failure)
            return std::nullopt;
        result.title = *title;
        result.fragments = *fragments;
        return result;
    }

    // Only uuid is required. The lambda for children leads back here, so the recursion is as deep
    // as the nesting in the data, and a failure at the bottom ends the levels above it because
    // they share the failure field.
    std::optional<ExportedCategory> category(const QVariant& raw, const QString& path) {
        QVariantMap storage;
        const QVariantMap* map = object(raw, path, storage);
        if (!map)
            return std::nullopt;
        ExportedCategory result;
        const auto uuid = string(*map, QStringLiteral("uuid"), path, true);
        result.title = string(*map, QStringLiteral("title"), path, false);
        result.predicate = string(*map, QStringLiteral("predicate"), path, false);
        result.defaultLanguage = string(*map, QStringLiteral("defaultLanguage"), path, false);
        result.systemSymbolName = string(*map, QStringLiteral("systemSymbolName"), path, false);
        result.children =
            array<ExportedCategory>(*map, QStringLiteral("children"), path, false,
                                    [this](const QVariant& v, const QString& p) { return category(v, p); });
        if (failure)
            return std::nullopt;
        result.uuid = *uuid;
        return result;
    }

    std::optional<QList<ExportedCategory>> categories(const QVariantMap& map, const QString& key,
                                                      const QString& path) {
        return array<ExportedCategory>(
            map, key, path, false, [this](const QVariant& v, const QString& p) { return category(v, p); });
    }

    // No key is required, so an empty map decodes to content whose lists are unset. The
    // writableAttachments list is left as constructed, since the tree does not carry it.
    std::optional<ExportedLibraryContent> content(const QVariant& raw, const QString& path) {
        QVariantMap storage;
        const QVariantMap* map = object(raw, path, storage);
        if (!map)
            return std::nullopt;
        ExportedLibraryContent result;
        result.snippets =
            array<ExportedSnippet>(*map, QStringLiteral("snippets"), path, false,
                                   [this](const QVariant& v, const QString& p) { return snippet(v, p); });
        result.folders = categories(*map, QStringLiteral("folders"), path);
        result.smartGroups = categories(*map, QStringLiteral("smartGroups"), path);
        result.shortcuts = categories(*map, QStringLiteral("shortcuts"), path);
        result.tags = categories(*map, QStringLiteral("tags"), path);
        result.attachments =
            array<ExportedAttachmentFile>(*map, QStringLiteral("attachments"), path, false,
                                          [this](const QVariant& v, const QString& p) { return file(v, p); });
        if (failure)
            return std::nullopt;
        return result;
    }

    // Starts the walk and the path text at "root". Only contents is required at this level; the
    // number under snippets is read on its own, separately from the list inside contents.
    std::optional<ExportedLibrary> library(const QVariant& raw) {
        const QString path = QStringLiteral("root");
        QVariantMap storage;
        const QVariantMap* map = object(raw, path, storage);
        if (!map)
            return std::nullopt;
        ExportedLibrary result;
        result.name = string(*map, QStringLiteral("name"), path, false);
        result.date = date(*map, QStringLiteral("date"), path);
        result.modified = date(*map, QStringLiteral("modified"), path);
        result.app = string(*map, QStringLiteral("app"), path, false);
        result.schema = string(*map, QStringLiteral("schema"), path, false);
        result.snippets = integer(*map, QStringLiteral("snippets"), path, false);
        const auto contentsValue = value(*map, QStringLiteral("contents"), path, true);
        // Ends the decode before the large contents tree is walked if a top-level field has
        // failed, and ensures that contentsValue holds a value.
        if (failure)
            return std::nullopt;
        auto contents = content(*contentsValue, path + QStringLiteral(".contents"));
        if (!contents)
            return std::nullopt;
        result.contents = std::move(*contents);
        return result;
    }

private:
    DateForm m_dates;
};

} // namespace

// With InternetText the tree consists of maps, lists, strings, numbers and booleans, which JSON
// can represent; the Native form puts QDateTime values in it.
QVariant encode(const ExportedLibrary& library, DateForm dates) {
    return Writer(dates).library(library);
}

// Returns a complete library or nothing, never a partial one. The error is written only on
// failure, and passing null for it drops the details.
std::optional<ExportedLibrary> decode(const QVariant& tree, DateForm dates, platform::Error* error) {
    Reader reader(dates);
    auto result = reader.library(tree);
    if (!result || reader.failure) {
        if (error) {
            // The fallback gives the caller a general corrupt-data error in case no failure was
            // recorded.
            const auto failure = reader.failure.value_or(
                DecodingFailure{4864, QStringLiteral("root: The given data was not valid.")});
            // Code 4865 selects the text for missing data, and other codes get the one for a wrong
            // format. The path to the bad value goes into the debug description, not into this
            // text.
            const QString description =
                failure.code == 4865
                    ? QStringLiteral("The data couldn’t be read because it is missing.")
                    : QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
            *error = platform::Error(platform::Error::CocoaDomain, failure.code,
                                     {{platform::Error::LocalizedDescriptionKey, description},
                                      {QStringLiteral("NSDebugDescription"), failure.debugDescription}});
        }
        return std::nullopt;
    }
    return result;
}

} // namespace exchangecoding
