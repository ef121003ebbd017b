/*
 * Turns bursts of file system events into single notifications for one presenter. Both watcher
 * signals restart a one-shot timer; when it runs out, settled() rebuilds the watch list with
 * rearm() and then tells the presenter, on its queue or directly.
 */
#include "platform/foundation/FilePresenterWatcher.h"

#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FilePresenter.h"
#include "platform/foundation/OperationQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace platform {

FilePresenterWatcher::FilePresenterWatcher(FilePresenter* presenter, std::chrono::milliseconds settleTime,
                                           QObject* parent)
    : QObject(parent), m_presenter(presenter), m_watcher(new QFileSystemWatcher(this)),
      m_settleTimer(new QTimer(this)) {
    m_settleTimer->setSingleShot(true);
    m_settleTimer->setInterval(settleTime);
    connect(m_settleTimer, &QTimer::timeout, this, &FilePresenterWatcher::settled);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &FilePresenterWatcher::itemTouched);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &FilePresenterWatcher::itemTouched);
    rearm();
}

FilePresenterWatcher::~FilePresenterWatcher() = default;

QStringList FilePresenterWatcher::watchedPaths() const {
    return m_watcher->directories() + m_watcher->files();
}

// Starts from an empty watch list, so paths of an earlier item do not linger, and rebuilds it from
// what is on disk at this moment.
void FilePresenterWatcher::rearm() {
    const QStringList watched = watchedPaths();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);

    const QString item = m_presenter->presentedItemURL();
    if (item.isEmpty())
        return;
    const QFileInfo info(item);
    QStringList paths;
    // Added even when the item itself is missing, so that its creation is noticed.
    if (QFileInfo(info.absolutePath()).isDir())
        paths << info.absolutePath();
    if (info.isDir()) {
        paths << info.absoluteFilePath();
        const QDir directory(info.absoluteFilePath());
        for (const QFileInfo& entry : directory.entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                              QDir::NoDotAndDotDot | QDir::NoSymLinks))
            paths << entry.absoluteFilePath();
    } else if (info.exists()) {
        paths << info.absoluteFilePath();
    }
    if (!paths.isEmpty())
        m_watcher->addPaths(paths);
}

void FilePresenterWatcher::itemTouched() {
    // Starting a running timer restarts it: with a settle time of 500 ms, events at 0, 300 and 600
    // ms give one timeout at 1100 ms.
    m_settleTimer->start();
}

void FilePresenterWatcher::settled() {
    FilePresenter* presenter = m_presenter;
    if (!FileCoordinator::isFilePresenterRegistered(presenter))
        return;
    // Entries that were replaced dropped out of the watch; the new ones are watched from now on.
    rearm();
    if (OperationQueue* queue = presenter->presentedItemOperationQueue()) {
        // The operation may run later than the check above, and the presenter may be unregistered
        // by then, so it asks again first.
        queue->addOperation([presenter] {
            if (FileCoordinator::isFilePresenterRegistered(presenter))
                presenter->presentedItemDidChange();
        });
    } else {
        presenter->presentedItemDidChange();
    }
}

} // namespace platform
