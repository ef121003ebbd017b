#pragma once

#include "platform/foundation/Error.h"

#include <QFlags>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>

namespace platform {

class FilePresenter;

// Coordinated access to a file or package shared with other processes, standing in for the
// platform's file coordinator. Every process of this program that reads or writes a shared
// library does it through a coordinator, so two of them never interleave a read with a save:
//
// - Between processes: an advisory lock (flock) on a lock file beside the item, named
//   ".<item name>.lock" in the item's folder. Writers take it exclusively, readers shared. The
//   lock file sits beside the item, not inside it, because an atomic save replaces the whole
//   item folder.
// - Inside this process: presenters registered with addFilePresenter() for the same item, other
//   than the coordinator's own presenter, are asked to relinquish the item for the access, and
//   are told presentedItemDidChange() after a write.
//
// The accessor gets the path to use (the item's path). The call answers false, with `error`
// filled, when the access could not be coordinated; the accessor then never ran. Whether the
// access itself succeeded is the accessor's to report.
//
// Coordinated accesses must not nest on one thread: the inner one would wait for the outer
// one's lock.
class FileCoordinator {
public:
    enum ReadingOption { ReadingNormally = 0, ReadingWithoutChanges = 1 };
    Q_DECLARE_FLAGS(ReadingOptions, ReadingOption)
    enum WritingOption { WritingNormally = 0, WritingForReplacing = 1 };
    Q_DECLARE_FLAGS(WritingOptions, WritingOption)

    explicit FileCoordinator(FilePresenter* filePresenter = nullptr);

    FilePresenter* filePresenter() const { return m_filePresenter; }

    bool coordinateReadingItemAtURL(const QString& path, ReadingOptions options,
                                    const std::function<void(const QString&)>& accessor,
                                    Error* error = nullptr);
    bool coordinateWritingItemAtURL(const QString& path, WritingOptions options,
                                    const std::function<void(const QString&)>& accessor,
                                    Error* error = nullptr);

    // The process-wide list of presenters. A presenter removes itself before it goes away.
    static void addFilePresenter(FilePresenter* presenter);
    static void removeFilePresenter(FilePresenter* presenter);
    static bool isFilePresenterRegistered(const FilePresenter* presenter);
    static QList<FilePresenter*> filePresenters();

    // ".<name>.lock" beside the item.
    static QString lockFilePathForItem(const QString& path);

    // How long an access waits for another process's lock before it fails (default 60 s).
    static void setLockTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds lockTimeout();

private:
    FilePresenter* m_filePresenter = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FileCoordinator::ReadingOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(FileCoordinator::WritingOptions)

} // namespace platform
