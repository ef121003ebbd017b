#pragma once

#include "library/RecognizedFileFormat.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedCoding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class KeyedUnarchiver;
}

// One stored attachment file of the library: its bytes live once in the package folder
// "Database/Attachments/" under `filename`, and the package's "Database/attachments.json" lists
// it with its checksum and size. Fragments refer to it through QYUserAttachment; several may
// share one file.
//
// A newly created file keeps its bytes in memory (`cachedData`) until a library save has put the
// file on disk: it observes the library-did-save notification and drops the bytes at the first
// save after which the file exists. Files decoded from the package start without bytes in memory.
//
// File names from package data are used as paths only when they have the form the program writes
// (a UUID with an optional extension, see isSafeStoredFilename); any other name is kept as data
// but has no location, so it can never point outside the package's attachment folder.
//
// Equal when the file names are equal; checksum and size take no part.
class QYAttachmentFile : public platform::KeyedCoding, public std::enable_shared_from_this<QYAttachmentFile> {
public:
    using Ptr = std::shared_ptr<QYAttachmentFile>;

    static inline const QString ArchiveClassName = QStringLiteral("QYAttachmentFile");
    static inline const QString FilenameKey =
        QStringLiteral("com.Quillery.CodingKey.AttachmentFile.filename");
    static inline const QString ChecksumKey =
        QStringLiteral("com.Quillery.CodingKey.AttachmentFile.checksum");
    static inline const QString BytesKey = QStringLiteral("com.Quillery.CodingKey.AttachmentFile.bytes");

    // The usage-event label of a creation.
    struct AnalyticsSource {
        enum Kind { addMenu, pasteToEditor, import };
        Kind kind = addMenu;
        QString importerName; // for `import`
        QString propertyText() const;
    };

    // A file whose bytes are in hand (initWithFilename:data:): keeps the bytes in memory, computes
    // size and checksum, and waits for the library save that puts the file on disk.
    static Ptr create(const QString& filename, const QByteArray& data);
    // A brand-new stored file from bytes the user or an importer brings: named by a fresh UUID
    // and the extension, an image optionally re-encoded as JPEG (setting "QYOptimizeImageAttachments"),
    // and a usage report 0.2 s later on the main queue.
    static Ptr create(const QByteArray& proposedData, const QString& proposedPathExtension,
                      const AnalyticsSource& source);
    // A file as the package lists it (no bytes in memory).
    static Ptr fromRecord(const QString& filename, const QString& checksum, qint64 bytes);

    ~QYAttachmentFile() override;
    QYAttachmentFile(const QYAttachmentFile&) = delete;
    QYAttachmentFile& operator=(const QYAttachmentFile&) = delete;

    QString filename() const { return m_filename; }
    QString checksum() const { return m_checksum; }
    qint64 bytes() const { return m_bytes; }

    // The bytes: from memory while cached, else read from `fileURL` (never cached); nothing when
    // there is no location or the read fails.
    std::optional<QByteArray> data() const;
    std::optional<QByteArray> cachedData() const;
    bool isSubscribedToLibrarySaves() const;
    // "<library>/Database/Attachments/<filename>"; nothing without a library location or for a
    // file name that is not of the stored form.
    std::optional<QString> fileURL() const;
    // Puts the bytes at `destination`: the cached bytes are written (replacing a file there),
    // otherwise the stored file is copied (failing when the destination exists). Error 292
    // "The attachment cannot be found." when there is neither.
    bool write(const QString& destination, platform::Error* error = nullptr) const;
    // The same bytes saved the way a document is: written beside `destination` and renamed over
    // it, so a file already there is replaced only by a whole copy and kept when anything fails.
    bool writeReplacing(const QString& destination, platform::Error* error = nullptr) const;

    // Reaction to each library-did-save notification while subscribed.
    void purgeCachedDataAfterLibraryDidSave();

    // Text after the last "." of the file name (empty when there is none); computed once.
    QString pathExtension() const;
    RecognizedFileFormat format() const;

    bool isEqual(const QYAttachmentFile& other) const { return m_filename == other.m_filename; }
    friend bool operator==(const QYAttachmentFile& a, const QYAttachmentFile& b) { return a.isEqual(b); }
    size_t hash() const { return qHash(m_filename); }

    // --- JSON: {"filename", "checksum", "bytes"}; "attachments.json" is an array of them ---

    QJsonObject toJSON() const;
    // Nothing (with `error`) unless all three keys hold values of the right type.
    static Ptr fromJSON(const QJsonValue& value, QString* error = nullptr);
    // Decodes an attachments.json document; any bad element fails the whole document.
    static std::optional<QList<Ptr>> decodeArrayFromData(const QByteArray& data,
                                                         platform::Error* error = nullptr);
    // Compact JSON, keys in declaration order, "/" escaped like the platform's default encoder.
    static std::optional<QByteArray> encodeArray(const QList<Ptr>& files, platform::Error* error = nullptr);

    // The form of file names the program gives stored files: a UUID string, optionally followed by
    // "." and an extension without "/" or NUL.
    static bool isSafeStoredFilename(const QString& filename);
    // Lower-case hexadecimal SHA-256 of the bytes (64 characters).
    static QString checksumForData(const QByteArray& data);

    // --- Keyed coding (secure) ---
    QString archiveClassName() const override { return ArchiveClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Null when the archive lacks the file name or the checksum (or they are not strings).
    static Ptr initWithCoder(platform::KeyedUnarchiver& coder);

private:
    QYAttachmentFile(const QString& filename, const QString& checksum, qint64 bytes);
    void subscribeToLibrarySaves();
    void unsubscribe();
    // The stored file's path when it is there to be read; else error 292 (no location) or the
    // file system's "no such file".
    std::optional<QString> storedFileForReading(platform::Error* error) const;
    static std::optional<QByteArray> compressedJPEGData(const QByteArray& data, const QString& type);

    const QString m_filename;
    const QString m_checksum;
    const qint64 m_bytes;

    mutable std::mutex m_mutex;
    std::optional<QByteArray> m_cachedData;
    QMetaObject::Connection m_didSaveSubscription;
    mutable std::optional<QString> m_pathExtension;
    mutable std::optional<RecognizedFileFormat> m_format;
};

using AttachmentFile = QYAttachmentFile;

inline size_t qHash(const QYAttachmentFile& file, size_t seed = 0) {
    return qHash(file.filename(), seed);
}
