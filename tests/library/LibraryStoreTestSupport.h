#pragma once

#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "QuilleryKit/Logging/Logger.h"
#include "library/LibraryNotificationCenter.h"
#include "library/LibraryPackage.h"
#include "library/QYDataCenter.h"
#include "library/QYSnippet.h"
#include "platform/foundation/FileWrapper.h"
#include "tests/common/FailingFileWriteOperations.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>

#include <sys/stat.h>

namespace storetest {

inline QString fixturePackagePath() {
    return testsupport::fixturePath(QStringLiteral("library/Fixture.quillerylibrary"));
}

// A writable copy of the fixture package in `dir`.
inline QString copyFixture(const QTemporaryDir& dir,
                           const QString& name = QStringLiteral("main.quillerylibrary")) {
    const QString path = dir.filePath(name);
    copyTree(fixturePackagePath(), path);
    return path;
}

// Lets queued tree changes run and their main-queue halves land.
inline void settle(QYDataCenter& store) {
    for (int round = 0; round < 2; ++round) {
        store.waitUntilAllOperationsAreFinished();
        testsupport::processEvents(std::chrono::milliseconds(20));
    }
}

// One tick of the write timer, driven directly, and everything it queued.
inline void tick(QYDataCenter& store) {
    store.timerFireMethod();
    settle(store);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString identifierOnDisk(const QString& packagePath) {
    return temp_unarchiveObjectWithData(readFile(packagePath + QStringLiteral("/identifier"))).toString();
}

// A snippet's file in a package, and the title it holds there.
inline QString snippetPath(const QString& package, const QString& uuid) {
    return package + QStringLiteral("/Database/Snippets/") + uuid + QStringLiteral(".data");
}

inline QString titleOnDisk(const QString& package, const QString& uuid) {
    const QYSnippet::Ptr snippet =
        temp_unarchiveObjectWithData(readFile(snippetPath(package, uuid))).toObject<QYSnippet>();
    return snippet ? snippet->title() : QString();
}

// A file's inode: the same inode means the file was changed in place, not replaced.
inline ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

inline platform::FileWrapper::Ptr readPackage(const QString& path) {
    return platform::FileWrapper::readFromPath(path, platform::FileWrapper::ReadImmediately);
}

// The lines logged so far (info, warning and error of every domain but Debug).
inline QString loggedText() {
    Logger::shared().synchronize();
    return Logger::shared().logsString();
}

// Counts library-did-save notifications while it lives.
class SaveCounter {
public:
    SaveCounter() {
        m_connection = QObject::connect(&LibraryNotificationCenter::defaultCenter(),
                                        &LibraryNotificationCenter::libraryDidSave, [this] { ++saves; });
    }
    ~SaveCounter() { QObject::disconnect(m_connection); }
    std::atomic<int> saves{0};

private:
    QMetaObject::Connection m_connection;
};

} // namespace storetest
