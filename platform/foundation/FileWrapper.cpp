#include "platform/foundation/FileWrapper.h"

#include "platform/foundation/FileWriteOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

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
        const bool full = filled == bytes.size();
        char* target = full ? extra : bytes.data() + filled;
        const size_t room = full ? sizeof extra : size_t(bytes.size() - filled);
        const ssize_t count = ::read(fd, target, room);
        if (count < 0) {
            if (errno == EINTR)
                continue;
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
    bytes.truncate(filled);
    if (stamp) {
        struct stat after {};
        const bool unchanged =
            ::fstat(fd, &after) == 0 && stampOfInfo(before) == stampOfInfo(after) && after.st_size == filled;
        *stamp = unchanged ? std::optional<FileWrapper::Stamp>(stampOfInfo(after)) : std::nullopt;
    }
    ::close(fd);
    return bytes;
}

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

FileWrapper::Ptr FileWrapper::makeDirectory(const QList<Ptr>& children) {
    Ptr wrapper(new FileWrapper(Type::Directory));
    for (const Ptr& child : children)
        wrapper->addFileWrapper(child);
    return wrapper;
}

FileWrapper::Ptr FileWrapper::makeRegularFile(const QByteArray& contents) {
    Ptr wrapper(new FileWrapper(Type::RegularFile));
    wrapper->m_contents = contents;
    return wrapper;
}

FileWrapper::Ptr FileWrapper::makeSymbolicLink(const QString& destination) {
    Ptr wrapper(new FileWrapper(Type::SymbolicLink));
    wrapper->m_linkDestination = destination;
    return wrapper;
}

std::optional<FileWrapper::Stamp> FileWrapper::stampOfPath(const QString& path) {
    struct stat info {};
    if (::lstat(encodedPath(path).constData(), &info) != 0)
        return std::nullopt;
    return stampOfInfo(info);
}

bool FileWrapper::isSafeFilename(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

FileWrapper::Ptr FileWrapper::readFromPath(const QString& path, ReadingOptions options, Error* error) {
    struct stat info {};
    if (::lstat(encodedPath(path).constData(), &info) != 0) {
        setError(error, errnoError(errno, path));
        return nullptr;
    }
    return readItem(path, QFileInfo(path).fileName(), info, options, error);
}

FileWrapper::Ptr FileWrapper::readItem(const QString& path, const QString& name, const struct stat& info,
                                       ReadingOptions options, Error* error) {
    Ptr wrapper;
    std::optional<Stamp> stamp = stampOfInfo(info);
    if (S_ISDIR(info.st_mode)) {
        wrapper.reset(new FileWrapper(Type::Directory));
        const QByteArray encoded = encodedPath(path);
        const int dirFd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = dirFd >= 0 ? ::fdopendir(dirFd) : nullptr;
        if (!dir) {
            setError(error, errnoError(errno, path));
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
            names.append({QFile::decodeName(raw), QByteArray(raw)});
        }
        // Sorted by name so that reads are repeatable.
        std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        bool failed = false;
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
            Ptr child = readItem(childPath, childName, childInfo, options, error);
            if (!child) {
                failed = true;
                break;
            }
            child->m_parent = wrapper;
            wrapper->m_children.append(child);
        }
        ::closedir(dir);
        if (failed)
            return nullptr;
        wrapper->indexChildren();
    } else if (S_ISREG(info.st_mode)) {
        wrapper.reset(new FileWrapper(Type::RegularFile));
        if (options.testFlag(ReadImmediately)) {
            // A file that changed while it was read has no stamp: its bytes in memory may not be
            // the ones on disk, so a save must never link it from there.
            std::optional<QByteArray> bytes = readWholeFile(path, &stamp);
            if (!bytes) {
                setError(error, errnoError(errno ? errno : EIO, path));
                return nullptr;
            }
            wrapper->m_contents = std::move(bytes);
        } else if (::access(encodedPath(path).constData(), R_OK) != 0) {
            setError(error, errnoError(errno, path));
            return nullptr;
        }
    } else if (S_ISLNK(info.st_mode)) {
        wrapper.reset(new FileWrapper(Type::SymbolicLink));
        QByteArray buffer(PATH_MAX, '\0');
        const ssize_t length =
            ::readlink(encodedPath(path).constData(), buffer.data(), size_t(buffer.size()));
        if (length < 0) {
            setError(error, errnoError(errno, path));
            return nullptr;
        }
        buffer.truncate(length);
        wrapper->m_linkDestination = QFile::decodeName(buffer);
    } else {
        setError(error, errnoError(EINVAL, path));
        return nullptr;
    }

    wrapper->m_filename = name;
    wrapper->m_preferredFilename = name;
    wrapper->m_sourcePath = path;
    wrapper->m_sourceStamp = stamp;
    return wrapper;
}

void FileWrapper::setFilename(const QString& filename) {
    if (Ptr parent = m_parent.lock()) {
        if (parent->m_childIndex.value(m_filename) == this)
            parent->m_childIndex.remove(m_filename);
        if (!parent->m_childIndex.contains(filename))
            parent->m_childIndex.insert(filename, this);
    }
    m_filename = filename;
}

void FileWrapper::setPreferredFilename(const QString& name) {
    m_preferredFilename = name;
}

FileWrapper::Ptr FileWrapper::childNamed(const QString& name) const {
    // A folder of a large library holds a hundred thousand entries: found by name, not by scan.
    // The index holds every name of the folder (the first child with it, should names repeat).
    const FileWrapper* indexed = m_childIndex.value(name);
    return indexed ? std::const_pointer_cast<FileWrapper>(indexed->shared_from_this()) : nullptr;
}

void FileWrapper::indexChildren() {
    m_childIndex.clear();
    m_childIndex.reserve(m_children.size());
    for (const Ptr& child : m_children) {
        if (!m_childIndex.contains(child->m_filename))
            m_childIndex.insert(child->m_filename, child.get());
    }
}

QString FileWrapper::uniqueChildName(const QString& wanted) const {
    if (!childNamed(wanted))
        return wanted;
    for (int counter = 2;; ++counter) {
        const QString candidate = QStringLiteral("%1 %2").arg(wanted).arg(counter);
        if (!childNamed(candidate))
            return candidate;
    }
}

QString FileWrapper::addFileWrapper(const Ptr& child) {
    if (!isDirectory() || !child || child.get() == this)
        return QString();
    const QString wanted =
        child->m_preferredFilename.isEmpty() ? child->m_filename : child->m_preferredFilename;
    if (!isSafeFilename(wanted))
        return QString();
    if (Ptr oldParent = child->m_parent.lock())
        oldParent->removeFileWrapper(child);
    const QString name = uniqueChildName(wanted);
    child->m_filename = name;
    if (child->m_preferredFilename.isEmpty())
        child->m_preferredFilename = name;
    child->m_parent = weak_from_this();
    m_children.append(child);
    m_childIndex.insert(name, child.get());
    return name;
}

QString FileWrapper::addRegularFile(const QByteArray& contents, const QString& preferredFilename) {
    Ptr file = makeRegularFile(contents);
    file->m_preferredFilename = preferredFilename;
    return addFileWrapper(file);
}

void FileWrapper::removeFileWrapper(const Ptr& child) {
    if (!child)
        return;
    if (m_children.removeOne(child)) {
        child->m_parent.reset();
        if (m_childIndex.value(child->m_filename) == child.get()) {
            m_childIndex.remove(child->m_filename);
            // Another child may carry the same name (set directly); it takes the entry over.
            for (const Ptr& other : m_children) {
                if (other->m_filename == child->m_filename) {
                    m_childIndex.insert(other->m_filename, other.get());
                    break;
                }
            }
        }
    }
}

qsizetype FileWrapper::removeChildrenNamed(const QSet<QString>& names) {
    const qsizetype before = m_children.size();
    m_children.removeIf([&names](const Ptr& child) {
        if (!names.contains(child->m_filename))
            return false;
        child->m_parent.reset();
        return true;
    });
    if (m_children.size() != before)
        indexChildren();
    return before - m_children.size();
}

bool FileWrapper::removeChildNamed(const QString& name) {
    Ptr child = childNamed(name);
    if (!child)
        return false;
    removeFileWrapper(child);
    return true;
}

std::optional<QByteArray> FileWrapper::regularFileContents() const {
    if (!isRegularFile())
        return std::nullopt;
    std::lock_guard lock(m_contentsMutex);
    if (!m_contents) {
        if (m_sourcePath.isEmpty())
            return std::nullopt;
        m_contents = readWholeFile(m_sourcePath);
    }
    return m_contents;
}

bool FileWrapper::contentsLoaded() const {
    std::lock_guard lock(m_contentsMutex);
    return m_contents.has_value();
}

bool FileWrapper::matchesContentsOfPath(const QString& path) const {
    if (!m_sourceStamp)
        return false;
    const std::optional<Stamp> stamp = stampOfPath(path);
    return stamp && *stamp == *m_sourceStamp;
}

bool FileWrapper::writeToPath(const QString& path, WritingOptions options,
                              const QString& originalContentsPath, Error* error) {
    if (options.testFlag(Atomic)) {
        if (!writeAtomically(path, originalContentsPath, error))
            return false;
    } else if (!writeItem(path, error)) {
        return false;
    }
    if (options.testFlag(WithNameUpdating))
        rememberWrittenPath(path, options.testFlag(Atomic));
    return true;
}

bool FileWrapper::writeItem(const QString& path, Error* error) const {
    const QByteArray encoded = encodedPath(path);
    switch (m_type) {
    case Type::Directory: {
        if (::mkdir(encoded.constData(), 0755) != 0) {
            setError(error, errnoError(errno, path));
            return false;
        }
        for (const Ptr& child : m_children) {
            // Names were checked when the children were added; checked again here because a
            // wrapper's name can be set directly.
            if (!isSafeFilename(child->m_filename)) {
                setError(error, errnoError(EINVAL, path + QLatin1Char('/') + child->m_filename));
                return false;
            }
            if (!child->writeItem(path + QLatin1Char('/') + child->m_filename, error))
                return false;
        }
        return true;
    }
    case Type::RegularFile: {
        std::optional<QByteArray> bytes;
        {
            std::lock_guard lock(m_contentsMutex);
            bytes = m_contents;
        }
        // A lazily read file is copied from its origin without keeping the bytes in memory.
        if (!bytes && !m_sourcePath.isEmpty())
            bytes = readWholeFile(m_sourcePath);
        if (!bytes) {
            setError(error, errnoError(ENOENT, m_sourcePath.isEmpty() ? path : m_sourcePath));
            return false;
        }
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
    case Type::SymbolicLink:
        if (::symlink(encodedPath(m_linkDestination).constData(), encoded.constData()) != 0) {
            setError(error, errnoError(errno, path));
            return false;
        }
        return true;
    }
    return false;
}

void FileWrapper::rememberWrittenPath(const QString& path, bool useWrittenStamps) {
    m_sourcePath = path;
    // An atomic write knows the stamp of every file it linked or wrote; the rename that put them
    // in place changes none of it. Only folders are looked at again.
    m_sourceStamp = useWrittenStamps && m_type == Type::RegularFile ? m_writtenStamp : stampOfPath(path);
    m_writtenStamp.reset();
    for (const Ptr& child : m_children)
        child->rememberWrittenPath(path + QLatin1Char('/') + child->m_filename, useWrittenStamps);
}

// ===== Atomic writes =====

namespace {

QString siblingPrefix(const QString& path) {
    const QFileInfo info(path);
    return QLatin1Char('.') + info.fileName() + QLatin1Char('.');
}

QString randomSuffix() {
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

// Removes a tree without following symbolic links. Best effort: what cannot be removed stays.
void removeTree(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlink(path.constData());
        return;
    }
    if (DIR* dir = ::opendir(path.constData())) {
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
            if (dirFd >= 0 && ::unlinkat(dirFd, name.constData(), 0) == 0)
                continue;
            removeTree(path + '/' + name);
        }
        if (dirFd >= 0)
            ::close(dirFd);
    }
    ::rmdir(path.constData());
}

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
    QString originalRoot;
    int syncedItems = 0;
    bool deferredSync = false;
};

bool FileWrapper::writeAtomically(const QString& path, const QString& originalContentsPath,
                                  Error* error) const {
    AtomicContext context{FileWriteOperations::current(), QString()};
    if (!originalContentsPath.isEmpty())
        context.originalRoot = QDir::cleanPath(QFileInfo(originalContentsPath).absoluteFilePath());
    FileWriteOperations& operations = *context.operations;

    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QFileInfo targetInfo(target);
    const QString parent = targetInfo.absolutePath();
    const QString prefix = siblingPrefix(target);
    const QString temporary = parent + QLatin1Char('/') + prefix + QStringLiteral("saving-") + randomSuffix();
    const QByteArray encodedTemporary = encodedPath(temporary);
    const QByteArray encodedTarget = encodedPath(target);

    if (!writeItemSynced(temporary, context, error)) {
        removeTree(encodedTemporary);
        return false;
    }
    if (context.deferredSync) {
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
    const bool targetExists = ::lstat(encodedTarget.constData(), &info) == 0;
    if (!targetExists) {
        if (operations.rename(encodedTemporary, encodedTarget) != 0) {
            setError(error, errnoError(errno, target));
            removeTree(encodedTemporary);
            return false;
        }
        return syncParent();
    }

    if (operations.exchange(encodedTemporary, encodedTarget) == 0) {
        // The temporary name now holds the old item.
        const bool synced = syncParent();
        removeTree(encodedTemporary);
        return synced;
    }
    const int exchangeErrno = errno;
    if (exchangeErrno != EINVAL && exchangeErrno != ENOSYS && exchangeErrno != ENOTSUP &&
        exchangeErrno != EOPNOTSUPP) {
        setError(error, errnoError(exchangeErrno, target));
        removeTree(encodedTemporary);
        return false;
    }

    // No exchange on this file system: old aside, new in, old removed. Between the two renames
    // nothing is at the target; recoverInterruptedAtomicWrite() puts the old item back.
    const QString aside = parent + QLatin1Char('/') + prefix + QStringLiteral("replaced-") + randomSuffix();
    const QByteArray encodedAside = encodedPath(aside);
    if (operations.rename(encodedTarget, encodedAside) != 0) {
        setError(error, errnoError(errno, target));
        removeTree(encodedTemporary);
        return false;
    }
    if (operations.rename(encodedTemporary, encodedTarget) != 0) {
        const int savedErrno = errno;
        if (::rename(encodedAside.constData(), encodedTarget.constData()) == 0)
            removeTree(encodedTemporary);
        setError(error, errnoError(savedErrno, target));
        return false;
    }
    const bool synced = syncParent();
    removeTree(encodedAside);
    return synced;
}

bool FileWrapper::writeItemSynced(const QString& path, AtomicContext& context, Error* error) const {
    FileWriteOperations& operations = *context.operations;
    const QByteArray encoded = encodedPath(path);
    switch (m_type) {
    case Type::Directory: {
        if (operations.makeDirectory(encoded, 0755) != 0) {
            setError(error, errnoError(errno, path));
            return false;
        }
        const int fd = operations.openDirectory(encoded);
        if (fd < 0) {
            setError(error, errnoError(errno, path));
            return false;
        }
        // Unchanged files are linked by name from the folder they were read from: one open of the
        // folder instead of a walk of the whole path per file.
        int sourceFd = -1;
        if (!m_sourcePath.isEmpty() &&
            (m_sourcePath == context.originalRoot || isInside(m_sourcePath, context.originalRoot)))
            sourceFd = ::open(encodedPath(m_sourcePath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const QString sourcePrefix = m_sourcePath + QLatin1Char('/');
        bool written = true;
        for (const Ptr& child : m_children) {
            const QString childPath = path + QLatin1Char('/') + child->m_filename;
            if (!isSafeFilename(child->m_filename)) {
                setError(error, errnoError(EINVAL, childPath));
                written = false;
                break;
            }
            if (sourceFd >= 0 && child->isRegularFile() && child->m_sourceStamp &&
                child->m_sourcePath.startsWith(sourcePrefix) &&
                child->m_sourcePath.indexOf(QLatin1Char('/'), sourcePrefix.size()) < 0) {
                const QByteArray sourceName = encodedPath(child->m_sourcePath.mid(sourcePrefix.size()));
                struct stat info {};
                if (::fstatat(sourceFd, sourceName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    stampOfInfo(info) == *child->m_sourceStamp &&
                    operations.linkAt(sourceFd, sourceName, fd, encodedPath(child->m_filename)) == 0) {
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
        if (!m_sourcePath.isEmpty() && isInside(m_sourcePath, context.originalRoot) &&
            matchesContentsOfPath(m_sourcePath)) {
            // Linking only saves work: whatever keeps it from working (another file system, a
            // link limit), the bytes are written instead.
            if (operations.link(encodedPath(m_sourcePath), encoded) == 0) {
                m_writtenStamp = m_sourceStamp;
                return true;
            }
        }
        return writeFileBytes(path, context, error);
    }
    case Type::SymbolicLink:
        if (operations.symlink(encodedPath(m_linkDestination), encoded) != 0) {
            setError(error, errnoError(errno, path));
            return false;
        }
        return true;
    }
    return false;
}

bool FileWrapper::writeFileBytes(const QString& path, AtomicContext& context, Error* error) const {
    FileWriteOperations& operations = *context.operations;
    std::optional<QByteArray> bytes;
    {
        std::lock_guard lock(m_contentsMutex);
        bytes = m_contents;
    }
    if (!bytes && !m_sourcePath.isEmpty())
        bytes = readWholeFile(m_sourcePath);
    if (!bytes) {
        setError(error, errnoError(ENOENT, m_sourcePath.isEmpty() ? path : m_sourcePath));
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
        if (written == 0) {
            operations.close(fd);
            setError(error, errnoError(EIO, path));
            return false;
        }
        data += written;
        left -= written;
    }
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
    m_writtenStamp = ::fstat(fd, &info) == 0 ? std::optional<Stamp>(stampOfInfo(info)) : std::nullopt;
    if (operations.close(fd) != 0) {
        setError(error, errnoError(errno, path));
        return false;
    }
    return true;
}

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
    for (const QFileInfo& aside : asides) {
        if (::rename(encodedPath(aside.absoluteFilePath()).constData(), encodedPath(target).constData()) == 0)
            return true;
    }
    return false;
}

void FileWrapper::removeAtomicWriteLeftovers(const QString& path) {
    recoverInterruptedAtomicWrite(path);
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QDir parent(QFileInfo(target).absolutePath());
    const QString prefix = siblingPrefix(target);
    const QStringList leftovers =
        parent.entryList({prefix + QStringLiteral("saving-*"), prefix + QStringLiteral("replaced-*")},
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : leftovers)
        removeTree(encodedPath(parent.filePath(name)));
}

} // namespace platform
