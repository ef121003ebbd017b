#pragma once
// The libraries the store, exchange and backup benchmarks share: the generated packages of
// bench_library_store (made once per size under $QUILLERY_BENCH_DIR, or a temporary folder), a
// store opened on a working copy of one, and an empty store that receives imports. Each store is
// the process's store while it lives.

#include "library/QYDataCenter.h"
#include "platform/foundation/FileWrapper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

namespace benchlibraries {

inline QString benchDirectory() {
    const QByteArray configured = qgetenv("QUILLERY_BENCH_DIR");
    return configured.isEmpty() ? QDir::temp().filePath(QStringLiteral("quillery-bench-libraries"))
                                : QString::fromLocal8Bit(configured);
}

// The generated package for `count` snippets, made by bench_library_store when missing.
inline QString libraryOf(int count) {
    const QString path =
        QDir(benchDirectory()).filePath(QStringLiteral("library-%1.quillerylibrary").arg(count));
    const QString marker = path + QStringLiteral(".complete");
    if (!QFile::exists(marker)) {
        QDir().mkpath(benchDirectory());
        const QString generator =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_library_store"));
        if (QProcess::execute(generator, {QStringLiteral("--generate"), QString::number(count), path}) != 0)
            std::abort();
        QFile(marker).open(QIODevice::WriteOnly);
    }
    return path;
}

inline QString workingCopyOf(int count, const QTemporaryDir& dir) {
    const QString copy = dir.filePath(QStringLiteral("main.quillerylibrary"));
    platform::FileWrapper::Ptr tree =
        platform::FileWrapper::readFromPath(libraryOf(count), platform::FileWrapper::ReadLazily);
    if (!tree || !tree->writeToPath(copy, platform::FileWrapper::WritePlain))
        std::abort();
    return copy;
}

// A store on a copy of the generated library.
struct LoadedLibrary {
    explicit LoadedLibrary(int count) : path(workingCopyOf(count, dir)), store(path) {
        QYDataCenter::setDefaultCenterForTesting(&store);
    }
    ~LoadedLibrary() {
        store.waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
        QYDataCenter::setDefaultCenterForTesting(nullptr);
    }
    QTemporaryDir dir;
    QString path;
    QYDataCenter store;
};

// An empty store that receives an import.
struct EmptyLibrary {
    EmptyLibrary() : store(dir.filePath(QStringLiteral("main.quillerylibrary"))) {
        QYDataCenter::setDefaultCenterForTesting(&store);
    }
    ~EmptyLibrary() {
        store.waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
        QYDataCenter::setDefaultCenterForTesting(nullptr);
    }
    QTemporaryDir dir;
    QYDataCenter store;
};

} // namespace benchlibraries
