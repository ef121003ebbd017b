#pragma once

// The main of the benchmarks that show widgets.

#include "BenchMain.h"

#include <QApplication>

#include <functional>

namespace benchmain {

// A temporary home, the offscreen platform unless another one is asked for, a widget application
// and then `prepare` (defaults, delegates) before the benchmarks run.
inline int runWidgetBenchmarksInTemporaryHome(int argc, char** argv, const std::function<void()>& prepare = {}) {
    QTemporaryDir home;
    useTemporaryHome(home);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (prepare)
        prepare();
    return runRegisteredBenchmarks(argc, argv);
}

} // namespace benchmain
