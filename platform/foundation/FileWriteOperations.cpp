/*
 * Wraps the file-system calls used for writing as thin virtual forwards and holds one process-wide
 * instance that can be swapped. Nothing here retries, so short writes and EINTR reach the caller.
 * A writer should take the pointer from current() once and use it for a whole operation, because
 * install() affects only later calls to current().
 */
#include "platform/foundation/FileWriteOperations.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
// exchange() issues the raw system call, so the flag is needed even where the C library headers do
// not define it.
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace platform {

namespace {

// Guards the pointer held by installedOperations(), not the file operations made through it.
std::mutex operationsMutex;
// Hands out a reference so that install() can assign through it; hold operationsMutex while using
// it.
std::shared_ptr<FileWriteOperations>& installedOperations() {
    static std::shared_ptr<FileWriteOperations> operations = std::make_shared<FileWriteOperations>();
    return operations;
}

} // namespace

int FileWriteOperations::createFile(const QByteArray& path, mode_t mode) {
    // O_EXCL makes an existing path, even a dangling symlink, fail with EEXIST. The umask still
    // reduces `mode`.
    return ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

ssize_t FileWriteOperations::write(int fd, const char* data, size_t size) {
    return ::write(fd, data, size);
}

int FileWriteOperations::sync(int fd) {
    return ::fsync(fd);
}

int FileWriteOperations::syncFileSystem(int fd) {
    return ::syncfs(fd);
}

int FileWriteOperations::close(int fd) {
    return ::close(fd);
}

int FileWriteOperations::makeDirectory(const QByteArray& path, mode_t mode) {
    return ::mkdir(path.constData(), mode);
}

int FileWriteOperations::openDirectory(const QByteArray& path) {
    return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int FileWriteOperations::link(const QByteArray& existingPath, const QByteArray& newPath) {
    return ::link(existingPath.constData(), newPath.constData());
}

int FileWriteOperations::linkAt(int existingDirFd, const QByteArray& existingName, int newDirFd,
                                const QByteArray& newName) {
    // With flags 0, a symlink named by existingName is itself linked rather than followed.
    return ::linkat(existingDirFd, existingName.constData(), newDirFd, newName.constData(), 0);
}

int FileWriteOperations::symlink(const QByteArray& target, const QByteArray& path) {
    return ::symlink(target.constData(), path.constData());
}

int FileWriteOperations::exchange(const QByteArray& first, const QByteArray& second) {
#ifdef SYS_renameat2
    return int(
        ::syscall(SYS_renameat2, AT_FDCWD, first.constData(), AT_FDCWD, second.constData(), RENAME_EXCHANGE));
#else
    errno = ENOSYS;
    return -1;
#endif
}

int FileWriteOperations::rename(const QByteArray& from, const QByteArray& to) {
    return ::rename(from.constData(), to.constData());
}

std::shared_ptr<FileWriteOperations> FileWriteOperations::current() {
    std::lock_guard lock(operationsMutex);
    // The copy made under the lock keeps this set alive for its holder even if another is
    // installed meanwhile.
    return installedOperations();
}

void FileWriteOperations::install(std::shared_ptr<FileWriteOperations> operations) {
    std::lock_guard lock(operationsMutex);
    installedOperations() = operations ? std::move(operations) : std::make_shared<FileWriteOperations>();
}

} // namespace platform
