#pragma once

#include "library/QYAttachmentFile.h"
#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QYDataCenter;
class QYSnippet;
class QYSnippetPart;
class QYCategoryNode;

// The exchange model: one snapshot of a whole library as plain values, built from the library
// store in one pass and then encoded (JSON, XML property list), walked (zip export) or decoded
// back (JSON import). Absent optional fields are std::nullopt and are left out when encoding; a
// record owns copies of everything except the attachment file objects of `writableAttachments`,
// from which the exporters take the bytes.
//
// The keys are the field names below, spelt exactly so in every encoded form. Readers of our
// files must not rely on key order.

struct ExportedAttachmentFile {
    QString filename;
    QString checksum;
    qint64 bytes = 0;
};

struct ExportedUserAttachment {
    QString uuid;
    QString customName;
    ExportedAttachmentFile file;
};

struct ExportedFragment {
    std::optional<QString> title;
    std::optional<QString> uuid;
    std::optional<QString> note;
    std::optional<QList<ExportedUserAttachment>> attachments;
    QString content;
    std::optional<QString> language;
    std::optional<QDateTime> dateCreated;
    std::optional<QDateTime> dateModified;

    ExportedFragment() = default;
    explicit ExportedFragment(const QYSnippetPart& part);
};

struct ExportedSnippet {
    QString title;
    std::optional<QString> uuid;
    std::optional<QString> folder;
    std::optional<QStringList> tags;
    std::optional<bool> pinned;
    QList<ExportedFragment> fragments;
    std::optional<QDateTime> dateCreated;
    std::optional<QDateTime> dateModified;
    std::optional<QString> gistIdentifier;
    std::optional<QString> githubUsername;
    std::optional<QString> githubHTMLURL;

    ExportedSnippet() = default;
    explicit ExportedSnippet(const QYSnippet& snippet);
};

struct ExportedCategory {
    QString uuid;
    std::optional<QString> title;
    std::optional<QString> predicate;
    std::optional<QString> defaultLanguage;
    std::optional<QString> systemSymbolName;
    std::optional<QList<ExportedCategory>> children;

    ExportedCategory() = default;
    explicit ExportedCategory(const QYCategoryNode& node);
};

// One attachment file of the library as the exporters write it: the live object, never encoded.
struct WritableExportedAttachmentFile {
    QYAttachmentFile::Ptr file;
};

struct ExportedLibraryContent {
    std::optional<QList<ExportedSnippet>> snippets;
    std::optional<QList<ExportedCategory>> folders;
    std::optional<QList<ExportedCategory>> smartGroups;
    std::optional<QList<ExportedCategory>> shortcuts;
    std::optional<QList<ExportedCategory>> tags;
    std::optional<QList<ExportedAttachmentFile>> attachments;
    // Filled by the builder, one per element of `attachments`; nothing after decoding.
    std::optional<QList<WritableExportedAttachmentFile>> writableAttachments;

    ExportedLibraryContent() = default;
    explicit ExportedLibraryContent(QYDataCenter& library);
};

struct ExportedLibrary {
    std::optional<QString> name;
    std::optional<QDateTime> date;
    std::optional<QDateTime> modified;
    std::optional<QString> app;
    std::optional<QString> schema;
    std::optional<qint64> snippets;
    ExportedLibraryContent contents;

    ExportedLibrary() = default;
    // The whole library of the store, built now. Reads the store's lists: call it on the thread
    // that changes the model (the main thread).
    explicit ExportedLibrary(QYDataCenter& library);
};

// The encoded forms. A value tree is a QVariant made of QVariantMap, QVariantList, QString,
// qint64, bool and QDateTime, the shape both the JSON and the property-list writers take.
namespace exchangecoding {

enum class DateForm {
    // ISO 8601 internet date-time text in UTC with whole seconds and "Z" (JSON).
    InternetText,
    // Native date values (property lists).
    Native,
};

QVariant encode(const ExportedLibrary& library, DateForm dates);
// Strict: a missing or null required key, a value of the wrong type or a date not in the
// expected form fails the whole decoding (nothing with `error` filled). Unknown keys are ignored.
std::optional<ExportedLibrary> decode(const QVariant& tree, DateForm dates, platform::Error* error = nullptr);

// "2021-06-01T12:00:00Z".
QString internetDateString(const QDateTime& date);
// Accepts exactly the internet date-time form (seconds required, optional fraction, "Z" or a
// numeric offset); nothing for any other text.
std::optional<QDateTime> dateFromInternetString(const QString& text);

} // namespace exchangecoding
