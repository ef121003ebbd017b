#pragma once

#include <QString>
#include <QStringList>

// The in-memory state of one log file, private to LogFileManager. After its creation it is only
// touched on the manager's write queue.
class LogFile {
public:
    // Loads the file whole; a missing or unreadable file, or one that is not an array of strings,
    // starts empty (the next write replaces it).
    explicit LogFile(const QString& path);

    QString path;
    // Lines were added since the last write.
    bool dirty = false;
    // Oldest first.
    QStringList logs;
};
