#pragma once

// The main of the benchmarks that need no more than a Qt core application, and the pieces the
// other mains share.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

namespace benchmain {

// Benchmarks never touch the real home: HOME and the XDG folders (logs, settings, data) point
// into `home` from here on.
inline void useTemporaryHome(const QTemporaryDir& home) {
    qputenv("HOME", home.path().toUtf8());
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString folder = home.path() + QLatin1Char('/') + QLatin1String(variable);
        QDir().mkpath(folder);
        qputenv(variable, folder.toUtf8());
    }
}

// Runs what is registered; the application must exist already.
inline int runRegisteredBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

inline int runBenchmarks(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return runRegisteredBenchmarks(argc, argv);
}

// The same, with the logger and settings kept away from the real home.
inline int runBenchmarksInTemporaryHome(int argc, char** argv) {
    QTemporaryDir home;
    useTemporaryHome(home);
    return runBenchmarks(argc, argv);
}

} // namespace benchmain
