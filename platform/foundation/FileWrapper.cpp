#include "platform/foundation/FileWrapper.h"

#include "platform/foundation/FileWriteOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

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

std::optional<QByteArray> readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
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
    Stamp stamp;
    stamp.modificationNanoseconds = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.size = info.st_size;
    stamp.inode = info.st_ino;
    stamp.device = info.st_dev;
    return stamp;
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

    Ptr wrapper;
    if (S_ISDIR(info.st_mode)) {
        wrapper.reset(new FileWrapper(Type::Directory));
        QDir dir(path);
        if (!dir.isReadable()) {
            setError(error, errnoError(EACCES, path));
            return nullptr;
        }
        const QStringList names =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names) {
            const QString childPath = dir.filePath(name);
            struct stat childInfo {};
            if (::lstat(encodedPath(childPath).constData(), &childInfo) != 0) {
                setError(error, errnoError(errno, childPath));
                return nullptr;
            }
            // Sockets, pipes and devices are no part of any document; reading a pipe could block.
            if (!S_ISDIR(childInfo.st_mode) && !S_ISREG(childInfo.st_mode) && !S_ISLNK(childInfo.st_mode))
                continue;
            Ptr child = readFromPath(childPath, options, error);
            if (!child)
                return nullptr;
            child->m_preferredFilename = name;
            child->m_filename = name;
            child->m_parent = wrapper;
            wrapper->m_children.append(child);
        }
    } else if (S_ISREG(info.st_mode)) {
        wrapper.reset(new FileWrapper(Type::RegularFile));
        if (options.testFlag(ReadImmediately)) {
            const std::optional<Stamp> before = stampOfPath(path);
            std::optional<QByteArray> bytes = readWholeFile(path);
            if (!bytes) {
                setError(error, errnoError(EIO, path));
                return nullptr;
            }
            wrapper->m_contents = std::move(bytes);
            // A file that changed while it was read has no stamp: its bytes in memory may not be
            // the ones on disk, so a save must never link it from there.
            if (before != stampOfPath(path)) {
                const QString name = QFileInfo(path).fileName();
                wrapper->m_filename = name;
                wrapper->m_preferredFilename = name;
                wrapper->m_sourcePath = path;
                return wrapper;
            }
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

    const QString name = QFileInfo(path).fileName();
    wrapper->m_filename = name;
    wrapper->m_preferredFilename = name;
    wrapper->m_sourcePath = path;
    wrapper->m_sourceStamp = stampOfPath(path);
    return wrapper;
}

void FileWrapper::setFilename(const QString& filename) {
    m_filename = filename;
}

void FileWrapper::setPreferredFilename(const QString& name) {
    m_preferredFilename = name;
}

FileWrapper::Ptr FileWrapper::childNamed(const QString& name) const {
    for (const Ptr& child : m_children) {
        if (child->m_filename == name)
            return child;
    }
    return nullptr;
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
    if (m_children.removeOne(child))
        child->m_parent.reset();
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
        rememberWrittenPath(path);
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

void FileWrapper::rememberWrittenPath(const QString& path) {
    m_sourcePath = path;
    m_sourceStamp = stampOfPath(path);
    for (const Ptr& child : m_children)
        child->rememberWrittenPath(path + QLatin1Char('/') + child->m_filename);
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

struct FileWrapper::AtomicContext {
    std::shared_ptr<FileWriteOperations> operations;
    QString originalRoot;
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
        for (const Ptr& child : m_children) {
            if (!isSafeFilename(child->m_filename)) {
                setError(error, errnoError(EINVAL, path + QLatin1Char('/') + child->m_filename));
                return false;
            }
            if (!child->writeItemSynced(path + QLatin1Char('/') + child->m_filename, context, error))
                return false;
        }
        const int fd = operations.openDirectory(encoded);
        if (fd < 0) {
            setError(error, errnoError(errno, path));
            return false;
        }
        const bool synced = operations.sync(fd) == 0;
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
            if (operations.link(encodedPath(m_sourcePath), encoded) == 0)
                return true;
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
    if (operations.sync(fd) != 0) {
        const int savedErrno = errno;
        operations.close(fd);
        setError(error, errnoError(savedErrno, path));
        return false;
    }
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
