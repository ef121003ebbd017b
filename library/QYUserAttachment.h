#pragma once

#include "library/QYAttachmentFile.h"
#include "platform/foundation/KeyedCoding.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>

namespace platform {
class KeyedUnarchiver;
}

// A fragment's use of a stored attachment file: its own identity, the name the user sees and
// renames, and the file. Renaming changes only the reference, never the stored file.
// Equal when the UUIDs are equal.
class QYUserAttachment : public platform::KeyedCoding {
public:
    using Ptr = std::shared_ptr<QYUserAttachment>;

    static inline const QString ArchiveClassName = QStringLiteral("QYUserAttachment");
    static inline const QString UUIDKey = QStringLiteral("com.Quillery.CodingKey.UserAttachment.uuid");
    static inline const QString CustomNameKey =
        QStringLiteral("com.Quillery.CodingKey.UserAttachment.customName");
    static inline const QString FileKey = QStringLiteral("com.Quillery.CodingKey.UserAttachment.file");
    // The type under which the attachment strip drags references when they are reordered.
    static inline const QString PasteboardType = QStringLiteral("com.Quillery.UserAttachmentType");

    QYUserAttachment(const QUuid& uuid, const QString& customName, QYAttachmentFile::Ptr file);

    QUuid uuid() const { return m_uuid; }
    // Upper-case with hyphens, as archives and JSON store it.
    QString uuidString() const;
    QString customName() const;
    void setCustomName(const QString& customName);
    QYAttachmentFile::Ptr file() const { return m_file; }
    // The name offered when the reference is dragged out, opened or saved: the custom name, with
    // "." and the stored file's extension appended unless it already ends so (case-sensitive).
    QString filename() const;

    bool isEqual(const QYUserAttachment& other) const { return m_uuid == other.m_uuid; }
    friend bool operator==(const QYUserAttachment& a, const QYUserAttachment& b) { return a.isEqual(b); }
    size_t hash() const { return qHash(m_uuid); }

    // --- JSON: {"uuid", "customName", "file": {...}} ---
    QJsonObject toJSON() const;
    static Ptr fromJSON(const QJsonValue& value, QString* error = nullptr);

    // --- Keyed coding (secure) ---
    QString archiveClassName() const override { return ArchiveClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Null when the UUID is missing or not a UUID, or the file is missing; a missing custom name
    // becomes "Attachment".
    static Ptr initWithCoder(platform::KeyedUnarchiver& coder);

    // A UUID string in the platform's one accepted form (36 characters with hyphens).
    static std::optional<QUuid> uuidFromString(const QString& string);

private:
    const QUuid m_uuid;
    mutable std::mutex m_mutex;
    QString m_customName;
    const QYAttachmentFile::Ptr m_file;
};

using UserAttachment = QYUserAttachment;

inline size_t qHash(const QYUserAttachment& attachment, size_t seed = 0) {
    return qHash(attachment.uuid(), seed);
}
