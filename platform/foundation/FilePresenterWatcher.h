#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QFileSystemWatcher;
class QTimer;

namespace platform {

class FilePresenter;

// Tells a file presenter that its item changed on disk, whoever changed it: another process of
// this program, a sync tool bringing another machine's save, or this process itself (a presenter
// recognises its own changes). Coordinated writers of this process tell presenters directly; this
// watcher covers everything else.
//
// Watched: the item's folder (an atomic save renames a new item over the old one), the item
// itself and the entries directly inside it (a sync tool replaces files one by one). Events are
// gathered until the item has been quiet for the settle time, so that one save or one sync burst
// makes one call of presentedItemDidChange(), on the presenter's queue, and only while the
// presenter is registered with the file coordinator.
//
// Made, used and destroyed on the main thread; the presenter must outlive it.
class FilePresenterWatcher : public QObject {
    Q_OBJECT
public:
    explicit FilePresenterWatcher(FilePresenter* presenter,
                                  std::chrono::milliseconds settleTime = std::chrono::milliseconds(500),
                                  QObject* parent = nullptr);
    ~FilePresenterWatcher() override;

    // Watches the presenter's current item again (call it when the item's location changed).
    void rearm();
    QStringList watchedPaths() const;

private:
    void itemTouched();
    void settled();

    FilePresenter* m_presenter;
    QFileSystemWatcher* m_watcher;
    QTimer* m_settleTimer;
};

} // namespace platform
