#pragma once

#include <QByteArray>

#include <memory>
#include <sys/types.h>

namespace platform {

// The file-system calls a file wrapper makes when it writes, gathered in one replaceable object
// so that tests can make any step fail (a full disk after some bytes, a rename that is refused)
// and check what is left on disk. Each call behaves like the system call it names: it answers
// -1 and sets errno on failure.
class FileWriteOperations {
public:
    virtual ~FileWriteOperations() = default;

    // A new regular file for writing; fails when something exists at the path.
    virtual int createFile(const QByteArray& path, mode_t mode);
    virtual ssize_t write(int fd, const char* data, size_t size);
    virtual int sync(int fd);
    // Syncs the whole file system that holds the open item (syncfs).
    virtual int syncFileSystem(int fd);
    virtual int close(int fd);
    virtual int makeDirectory(const QByteArray& path, mode_t mode);
    // A directory opened for syncing its entries.
    virtual int openDirectory(const QByteArray& path);
    virtual int link(const QByteArray& existingPath, const QByteArray& newPath);
    // link() relative to two open folders.
    virtual int linkAt(int existingDirFd, const QByteArray& existingName, int newDirFd,
                       const QByteArray& newName);
    virtual int symlink(const QByteArray& target, const QByteArray& path);
    // Swaps two existing items in one step; EINVAL or ENOSYS when the file system cannot.
    virtual int exchange(const QByteArray& first, const QByteArray& second);
    virtual int rename(const QByteArray& from, const QByteArray& to);

    // The operations writes use; a default set until a test installs its own.
    static std::shared_ptr<FileWriteOperations> current();
    // Replaces them; nullptr restores the default set.
    static void install(std::shared_ptr<FileWriteOperations> operations);
};

} // namespace platform
