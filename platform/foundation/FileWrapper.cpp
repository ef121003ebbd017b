/*
 * Holds a tree of folders, files and symbolic links in memory and moves it to and from disk. A
 * lazily read file stays a compact entry of its folder until childAt() makes a wrapper for it, and
 * its bytes stay on disk until they are asked for. Stamps taken while reading later decide whether
 * a file is unchanged, so that a save can link it or leave it alone. writeToPath() chooses between
 * a plain write, a whole new tree moved over the old one, and a staged list of steps with a commit
 * record. After a write with name updating, the written place becomes the tree's origin. The
 * recovery functions at the end must run before leftovers are deleted, because a leftover can be
 * the only copy of an item.
 */
#include "platform/foundation/FileWrapper.h"

#include "platform/foundation/FileWriteOperations.h"
#include "platform/foundation/UUIDText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A save of changes stages its items in ".<name>.saving-changes-<random>" beside the package and
// commits with this record inside it.
const QString kChangesInfix = QStringLiteral("saving-changes-");
// The presence of this name in a staging folder is the whole test of whether a save was committed:
// with it the save is finished later, without it the folder is deleted. It is therefore written
// under another name and renamed once it is complete.
const QString kCommitRecordName = QStringLiteral("commit.json");

QByteArray encodedPath(const QString& path) {
    return QFile::encodeName(path);
}

Error errnoError(int errnum, const QString& path) {
    return Error::fromErrno(errnum, path);
}

void setError(Error* error, const Error& value) {
    if (error)
        *error = value;
}

FileWrapper::Stamp stampOfInfo(const struct stat& info) {
    FileWrapper::Stamp stamp;
    // The seconds are widened before the multiplication, so the product is computed in 64 bits. A
    // time of 2 s and 5 ns becomes 2000000005.
    stamp.modificationNanoseconds = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.size = info.st_size;
    stamp.inode = info.st_ino;
    stamp.device = info.st_dev;
    return stamp;
}

// The whole file; `stamp`, when given, is set to the file's stamp when it did not change while it
// was read, and cleared when it did.
std::optional<QByteArray> readWholeFile(const QString& path,
                                        std::optional<FileWrapper::Stamp>* stamp = nullptr) {
    // A missing result means failure, and readItem() reports errno for it. An empty file is not a
    // failure: it gives an empty byte array.
    const int fd = ::open(encodedPath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Sized by the file, so the bytes take no more memory than the file; a file that grows while
    // it is read is followed through a buffer on the stack.
    QByteArray bytes;
    bytes.resize(qsizetype(before.st_size));
    qsizetype filled = 0;
    char extra[16384];
    for (;;) {
        // Once the expected size is reached, reading goes on into the side buffer, since only a
        // read of 0 bytes proves the end. For a file of 10 bytes the first read fills the array
        // and the second, into `extra`, returns 0. Had the file grown by 5, those 5 would be
        // appended and the loop would read again.
        const bool full = filled == bytes.size();
        char* target = full ? extra : bytes.data() + filled;
        const size_t room = full ? sizeof extra : size_t(bytes.size() - filled);
        const ssize_t count = ::read(fd, target, room);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // close() may overwrite errno, and the caller needs the one read() left.
            const int savedErrno = errno;
            ::close(fd);
            errno = savedErrno;
            return std::nullopt;
        }
        if (count == 0)
            break;
        if (full)
            bytes.append(extra, count);
        filled += count;
    }
    // A file that shrank while it was read leaves an unfilled tail in the array; it is cut off
    // here.
    bytes.truncate(filled);
    if (stamp) {
        // The stamp is given out only when three things agree: the stamp before reading, the stamp
        // after it, and the number of bytes really read. Otherwise the bytes in memory could
        // belong to no single state of the file.
        struct stat after {};
        const bool unchanged =
            ::fstat(fd, &after) == 0 && stampOfInfo(before) == stampOfInfo(after) && after.st_size == filled;
        *stamp = unchanged ? std::optional<FileWrapper::Stamp>(stampOfInfo(after)) : std::nullopt;
    }
    ::close(fd);
    return bytes;
}

// write() may take only part of the bytes, so the loop goes on from where it stopped, and an
// interrupted call is repeated. On failure errno is left as write() set it, for the caller to save
// before it closes the file.
bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

// ===== A folder's children =====

namespace {

// Cut to 32 bits so that a slot of the index stays small. Two names may share a hash; find()
// compares the names themselves before it reports a match.
quint32 nameHash(QStringView name) {
    return quint32(qHash(name));
}

using NameBuffer = QVarLengthArray<char16_t, 80>;

} // namespace

// One child: a wrapper, or a regular file read from disk and not asked for since, held as its
// packed name and stamp (its folder and device are the folder's, shared).
struct FileWrapper::Entry {
    // The kind says what `data` holds. Removed is both the state of a new entry and the gap a
    // removed child leaves; nothing in `data` is alive then. Only Object owns something that must
    // be destroyed.
    enum Kind : quint8 { Removed, Object, UpperUUID, LowerUUID, Text };

    // Object: a Ptr; UpperUUID/LowerUUID: the UUID's bytes; Text: an index into the folder's texts.
    alignas(Ptr) unsigned char data[16];
    qint64 modification = 0;
    quint64 inode = 0;
    // The size is split into 32 low and 16 high bits to save room. A file of 5368709120 bytes (5
    // GiB) is held as sizeHigh 1 and sizeLow 1073741824, and size() joins them again.
    quint32 sizeLow = 0;
    quint16 sizeHigh = 0;
    // UUID names: 0 for none, else one more than the index of the extension in the folder's table.
    quint8 extension = 0;
    Kind kind = Removed;

    // The largest size 48 bits can hold. Children::fits() turns away larger files, which then get
    // a wrapper of their own.
    static constexpr qint64 MaxSize = (qint64(1) << 48) - 1;

    Entry() = default;
    explicit Entry(Ptr object) : kind(Object) { new (data) Ptr(std::move(object)); }
    Entry(Entry&& other) noexcept { take(other); }
    Entry& operator=(Entry&& other) noexcept {
        if (this != &other) {
            clear();
            take(other);
        }
        return *this;
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() { clear(); }

    // Valid only while the kind is Object. The pointer was constructed inside a plain byte array,
    // so std::launder is needed to reach it through the array's address.
    Ptr& object() { return *std::launder(reinterpret_cast<Ptr*>(data)); }
    const Ptr& object() const { return *std::launder(reinterpret_cast<const Ptr*>(data)); }
    bool isCompact() const { return kind == UpperUUID || kind == LowerUUID || kind == Text; }
    qint64 size() const { return qint64(sizeLow) | (qint64(sizeHigh) << 32); }
    // Valid only for Text entries. The index is copied out of the bytes, matching the way
    // compact() copied it in.
    quint32 textIndex() const {
        quint32 index = 0;
        std::memcpy(&index, data, sizeof index);
        return index;
    }
    // The device is not kept here, and size bits above the 48th are lost, so fits() must have
    // accepted the stamp first.
    void setStamp(const Stamp& stamp) {
        modification = stamp.modificationNanoseconds;
        inode = stamp.inode;
        sizeLow = quint32(stamp.size);
        sizeHigh = quint16(quint64(stamp.size) >> 32);
    }
    // Must run before `data` is reused: skipping it for an Object would leak a reference to the
    // child. The stamp fields keep their old values, which mean nothing for a removed entry.
    void clear() {
        if (kind == Object)
            object().~Ptr();
        kind = Removed;
    }
    // Overwrites the packed name in `data`, so whatever is still needed from the compact form has
    // to be read before this call. The stamp fields are ignored from here on, as Children::stamp()
    // then asks the wrapper.
    void becomeObject(Ptr made) {
        clear();
        new (data) Ptr(std::move(made));
        kind = Object;
    }

private:
    // Expects that this entry owns nothing, which holds for a new entry and after clear(). A moved
    // Object leaves the other entry Removed, so the pointer is not destroyed twice.
    void take(Entry& other) {
        modification = other.modification;
        inode = other.inode;
        sizeLow = other.sizeLow;
        sizeHigh = other.sizeHigh;
        extension = other.extension;
        kind = other.kind;
        if (kind == Object) {
            new (data) Ptr(std::move(other.object()));
            other.object().~Ptr();
            other.kind = Removed;
        } else {
            // Packed names and indices are plain bytes with nothing to destroy, so the source
            // keeps its kind and still looks like a child. Whoever moves entries around has to
            // overwrite or drop the source afterwards.
            std::memcpy(data, other.data, sizeof data);
        }
    }
};

// A folder's children in their order (removed ones leave gaps until there are many), with an
// index by name: open addressing over positions and name hashes, one slot per name (the first
// child that has it, should names repeat).
class FileWrapper::Children {
public:
    // The sum is 16 bytes of data, 8 of modification time, 8 of inode, 4 and 2 of size, 1 of
    // extension and 1 of kind: 40 with no padding. A new field, or a different order, can break
    // it.
    static_assert(sizeof(void*) != 8 || sizeof(Entry) == 40, "a compact entry is 40 bytes");
    // An entry's position identifies it: wrappers keep it in m_position, and the index and
    // writtenStamps refer to it. Removing a child therefore leaves a gap, and closeGapsIfMany() is
    // the one place that renumbers.
    std::vector<Entry> entries;
    // Names of Text entries.
    std::vector<QString> texts;
    // Extensions of UUID names, by code - 1.
    std::vector<QString> extensions;
    // The folder compact entries were read from or last written to, and its device.
    std::shared_ptr<const QString> folder;
    // Shared by the compact entries, which do not store a device. Changing it changes the stamp
    // each of them reports, so the old value must be kept aside while old stamps are still being
    // read.
    quint64 device = 0;
    // The number of entries that are not Removed. The difference from entries.size() is the number
    // of gaps.
    qsizetype live = 0;
    // Set once a name was given that another child already had (only set directly).
    bool repeatedNames = false;
    // The stamps of compact entries an atomic write copied instead of linking, until the write is
    // remembered.
    std::unique_ptr<QHash<quint32, Stamp>> writtenStamps;

    // The name of the entry, written into `buffer` for a compact one.
    QStringView nameView(const Entry& entry, NameBuffer& buffer) const {
        // The view points into the wrapper, into `texts` or into `buffer`, depending on the kind.
        // It is good only until that string changes or the buffer is used for the next entry.
        switch (entry.kind) {
        case Entry::Object:
            return entry.object()->m_filename;
        case Entry::Text:
            return texts[entry.textIndex()];
        case Entry::UpperUUID:
        case Entry::LowerUUID: {
            const QString* extension = entry.extension ? &extensions[entry.extension - 1] : nullptr;
            // A name with the extension "txt" takes UUIDTextLength + 4 characters: the UUID, the
            // dot and three letters. The dot is not part of the extension table.
            buffer.resize(UUIDTextLength + (extension ? 1 + extension->size() : 0));
            formatUUIDText(entry.data, entry.kind == Entry::LowerUUID, buffer.data());
            if (extension) {
                buffer[UUIDTextLength] = u'.';
                std::copy(extension->utf16(), extension->utf16() + extension->size(),
                          buffer.data() + UUIDTextLength + 1);
            }
            return QStringView(buffer.data(), buffer.size());
        }
        case Entry::Removed:
            break;
        }
        return {};
    }
    // Unlike nameView(), the result may be kept. Only UUID names have to be put together; the
    // other kinds hand out a string that already exists.
    QString name(const Entry& entry) const {
        if (entry.kind == Entry::Object)
            return entry.object()->m_filename;
        if (entry.kind == Entry::Text)
            return texts[entry.textIndex()];
        NameBuffer buffer;
        return nameView(entry, buffer).toString();
    }

    // A wrapper may have no stamp, for instance when it was made in memory. A compact entry has
    // one by construction, completed with the folder's device.
    std::optional<Stamp> stamp(const Entry& entry) const {
        if (entry.kind == Entry::Object)
            return entry.object()->m_sourceStamp;
        return Stamp{entry.modification, entry.size(), entry.inode, device};
    }
    // Whether `stamp` can be held by a compact entry of this folder.
    bool fits(const std::optional<Stamp>& stamp) const {
        return stamp && stamp->device == device && stamp->size >= 0 && stamp->size <= Entry::MaxSize;
    }

    // A compact entry for a file named `name`.
    Entry compact(const QString& name, const Stamp& stamp) {
        // Tries the UUID form first, because it needs no string of its own, and falls back to Text
        // for everything that does not fit it. The stamp must have passed fits().
        Entry entry;
        bool lower = false;
        if (packUUIDText(name, entry.data, lower)) {
            const QStringView rest = QStringView(name).mid(UUIDTextLength);
            if (rest.isEmpty()) {
                // The letter case is part of the kind, so that the name is spelled again exactly
                // as it is on disk.
                entry.kind = lower ? Entry::LowerUUID : Entry::UpperUUID;
            } else if (rest.size() > 1 && rest.front() == u'.') {
                // The name "<UUID>.txt" leaves the rest ".txt" and the extension "txt". A rest
                // without a dot in front, or a dot with nothing after it, is not matched here and
                // makes the whole name a Text entry.
                const QStringView extension = rest.mid(1);
                size_t code = 0;
                while (code < extensions.size() && extensions[code] != extension)
                    ++code;
                // The entry stores code + 1 in one byte, with 0 meaning no extension, so codes end
                // at 254. Extensions beyond the first 255 different ones are not added, and names
                // that carry them become Text entries.
                if (code == extensions.size() && code < 255)
                    extensions.push_back(extension.toString());
                if (code < extensions.size()) {
                    entry.kind = lower ? Entry::LowerUUID : Entry::UpperUUID;
                    entry.extension = quint8(code + 1);
                }
            }
        }
        // packUUIDText() may have filled `data` although the rest of the name did not fit. The
        // index written here takes its place, and the kind decides how the bytes are read.
        if (entry.kind == Entry::Removed) {
            const quint32 index = quint32(texts.size());
            texts.push_back(name);
            std::memcpy(entry.data, &index, sizeof index);
            entry.kind = Entry::Text;
        }
        entry.setStamp(stamp);
        return entry;
    }

    // ----- the index -----
    struct Slot {
        quint32 position = 0; // one more than the entry's position; 0 for an empty slot
        quint32 hash = 0;
    };
    std::vector<Slot> table; // a power of two in size, or none
    // The number of taken slots. It is smaller than `live` when names repeat, because only one
    // child per name is filed.
    size_t indexed = 0;

    qint64 find(QStringView name) const { return find(name, nameHash(name)); }
    qint64 find(QStringView name, quint32 hash) const {
        // Also covers a table that was never allocated: its size of 0 would make the mask below
        // meaningless.
        if (indexed == 0)
            return -1;
        const size_t mask = table.size() - 1;
        NameBuffer buffer;
        // The table size is a power of two, so the mask wraps the index around at the end. The
        // loop ends because reserve() keeps some slots empty.
        for (size_t index = hash & mask;; index = (index + 1) & mask) {
            const Slot& slot = table[index];
            if (!slot.position)
                return -1;
            // The stored hash is compared first, so the name of a compact entry is put together
            // only for a likely match.
            if (slot.hash == hash && nameView(entries[slot.position - 1], buffer) == name)
                return qint64(slot.position - 1);
        }
    }
    void reserve(size_t count) {
        // At most seven table in eight taken.
        size_t capacity = 8;
        // Room is kept for one more than `count`. For 6 names a table of 8 is enough, as 7 is not
        // less than 7; for 7 names it doubles to 16, which allows 14.
        while (capacity / 8 * 7 < count + 1)
            capacity *= 2;
        if (capacity <= table.size())
            return;
        // Slots carry their hashes, so growing the table moves them to new places without building
        // a single name.
        std::vector<Slot> old = std::move(table);
        table.assign(capacity, Slot());
        for (const Slot& slot : old) {
            if (slot.position)
                place(slot);
        }
    }
    // Neither checks for the same name nor counts nor grows the table. The caller must have
    // reserved room and must raise `indexed` itself.
    void place(const Slot& slot) {
        const size_t mask = table.size() - 1;
        size_t index = slot.hash & mask;
        while (table[index].position)
            index = (index + 1) & mask;
        table[index] = slot;
    }
    // Files the entry at `position` under `name`, which no child has yet.
    void insert(QStringView name, quint32 position) {
        // Comes before place(), which would search forever in a full table.
        reserve(indexed + 1);
        place({position + 1, nameHash(name)});
        ++indexed;
    }
    // Takes the entry at `position` out of the index, when it is filed under `name`.
    void remove(QStringView name, quint32 position) {
        if (indexed == 0)
            return;
        const size_t mask = table.size() - 1;
        // The hash only gives the start of the search; the slot is recognised by its position. A
        // child whose name is filed for another child is therefore not found, the search ends at
        // an empty slot and the other child's slot stays.
        const quint32 hash = nameHash(name);
        size_t hole = hash & mask;
        for (;; hole = (hole + 1) & mask) {
            if (!table[hole].position)
                return;
            if (table[hole].position == position + 1)
                break;
        }
        // Linear probing: the entries after the hole that would no longer be found move into it.
        for (size_t next = (hole + 1) & mask; table[next].position; next = (next + 1) & mask) {
            // The slot where the search for this name begins. The name is still found after the
            // removal only if that start lies behind the hole, on the way to the slot.
            const size_t home = table[next].hash & mask;
            // With the hole at 3 and a slot at 5, home 4 is still reachable and stays, while home
            // 2 is not and moves to 3. The second form is for runs that wrap: in a table of 8 with
            // the hole at 7 and a slot at 1, home 0 stays and home 6 moves.
            const bool reachable = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
            if (!reachable) {
                table[hole] = table[next];
                hole = next;
            }
        }
        // Emptied only now, when the hole has come to rest at the end of the run. An empty slot
        // left earlier in the run would hide the names after it.
        table[hole] = Slot();
        --indexed;
    }
    // Builds the index anew from the entries in one pass. It is meant for the removal of many
    // children at once, where taking out slots one by one would cost more.
    void reindex() {
        table.clear();
        indexed = 0;
        reserve(size_t(live));
        NameBuffer buffer;
        for (size_t position = 0; position < entries.size(); ++position) {
            if (entries[position].kind == Entry::Removed)
                continue;
            const QStringView name = nameView(entries[position], buffer);
            const quint32 hash = nameHash(name);
            // The first child with a name is filed and later ones with the same name are passed
            // over, which keeps one slot per name.
            if (find(name, hash) < 0) {
                place({quint32(position + 1), hash});
                ++indexed;
            }
        }
    }
    // Closes the gaps removed children left, once they are many.
    void closeGapsIfMany() {
        // Works only when there are at least 64 gaps and at least as many gaps as children. With
        // 100 children, 64 gaps stay and the 100th gap starts the move, so its cost is spread over
        // many removals.
        const size_t gaps = entries.size() - size_t(live);
        if (gaps < 64 || gaps < size_t(live))
            return;
        // Maps old positions to new ones, raised by one so that 0 can stand for a removed entry.
        std::vector<quint32> moved(entries.size(), 0);
        size_t to = 0;
        for (size_t from = 0; from < entries.size(); ++from) {
            if (entries[from].kind == Entry::Removed)
                continue;
            moved[from] = quint32(to + 1);
            // Positions only move down, so the target is a gap or an entry already moved away.
            // Compact sources still look like children after the move; later moves overwrite them
            // or resize() cuts them off.
            if (to != from)
                entries[to] = std::move(entries[from]);
            // The wrapper's own note of its position must follow, or removeFileWrapper() would no
            // longer recognise it and setFilename() would file the wrong entry.
            if (entries[to].kind == Entry::Object)
                entries[to].object()->m_position = quint32(to);
            ++to;
        }
        entries.resize(to);
        // Removed children must be out of the index by now. One still in it would get position 0,
        // an empty slot in the middle of a run, and the names behind it would be lost to find().
        for (Slot& slot : table) {
            if (slot.position)
                slot.position = moved[slot.position - 1];
        }
        // The keys are positions too. Without this, a stamp would be handed to a different file.
        if (writtenStamps) {
            QHash<quint32, Stamp> renumbered;
            for (auto it = writtenStamps->cbegin(); it != writtenStamps->cend(); ++it)
                if (moved[it.key()])
                    renumbered.insert(moved[it.key()] - 1, it.value());
            *writtenStamps = std::move(renumbered);
        }
    }
};

// What folders and links need and regular files do not. A regular file is created without one,
// which keeps its wrapper small; branchView() stands in an empty one for readers.
struct FileWrapper::Branch {
    Children children;
    // Names of children removed since the folder was read or last written with name updating:
    // what a save of changes removes from disk.
    QSet<QString> removedNames;
    QString linkDestination;
};

FileWrapper::FileWrapper(Type type)
    : m_type(type), m_branch(type == Type::RegularFile ? nullptr : std::make_unique<Branch>()) {}

FileWrapper::~FileWrapper() = default;

QString FileWrapper::symbolicLinkDestination() const {
    return branchView().linkDestination;
}

QString FileWrapper::childNameAt(quint32 position) const {
    const Children& children = branchView().children;
    return children.name(children.entries[position]);
}

// Turns a compact entry into a wrapper on the first request and returns that same wrapper
// afterwards, so changes made to it are kept. The entry at `position` must not be a removed one.
FileWrapper::Ptr FileWrapper::childAt(quint32 position) const {
    // Making a child's wrapper changes nothing anyone sees: the folder is const to its readers.
    FileWrapper* self = const_cast<FileWrapper*>(this);
    Children& children = self->m_branch->children;
    Entry& entry = children.entries[position];
    if (entry.kind == Entry::Object)
        return entry.object();
    Ptr made = create(Type::RegularFile);
    // The name and the stamps are read while the entry is still compact; becomeObject() below
    // overwrites the bytes they come from.
    made->m_filename = children.name(entry);
    made->m_preferredIsFilename = true;
    // Weak, as the folder owns its children and a strong pointer back would keep both alive. This
    // needs the folder itself to be held by a shared pointer, which create() provides.
    made->m_parent = self->weak_from_this();
    made->m_position = position;
    made->m_sourceFolder = children.folder;
    made->m_sourceName = made->m_filename;
    made->m_sourceStamp = children.stamp(entry);
    if (children.writtenStamps) {
        const auto written = children.writtenStamps->constFind(position);
        if (written != children.writtenStamps->cend()) {
            // A stamp from an unfinished remembering of a write moves from the folder to the
            // wrapper. A negative size stands for a file whose stamp could not be taken.
            made->m_writtenStamp = written->size >= 0 ? std::optional<Stamp>(*written) : std::nullopt;
            children.writtenStamps->erase(written);
        }
    }
    // Only the string is given up. Taking the element out of `texts` would shift the indices other
    // Text entries hold.
    if (entry.kind == Entry::Text)
        children.texts[entry.textIndex()] = QString();
    entry.becomeObject(made);
    return made;
}

// Makes a wrapper for each compact child, which costs memory in a large folder. childViews()
// serves callers that only want names, stamps or bytes.
QList<FileWrapper::Ptr> FileWrapper::children() const {
    QList<Ptr> list;
    if (!m_branch)
        return list;
    const Children& children = m_branch->children;
    list.reserve(children.live);
    for (size_t position = 0; position < children.entries.size(); ++position) {
        if (children.entries[position].kind != Entry::Removed)
            list.append(childAt(quint32(position)));
    }
    return list;
}

qsizetype FileWrapper::childCount() const {
    return branchView().children.live;
}

// Leaves compact children compact: their views carry this folder and a position. Removing children
// may renumber the entries, so views should not be kept across changes to the folder.
QList<FileWrapper::ChildView> FileWrapper::childViews() const {
    QList<ChildView> views;
    if (!m_branch)
        return views;
    const Children& children = m_branch->children;
    views.reserve(children.live);
    for (size_t position = 0; position < children.entries.size(); ++position) {
        const Entry& entry = children.entries[position];
        if (entry.kind == Entry::Object)
            views.append(ChildView(*entry.object()));
        else if (entry.kind != Entry::Removed)
            views.append(ChildView(this, quint32(position)));
    }
    return views;
}

QString FileWrapper::ChildView::filename() const {
    return m_compact ? m_item->childNameAt(m_position) : m_item->m_filename;
}

QString FileWrapper::ChildView::sourcePath() const {
    if (!m_compact)
        return m_item->sourcePath();
    const Children& children = m_item->branchView().children;
    return *children.folder + QLatin1Char('/') + children.name(children.entries[m_position]);
}

std::optional<FileWrapper::Stamp> FileWrapper::ChildView::sourceStamp() const {
    if (!m_compact)
        return m_item->sourceStamp();
    const Children& children = m_item->branchView().children;
    return children.stamp(children.entries[m_position]);
}

// The bytes of a compact child are read from disk on each call and not kept, unlike those of a
// wrapper, which stay in memory after the first request.
std::optional<QByteArray> FileWrapper::ChildView::regularFileContents() const {
    if (!m_compact)
        return m_item->regularFileContents();
    return readWholeFile(sourcePath());
}

// The children go through addFileWrapper(), so each leaves its former folder, and two that both
// prefer the name "a" become "a" and "a 2".
FileWrapper::Ptr FileWrapper::makeDirectory(const QList<Ptr>& children) {
    Ptr wrapper = create(Type::Directory);
    for (const Ptr& child : children)
        wrapper->addFileWrapper(child);
    return wrapper;
}

// Such a file has no origin and no stamp, so a save has no source to link it from and takes its
// bytes from memory. It needs a preferred name before it can be added to a folder.
FileWrapper::Ptr FileWrapper::makeRegularFile(const QByteArray& contents) {
    Ptr wrapper = create(Type::RegularFile);
    wrapper->m_contents = contents;
    return wrapper;
}

FileWrapper::Ptr FileWrapper::makeSymbolicLink(const QString& destination) {
    Ptr wrapper = create(Type::SymbolicLink);
    wrapper->branch().linkDestination = destination;
    return wrapper;
}

// Looks at the item itself, so a symbolic link gives the stamp of the link and not of what it
// points to.
std::optional<FileWrapper::Stamp> FileWrapper::stampOfPath(const QString& path) {
    struct stat info {};
    if (::lstat(encodedPath(path).constData(), &info) != 0)
        return std::nullopt;
    return stampOfInfo(info);
}

// Names are joined to folder paths without further checks. A slash or ".." would lead out of the
// folder, "." or an empty name would mean the folder itself, and a zero character would cut the
// path short in system calls.
bool FileWrapper::isSafeFilename(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

// Does not follow a symbolic link at `path`; it is read as a link. On failure the result is null
// and `error`, when given, says why.
FileWrapper::Ptr FileWrapper::readFromPath(const QString& path, ReadingOptions options, Error* error) {
    struct stat info {};
    if (::lstat(encodedPath(path).constData(), &info) != 0) {
        setError(error, errnoError(errno, path));
        return nullptr;
    }
    return readItem(path, QFileInfo(path).fileName(), info, options, error);
}

// Reads one item, and the items below it by calling itself. The caller passes the result of its
// own lstat, so no item is looked up twice for its type. One child that cannot be read makes the
// whole read fail, so a tree is never returned with parts silently left out because of an error.
FileWrapper::Ptr FileWrapper::readItem(const QString& path, const QString& name, const struct stat& info,
                                       ReadingOptions options, Error* error) {
    Ptr wrapper;
    std::optional<Stamp> stamp = stampOfInfo(info);
    if (S_ISDIR(info.st_mode)) {
        wrapper = create(Type::Directory);
        const QByteArray encoded = encodedPath(path);
        // The descriptor stays in use for the calls on the children, which then need only a name.
        // Once fdopendir() succeeds it belongs to `dir` and is closed by closedir().
        const int dirFd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = dirFd >= 0 ? ::fdopendir(dirFd) : nullptr;
        if (!dir) {
            setError(error, errnoError(errno, path));
            // Reached with an open descriptor only when fdopendir() failed and did not take it
            // over.
            if (dirFd >= 0)
                ::close(dirFd);
            return nullptr;
        }
        QList<QPair<QString, QByteArray>> names;
        errno = 0;
        while (dirent* entry = ::readdir(dir)) {
            const char* raw = entry->d_name;
            if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
                continue;
            // The raw bytes are what system calls get; the decoded name is what the tree shows.
            // Keeping both allows the check below that one leads back to the other.
            names.append({QFile::decodeName(raw), QByteArray(raw)});
        }
        // Sorted by name so that reads are repeatable.
        std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        bool failed = false;
        // One string shared by the whole folder, instead of a full path in each child.
        const auto folder = std::make_shared<const QString>(path);
        Children& children = wrapper->branch().children;
        children.folder = folder;
        children.device = quint64(info.st_dev);
        children.entries.reserve(size_t(names.size()));
        for (const auto& [childName, raw] : names) {
            const QString childPath = path + QLatin1Char('/') + childName;
            struct stat childInfo {};
            // A name that does not survive decoding could not be written back under the same name.
            if (QFile::encodeName(childName) != raw) {
                setError(error, errnoError(EILSEQ, childPath));
                failed = true;
                break;
            }
            if (::fstatat(dirFd, raw.constData(), &childInfo, AT_SYMLINK_NOFOLLOW) != 0) {
                setError(error, errnoError(errno, childPath));
                failed = true;
                break;
            }
            // Sockets, pipes and devices are no part of any document; reading a pipe could block.
            if (!S_ISDIR(childInfo.st_mode) && !S_ISREG(childInfo.st_mode) && !S_ISLNK(childInfo.st_mode))
                continue;
            // A file read lazily is held compactly until it is asked for.
            const Stamp childStamp = stampOfInfo(childInfo);
            if (S_ISREG(childInfo.st_mode) && !options.testFlag(ReadImmediately) && children.fits(childStamp)) {
                // The bytes are not read now, so a file without read permission is found here.
                // Otherwise the failure would only appear when its contents are needed, perhaps in
                // the middle of a save.
                if (::faccessat(dirFd, raw.constData(), R_OK, 0) != 0) {
                    setError(error, errnoError(errno, childPath));
                    failed = true;
                    break;
                }
                children.entries.push_back(children.compact(childName, childStamp));
                continue;
            }
            Ptr child = readItem(childPath, childName, childInfo, options, error);
            if (!child) {
                failed = true;
                break;
            }
            child->m_parent = wrapper;
            child->m_sourceFolder = folder;
            // The nested call stored the child's full path as its source. Together with the shared
            // folder above, the source is now the folder plus the name.
            child->m_sourceName = child->m_filename;
            child->m_position = quint32(children.entries.size());
            children.entries.emplace_back(std::move(child));
        }
        ::closedir(dir);
        if (failed)
            return nullptr;
        children.entries.shrink_to_fit();
        children.texts.shrink_to_fit();
        // Nothing was removed yet, so the number of entries is the number of children.
        children.live = qsizetype(children.entries.size());
        // Names read from one folder differ from each other.
        children.reserve(children.entries.size());
        NameBuffer buffer;
        for (size_t position = 0; position < children.entries.size(); ++position) {
            children.place({quint32(position + 1), nameHash(children.nameView(children.entries[position], buffer))});
            ++children.indexed;
        }
    } else if (S_ISREG(info.st_mode)) {
        wrapper = create(Type::RegularFile);
        if (options.testFlag(ReadImmediately)) {
            // A file that changed while it was read has no stamp: its bytes in memory may not be
            // the ones on disk, so a save must never link it from there.
            std::optional<QByteArray> bytes = readWholeFile(path, &stamp);
            if (!bytes) {
                // errno may be 0 although reading failed; a general input/output error then keeps
                // the reported error from looking like success.
                setError(error, errnoError(errno ? errno : EIO, path));
                return nullptr;
            }
            wrapper->m_contents = std::move(bytes);
        } else if (::access(encodedPath(path).constData(), R_OK) != 0) {
            setError(error, errnoError(errno, path));
            return nullptr;
        }
    } else if (S_ISLNK(info.st_mode)) {
        wrapper = create(Type::SymbolicLink);
        QByteArray buffer(PATH_MAX, '\0');
        // readlink() does not end the text with a zero and returns its length instead, so the
        // buffer is cut to that length before it is decoded.
        const ssize_t length =
            ::readlink(encodedPath(path).constData(), buffer.data(), size_t(buffer.size()));
        if (length < 0) {
            setError(error, errnoError(errno, path));
            return nullptr;
        }
        buffer.truncate(length);
        wrapper->branch().linkDestination = QFile::decodeName(buffer);
    } else {
        // Sockets, pipes and devices below a folder are skipped, but one that was asked for
        // directly is an error.
        setError(error, errnoError(EINVAL, path));
        return nullptr;
    }

    wrapper->m_filename = name;
    wrapper->m_preferredIsFilename = true;
    wrapper->m_sourceName = path;
    // The stamp from before the read, or for a file read at once the one readWholeFile()
    // confirmed. Without a stamp, matchesContentsOfPath() reports no match.
    wrapper->m_sourceStamp = stamp;
    return wrapper;
}

// Gives the name as it is, without checking it or making it unique; addFileWrapper() does both.
// The writers therefore check names again.
void FileWrapper::setFilename(const QString& filename) {
    if (Ptr parent = m_parent.lock()) {
        Branch& branch = parent->branch();
        Children& children = branch.children;
        // On disk the item still has the old name, and a save of changes must remove it there. If
        // a child carries that name again by then, collectChanges() passes over it.
        branch.removedNames.insert(m_filename);
        // When names repeat, the old name may be filed for a sibling, whose slot must stay.
        if (children.find(m_filename) == qint64(m_position))
            children.remove(m_filename, m_position);
        // A free name is filed for this child. A taken one stays with the child that has it, and
        // the flag makes removeChildAt() look for a successor when that child goes.
        if (children.find(filename) < 0)
            children.insert(filename, m_position);
        else if (filename != m_filename)
            children.repeatedNames = true;
    }
    assignFilename(filename);
}

// Changes the actual name and keeps the preferred one. A file "a" that becomes "a 2" stores "a"
// apart; when it is named "a" again the two agree and the separate string is dropped. With no
// preferred name at all, that stays so.
void FileWrapper::assignFilename(const QString& filename) {
    if (m_preferredIsFilename && filename != m_filename)
        m_preferredApart = std::make_unique<QString>(m_filename);
    m_filename = filename;
    m_preferredIsFilename =
        m_preferredApart ? *m_preferredApart == filename && !filename.isNull() : m_preferredIsFilename;
    if (m_preferredIsFilename)
        m_preferredApart.reset();
}

QString FileWrapper::preferredFilename() const {
    if (m_preferredIsFilename)
        return m_filename;
    return m_preferredApart ? *m_preferredApart : QString();
}

// A null name clears the preference. A name equal to the actual one is kept only as a flag, so the
// usual case needs no second string.
void FileWrapper::setPreferredFilename(const QString& name) {
    m_preferredIsFilename = !name.isNull() && name == m_filename;
    m_preferredApart = m_preferredIsFilename || name.isNull() ? nullptr : std::make_unique<QString>(name);
}

FileWrapper::Ptr FileWrapper::childNamed(const QString& name) const {
    // A folder of a large library holds a hundred thousand entries: found by name, not by scan.
    // The index holds every name of the folder (the first child with it, should names repeat).
    const qint64 position = branchView().children.find(name);
    return position < 0 ? nullptr : childAt(quint32(position));
}

// Tries "Note", "Note 2", "Note 3" and so on until one is free. The number goes at the very end,
// so "a.txt" becomes "a.txt 2".
QString FileWrapper::uniqueChildName(const QString& wanted) const {
    const Children& children = branchView().children;
    if (children.find(wanted) < 0)
        return wanted;
    for (int counter = 2;; ++counter) {
        const QString candidate = QStringLiteral("%1 %2").arg(wanted).arg(counter);
        if (children.find(candidate) < 0)
            return candidate;
    }
}

// Returns the name the child got, or an empty string when it was refused: this is no folder, the
// child is null or this folder itself, or its name cannot be used. The preferred name is tried
// first, the present name otherwise.
QString FileWrapper::addFileWrapper(const Ptr& child) {
    if (!isDirectory() || !child || child.get() == this)
        return QString();
    const QString preferred = child->preferredFilename();
    const QString wanted = preferred.isEmpty() ? child->m_filename : preferred;
    if (!isSafeFilename(wanted))
        return QString();
    // Done before a name is looked for, so a child added again to the same folder finds its own
    // name free. It also keeps a wrapper from being listed by two folders.
    if (Ptr oldParent = child->m_parent.lock())
        oldParent->removeFileWrapper(child);
    const QString name = uniqueChildName(wanted);
    // Sets the name without touching an index: the child has no parent at this point, and insert()
    // below files it. The preferred name survives, so a child named "a 2" can become "a" in
    // another folder.
    child->assignFilename(name);
    if (preferred.isEmpty())
        child->setPreferredFilename(name);
    child->m_parent = weak_from_this();
    Children& children = branch().children;
    child->m_position = quint32(children.entries.size());
    children.entries.emplace_back(child);
    ++children.live;
    children.insert(name, child->m_position);
    return name;
}

QString FileWrapper::addRegularFile(const QByteArray& contents, const QString& preferredFilename) {
    Ptr file = makeRegularFile(contents);
    file->setPreferredFilename(preferredFilename);
    return addFileWrapper(file);
}

// The stored position is only a hint. The entry there must hold this very wrapper, so a child of
// another folder, or one that was already removed, changes nothing.
void FileWrapper::removeFileWrapper(const Ptr& child) {
    if (!child || !m_branch)
        return;
    const Children& children = m_branch->children;
    const quint32 position = child->m_position;
    if (position < children.entries.size() && children.entries[position].kind == Entry::Object &&
        children.entries[position].object() == child)
        removeChildAt(position);
}

void FileWrapper::removeChildAt(quint32 position) {
    Branch& branch = this->branch();
    Children& children = branch.children;
    Entry& entry = children.entries[position];
    // A copy, taken while the entry still has its name. Both the index and the list of removed
    // names need it after the entry is cleared.
    const QString name = children.name(entry);
    if (entry.kind == Entry::Object)
        entry.object()->m_parent.reset();
    entry.clear();
    --children.live;
    if (children.writtenStamps)
        children.writtenStamps->remove(position);
    branch.removedNames.insert(name);
    children.remove(name, position);
    // Another child may carry the same name (set directly); it takes the entry over.
    if (children.repeatedNames && children.find(name) < 0) {
        NameBuffer buffer;
        for (size_t other = 0; other < children.entries.size(); ++other) {
            if (children.entries[other].kind != Entry::Removed &&
                children.nameView(children.entries[other], buffer) == name) {
                children.insert(name, quint32(other));
                break;
            }
        }
    }
    // Comes last because it may renumber the entries, after which `position` means another child
    // or none.
    children.closeGapsIfMany();
}

// Removes every child with one of these names, repeated ones included, and returns how many went.
// Compact children are removed without making wrappers, and the index is rebuilt once at the end.
qsizetype FileWrapper::removeChildrenNamed(const QSet<QString>& names) {
    if (!m_branch || names.isEmpty())
        return 0;
    Branch& branch = *m_branch;
    Children& children = branch.children;
    const qsizetype before = children.live;
    NameBuffer buffer;
    for (size_t position = 0; position < children.entries.size(); ++position) {
        Entry& entry = children.entries[position];
        if (entry.kind == Entry::Removed)
            continue;
        const QStringView view = children.nameView(entry, buffer);
        // Wraps the characters without copying them, so that a lookup costs no allocation. The
        // string is valid only while the viewed characters are, and must not be stored.
        const QString name = QString::fromRawData(reinterpret_cast<const QChar*>(view.utf16()), view.size());
        if (!names.contains(name))
            continue;
        // The set's own string with the same text, which may be stored after the entry and the
        // buffer have changed.
        const QString kept = *names.constFind(name);
        if (entry.kind == Entry::Object)
            entry.object()->m_parent.reset();
        entry.clear();
        --children.live;
        if (children.writtenStamps)
            children.writtenStamps->remove(quint32(position));
        branch.removedNames.insert(kept);
    }
    if (children.live != before) {
        // First the index, then the gaps: closeGapsIfMany() renumbers the slots and relies on
        // removed children being out of them.
        children.reindex();
        children.closeGapsIfMany();
    }
    return before - children.live;
}

// Removes one child, the first with that name. A compact child gets a wrapper on the way, because
// removeFileWrapper() recognises children by their wrapper.
bool FileWrapper::removeChildNamed(const QString& name) {
    Ptr child = childNamed(name);
    if (!child)
        return false;
    removeFileWrapper(child);
    return true;
}

// Reads the file on the first call and keeps the bytes. A failed read keeps nothing, so the next
// call tries again. The lock is held during the read, so two threads do not load the same file
// twice.
std::optional<QByteArray> FileWrapper::regularFileContents() const {
    if (!isRegularFile())
        return std::nullopt;
    std::lock_guard lock(contentsMutex());
    if (!m_contents) {
        if (!hasSource())
            return std::nullopt;
        m_contents = readWholeFile(sourcePath());
    }
    return m_contents;
}

bool FileWrapper::contentsLoaded() const {
    std::lock_guard lock(contentsMutex());
    return m_contents.has_value();
}

// Compares stamps, not bytes. A wrapper without a stamp matches nothing, which sends the caller to
// the slower way of writing the bytes.
bool FileWrapper::matchesContentsOfPath(const QString& path) const {
    if (!m_sourceStamp)
        return false;
    const std::optional<Stamp> stamp = stampOfPath(path);
    return stamp && *stamp == *m_sourceStamp;
}

bool FileWrapper::writeToPath(const QString& path, WritingOptions options,
                              const QString& originalContentsPath, Error* error) {
    if (options.testFlag(Atomic) && options.testFlag(ChangesInPlace)) {
        const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        bool handled = false;
        // Saving only the changes is an attempt. While `handled` is false nothing on disk was
        // touched, and the whole tree can still be written below; once it is true, the result
        // stands even if it is a failure.
        if (canWriteChangesInPlace(target)) {
            const bool written =
                writeChangesInPlace(target, options.testFlag(WithNameUpdating), handled, error);
            if (handled)
                return written;
        }
    }
    if (options.testFlag(Atomic)) {
        if (!writeAtomically(path, originalContentsPath, options.testFlag(WithNameUpdating), error))
            return false;
    } else if (!writeItem(path, error)) {
        return false;
    }
    // A plain write gathers no stamps, so each file is looked up on disk. An atomic write hands
    // over the stamps it noted.
    if (options.testFlag(WithNameUpdating))
        rememberWrittenPath(path, options.testFlag(Atomic));
    return true;
}

// Writes straight to the final path and expects nothing to be there: an existing folder, file or
// link makes the call fail. It stops at the first error, and what was written before it stays.
bool FileWrapper::writeItem(const QString& path, Error* error) const {
    const QByteArray encoded = encodedPath(path);
    switch (m_type) {
    case Type::Directory: {
        if (::mkdir(encoded.constData(), 0755) != 0) {
            setError(error, errnoError(errno, path));
            return false;
        }
        // Views keep compact children compact, so writing a large folder does not fill it with
        // wrappers.
        for (const ChildView& child : childViews()) {
            const QString name = child.filename();
            // Names were checked when the children were added; checked again here because a
            // wrapper's name can be set directly.
            if (!isSafeFilename(name)) {
                setError(error, errnoError(EINVAL, path + QLatin1Char('/') + name));
                return false;
            }
            const QString childPath = path + QLatin1Char('/') + name;
            if (child.wrapper() ? !child.wrapper()->writeItem(childPath, error)
                                : !writePlainFile(childPath, child.regularFileContents(), child.sourcePath(), error))
                return false;
        }
        return true;
    }
    case Type::RegularFile: {
        std::optional<QByteArray> bytes;
        {
            // The lock covers only the copy of the byte array, which shares its data, so the disk
            // work below does not hold up other threads.
            std::lock_guard lock(contentsMutex());
            bytes = m_contents;
        }
        // A lazily read file is copied from its origin without keeping the bytes in memory.
        if (!bytes && hasSource())
            bytes = readWholeFile(sourcePath());
        return writePlainFile(path, bytes, sourcePath(), error);
    }
    case Type::SymbolicLink:
        if (::symlink(encodedPath(branchView().linkDestination).constData(), encoded.constData()) != 0) {
            setError(error, errnoError(errno, path));
            return false;
        }
        return true;
    }
    return false;
}

// Missing bytes mean that the source could not be read, and the error names the source when there
// is one. An empty array is a valid, empty file.
bool FileWrapper::writePlainFile(const QString& path, const std::optional<QByteArray>& bytes,
                                 const QString& source, Error* error) {
    const QByteArray encoded = encodedPath(path);
    {
        if (!bytes) {
            setError(error, errnoError(ENOENT, source.isEmpty() ? path : source));
            return false;
        }
        // O_EXCL makes the call fail when something already has that name, so neither an existing
        // file nor the target of a link is overwritten.
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            setError(error, errnoError(errno, path));
            return false;
        }
        const bool written = writeAll(fd, *bytes);
        const int savedErrno = errno;
        ::close(fd);
        if (!written) {
            setError(error, errnoError(savedErrno, path));
            return false;
        }
        return true;
    }
}

// std::make_shared() needs a constructor it may call, which the local subclass offers. Wrappers
// must be held by shared pointers, because children find their folder through weak_from_this().
FileWrapper::Ptr FileWrapper::create(Type type) {
    struct Made : FileWrapper {
        explicit Made(Type type) : FileWrapper(type) {}
    };
    return std::make_shared<Made>(type);
}

FileWrapper::Branch& FileWrapper::branch() {
    if (!m_branch)
        m_branch = std::make_unique<Branch>();
    return *m_branch;
}

// For reading only: a wrapper without a branch gives one shared empty branch, so callers need no
// check of the type. branch() would allocate one instead.
const FileWrapper::Branch& FileWrapper::branchView() const {
    static const Branch none;
    return m_branch ? *m_branch : none;
}

// A fixed set of locks saves a mutex in each wrapper. Two wrappers may get the same one, so no
// thread may hold the locks of two wrappers at once. Dividing by the alignment drops address bits
// that do not vary: with an alignment of 8, address 4160 gives 520 and so lock 8.
std::mutex& FileWrapper::contentsMutex() const {
    static std::mutex locks[64];
    return locks[(reinterpret_cast<quintptr>(this) / alignof(FileWrapper)) % 64];
}

// The origin has two forms: a shared folder plus a name, or, when no folder is set, the full path
// in m_sourceName alone.
QString FileWrapper::sourcePath() const {
    return m_sourceFolder ? *m_sourceFolder + QLatin1Char('/') + m_sourceName : m_sourceName;
}

void FileWrapper::setSourcePath(const QString& path) {
    m_sourceFolder.reset();
    m_sourceName = path;
}

// Compares without building a path. For the folder "/a/b" and the name "c" a full path must have 4
// + 1 + 1 = 6 characters, begin with the folder, have a slash at index 4 and end with the name.
bool FileWrapper::sourceIs(const QString& folder, const QString& name) const {
    if (m_sourceFolder)
        return m_sourceName == name && *m_sourceFolder == folder;
    const QString& source = m_sourceName;
    return source.size() == folder.size() + 1 + name.size() && source.startsWith(folder) &&
           source.at(folder.size()) == QLatin1Char('/') && source.endsWith(name);
}

// Makes the place just written the new origin of this wrapper and of everything below it. `folder`
// is given for children, which then share one path string.
void FileWrapper::rememberWrittenPath(const QString& path, bool useWrittenStamps,
                                      const std::shared_ptr<const QString>& folder) {
    if (folder) {
        m_sourceFolder = folder;
        m_sourceName = m_filename;
    } else {
        setSourcePath(path);
    }
    // An atomic write knows the stamp of every file it linked or wrote; the rename that put them
    // in place changes none of it. Only folders are looked at again.
    m_sourceStamp = useWrittenStamps && m_type == Type::RegularFile ? m_writtenStamp : stampOfPath(path);
    // Used up: left in place, it could be taken for the result of a later write.
    m_writtenStamp.reset();
    if (!m_branch || m_branch->children.live == 0)
        return;
    Children& children = m_branch->children;
    const auto childFolder = std::make_shared<const QString>(path);
    // Compact entries share the folder's path and device: what they were written as is the
    // folder's, unless one of them no longer fits, which then gets a wrapper of its own.
    const quint64 oldDevice = children.device;
    if (m_sourceStamp)
        children.device = (*m_sourceStamp).device;
    // Taken out of the folder first, so that childAt() below does not hand an entry's written
    // stamp to its new wrapper as well.
    std::unique_ptr<QHash<quint32, Stamp>> written = std::move(children.writtenStamps);
    for (size_t position = 0; position < children.entries.size(); ++position) {
        Entry& entry = children.entries[position];
        if (entry.kind == Entry::Removed)
            continue;
        if (entry.kind == Entry::Object) {
            const Ptr& child = entry.object();
            child->rememberWrittenPath(path + QLatin1Char('/') + child->m_filename, useWrittenStamps, childFolder);
            continue;
        }
        std::optional<Stamp> stamp;
        if (useWrittenStamps) {
            // Only copied files have a stamp here. One that is not listed was linked, and a link
            // shares the inode, size and time of its source, so the entry's old stamp still holds.
            const auto found = written ? written->constFind(quint32(position)) : QHash<quint32, Stamp>::const_iterator();
            stamp = written && found != written->cend()
                        ? *found
                        : Stamp{entry.modification, entry.size(), entry.inode, oldDevice};
        } else {
            stamp = stampOfPath(path + QLatin1Char('/') + children.name(entry));
        }
        if (children.fits(stamp)) {
            entry.setStamp(*stamp);
            continue;
        }
        // The stamp is missing, too large or from another device, so the folder's shared fields
        // cannot describe this file. Its wrapper is made with the old origin, which the next lines
        // replace.
        const Ptr child = childAt(quint32(position));
        child->m_sourceFolder = childFolder;
        child->m_sourceName = child->m_filename;
        child->m_sourceStamp = stamp;
        child->m_writtenStamp.reset();
    }
    children.folder = childFolder;
}

// ===== Atomic writes =====

namespace {

// Temporary items of "/docs/Book" begin with ".Book.", so they are hidden, lie beside the item and
// can be found again by its name after an interruption.
QString siblingPrefix(const QString& path) {
    const QFileInfo info(path);
    return QLatin1Char('.') + info.fileName() + QLatin1Char('.');
}

QString randomSuffix() {
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

// Removes a tree without following symbolic links. Best effort: what cannot be removed stays.
void removeTree(const QByteArray& path) {
    // lstat() sees a link as a link, so it is unlinked and what it points to is left alone.
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlink(path.constData());
        return;
    }
    if (DIR* dir = ::opendir(path.constData())) {
        // The names are gathered before anything is removed, because changing a folder while it is
        // being listed may make readdir() miss entries.
        QList<QByteArray> names;
        while (dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            names.append(QByteArray(name));
        }
        ::closedir(dir);
        const int dirFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const QByteArray& name : names) {
            // Tries to remove the entry as a file first, which spares a lookup for the common
            // case. It fails for a folder, which then goes through the full routine.
            if (dirFd >= 0 && ::unlinkat(dirFd, name.constData(), 0) == 0)
                continue;
            removeTree(path + '/' + name);
        }
        if (dirFd >= 0)
            ::close(dirFd);
    }
    ::rmdir(path.constData());
}

// The slash is required, so "/a/bc" is not inside "/a/b". The root itself is not inside either,
// and an empty root contains nothing.
bool isInside(const QString& path, const QString& root) {
    return !root.isEmpty() && path.size() > root.size() && path.startsWith(root) &&
           path.at(root.size()) == QLatin1Char('/');
}

} // namespace

// Every file and folder of the new tree is on disk before it replaces the old one. A save after
// an edit writes a handful of files and syncs each; a save that writes many (a library written
// to a new place, a replaced library) would pay one journal commit per file, so past a limit the
// files only start their writeback and one sync of the file system covers them all at the end.
struct FileWrapper::AtomicContext {
    static constexpr int PerFileSyncLimit = 64;
    std::shared_ptr<FileWriteOperations> operations;
    // Files are linked only from inside this folder. When it is empty, no file is linked and all
    // bytes are written.
    QString originalRoot;
    int syncedItems = 0;
    bool deferredSync = false;
    // Whether the write is remembered afterwards (name updating), so the stamps of what it wrote
    // are needed.
    bool keepWrittenStamps = false;
};

// Builds the complete new item under a temporary name and leaves the target alone until all of it
// is synced. A failure up to that point only costs the temporary item.
bool FileWrapper::writeAtomically(const QString& path, const QString& originalContentsPath,
                                  bool keepWrittenStamps, Error* error) const {
    AtomicContext context{FileWriteOperations::current(), QString()};
    context.keepWrittenStamps = keepWrittenStamps;
    if (!originalContentsPath.isEmpty())
        context.originalRoot = QDir::cleanPath(QFileInfo(originalContentsPath).absoluteFilePath());
    FileWriteOperations& operations = *context.operations;

    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QFileInfo targetInfo(target);
    const QString parent = targetInfo.absolutePath();
    const QString prefix = siblingPrefix(target);
    // In the target's own folder, because a rename works only within one file system. For
    // "/docs/Book" the path is "/docs/.Book.saving-" with a random ending.
    const QString temporary = parent + QLatin1Char('/') + prefix + QStringLiteral("saving-") + randomSuffix();
    const QByteArray encodedTemporary = encodedPath(temporary);

    if (!writeItemSynced(temporary, context, error)) {
        removeTree(encodedTemporary);
        return false;
    }
    if (context.deferredSync) {
        // Any descriptor on the file system will do for this sync. It has to come before the move,
        // or the new name could reach the disk ahead of the contents.
        const int fd = operations.openDirectory(encodedTemporary);
        const bool synced = fd >= 0 && operations.syncFileSystem(fd) == 0;
        const int savedErrno = errno;
        if (fd >= 0)
            operations.close(fd);
        if (!synced) {
            setError(error, errnoError(savedErrno, temporary));
            removeTree(encodedTemporary);
            return false;
        }
    }

    return moveSyncedItemIntoPlace(temporary, target, error);
}

// Expects a temporary item that is already synced and on the target's file system. The target may
// be missing, in which case one rename is enough.
bool FileWrapper::moveSyncedItemIntoPlace(const QString& temporary, const QString& path, Error* error) {
    FileWriteOperations& operations = *FileWriteOperations::current();
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString parent = QFileInfo(target).absolutePath();
    const QByteArray encodedTemporary = encodedPath(temporary);
    const QByteArray encodedTarget = encodedPath(target);

    // A rename lasts through a power failure only once the folder that holds the names is synced.
    auto syncParent = [&]() -> bool {
        const int fd = operations.openDirectory(encodedPath(parent));
        if (fd < 0) {
            setError(error, errnoError(errno, parent));
            return false;
        }
        const bool synced = operations.sync(fd) == 0;
        const int savedErrno = errno;
        operations.close(fd);
        if (!synced)
            setError(error, errnoError(savedErrno, parent));
        return synced;
    };

    struct stat info {};
    if (::lstat(encodedTarget.constData(), &info) != 0) {
        if (operations.rename(encodedTemporary, encodedTarget) != 0) {
            setError(error, errnoError(errno, target));
            removeTree(encodedTemporary);
            return false;
        }
        return syncParent();
    }

    // Swaps the two names in one step, so that there is an item at the target at each moment.
    if (operations.exchange(encodedTemporary, encodedTarget) == 0) {
        // The temporary name now holds the old item.
        const bool synced = syncParent();
        // Deleted after the sync, so that the old item is not taken away while the swap may still
        // be only in memory.
        removeTree(encodedTemporary);
        return synced;
    }
    const int exchangeErrno = errno;
    // These errors mean that swapping is not supported here, and the two renames below are tried.
    // Other errors would affect them as well and end the save.
    if (exchangeErrno != EINVAL && exchangeErrno != ENOSYS && exchangeErrno != ENOTSUP &&
        exchangeErrno != EOPNOTSUPP) {
        setError(error, errnoError(exchangeErrno, target));
        removeTree(encodedTemporary);
        return false;
    }

    // No exchange on this file system: old aside, new in, old removed. Between the two renames
    // nothing is at the target; recoverInterruptedAtomicWrite() puts the old item back.
    const QString aside =
        parent + QLatin1Char('/') + siblingPrefix(target) + QStringLiteral("replaced-") + randomSuffix();
    const QByteArray encodedAside = encodedPath(aside);
    if (operations.rename(encodedTarget, encodedAside) != 0) {
        setError(error, errnoError(errno, target));
        removeTree(encodedTemporary);
        return false;
    }
    if (operations.rename(encodedTemporary, encodedTarget) != 0) {
        const int savedErrno = errno;
        // Puts the old item back. Only if that works is the new one deleted; otherwise both are
        // kept, and the old one can be recovered from its "replaced-" name.
        if (::rename(encodedAside.constData(), encodedTarget.constData()) == 0)
            removeTree(encodedTemporary);
        setError(error, errnoError(savedErrno, target));
        return false;
    }
    const bool synced = syncParent();
    removeTree(encodedAside);
    return synced;
}

// Writes this item, and the items below it, to a path that does not exist yet. Unchanged files
// from the original folder become hard links; all other bytes are copied and synced. The stamps
// noted on the way are for rememberWrittenPath().
bool FileWrapper::writeItemSynced(const QString& path, AtomicContext& context, Error* error) const {
    FileWriteOperations& operations = *context.operations;
    const QByteArray encoded = encodedPath(path);
    switch (m_type) {
    case Type::Directory: {
        if (operations.makeDirectory(encoded, 0755) != 0) {
            setError(error, errnoError(errno, path));
            return false;
        }
        // Kept open for the whole folder: links are made relative to it, and at the end it is
        // synced.
        const int fd = operations.openDirectory(encoded);
        if (fd < 0) {
            setError(error, errnoError(errno, path));
            return false;
        }
        // Unchanged files are linked by name from the folder they were read from: one open of the
        // folder instead of a walk of the whole path per file.
        int sourceFd = -1;
        const QString source = sourcePath();
        // Linking is allowed only when this folder's origin is the original item or lies inside
        // it. Otherwise sourceFd stays -1 and the folder-relative links below are not tried.
        if (!source.isEmpty() && (source == context.originalRoot || isInside(source, context.originalRoot)))
            sourceFd = ::open(encodedPath(source).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const QString sourcePrefix = source + QLatin1Char('/');
        bool written = true;
        Children& children = const_cast<FileWrapper*>(this)->branch().children;
        children.writtenStamps.reset(); // what an earlier, failed write left
        // Compact entries come from one folder: linked from there when it is this one's origin.
        const bool compactFromSource = sourceFd >= 0 && children.folder && *children.folder == source;
        // Two passes over the entries: first the compact ones, without making wrappers, then the
        // children that have one.
        for (size_t position = 0; position < children.entries.size(); ++position) {
            Entry& entry = children.entries[position];
            if (entry.kind == Entry::Removed)
                continue;
            if (entry.kind == Entry::Object)
                continue; // below
            const QString name = children.name(entry);
            const QString childPath = path + QLatin1Char('/') + name;
            if (!isSafeFilename(name)) {
                setError(error, errnoError(EINVAL, childPath));
                written = false;
                break;
            }
            const QByteArray encodedName = encodedPath(name);
            struct stat info {};
            // The file is linked only if it still has the stamp it was read with. A changed file,
            // or a link that fails, falls through to copying the bytes. A linked file needs no
            // note, as its stamp stays the same.
            if (compactFromSource && ::fstatat(sourceFd, encodedName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                std::optional<Stamp>(stampOfInfo(info)) == children.stamp(entry) &&
                operations.linkAt(sourceFd, encodedName, fd, encodedName) == 0)
                continue;
            const QString childSource = *children.folder + QLatin1Char('/') + name;
            std::optional<Stamp> writtenStamp;
            if (!writeBytesSynced(childPath, readWholeFile(childSource), childSource, context, writtenStamp, error)) {
                written = false;
                break;
            }
            // Stamps of copied files matter only when the write is remembered; otherwise
            // collecting them would just use memory.
            if (!context.keepWrittenStamps)
                continue;
            if (!children.writtenStamps)
                children.writtenStamps = std::make_unique<QHash<quint32, Stamp>>();
            // No stamp is held as a negative size.
            children.writtenStamps->insert(quint32(position), writtenStamp.value_or(Stamp{0, -1, 0, 0}));
        }
        for (size_t position = 0; written && position < children.entries.size(); ++position) {
            if (children.entries[position].kind != Entry::Object)
                continue;
            const Ptr& child = children.entries[position].object();
            const QString childPath = path + QLatin1Char('/') + child->m_filename;
            if (!isSafeFilename(child->m_filename)) {
                setError(error, errnoError(EINVAL, childPath));
                written = false;
                break;
            }
            // The child's name in the folder it came from, when that is this one's origin.
            QString childSourceName;
            // A child without a stamp cannot be shown to be unchanged, so it gets no source name
            // and is handled by its own writeItemSynced() below.
            if (sourceFd >= 0 && child->isRegularFile() && child->m_sourceStamp) {
                if (child->m_sourceFolder) {
                    if (*child->m_sourceFolder == source)
                        childSourceName = child->m_sourceName;
                } else if (child->m_sourceName.startsWith(sourcePrefix) &&
                           child->m_sourceName.indexOf(QLatin1Char('/'), sourcePrefix.size()) < 0) {
                    childSourceName = child->m_sourceName.mid(sourcePrefix.size());
                }
            }
            if (!childSourceName.isEmpty()) {
                const QByteArray sourceName = encodedPath(childSourceName);
                struct stat info {};
                // The source name is the one on disk, and the link gets the present one. A child
                // that was only renamed is thus linked as "new" from "old" without its bytes being
                // read.
                if (::fstatat(sourceFd, sourceName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    stampOfInfo(info) == *child->m_sourceStamp &&
                    operations.linkAt(sourceFd, sourceName, fd, encodedPath(child->m_filename)) == 0) {
                    // The link is the same inode, and linking changes neither size nor
                    // modification time, so the stamp of the source is also the stamp of what was
                    // written.
                    child->m_writtenStamp = child->m_sourceStamp;
                    continue;
                }
            }
            if (!child->writeItemSynced(childPath, context, error)) {
                written = false;
                break;
            }
        }
        if (sourceFd >= 0)
            ::close(sourceFd);
        if (!written) {
            operations.close(fd);
            return false;
        }
        // The folder is synced after its children, since their names are what it contains. With
        // deferred syncing, one sync of the file system at the end covers it.
        const bool synced = context.deferredSync || operations.sync(fd) == 0;
        const int savedErrno = errno;
        operations.close(fd);
        if (!synced) {
            setError(error, errnoError(savedErrno, path));
            return false;
        }
        return true;
    }
    case Type::RegularFile: {
        const QString source = sourcePath();
        // Catches files the folder could not link by name, such as one moved here from another
        // folder of the same original.
        if (!source.isEmpty() && isInside(source, context.originalRoot) && matchesContentsOfPath(source)) {
            // Linking only saves work: whatever keeps it from working (another file system, a
            // link limit), the bytes are written instead.
            if (operations.link(encodedPath(source), encoded) == 0) {
                m_writtenStamp = m_sourceStamp;
                return true;
            }
        }
        return writeFileBytes(path, context, error);
    }
    case Type::SymbolicLink:
        if (operations.symlink(encodedPath(branchView().linkDestination), encoded) != 0) {
            setError(error, errnoError(errno, path));
            return false;
        }
        return true;
    }
    return false;
}

// Bytes in memory come first, as they may be newer than the file. Otherwise they are read from the
// origin and not kept. m_writtenStamp is set in either outcome, so a failure also clears an old
// one.
bool FileWrapper::writeFileBytes(const QString& path, AtomicContext& context, Error* error) const {
    std::optional<QByteArray> bytes;
    {
        std::lock_guard lock(contentsMutex());
        bytes = m_contents;
    }
    if (!bytes && hasSource())
        bytes = readWholeFile(sourcePath());
    std::optional<Stamp> written;
    const bool done = writeBytesSynced(path, bytes, sourcePath(), context, written, error);
    m_writtenStamp = written;
    return done;
}

// Creates the file, writes it in full and syncs it or leaves that to the final sync.
// `writtenStamp` is filled only after those steps worked, so callers must pass in an empty one.
bool FileWrapper::writeBytesSynced(const QString& path, const std::optional<QByteArray>& bytes,
                                   const QString& source, AtomicContext& context,
                                   std::optional<Stamp>& writtenStamp, Error* error) {
    FileWriteOperations& operations = *context.operations;
    if (!bytes) {
        setError(error, errnoError(ENOENT, source.isEmpty() ? path : source));
        return false;
    }
    const int fd = operations.createFile(encodedPath(path), 0644);
    if (fd < 0) {
        setError(error, errnoError(errno, path));
        return false;
    }
    const char* data = bytes->constData();
    qint64 left = bytes->size();
    while (left > 0) {
        const ssize_t written = operations.write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int savedErrno = errno;
            operations.close(fd);
            setError(error, errnoError(savedErrno, path));
            return false;
        }
        // A write that takes nothing and reports no error would repeat forever, so it is treated
        // as an input/output error.
        if (written == 0) {
            operations.close(fd);
            setError(error, errnoError(EIO, path));
            return false;
        }
        data += written;
        left -= written;
    }
    // The first 64 files are synced one by one. The 65th raises the count above the limit and
    // switches the rest of the write, itself included, to the single sync at the end.
    if (!context.deferredSync && ++context.syncedItems > AtomicContext::PerFileSyncLimit)
        context.deferredSync = true;
    if (context.deferredSync) {
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); // only a head start for the final sync
    } else if (operations.sync(fd) != 0) {
        const int savedErrno = errno;
        operations.close(fd);
        setError(error, errnoError(savedErrno, path));
        return false;
    }
    struct stat info {};
    // Taken from the open file after its last write. The later rename keeps size, inode and
    // modification time, so the stamp also fits the file at its final place.
    writtenStamp = ::fstat(fd, &info) == 0 ? std::optional<Stamp>(stampOfInfo(info)) : std::nullopt;
    // Some file systems report a failed write only on closing, so the result counts here.
    if (operations.close(fd) != 0) {
        setError(error, errnoError(errno, path));
        return false;
    }
    return true;
}

// Covers the moment between the two renames, when the old item is set aside and the new one is not
// there yet. True means that an old item was put back. If anything exists at the path, nothing is
// done.
bool FileWrapper::recoverInterruptedAtomicWrite(const QString& path) {
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat info {};
    if (::lstat(encodedPath(target).constData(), &info) == 0)
        return false;
    const QFileInfo targetInfo(target);
    const QDir parent(targetInfo.absolutePath());
    const QString pattern = siblingPrefix(target) + QStringLiteral("replaced-*");
    const QFileInfoList asides = parent.entryInfoList(
        {pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Time);
    // Sorted newest first, so the most recent old item is tried before older ones.
    for (const QFileInfo& aside : asides) {
        if (::rename(encodedPath(aside.absoluteFilePath()).constData(), encodedPath(target).constData()) == 0)
            return true;
    }
    return false;
}

void FileWrapper::removeAtomicWriteLeftovers(const QString& path) {
    // A save of changes that got as far as its commit record is finished, not dropped: its
    // package is the new one.
    finishOrRemoveInterruptedChanges(path);
    // Before the deletion below, which would otherwise remove the set-aside item while it is the
    // only one left.
    recoverInterruptedAtomicWrite(path);
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QDir parent(QFileInfo(target).absolutePath());
    const QString prefix = siblingPrefix(target);
    const QStringList leftovers =
        parent.entryList({prefix + QStringLiteral("saving-*"), prefix + QStringLiteral("replaced-*")},
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : leftovers) {
        // A committed save that could not be finished now stays for the next writer.
        if (!name.startsWith(prefix + kChangesInfix))
            removeTree(encodedPath(parent.filePath(name)));
    }
}

// Staging folders of a save of changes are found too, as "saving-changes-" also matches the
// pattern "saving-*". Nothing is changed on disk.
bool FileWrapper::hasAtomicWriteLeftovers(const QString& path) {
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QDir parent(QFileInfo(target).absolutePath());
    const QString prefix = siblingPrefix(target);
    return !parent
                .entryList({prefix + QStringLiteral("saving-*"), prefix + QStringLiteral("replaced-*")},
                           QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .isEmpty();
}

// ===== Saving only what changed =====
namespace {

// Brings paths to one spelling so that they can be compared as text: "/a/./b/" and "/a/b" become
// equal. Symbolic links are not resolved.
QString cleanAbsolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString parentOf(const QString& target) {
    return QFileInfo(target).absolutePath();
}

bool lstatPath(const QString& path, struct stat& info) {
    return ::lstat(encodedPath(path).constData(), &info) == 0;
}

bool exchangeUnsupported(int errnum) {
    return errnum == EINVAL || errnum == ENOSYS || errnum == ENOTSUP || errnum == EOPNOTSUPP;
}

void removeItem(const QString& path) {
    removeTree(encodedPath(path));
}

// Names created, renamed or removed in a folder are durable only after this. `error` may be null
// when the caller only wants the result.
bool syncFolder(FileWriteOperations& operations, const QString& path, Error* error) {
    const int fd = operations.openDirectory(encodedPath(path));
    if (fd < 0) {
        setError(error, Error::fromErrno(errno, path));
        return false;
    }
    const bool synced = operations.sync(fd) == 0;
    const int savedErrno = errno;
    operations.close(fd);
    if (!synced)
        setError(error, Error::fromErrno(savedErrno, path));
    return synced;
}

} // namespace

// One step of a save of changes, in the order they are carried out: new folders, then removals,
// then the staged items put in place, deepest first, so that the package's own top-level files
// (the save's identifier among them) change last.
struct FileWrapper::ChangeStep {
    // The order matters twice: the steps are sorted by these values, and toJson() uses them as
    // indices into its names.
    enum class Kind { MakeFolder, Remove, Place };
    Kind kind = Kind::Place;
    QString relative;               // inside the package
    QString staged;                 // inside the staging folder
    quint64 inode = 0;              // Place: the staged item's, which tells it from the old one
    FileWrapper* wrapper = nullptr; // Place and MakeFolder: what is written (not recorded)

    // Counts the slashes: "a/b/c" has depth 2, and a file at the top of the package has 0.
    int depth() const { return int(relative.count(QLatin1Char('/'))); }

    QJsonObject toJson() const {
        static const char* const names[] = {"folder", "remove", "place"};
        QJsonObject object{{QStringLiteral("kind"), QString::fromLatin1(names[int(kind)])},
                           {QStringLiteral("path"), relative}};
        if (!staged.isEmpty())
            object.insert(QStringLiteral("staged"), staged);
        if (kind == Kind::Place)
            object.insert(QStringLiteral("inode"), QString::number(inode));
        return object;
    }
    static std::optional<ChangeStep> fromJson(const QJsonObject& object) {
        // Gives nothing for an unknown kind or a path that is not made of plain names. Missing
        // fields become empty strings, and an empty path splits into one empty part, which the
        // name check refuses.
        ChangeStep step;
        const QString kind = object.value(QStringLiteral("kind")).toString();
        if (kind == QLatin1String("folder"))
            step.kind = Kind::MakeFolder;
        else if (kind == QLatin1String("remove"))
            step.kind = Kind::Remove;
        else if (kind == QLatin1String("place"))
            step.kind = Kind::Place;
        else
            return std::nullopt;
        step.relative = object.value(QStringLiteral("path")).toString();
        step.staged = object.value(QStringLiteral("staged")).toString();
        step.inode = object.value(QStringLiteral("inode")).toString().toULongLong();
        // A record names only paths inside the package and names inside the staging folder.
        const QStringList parts = step.relative.split(QLatin1Char('/'));
        for (const QString& part : parts) {
            if (!isSafeFilename(part))
                return std::nullopt;
        }
        // Removals and placements move an item to or from the staging folder, so they need a name
        // there. New folders are made in place and have none.
        if (step.kind != Kind::MakeFolder && !isSafeFilename(step.staged))
            return std::nullopt;
        return step;
    }
};

// Whether `child` was read from, or last written to, `folder`/its name.
bool FileWrapper::canWriteChangesInPlace(const QString& target) const {
    // The changes are worked out against this tree's origin, so they make sense only when that is
    // also the place being written.
    if (!isDirectory() || !hasSource() || cleanAbsolute(sourcePath()) != target)
        return false;
    struct stat targetInfo {};
    struct stat parentInfo {};
    // The staging folder sits beside the package, and its items are renamed into it.
    return lstatPath(target, targetInfo) && S_ISDIR(targetInfo.st_mode) &&
           lstatPath(parentOf(target), parentInfo) && parentInfo.st_dev == targetInfo.st_dev;
}

// The steps that turn the folder at `path` (this directory's origin) into this directory. False
// when the package on disk differs from the tree in a way only a whole write mends (a file where
// the tree has a folder, say).
bool FileWrapper::collectChanges(const QString& path, const QString& relative, bool allNew,
                                 QList<ChangeStep>& steps) {
    const QString prefix = relative.isEmpty() ? QString() : relative + QLatin1Char('/');
    const QByteArray encoded = encodedPath(path);
    // With `allNew` there is no folder on disk to compare with: nothing is looked up and each
    // child leads to a step.
    const int dirFd = allNew ? -1 : ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!allNew && dirFd < 0)
        return false;
    auto statChild = [dirFd](const QString& name, struct stat& info) {
        return dirFd >= 0 && ::fstatat(dirFd, encodedPath(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    };
    bool possible = true;
    if (!allNew) {
        QStringList removed(branchView().removedNames.begin(), branchView().removedNames.end());
        // A set has no fixed order; sorting makes the same changes give the same steps.
        std::sort(removed.begin(), removed.end());
        for (const QString& name : removed) {
            struct stat info {};
            // A name that a child carries again is dealt with as that child's own step, and one
            // that is gone from disk needs no removal.
            if (branchView().children.find(name) >= 0 || !statChild(name, info))
                continue;
            ChangeStep step;
            step.kind = ChangeStep::Kind::Remove;
            step.relative = prefix + name;
            steps.append(step);
        }
    }
    // Entries read from one folder share its path: it is compared with `path` once.
    const QString* folderAtPath = nullptr;
    // After the first match of the path text, children that share the same folder string are
    // recognised by its address alone. The name must also be unchanged, so a renamed child does
    // not count as read from here.
    auto readFromHere = [&path, &folderAtPath](const FileWrapper& child) {
        if (child.m_sourceFolder && child.m_sourceFolder.get() == folderAtPath)
            return child.m_sourceName == child.m_filename;
        if (!child.sourceIs(path, child.m_filename))
            return false;
        if (child.m_sourceFolder)
            folderAtPath = child.m_sourceFolder.get();
        return true;
    };
    Children& children = branch().children;
    // Compact entries are files never asked for, all from one folder: when that is `path`, none
    // of them changed.
    const bool compactHere = !allNew && children.folder && *children.folder == path;
    for (size_t position = 0; position < children.entries.size(); ++position) {
        const Entry& entry = children.entries[position];
        if (entry.kind == Entry::Removed || (compactHere && entry.isCompact()))
            continue;
        const Ptr child = childAt(quint32(position));
        if (!isSafeFilename(child->m_filename)) {
            // Leaves the loop instead of returning, so that the descriptor is closed at the end.
            possible = false;
            break;
        }
        // A file whose bytes were never asked for, still known at this very place, has not changed:
        // the common case, in a folder of a hundred thousand snippets, costs no path and no call.
        if (!allNew && child->isRegularFile() && child->m_sourceStamp && !child->contentsLoaded() &&
            readFromHere(*child))
            continue;
        const QString childPath = path + QLatin1Char('/') + child->m_filename;
        const QString childRelative = prefix + child->m_filename;
        struct stat info {};
        const bool exists = !allNew && statChild(child->m_filename, info);
        if (child->isDirectory()) {
            if (exists && (!S_ISDIR(info.st_mode) || !readFromHere(*child))) {
                possible = false; // a folder of another origin, or a file, under that name
                break;
            }
            if (!exists) {
                // Added before the folder's own children are visited, so a parent folder comes
                // before the folders inside it in the list.
                ChangeStep step;
                step.kind = ChangeStep::Kind::MakeFolder;
                step.relative = childRelative;
                step.wrapper = child.get();
                steps.append(step);
            }
            // In a folder that is not on disk yet, all children are new. The changes found below
            // are added to the same list with their paths from the package's root.
            if (!child->collectChanges(childPath, childRelative, !exists, steps)) {
                possible = false;
                break;
            }
            continue;
        }
        if (exists && S_ISDIR(info.st_mode)) {
            possible = false;
            break;
        }
        // An entry read from this very place and not changed on disk since stays. One whose bytes
        // are not in memory stays too when the file did change: its bytes are what is there.
        if (exists && readFromHere(*child) && child->m_sourceStamp &&
            (stampOfInfo(info) == *child->m_sourceStamp ||
             (child->isRegularFile() && !child->contentsLoaded())))
            continue;
        // Covers new files, changed bytes, renamed files and new links. Whether something has to
        // make way for the item is decided when the step is carried out.
        ChangeStep step;
        step.kind = ChangeStep::Kind::Place;
        step.relative = childRelative;
        step.wrapper = child.get();
        steps.append(step);
    }
    if (dirFd >= 0)
        ::close(dirFd);
    return possible;
}

namespace {

// What a step did, so that a failed save can take it back.
enum class Applied { Nothing, Made, Moved, Exchanged, Replaced };

} // namespace

bool FileWrapper::writeChangesInPlace(const QString& target, bool updateNames, bool& handled, Error* error) {
    AtomicContext context{FileWriteOperations::current(), QString()};
    handled = false;
    QList<ChangeStep> steps;
    // Called with the origin as the tree spells it, because the children's origins are compared
    // with it as text. The cleaned target may be spelled differently.
    if (!collectChanges(sourcePath(), QString(), false, steps))
        return false;
    handled = true;
    FileWriteOperations& operations = *context.operations;
    const QString parent = parentOf(target);
    const QString staging =
        parent + QLatin1Char('/') + siblingPrefix(target) + kChangesInfix + randomSuffix();
    // For failures before the first step: the package is still untouched, so dropping the staging
    // folder undoes everything.
    auto fail = [&](int errnum, const QString& path) {
        setError(error, Error::fromErrno(errnum, path));
        removeItem(staging);
        return false;
    };

    // 1. Stage every new item beside the package, synced.
    if (operations.makeDirectory(encodedPath(staging), 0755) != 0)
        return fail(errno, staging);
    int index = 0;
    for (ChangeStep& step : steps) {
        if (step.kind == ChangeStep::Kind::MakeFolder)
            continue;
        // Removals get a number as well: it is the name under which the old item waits in the
        // staging folder, so that it can be put back.
        step.staged = QString::number(index++);
        if (step.kind == ChangeStep::Kind::Remove)
            continue;
        const QString stagedPath = staging + QLatin1Char('/') + step.staged;
        if (step.wrapper->isDirectory()) {
            return fail(EINVAL, stagedPath); // folders are made in place, never staged
        } else if (step.wrapper->isSymbolicLink()) {
            if (operations.symlink(encodedPath(step.wrapper->branchView().linkDestination),
                                   encodedPath(stagedPath)) != 0)
                return fail(errno, stagedPath);
        } else {
            Error writeError;
            if (!step.wrapper->writeFileBytes(stagedPath, context, &writeError)) {
                setError(error, writeError);
                removeItem(staging);
                return false;
            }
        }
        struct stat info {};
        if (!lstatPath(stagedPath, info))
            return fail(errno, stagedPath);
        // Lets a later run tell whether this item is still in staging. After an exchange the same
        // name holds the old item, which has another inode.
        step.inode = info.st_ino;
    }
    if (context.deferredSync) {
        const int fd = operations.openDirectory(encodedPath(staging));
        const bool synced = fd >= 0 && operations.syncFileSystem(fd) == 0;
        const int savedErrno = errno;
        if (fd >= 0)
            operations.close(fd);
        if (!synced)
            return fail(savedErrno, staging);
    }

    // 2. The commit record: from the moment it is in place the save counts as made, and a writer
    // that finds it carries the steps out.
    std::stable_sort(steps.begin(), steps.end(), [](const ChangeStep& a, const ChangeStep& b) {
        if (a.kind != b.kind)
            return int(a.kind) < int(b.kind);
        return a.kind == ChangeStep::Kind::Place ? a.depth() > b.depth() : false;
    });
    QJsonArray records;
    for (const ChangeStep& step : steps)
        records.append(step.toJson());
    const QByteArray record =
        QJsonDocument(QJsonObject{{QStringLiteral("steps"), records}}).toJson(QJsonDocument::Compact);
    const QString recordPath = staging + QLatin1Char('/') + kCommitRecordName;
    // The record is written and synced under this name first, so that the real name never stands
    // for half a record.
    const QString pendingPath = recordPath + QStringLiteral(".pending");
    {
        const int fd = operations.createFile(encodedPath(pendingPath), 0644);
        if (fd < 0)
            return fail(errno, pendingPath);
        qint64 written = 0;
        while (written < record.size()) {
            const ssize_t count =
                operations.write(fd, record.constData() + written, size_t(record.size() - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                const int savedErrno = count < 0 ? errno : EIO;
                operations.close(fd);
                return fail(savedErrno, pendingPath);
            }
            written += count;
        }
        const bool synced = operations.sync(fd) == 0;
        const int savedErrno = errno;
        // If the sync worked, close() failed and errno is its error; if not, the error saved
        // before closing is the one to report.
        if (operations.close(fd) != 0 || !synced)
            return fail(synced ? errno : savedErrno, pendingPath);
    }
    if (operations.rename(encodedPath(pendingPath), encodedPath(recordPath)) != 0)
        return fail(errno, recordPath);
    {
        Error syncError;
        // Makes the record's name durable before the package is touched. Without it, a power
        // failure could leave half the steps done and no record to finish them.
        if (!syncFolder(operations, staging, &syncError)) {
            setError(error, syncError);
            removeItem(staging);
            return false;
        }
    }

    // 3. The steps. A failure undoes what was done, so that a failed save leaves the old package.
    QList<Applied> done;
    // Holds one result per completed step at the same index as in `steps`, which is how the undo
    // below pairs them.
    done.reserve(steps.size());
    int failedErrno = 0;
    QString failedPath;
    for (const ChangeStep& step : steps) {
        const QString path = target + QLatin1Char('/') + step.relative;
        const QString stagedPath = staging + QLatin1Char('/') + step.staged;
        const QByteArray encoded = encodedPath(path);
        Applied applied = Applied::Nothing;
        switch (step.kind) {
        case ChangeStep::Kind::MakeFolder:
            // A folder that already exists is fine and counts as Nothing, so that an undo does not
            // remove it.
            if (operations.makeDirectory(encoded, 0755) == 0)
                applied = Applied::Made;
            else if (errno != EEXIST)
                failedErrno = errno;
            break;
        case ChangeStep::Kind::Remove:
            // The item is moved into the staging folder rather than deleted, which keeps the step
            // reversible. One that is already gone needs nothing.
            if (operations.rename(encoded, encodedPath(stagedPath)) == 0)
                applied = Applied::Moved;
            else if (errno != ENOENT)
                failedErrno = errno;
            break;
        case ChangeStep::Kind::Place: {
            struct stat info {};
            if (lstatPath(path, info)) {
                // The exchange leaves the old item under the staged name, from where it can be
                // brought back. The plain rename used where exchanging is not supported overwrites
                // it, and the step is then marked as not reversible.
                if (operations.exchange(encodedPath(stagedPath), encoded) == 0) {
                    applied = Applied::Exchanged;
                } else if (exchangeUnsupported(errno)) {
                    if (operations.rename(encodedPath(stagedPath), encoded) == 0)
                        applied = Applied::Replaced;
                    else
                        failedErrno = errno;
                } else {
                    failedErrno = errno;
                }
            } else if (operations.rename(encodedPath(stagedPath), encoded) == 0) {
                applied = Applied::Moved;
            } else {
                failedErrno = errno;
            }
            break;
        }
        }
        if (failedErrno) {
            failedPath = path;
            break;
        }
        // A failed step is not added, so the undo starts with the step before it.
        done.append(applied);
    }
    if (failedErrno) {
        bool undone = true;
        // Goes backwards, because later steps may depend on earlier ones: a new folder can be
        // removed only after the files placed in it are out again. It stops at the first step that
        // cannot be undone.
        for (qsizetype at = done.size() - 1; at >= 0 && undone; --at) {
            const ChangeStep& step = steps.at(at);
            const QByteArray path = encodedPath(target + QLatin1Char('/') + step.relative);
            const QByteArray stagedPath = encodedPath(staging + QLatin1Char('/') + step.staged);
            switch (done.at(at)) {
            case Applied::Nothing:
                break;
            case Applied::Made:
                undone = ::rmdir(path.constData()) == 0;
                break;
            case Applied::Moved:
                // A removal moved the item into staging and a placement moved it out, so the two
                // are undone in opposite directions.
                undone = step.kind == ChangeStep::Kind::Remove
                             ? ::rename(stagedPath.constData(), path.constData()) == 0
                             : ::rename(path.constData(), stagedPath.constData()) == 0;
                break;
            case Applied::Exchanged:
                undone = FileWriteOperations().exchange(stagedPath, path) == 0;
                break;
            case Applied::Replaced:
                undone = false; // the old item is gone
                break;
            }
        }
        if (!undone) {
            // Half of it is in place and cannot be taken back: the record finishes it now, or the
            // next writer does.
            if (finishInterruptedChanges(target, staging))
                return true;
        } else {
            removeItem(staging);
        }
        setError(error, Error::fromErrno(failedErrno, failedPath));
        return false;
    }

    // 4. The package's changed folders on disk, then the record goes.
    QSet<QString> folders{target};
    for (const ChangeStep& step : steps) {
        const QString path = target + QLatin1Char('/') + step.relative;
        // The folder that holds the changed name is the one to sync. For the step "a/b/x" that is
        // "a/b"; the set keeps a folder with many changes from being synced many times.
        folders.insert(QFileInfo(path).absolutePath());
        if (step.kind == ChangeStep::Kind::MakeFolder)
            folders.insert(path);
    }
    for (const QString& folder : folders) {
        Error syncError;
        if (!syncFolder(operations, folder, &syncError)) {
            // Everything is in place; only its durability is in doubt. The record stays, so the
            // next writer makes sure of it.
            setError(error, syncError);
            return false;
        }
    }
    ::unlink(encodedPath(recordPath).constData());
    // The record is gone before the rest of the folder. If the removal is interrupted, what is
    // left looks uncommitted and is simply deleted by the next clean-up.
    removeItem(staging);
    syncFolder(operations, parent, nullptr);

    // What was written now comes from the package.
    for (const ChangeStep& step : steps) {
        // Removals have no wrapper, as the child has already left the tree.
        if (!step.wrapper)
            continue;
        if (updateNames) {
            // Uses the tree's own spelling of the origin, so that the next save again finds the
            // paths equal as text.
            step.wrapper->setSourcePath(sourcePath() + QLatin1Char('/') + step.relative);
            // A staged file was only renamed, so the stamp noted when it was written still fits.
            // Links, new folders and files without a noted stamp are looked up at their final
            // place.
            step.wrapper->m_sourceStamp = step.wrapper->isRegularFile() && step.wrapper->m_writtenStamp
                                              ? step.wrapper->m_writtenStamp
                                              : stampOfPath(target + QLatin1Char('/') + step.relative);
        }
        step.wrapper->m_writtenStamp.reset();
    }
    // The removals are on disk now; keeping the names would make the next save look for them
    // again.
    if (updateNames)
        forgetRemovedNames();
    return true;
}

void FileWrapper::forgetRemovedNames() {
    if (!m_branch)
        return;
    m_branch->removedNames.clear();
    // Compact entries are regular files and have no removed names of their own, so only wrappers
    // of folders are followed.
    for (const Entry& entry : m_branch->children.entries) {
        if (entry.kind == Entry::Object && entry.object()->isDirectory())
            entry.object()->forgetRemovedNames();
    }
}

// Carries out the steps of a committed save, from the record alone. Each step first finds out
// whether it was already done, so the function can run again after another interruption. True
// means that all steps are in place and synced and the staging folder was cleared.
bool FileWrapper::finishInterruptedChanges(const QString& target, const QString& staging) {
    QFile recordFile(staging + QLatin1Char('/') + kCommitRecordName);
    if (!recordFile.open(QIODevice::ReadOnly)) {
        // Never committed: the package is still the old one.
        removeItem(staging);
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(recordFile.readAll());
    recordFile.close();
    QList<ChangeStep> steps;
    bool readable = document.isObject();
    for (const QJsonValue& value : document.object().value(QStringLiteral("steps")).toArray()) {
        std::optional<ChangeStep> step = ChangeStep::fromJson(value.toObject());
        if (!step) {
            readable = false;
            break;
        }
        steps.append(*step);
    }
    // A record is synced before it is renamed into place: one that cannot be read was not made
    // by a save and is left alone.
    if (!readable)
        return false;

    bool complete = true;
    QSet<QString> folders{target};
    for (const ChangeStep& step : steps) {
        const QString path = target + QLatin1Char('/') + step.relative;
        const QString stagedPath = staging + QLatin1Char('/') + step.staged;
        folders.insert(QFileInfo(path).absolutePath());
        struct stat info {};
        switch (step.kind) {
        case ChangeStep::Kind::MakeFolder:
            folders.insert(path);
            // An existing folder means that an earlier run made it.
            if (::mkdir(encodedPath(path).constData(), 0755) != 0 && errno != EEXIST)
                complete = false;
            break;
        case ChangeStep::Kind::Remove:
            // If the path is gone, the removal was done before. Otherwise anything left under the
            // staged name is cleared first, since it could block the rename.
            if (lstatPath(path, info)) {
                removeItem(stagedPath);
                if (::rename(encodedPath(path).constData(), encodedPath(stagedPath).constData()) != 0)
                    complete = false;
            }
            break;
        case ChangeStep::Kind::Place:
            // Still the staged item: not yet in place. Anything else there is the old item an
            // exchange left, or nothing: the step was done.
            if (lstatPath(stagedPath, info) && info.st_ino == step.inode &&
                ::rename(encodedPath(stagedPath).constData(), encodedPath(path).constData()) != 0)
                complete = false;
            break;
        }
    }
    // The record stays, so a later run can try again. The other steps were still attempted, and
    // repeating them does no harm.
    if (!complete)
        return false;
    FileWriteOperations operations;
    // The record may go only after these syncs, as it is what allows the steps to be repeated.
    for (const QString& folder : folders) {
        if (!syncFolder(operations, folder, nullptr))
            return false;
    }
    ::unlink(encodedPath(recordFile.fileName()).constData());
    removeItem(staging);
    return true;
}

// Handles each staging folder of the item: those with a record are finished, those without are
// deleted. The result is false when a committed save could not be finished, and true when there
// was nothing to do.
bool FileWrapper::finishOrRemoveInterruptedChanges(const QString& path) {
    const QString target = cleanAbsolute(path);
    const QDir parent(parentOf(target));
    bool finished = true;
    const QStringList stagings = parent.entryList(
        {siblingPrefix(target) + kChangesInfix + QLatin1Char('*')},
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Time | QDir::Reversed);
    for (const QString& name : stagings) {
        const QString staging = parent.filePath(name);
        if (QFileInfo::exists(staging + QLatin1Char('/') + kCommitRecordName))
            finished = finishInterruptedChanges(target, staging) && finished;
        else
            removeItem(staging);
    }
    return finished;
}

} // namespace platform
