#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstdio>

// The process's peak resident size, for benchmarks that report memory.
namespace benchmemory {

inline void resetPeakMemory() {
    // Linux resets VmHWM to the current resident size on "5".
    if (FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
}

inline double peakMemoryMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

} // namespace benchmemory
