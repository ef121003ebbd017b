#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QFlags>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct stat;

namespace platform {

// An in-memory tree of files and folders, read from disk and written back, standing in for the
// platform's file wrappers. The library package lives in one such tree: it is read whole when
// the library opens, single entries are replaced as the model changes, and the tree is written
// back on save.
//
// A wrapper is a directory (children by file name), a regular file (its bytes) or a symbolic link
// (its destination, never followed). Wrappers read from disk remember the path and the
// modification stamp they were read from; a regular file read lazily loads its bytes from that
// path on first use. That memory is also what lets a later save recognise an entry that has not
// changed since it was read and hard-link it from the original instead of copying it.
//
// Writing: `writeToPath` without `Atomic` writes the tree into a destination that must not exist
// yet. With `Atomic` the tree is written into a sibling temporary item (".<name>.saving-<random>"),
// every file and folder is synced, and the result replaces the destination in one step (an
// exchange of the two names; where the file system cannot exchange, the old item is renamed aside
// to ".<name>.replaced-<random>" first and removed afterwards). A failure at any point leaves the
// old item as it was, and an interrupted write leaves either the old or the new item in place,
// never a mix. Regular files that were read from inside `originalContentsPath` and have not
// changed on disk since (same stamp) are hard-linked from there instead of written again, so the
// cost of a save follows what changed; where linking fails the bytes are copied.
// The system calls of a write go through FileWriteOperations, which tests replace.
//
// Child names are single path components: never empty, ".", "..", and never holding "/" or NUL.
// A name that breaks this rule is refused when a child is added, so that a name that came from
// outside data can never reach a path outside the tree when it is written.
//
// Threading: a tree is not synchronised; one thread at a time changes it. Loading a lazily read
// file's bytes is guarded so that readers on different threads do not race on the first load.
class FileWrapper : public std::enable_shared_from_this<FileWrapper> {
public:
    using Ptr = std::shared_ptr<FileWrapper>;

    enum class Type { Directory, RegularFile, SymbolicLink };

    enum ReadingOption {
        ReadLazily = 0,
        // Reads the bytes of every regular file now; a later change of the files on disk is then
        // not seen through the tree.
        ReadImmediately = 1,
    };
    Q_DECLARE_FLAGS(ReadingOptions, ReadingOption)

    enum WritingOption {
        WritePlain = 0,
        Atomic = 1,
        // After a successful write the wrappers remember the written files as their origin.
        WithNameUpdating = 2,
        // With Atomic, when the destination is the folder this tree was read from or last written
        // to: only the entries that differ from it are written, and the folder stays in place.
        // The new and changed items are written and synced into a staging folder beside it
        // (".<name>.saving-changes-<random>"), then a commit record listing the steps is put
        // there; then new folders are made, removed entries moved out, and each staged item
        // exchanged with the entry it replaces (top-level files last); then the changed folders
        // are synced and the staging folder removed. A failure before the record leaves the old
        // folder; a failure after it takes the steps made back. A writer killed after the record
        // leaves it for the next one: removeAtomicWriteLeftovers finishes the steps, so whoever
        // reads next finds the new folder; killed before, the old one. Otherwise, or when the
        // folder on disk differs from the tree in a way only a whole write mends, a whole atomic
        // write.
        ChangesInPlace = 4,
    };
    Q_DECLARE_FLAGS(WritingOptions, WritingOption)

    // What identifies one state of a file on disk: a rewrite changes at least one part.
    struct Stamp {
        qint64 modificationNanoseconds = 0;
        qint64 size = 0;
        quint64 inode = 0;
        quint64 device = 0;
        bool operator==(const Stamp&) const = default;
    };

    static Ptr makeDirectory(const QList<Ptr>& children = {});
    static Ptr makeRegularFile(const QByteArray& contents);
    static Ptr makeSymbolicLink(const QString& destination);

    // Reads the item at `path` (a directory whole, recursively). Answers nothing and fills
    // `error` when the item cannot be read. Entries inside a directory that cannot be read are
    // an error of the whole read, as a half-read package would look like a valid smaller one.
    static Ptr readFromPath(const QString& path, ReadingOptions options = ReadLazily, Error* error = nullptr);

    Type type() const { return m_type; }
    bool isDirectory() const { return m_type == Type::Directory; }
    bool isRegularFile() const { return m_type == Type::RegularFile; }
    bool isSymbolicLink() const { return m_type == Type::SymbolicLink; }

    // The name under which the parent holds this wrapper (empty for a root that was never added).
    QString filename() const { return m_filename; }
    void setFilename(const QString& filename);
    // The name asked for when the wrapper is added to a directory.
    QString preferredFilename() const;
    void setPreferredFilename(const QString& name);

    // Directory: the children in their order (insertion order; a directory read from disk lists
    // its entries sorted by name so that reads are repeatable).
    // A folder's regular files read from disk are held compactly (a hundred thousand of them in a
    // large library) until one is asked for: then its wrapper is made, and stays, so that the same
    // child asked for twice is the same object. Asking for every child makes a wrapper for each;
    // childCount and childViews look at them without that.
    QList<Ptr> children() const;
    Ptr childNamed(const QString& name) const;

    // One child of a folder as it is, without making a wrapper for it: what a load, a save or a
    // backup reads of every entry of a large folder. Valid while the folder does not change;
    // views may be read on several threads at once.
    class ChildView {
    public:
        explicit ChildView(const FileWrapper& wrapper) : m_item(&wrapper) {}
        QString filename() const;
        Type type() const { return m_compact ? Type::RegularFile : m_item->type(); }
        bool isDirectory() const { return type() == Type::Directory; }
        bool isRegularFile() const { return type() == Type::RegularFile; }
        bool isSymbolicLink() const { return type() == Type::SymbolicLink; }
        QString sourcePath() const;
        std::optional<Stamp> sourceStamp() const;
        bool contentsLoaded() const { return !m_compact && m_item->contentsLoaded(); }
        // The bytes. A child without a wrapper reads them from where it came from, and they are
        // not kept.
        std::optional<QByteArray> regularFileContents() const;
        // The child's wrapper when it has one (every folder and link has), else null.
        const FileWrapper* wrapper() const { return m_compact ? nullptr : m_item; }

    private:
        friend class FileWrapper;
        ChildView(const FileWrapper* folder, quint32 position) : m_item(folder), m_position(position), m_compact(true) {}
        // The child's wrapper, or for a child without one its folder.
        const FileWrapper* m_item = nullptr;
        quint32 m_position = 0;
        bool m_compact = false;
    };
    qsizetype childCount() const;
    QList<ChildView> childViews() const;
    // Adds the child under its preferred name (else its file name); when that name is taken the
    // child gets "name 2", "name 3"… like the platform does. Answers the name used, or a null
    // string when this is not a directory or the name is not a safe single component.
    QString addFileWrapper(const Ptr& child);
    // Convenience: a new regular file with the given name and bytes.
    QString addRegularFile(const QByteArray& contents, const QString& preferredFilename);
    void removeFileWrapper(const Ptr& child);
    // Removes the child with that name, if any; answers whether there was one.
    bool removeChildNamed(const QString& name);
    // Removes every child with one of the names in one pass; answers how many went.
    qsizetype removeChildrenNamed(const QSet<QString>& names);

    // Regular file: the bytes, loaded from disk on first use for a lazily read file. Nothing when
    // this is not a regular file or the file can no longer be read.
    std::optional<QByteArray> regularFileContents() const;
    // Whether the bytes are in memory (always for a wrapper made in memory).
    bool contentsLoaded() const;

    // Symbolic link: the destination as stored in the link.
    QString symbolicLinkDestination() const;

    // The path and stamp this wrapper was read from (empty / nothing for wrappers made in memory).
    QString sourcePath() const;
    std::optional<Stamp> sourceStamp() const { return m_sourceStamp; }
    // True when the item at `path` is still the one this wrapper was read from (same stamp);
    // a directory compares only its own stamp, not its entries.
    bool matchesContentsOfPath(const QString& path) const;

    bool writeToPath(const QString& path, WritingOptions options = WritePlain,
                     const QString& originalContentsPath = QString(), Error* error = nullptr);

    // The last step of an atomic write: `temporary`, a sibling of `path` whose contents are already
    // on disk, takes the name `path` in one step (renamed in when nothing is there, else exchanged
    // with what is there, which is then removed; where the file system cannot exchange, the old
    // item is set aside, the new one renamed in and the old one removed) and the parent folder is
    // synced. When it fails, `temporary` is removed, unless the old item could not be put back
    // after being set aside (then both stay for recoverInterruptedAtomicWrite).
    static bool moveSyncedItemIntoPlace(const QString& temporary, const QString& path, Error* error = nullptr);

    // Puts back the old item when an atomic write was interrupted between renaming it aside and
    // renaming the new one in (only possible where exchanging is not). Answers whether it did.
    static bool recoverInterruptedAtomicWrite(const QString& path);
    // Removes the temporary and set-aside items interrupted atomic writes of `path` left behind
    // (after recovering as above), and finishes a save of changes that got as far as its commit
    // record. Only a writer that holds the item's coordination lock may call it: another writer's
    // temporary item would go too.
    static void removeAtomicWriteLeftovers(const QString& path);
    // Whether anything of an interrupted atomic write of `path` is beside it (cheap: one listing
    // of the parent folder), so that a reader knows to take the writer's lock and tidy first.
    static bool hasAtomicWriteLeftovers(const QString& path);

    static bool isSafeFilename(const QString& name);
    static std::optional<Stamp> stampOfPath(const QString& path);

    ~FileWrapper();

private:
    explicit FileWrapper(Type type);
    // A new wrapper and its reference count in one allocation.
    static Ptr create(Type type);
    QString uniqueChildName(const QString& wanted) const;
    bool writeItem(const QString& path, Error* error) const;
    static bool writePlainFile(const QString& path, const std::optional<QByteArray>& bytes, const QString& source,
                               Error* error);
    struct AtomicContext;
    bool writeAtomically(const QString& path, const QString& originalContentsPath, bool keepWrittenStamps,
                         Error* error) const;
    bool writeItemSynced(const QString& path, AtomicContext& context, Error* error) const;
    bool writeFileBytes(const QString& path, AtomicContext& context, Error* error) const;
    static bool writeBytesSynced(const QString& path, const std::optional<QByteArray>& bytes, const QString& source,
                                 AtomicContext& context, std::optional<Stamp>& writtenStamp, Error* error);
    // `folder`, when given, is the shared path of the folder that holds `path`.
    void rememberWrittenPath(const QString& path, bool useWrittenStamps,
                             const std::shared_ptr<const QString>& folder = nullptr);
    bool hasSource() const { return !m_sourceName.isEmpty(); }
    void setSourcePath(const QString& path);
    // Whether this item was read from (or last written to) `folder` + "/" + `name`.
    bool sourceIs(const QString& folder, const QString& name) const;
    struct ChangeStep;
    bool canWriteChangesInPlace(const QString& target) const;
    bool collectChanges(const QString& path, const QString& relative, bool allNew, QList<ChangeStep>& steps);
    // `handled` is false when the changes could not be written in place (nothing was written).
    bool writeChangesInPlace(const QString& target, bool updateNames, bool& handled, Error* error);
    void forgetRemovedNames();
    // Carries out the steps of the commit record in `staging`; without a record, removes it.
    static bool finishInterruptedChanges(const QString& target, const QString& staging);
    static bool finishOrRemoveInterruptedChanges(const QString& path);
    static Ptr readItem(const QString& path, const QString& name, const struct stat& info,
                        ReadingOptions options, Error* error);

    // Sets the file name, keeping the preferred name as it was.
    void assignFilename(const QString& filename);

    Type m_type;
    // Whether the preferred name is the file name (so, for entries read from disk, not held twice).
    bool m_preferredIsFilename = false;
    QString m_filename;
    // The preferred name when it is not the file name (null when there is none).
    std::unique_ptr<QString> m_preferredApart;
    // A folder's children (Children) and what else only folders and links hold (Branch): most
    // entries of a library are files.
    struct Entry;
    class Children;
    struct Branch;
    // The wrapper of the child at `position` of this folder, made now when it has none.
    Ptr childAt(quint32 position) const;
    QString childNameAt(quint32 position) const;
    // Removes the child at `position` (its name goes to the removed names).
    void removeChildAt(quint32 position);
    // Where this wrapper sits among its parent's children.
    quint32 m_position = 0;
    // Made with every folder and link, and for a file when first changed as one.
    Branch& branch();
    // This item's branch, or an empty one for a file.
    const Branch& branchView() const;
    std::unique_ptr<Branch> m_branch;
    std::weak_ptr<FileWrapper> m_parent;
    // Where the item was read from: the path of its folder, shared by the folder's entries (a
    // library holds a hundred thousand of them), and its name there; or, without a folder, the
    // whole path in m_sourceName. Empty for items made in memory.
    std::shared_ptr<const QString> m_sourceFolder;
    QString m_sourceName;
    // An optional stamp without a flag of its own: absent is a negative size.
    class OptionalStamp {
    public:
        OptionalStamp& operator=(const std::optional<Stamp>& stamp) {
            m_stamp = stamp ? *stamp : Stamp{0, -1, 0, 0};
            return *this;
        }
        explicit operator bool() const { return m_stamp.size >= 0; }
        const Stamp& operator*() const { return m_stamp; }
        operator std::optional<Stamp>() const { return *this ? std::optional<Stamp>(m_stamp) : std::nullopt; }

    private:
        Stamp m_stamp{0, -1, 0, 0};
    };
    OptionalStamp m_sourceStamp;
    // An optional value in one pointer, for what most wrappers never hold.
    template <typename T>
    class SparseOptional {
    public:
        SparseOptional& operator=(std::optional<T> value) {
            m_value = value ? std::make_unique<T>(std::move(*value)) : nullptr;
            return *this;
        }
        void reset() { m_value.reset(); }
        bool has_value() const { return m_value != nullptr; }
        explicit operator bool() const { return has_value(); }
        operator std::optional<T>() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }

    private:
        std::unique_ptr<T> m_value;
    };
    // The stamp of the file an atomic write just linked or wrote, until the write is remembered.
    mutable SparseOptional<Stamp> m_writtenStamp;

    // Guards m_contents; one of a few shared locks (a library has a hundred thousand wrappers).
    std::mutex& contentsMutex() const;
    // The bytes when in memory (most entries of a library are lazily read files that never load
    // theirs).
    mutable SparseOptional<QByteArray> m_contents;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FileWrapper::ReadingOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(FileWrapper::WritingOptions)

} // namespace platform
