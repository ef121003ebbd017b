#pragma once

#include "library/CompactText.h"
#include "library/PackedUUID.h"
#include "library/QYLanguage.h"
#include "library/QYUserAttachment.h"
#include "platform/foundation/KeyedCoding.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

class QYSnippet;

namespace platform {
class KeyedUnarchiver;
}

// A fragment of a snippet: one piece of code or Markdown in one language, with its own title,
// note and attachments. It refers to its snippet only by the snippet's UUID.
//
// Setting the title, note or content stamps `dateModified` only when the value changes; setting
// the attachments always stamps; the language never does. Fragments are made and changed on the
// main thread; UUID, snippet UUID and dates may be read from other threads.
//
// Absent strings and dates (from archives that lack them) are null QStrings and invalid
// QDateTimes. Equal when the UUIDs are equal.
class QYSnippetPart : public platform::KeyedCoding {
public:
    using Ptr = std::shared_ptr<QYSnippetPart>;

    static inline const QString ArchiveClassName = QStringLiteral("QYSnippetPart");
    static inline const QString TitleKey = QStringLiteral("com.halvorn.Quillery.Key.SnippetPartTitle");
    static inline const QString UUIDKey = QStringLiteral("com.halvorn.Quillery.Key.SnippetPartUUID");
    static inline const QString SnippetUUIDKey =
        QStringLiteral("com.halvorn.Quillery.Key.SnippetPartSnippetUUID");
    static inline const QString NoteKey = QStringLiteral("com.halvorn.Quillery.Key.SnippetPartNote");
    static inline const QString AttachmentsKey =
        QStringLiteral("com.halvorn.Quillery.Key.SnippetPartAttachments");
    static inline const QString ContentKey = QStringLiteral("com.halvorn.Quillery.Key.SnippetPartContent");
    static inline const QString LanguageKey = QStringLiteral("com.halvorn.Quillery.Key.SnippetPartLanguage");
    static inline const QString DateCreatedKey =
        QStringLiteral("com.halvorn.Quillery.Key.SnippetPartDateCreated");
    static inline const QString DateModifiedKey =
        QStringLiteral("com.halvorn.Quillery.Key.SnippetPartDateModified");

    // A new fragment: fresh UUID, plain text, empty note and content, no attachments, both dates now.
    QYSnippetPart(const QString& title, const QString& snippetUUID);
    // The designated initialiser: every value as given.
    QYSnippetPart(const QString& title, const QString& UUID, QYLanguage::Ptr language, const QString& note,
                  const QList<QYUserAttachment::Ptr>& attachments, const QString& content,
                  const QDateTime& dateCreated, const QDateTime& dateModified, const QString& snippetUUID);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString note() const { return m_note.toString(); }
    void setNote(const QString& note);
    QList<QYUserAttachment::Ptr> attachments() const;
    void setAttachments(const QList<QYUserAttachment::Ptr>& attachments);
    QString content() const { return m_content.toString(); }
    void setContent(const QString& content);
    // Note and content as held (shared, not converted): for readers that keep the text for later,
    // such as the search documents.
    const CompactText& compactNote() const { return m_note; }
    const CompactText& compactContent() const { return m_content; }
    // Holds note and content compressed with the dictionary in use (see TextDictionary) where that
    // saves memory; the texts do not change. For the store while it loads a library.
    void holdTextCompressed() {
        m_note = m_note.compressed();
        m_content = m_content.compressed();
    }
    // Never null after construction or decoding.
    QYLanguage::Ptr language() const { return *m_language; }
    void setLanguage(QYLanguage::Ptr language);

    QString UUID() const;
    QString snippetUUID() const;
    QDateTime dateCreated() const;
    QDateTime dateModified() const;
    // A date as milliseconds since 1970 UTC, for comparing many dates quickly: NoDateMSecs (less
    // than every date) when absent. dateModifiedMSecs() reads no lock.
    static constexpr qint64 NoDateMSecs = std::numeric_limits<qint64>::min();
    static qint64 msecsOf(const QDateTime& date) {
        return date.isValid() ? date.toMSecsSinceEpoch() : NoDateMSecs;
    }
    qint64 dateModifiedMSecs() const { return m_dateModifiedMSecs.load(std::memory_order_relaxed); }

    // Four lines for the search index: title, the attachments' custom names joined by spaces,
    // note, content.
    QString stringRepresentation() const;

    // The file name of the fragment when exported, dragged out or written as a promised file
    // (`snippet` is the owner): the snippet's title for a one-fragment snippet, else the
    // fragment's; a title ending in a lower-case extension keeps it, otherwise the language's
    // first extension (or "txt") is added. The name may hold any character of the title; see
    // safeFilenameComponent before using it as a path.
    QString filenameWithoutExtensionWithSnippet(const QYSnippet& snippet) const;
    QString fileExtensionWithSnippet(const QYSnippet& snippet) const;
    QString filenameWithSnippet(const QYSnippet& snippet) const;
    // A name reduced to one safe path component: separators and control characters replaced,
    // never empty, "." or "..", at most 255 bytes of UTF-8.
    static QString safeFilenameComponent(const QString& name);

    // Puts the content on the clipboard as plain text; with `showAlert`, shows "Snippet Copied".
    void copyToClipboardWithAlert(bool showAlert) const;

    bool isEqual(const QYSnippetPart& other) const { return packedUUID() == other.packedUUID(); }
    friend bool operator==(const QYSnippetPart& a, const QYSnippetPart& b) { return a.isEqual(b); }
    size_t hash() const { return qHash(UUID()); }
    // Equal, and the same title, content, note, attachments (element by element) and language.
    bool isIdentical(const QYSnippetPart* other) const;

    // Key-value look-up for predicates: "title", "note", "content", "UUID", "snippetUUID",
    // "dateCreated", "dateModified", "attachmentsCount", "language" paths ("language.identifier",
    // "language.displayName", "language.aliases", ...). Invalid for unknown keys.
    QVariant valueForKeyPath(const QString& keyPath) const;

    QString archiveClassName() const override { return ArchiveClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Lenient: a missing or undecodable note or content is empty, missing attachments are none, a
    // missing or unknown language is plain text; title, UUID, dates, snippet UUID stay absent.
    static Ptr initWithCoder(platform::KeyedUnarchiver& coder);

    // See QYSnippet::shareStringsWithPool: the snippet UUID takes the text of `snippetUUID` when
    // equal, a short title that of an equal string in `pool`.
    void shareStringsWithPool(QSet<QString>& pool, const QString& snippetUUID);

private:
    void stamp();

    QString m_title;
    // Note and content are held compactly (most of a library's memory is its text).
    CompactText m_note;
    CompactText m_content;
    // The attachments: most fragments have none, so a list is made only for those that have
    // some. (A library has a few hundred thousand fragments.)
    std::unique_ptr<QList<QYUserAttachment::Ptr>> m_attachments;
    // Never null: one of the languages the process keeps for fragments (see QYSnippetPart.cpp),
    // a pointer of 8 bytes where a shared pointer takes 16.
    const QYLanguage::Ptr* m_language = nullptr;

    PackedUUID packedUUID() const;

    // Guards identity and dates: one of a few locks shared by all fragments (a mutex in each
    // would add 40 bytes to every fragment of a library).
    std::mutex& identityLock() const;
    PackedUUID m_UUID;
    QString m_snippetUUID;
    QDateTime m_dateCreated;
    QDateTime m_dateModified;
    std::atomic<qint64> m_dateModifiedMSecs{NoDateMSecs}; // follows m_dateModified
};

// The value of a language for a key path ("identifier", "displayName", "aliases", ...).
QVariant languageValueForKey(const QYLanguage& language, const QString& key);

// Two strings equal for the model's comparisons: a missing string never equals anything.
inline bool modelStringsEqual(const QString& a, const QString& b) {
    return !a.isNull() && !b.isNull() && a == b;
}
