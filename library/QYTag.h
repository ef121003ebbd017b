#pragma once

#include "platform/foundation/KeyedCoding.h"

#include <QString>

#include <memory>
#include <mutex>

namespace platform {
class KeyedUnarchiver;
}

// A tag: a title and the UUID string snippets refer to. Equal when the UUIDs are equal. Created
// and changed on the main thread; the accessors are safe to call from other threads.
class QYTag : public platform::KeyedCoding {
public:
    using Ptr = std::shared_ptr<QYTag>;

    static inline const QString ArchiveClassName = QStringLiteral("QYTag");
    static inline const QString TitleKey = QStringLiteral("com.halvorn.Quillery.Key.TagTitle");
    static inline const QString UUIDKey = QStringLiteral("com.halvorn.Quillery.Key.TagUUID");

    // A tag titled with the localized "unnamed tag" and a fresh UUID.
    QYTag();
    // A tag with a fresh UUID.
    explicit QYTag(const QString& title);
    QYTag(const QString& title, const QString& UUID);

    QString title() const;
    void setTitle(const QString& title);
    QString UUID() const;

    // Whether two tag names are one name: equal when case and diacritics are ignored (Notes and
    // notes, Résumé and resume).
    static bool isTagNameEquivalentToName(const QString& name, const QString& otherName);

    bool isEqual(const QYTag& other) const { return UUID() == other.UUID(); }
    friend bool operator==(const QYTag& a, const QYTag& b) { return a.isEqual(b); }
    size_t hash() const { return qHash(UUID()); }
    QString description() const;

    QString archiveClassName() const override { return ArchiveClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Missing or non-string keys leave the title or UUID absent (null).
    static Ptr initWithCoder(platform::KeyedUnarchiver& coder);

private:
    mutable std::mutex m_mutex;
    QString m_title;
    const QString m_UUID;
};

inline size_t qHash(const QYTag& tag, size_t seed = 0) {
    return qHash(tag.UUID(), seed);
}
