#pragma once

#include "library/QYSnippetPart.h"
#include "library/QYTag.h"
#include "platform/foundation/KeyedCoding.h"

#include <QDateTime>
#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>

namespace platform {
class KeyedUnarchiver;
}

// A snippet: a titled, ordered list of fragments, in at most one folder (the Uncategorized
// identifier stands for none), with tags, a pinned flag, dates and the data of a linked gist.
// Snippets never save themselves: whoever changes one hands it to the library store.
//
// Setting the title stamps `dateModified` only when it changes; setting the fragments or tag
// UUIDs always stamps; folder, pin and gist data never do. Changing a fragment stamps only the
// fragment: the snippet's effective date is canonicalDateModified().
//
// Snippets are made and changed on the main thread; UUID, gist data and dates may be read from
// other threads. Absent strings and dates are null QStrings and invalid QDateTimes. Equal when the
// UUIDs are equal.
//
// A library keeps a hundred thousand of these, so a snippet is kept small: what most snippets lack
// (gist data, a pasteboard, dates other than plain UTC ones) lives in a separate block made when
// first needed, whose pointer shares a word with the pinned flag.
class QYSnippet : public platform::KeyedCoding {
public:
    using Ptr = std::shared_ptr<QYSnippet>;

    static inline const QString ArchiveClassName = QStringLiteral("QYSnippet");
    static inline const QString TitleKey = QStringLiteral("com.halvorn.Quillery.Key.SnippetTitle");
    static inline const QString UUIDKey = QStringLiteral("com.halvorn.Quillery.Key.SnippetUUID");
    static inline const QString FolderUUIDKey = QStringLiteral("com.halvorn.Quillery.Key.SnippetFolderUUID");
    static inline const QString TagUUIDsKey = QStringLiteral("com.halvorn.Quillery.Key.SnippetTagUUIDs");
    static inline const QString PartsKey = QStringLiteral("com.halvorn.Quillery.Key.SnippetParts");
    static inline const QString PinnedKey = QStringLiteral("com.halvorn.Quillery.Key.Pinned");
    static inline const QString DateCreatedKey =
        QStringLiteral("com.halvorn.Quillery.Key.SnippetDateCreated");
    static inline const QString DateModifiedKey =
        QStringLiteral("com.halvorn.Quillery.Key.SnippetDateModified");
    static inline const QString GistIdentifierKey = QStringLiteral("com.halvorn.Quillery.Key.GistIdentifier");
    static inline const QString GitHubUsernameKey = QStringLiteral("com.halvorn.Quillery.Key.GitHubUsername");
    static inline const QString GitHubHTMLURLKey = QStringLiteral("com.halvorn.Quillery.Key.GitHubHTMLURL");

    static inline const QString PasteboardType = QStringLiteral("com.halvorn.Quillery.UTI.Snippet");
    static inline const QString PromisedFileURLType =
        QStringLiteral("com.apple.pasteboard.promised-file-url");
    // Where a file viewer says promised files go (a path or a file URL as text).
    static inline const QString PasteLocationType = QStringLiteral("com.apple.pastelocation");

    // A new snippet titled "untitled snippet" in no folder.
    QYSnippet();
    // A new snippet: fresh UUID, one fragment titled "Fragment", no tags, no gist, not pinned,
    // both dates now.
    QYSnippet(const QString& title, const QString& folderUUID);
    // The designated initialiser: every value as given, nothing stamped.
    QYSnippet(const QString& title, const QString& UUID, const QString& folderUUID,
              const QStringList& tagUUIDs, const QString& gistIdentifier, const QString& githubUsername,
              const QString& githubHTMLURL, const QList<QYSnippetPart::Ptr>& parts, bool pinned,
              const QDateTime& dateCreated, const QDateTime& dateModified);
    // For importers: a snippet with exactly one fragment ("Fragment", empty note) holding the
    // content; a null title becomes "untitled snippet", a null language plain text.
    static Ptr snippetForImport(const QString& title, const QString& folderUUID, const QStringList& tagUUIDs,
                                const QList<QYUserAttachment::Ptr>& attachments, const QDateTime& dateCreated,
                                const QDateTime& dateModified, QYLanguage::Ptr language,
                                const QString& content);

    ~QYSnippet() override;
    QYSnippet(const QYSnippet&) = delete;
    QYSnippet& operator=(const QYSnippet&) = delete;

    bool pinned() const { return m_extrasAndPinned.load(std::memory_order_relaxed) & PinnedBit; }
    void setPinned(bool pinned) {
        if (pinned)
            m_extrasAndPinned.fetch_or(PinnedBit, std::memory_order_relaxed);
        else
            m_extrasAndPinned.fetch_and(~PinnedBit, std::memory_order_relaxed);
    }
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString folderUUID() const { return m_folderUUID; }
    void setFolderUUID(const QString& folderUUID) { m_folderUUID = folderUUID; }
    QList<QYSnippetPart::Ptr> parts() const { return m_parts.toList(); }
    void setParts(const QList<QYSnippetPart::Ptr>& parts);
    QStringList tagUUIDs() const { return m_tagUUIDs; }
    void setTagUUIDs(const QStringList& tagUUIDs);

    QString UUID() const;
    QString gistIdentifier() const;
    void setGistIdentifier(const QString& identifier);
    QString githubUsername() const;
    void setGithubUsername(const QString& username);
    QString githubHTMLURL() const;
    void setGithubHTMLURL(const QString& url);
    QDateTime dateCreated() const;
    QDateTime dateModified() const;

    // The fragment at the index, or null when the index is out of range.
    QYSnippetPart::Ptr fragmentAtIndex(qsizetype index) const;

    // --- Derived (computed on each call) ---
    QString stringRepresentation() const;
    // The library's tags whose UUIDs the snippet carries, in tagUUIDs order; unknown ones skipped.
    QList<QYTag::Ptr> tags() const;
    QStringList tagNames() const;
    qsizetype tagsCount() const { return m_tagUUIDs.size(); }
    qsizetype partsCount() const { return m_parts.size(); }
    qsizetype attachmentsCount() const;
    bool hasMultipleParts() const { return m_parts.size() > 1; }
    // "Yes" or "No", so that predicates can compare it with text.
    QString isGist() const;
    QSet<QString> uniqueLanguages() const;
    // The latest of the creation date, every fragment's modification date and the snippet's own.
    QDateTime canonicalDateModified() const;
    // The same dates as milliseconds since 1970 UTC (QYSnippetPart::NoDateMSecs when absent),
    // read without locks or QDateTimes: the keys long lists sort by.
    qint64 dateCreatedMSecs() const { return m_dateCreatedMSecs.load(std::memory_order_relaxed); }
    qint64 canonicalDateModifiedMSecs() const;
    QString localizedDate() const;
    QString localizedFullDate() const;
    QString localizedCategory() const;
    bool isUntitled() const;

    bool isEqual(const QYSnippet& other) const { return UUID() == other.UUID(); }
    friend bool operator==(const QYSnippet& a, const QYSnippet& b) { return a.isEqual(b); }
    size_t hash() const { return qHash(UUID()); }
    // Equal, with the same title, fragments (each identical, in order) and tag UUIDs. Folder,
    // pin, gist data and dates are not compared.
    bool isIdentical(const QYSnippet* other) const;
    QString description() const;

    // The sort key on "pinned": a pinned snippet before an unpinned one; equal flags compare as
    // the same (0), so the next sort key decides. The comparator answers <0, 0 or >0.
    using SortComparator = std::function<int(const QYSnippet&, const QYSnippet&)>;
    static SortComparator pinSortDescriptor();

    // Key-value look-up for smart-group predicates and the search engine: the snippet's
    // properties by name, and "tags.<key>" / "parts.<key path>" as lists over tags and fragments.
    // Invalid for unknown keys.
    QVariant valueForKeyPath(const QString& keyPath) const;

    // --- Keyed coding ---
    QString archiveClassName() const override { return ArchiveClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Lenient: missing tag UUIDs are none, a missing pin is off, everything else stays absent.
    static Ptr initWithCoder(platform::KeyedUnarchiver& coder);

    // --- Pasteboard ---
    // Remembers the asking pasteboard (for promised files) and answers the snippet type and the
    // promised-file type, in that order.
    QStringList writableTypesForPasteboard(QMimeData* pasteboard);
    enum class WritingOption { None, Promised };
    static WritingOption writingOptionsForType(const QString& type);
    // The keyed archive (bytes) for the snippet type; for the promised-file type the fragments are
    // written as files into the pasteboard's paste location and their URLs answered; invalid for
    // any other type.
    QVariant pasteboardPropertyListForType(const QString& type);
    static QStringList readableTypes() { return {PasteboardType}; }
    // The snippet type is read as plain data.
    enum class ReadingOption { AsData };
    static ReadingOption readingOptionsForType(const QString&) { return ReadingOption::AsData; }
    // A new snippet with every field of the archived one (same UUID).
    static Ptr initWithPasteboardPropertyList(const QVariant& propertyList, const QString& type);
    // Puts the snippet type on a pasteboard item.
    void writeToMimeData(QMimeData& mimeData) const;
    static Ptr readFromMimeData(const QMimeData& mimeData);
    QMimeData* dragPromisePasteboard() const;

    // Writes each fragment as a UTF-8 file into `folder`, named by filenameWithSnippet reduced to
    // one safe name, never replacing an existing file ("name 2.ext" and so on instead); answers
    // the paths written. Write errors skip the fragment.
    QStringList writeFragmentFiles(const QString& folder) const;

    // Makes the snippet's folder and tag UUIDs, and its fragments' snippet UUIDs and short titles,
    // share the text of equal strings in `pool` (adding those it lacks), so that a library read
    // from disk holds each such string once instead of once per snippet. Values do not change and
    // nothing is stamped. Only for a snippet no other thread sees yet (one being decoded).
    void shareStringsWithPool(QSet<QString>& pool);

    // Equal tag UUID lists, kept once for the snippets of a library being read (most tag lists
    // recur from snippet to snippet). Safe to share between decoding threads.
    class TagListPool {
    public:
        // Makes `list` share the storage of an equal list of the pool, or adds it there.
        void share(QStringList& list);

    private:
        std::mutex m_mutex;
        QSet<QStringList> m_lists;
    };
    // Makes the snippet's tag UUID list share an equal one of `pool`. Like shareStringsWithPool,
    // only for a snippet no other thread sees yet, and after it.
    void shareTagUUIDsWithPool(TagListPool& pool) { pool.share(m_tagUUIDs); }

private:
    // The fragments and their count in one allocation sized to them, none for no fragments (a
    // QList adds a 16-byte header and rounds up to the next malloc chunk, for every snippet of a
    // library).
    class PartArray {
    public:
        PartArray() = default;
        explicit PartArray(const QList<QYSnippetPart::Ptr>& parts) { assign(parts); }
        PartArray(const PartArray&) = delete;
        PartArray& operator=(const PartArray&) = delete;
        ~PartArray() { assign({}); }
        void assign(const QList<QYSnippetPart::Ptr>& parts);

        qsizetype size() const { return m_block ? m_block->count : 0; }
        const QYSnippetPart::Ptr* begin() const {
            return m_block ? reinterpret_cast<const QYSnippetPart::Ptr*>(m_block + 1) : nullptr;
        }
        const QYSnippetPart::Ptr* end() const { return begin() + size(); }
        const QYSnippetPart::Ptr& operator[](qsizetype index) const { return begin()[index]; }
        QList<QYSnippetPart::Ptr> toList() const { return QList<QYSnippetPart::Ptr>(begin(), end()); }

    private:
        struct Block {
            qsizetype count; // followed by `count` pointers
        };
        Block* m_block = nullptr;
    };

    struct Extras;
    static constexpr quintptr PinnedBit = 1;

    void stamp();
    // The snippet's extras, or null while it has none.
    Extras* extras() const {
        return reinterpret_cast<Extras*>(m_extrasAndPinned.load(std::memory_order_acquire) & ~PinnedBit);
    }
    // The snippet's extras, made if it has none yet.
    Extras& ensureExtras();
    // Sets a date and its milliseconds; called with the identity lock held (or before the snippet
    // is shared).
    void storeDate(std::atomic<qint64>& msecs, bool created, const QDateTime& date);
    QDateTime loadDate(const std::atomic<qint64>& msecs, bool created) const;
    // This snippet as a pointer for the archiver, without ownership, for the length of the call.
    std::shared_ptr<const QYSnippet> archivingPointer() const;

    // The Extras pointer, or-ed with PinnedBit when pinned.
    std::atomic<quintptr> m_extrasAndPinned{0};
    QString m_title;
    QString m_folderUUID;
    PartArray m_parts;
    QStringList m_tagUUIDs;

    // Guards identity, gist data and dates: one of a few locks shared by all snippets (a mutex in
    // each would add 40 bytes to every snippet of a library).
    std::mutex& identityLock() const;
    QString m_UUID;
    // The dates as milliseconds since 1970 UTC (QYSnippetPart::NoDateMSecs when absent). A date
    // that is not a plain UTC one (another time spec) is kept whole in the extras as well.
    std::atomic<qint64> m_dateCreatedMSecs{QYSnippetPart::NoDateMSecs};
    std::atomic<qint64> m_dateModifiedMSecs{QYSnippetPart::NoDateMSecs};
};

inline size_t qHash(const QYSnippet& snippet, size_t seed = 0) {
    return qHash(snippet.UUID(), seed);
}
