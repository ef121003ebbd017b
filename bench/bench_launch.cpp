// Time from process start to the main window on screen, for the real `quillery` program opening a
// synthetic library.
//
//     bench_launch [benchmark options]
//
// Libraries come from bench_library_store's generator (`--generate <snippets> <path>`), made once
// into $QUILLERY_BENCH_DIR (default: a folder in the temporary directory) and copied into a fresh
// home for every run. The program reports on its diagnostics channel ("quillery.launch") when its
// main window is first exposed and when its library is open, both measured from the process's
// start as the system recorded it, so the figures include loading the executable and its
// libraries. Runs offscreen unless QT_QPA_PLATFORM says otherwise. Build `quillery` and
// `bench_library_store` along with this benchmark.

#include "bench/BenchMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>

namespace {

QString siblingProgram(const QString& relativePath) {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(relativePath);
}

QString benchDirectory() {
    const QString configured = qEnvironmentVariable("QUILLERY_BENCH_DIR");
    return configured.isEmpty() ? QDir::tempPath() + QStringLiteral("/quillery-bench") : configured;
}

// The generated package of `count` snippets, made on first use; empty when it cannot be made.
QString libraryOf(int count) {
    const QString path = benchDirectory() + QStringLiteral("/launch-%1/main.quillerylibrary").arg(count);
    if (QFileInfo::exists(path + QStringLiteral("/version.plist")))
        return path;
    QDir(path).removeRecursively();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess generator;
    generator.setProcessChannelMode(QProcess::ForwardedChannels);
    generator.start(siblingProgram(QStringLiteral("bench_library_store")),
                    {QStringLiteral("--generate"), QString::number(count), path});
    if (!generator.waitForFinished(30 * 60 * 1000) || generator.exitCode() != 0)
        return QString();
    return path;
}

bool copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(source, target))
            return false;
    }
    return true;
}

struct LaunchResult {
    double millisecondsToMainWindow = -1;
    double millisecondsToLibraryOpened = -1;
    QString output;
};

// Starts the program in `home`, waits for its main window and its library, then quits it with
// SIGTERM.
LaunchResult launchOnce(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quillery.launch.info=true"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/bus"));
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(siblingProgram(QStringLiteral("../app/quillery")), QStringList());
    LaunchResult result;
    static const QRegularExpression shown(
        QStringLiteral("main window shown ([0-9.]+) ms after process start"));
    static const QRegularExpression opened(QStringLiteral("library opened ([0-9.]+) ms after process start"));
    while (program.waitForReadyRead(60000)) {
        result.output += QString::fromUtf8(program.readAll());
        const QRegularExpressionMatch shownMatch = shown.match(result.output);
        const QRegularExpressionMatch openedMatch = opened.match(result.output);
        if (shownMatch.hasMatch() && openedMatch.hasMatch()) {
            result.millisecondsToMainWindow = shownMatch.captured(1).toDouble();
            result.millisecondsToLibraryOpened = openedMatch.captured(1).toDouble();
            break;
        }
    }
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(60000))
        program.kill();
    program.waitForFinished(10000);
    return result;
}

void BM_LaunchToMainWindow(benchmark::State& state) {
    // No snippets: a first start, which makes its empty library itself.
    const int snippets = int(state.range(0));
    const QString library = snippets > 0 ? libraryOf(snippets) : QString();
    if (snippets > 0 && library.isEmpty()) {
        state.SkipWithError("the library generator (bench_library_store) is missing or failed");
        return;
    }
    double libraryOpened = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        if (!library.isEmpty() &&
            !copyTree(library, home.path() + QStringLiteral("/.local/share/Quillery/main.quillerylibrary"))) {
            state.SkipWithError("cannot copy the library");
            return;
        }
        const LaunchResult result = launchOnce(home.path());
        if (result.millisecondsToMainWindow < 0) {
            std::fprintf(stderr, "%s\n", qPrintable(result.output));
            state.SkipWithError("the main window was not reported");
            return;
        }
        state.SetIterationTime(result.millisecondsToMainWindow / 1000.0);
        libraryOpened += result.millisecondsToLibraryOpened;
    }
    state.counters["snippets"] = snippets;
    // The window shows before the library is read; this is when its content is there.
    state.counters["library_opened_ms"] = libraryOpened / double(state.iterations());
}

BENCHMARK(BM_LaunchToMainWindow)
    ->Arg(0)
    ->Arg(10000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::runBenchmarks(argc, argv);
}
