/*
 * Turns file system events into one signal about the container's identity. The watcher's directory
 * and file events both lead to check(), which sets the watches anew, reads the token and compares
 * it with m_token.
 */
#include "platform/system/CloudIdentityMonitor.h"

#include "platform/system/CloudContainer.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStringList>

namespace platform {

namespace {

// Only an existing token is read here: merely watching must not sign anybody in.
std::optional<QString> existingToken() {
    // Three answers are kept apart: nothing without a folder, an empty string for a folder that
    // has no token file, and otherwise the token. A new folder and its first token are thus two
    // changes.
    const QString folder = CloudContainer::folderPath();
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    if (!QFileInfo::exists(folder + QLatin1Char('/') + CloudContainer::IdentityTokenFilename))
        return QString();
    return CloudContainer::ubiquityIdentityToken();
}

} // namespace

CloudIdentityMonitor::CloudIdentityMonitor(QObject* parent)
    : QObject(parent), m_watcher(new QFileSystemWatcher(this)) {
    m_token = existingToken();
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &CloudIdentityMonitor::check);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &CloudIdentityMonitor::check);
    rearm();
}

CloudIdentityMonitor::~CloudIdentityMonitor() = default;

void CloudIdentityMonitor::rearm() {
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());

    // Watch the nearest existing ancestor, so that the folder's creation is seen, then the folder
    // and its token file.
    const QString folder = CloudContainer::folderPath();
    QStringList paths;
    QString ancestor = QFileInfo(folder).absolutePath();
    // With only /home/u present, the folder /home/u/a/b is watched through /home/u; creating a
    // fires an event, and the next pass watches a.
    while (!QFileInfo(ancestor).isDir() && ancestor != QDir::rootPath())
        ancestor = QFileInfo(ancestor).absolutePath();
    paths << ancestor;
    if (QFileInfo(folder).isDir())
        paths << folder;
    const QString token = folder + QLatin1Char('/') + CloudContainer::IdentityTokenFilename;
    if (QFileInfo::exists(token))
        paths << token;
    m_watcher->addPaths(paths);
}

void CloudIdentityMonitor::check() {
    // Watching again before reading means a change made after the read still raises an event.
    rearm();
    const std::optional<QString> token = existingToken();
    if (token == m_token)
        return;
    // Stored before the signal, so a slot calling currentToken() gets the new value.
    m_token = token;
    emit ubiquityIdentityDidChange();
}

} // namespace platform
