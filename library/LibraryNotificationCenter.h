#pragma once

#include <QObject>
#include <QString>

// The library's notifications that are not bus events. The library store posts
// "QYLibraryDidSaveNotification" (no object) on the main queue after every successful save;
// attachment files that still hold their bytes in memory observe it.
class LibraryNotificationCenter : public QObject {
    Q_OBJECT
public:
    static inline const QString LibraryDidSaveNotification = QStringLiteral("QYLibraryDidSaveNotification");

    static LibraryNotificationCenter& defaultCenter();

    // Delivers libraryDidSave() to every observer on the calling thread before returning.
    void postLibraryDidSave();

signals:
    void libraryDidSave();

private:
    LibraryNotificationCenter() = default;
};
