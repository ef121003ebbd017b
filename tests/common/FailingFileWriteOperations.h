#pragma once

#include "platform/foundation/FileWriteOperations.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include <atomic>
#include <cerrno>
#include <memory>

// File-system calls that fail on purpose: the disk fills up after a number of bytes, or one kind
// of call is refused. Install with ScopedFileWriteOperations; the real calls run otherwise.
class FailingFileWriteOperations : public platform::FileWriteOperations {
public:
    // Bytes that may still be written before writes fail with ENOSPC; negative for no limit.
    std::atomic<qint64> byteBudget{-1};
    std::atomic<bool> failExchange{false};
    // Answers EINVAL like a file system without exchange, so the writer renames in two steps.
    std::atomic<bool> exchangeUnsupported{false};
    std::atomic<bool> failRename{false};
    std::atomic<bool> failSync{false};
    std::atomic<bool> failFileSystemSync{false};
    std::atomic<bool> failLink{false};
    std::atomic<int> writes{0};
    std::atomic<int> links{0};
    std::atomic<int> exchanges{0};

    ssize_t write(int fd, const char* data, size_t size) override {
        ++writes;
        qint64 budget = byteBudget.load();
        if (budget >= 0) {
            if (budget == 0) {
                errno = ENOSPC;
                return -1;
            }
            size = std::min<size_t>(size, size_t(budget));
            byteBudget = budget - qint64(size);
        }
        return platform::FileWriteOperations::write(fd, data, size);
    }
    int sync(int fd) override {
        if (failSync) {
            errno = EIO;
            return -1;
        }
        return platform::FileWriteOperations::sync(fd);
    }
    int syncFileSystem(int fd) override {
        if (failSync || failFileSystemSync) {
            errno = EIO;
            return -1;
        }
        return platform::FileWriteOperations::syncFileSystem(fd);
    }
    int link(const QByteArray& existingPath, const QByteArray& newPath) override {
        if (failLink) {
            errno = EXDEV;
            return -1;
        }
        ++links;
        return platform::FileWriteOperations::link(existingPath, newPath);
    }
    int linkAt(int existingDirFd, const QByteArray& existingName, int newDirFd,
               const QByteArray& newName) override {
        if (failLink) {
            errno = EXDEV;
            return -1;
        }
        ++links;
        return platform::FileWriteOperations::linkAt(existingDirFd, existingName, newDirFd, newName);
    }
    int exchange(const QByteArray& first, const QByteArray& second) override {
        ++exchanges;
        if (exchangeUnsupported) {
            errno = EINVAL;
            return -1;
        }
        if (failExchange) {
            errno = EIO;
            return -1;
        }
        return platform::FileWriteOperations::exchange(first, second);
    }
    int rename(const QByteArray& from, const QByteArray& to) override {
        if (failRename) {
            errno = EIO;
            return -1;
        }
        return platform::FileWriteOperations::rename(from, to);
    }
};

class ScopedFileWriteOperations {
public:
    explicit ScopedFileWriteOperations(std::shared_ptr<platform::FileWriteOperations> operations) {
        platform::FileWriteOperations::install(std::move(operations));
    }
    ~ScopedFileWriteOperations() { platform::FileWriteOperations::install(nullptr); }
};

// Every item below `root` by relative path: "D" for a folder, "L:" and the target for a link,
// "F:" and the bytes for a file. Two equal snapshots are byte-identical trees.
inline QMap<QString, QByteArray> snapshotTree(const QString& root) {
    QMap<QString, QByteArray> items;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = base.relativeFilePath(path);
        if (info.isSymLink()) {
            items.insert(relative, "L:" + QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            items.insert(relative, "D");
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            items.insert(relative, "F:" + file.readAll());
        }
    }
    return items;
}

// Copies a folder tree (files and folders).
inline bool copyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    for (const QFileInfo& info :
         source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(info.fileName());
        if (info.isDir()) {
            if (!copyTree(info.absoluteFilePath(), target))
                return false;
        } else if (!QFile::copy(info.absoluteFilePath(), target)) {
            return false;
        }
    }
    return true;
}
