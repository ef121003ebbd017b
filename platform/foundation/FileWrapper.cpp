#include "platform/foundation/FileWrapper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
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
            std::optional<QByteArray> bytes = readWholeFile(path);
            if (!bytes) {
                setError(error, errnoError(EIO, path));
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
    Q_UNUSED(originalContentsPath);
    if (options.testFlag(Atomic)) {
        // Saves of the library need the sibling-tree write; writing in place under that name would
        // break the promise that a failed save leaves the old package intact.
        QVariantMap info;
        info.insert(Error::LocalizedDescriptionKey,
                    QStringLiteral("Atomic writing of file wrappers is not available."));
        info.insert(Error::FilePathKey, path);
        setError(error, Error(Error::PosixDomain, ENOTSUP, info));
        return false;
    }
    if (!writeItem(path, error))
        return false;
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

} // namespace platform
