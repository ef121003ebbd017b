// Time for a second start of `quillery` with a link to hand it to the running program and end:
// from starting the process until it exits, which it does once the running program has taken
// the link over the session bus.
//
//     bench_forwarding [benchmark options]
//
// A private session bus (dbus-daemon) and a fresh home are made for the run; the program runs
// offscreen unless QT_QPA_PLATFORM says otherwise. Build `quillery` along with this benchmark.

#include "bench/BenchMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <csignal>

namespace {

QString quilleryProgram() {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../app/quillery"));
}

QProcessEnvironment environmentFor(const QString& home, const QString& bus) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quillery.launch.info=true"));
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

void BM_SecondStartHandsALinkOver(benchmark::State& state) {
    QProcess daemon;
    daemon.start(
        QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(10000) || !daemon.waitForReadyRead(10000)) {
        state.SkipWithError("no dbus-daemon");
        return;
    }
    const QString bus = QString::fromUtf8(daemon.readLine()).trimmed();
    QTemporaryDir home;
    const QProcessEnvironment environment = environmentFor(home.path(), bus);

    QProcess running;
    running.setProcessEnvironment(environment);
    running.start(quilleryProgram(), {});
    running.waitForStarted(30000);
    QByteArray diagnostics;
    QElapsedTimer waited;
    waited.start();
    while (!diagnostics.contains("launch sequence finished") && waited.elapsed() < 120000 &&
           running.state() == QProcess::Running) {
        running.waitForReadyRead(100);
        diagnostics += running.readAllStandardError();
    }
    if (!diagnostics.contains("launch sequence finished")) {
        state.SkipWithError("the program did not start");
        return;
    }

    for (auto _ : state) {
        QProcess second;
        second.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        second.start(quilleryProgram(), {QStringLiteral("quillery://search/bench")});
        if (!second.waitForFinished(30000) || second.exitCode() != 0) {
            state.SkipWithError("the second start did not hand its link over");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }

    ::kill(pid_t(running.processId()), SIGTERM);
    running.waitForFinished(30000);
    daemon.kill();
    daemon.waitForFinished();
}
BENCHMARK(BM_SecondStartHandsALinkOver)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    return benchmain::runBenchmarks(argc, argv);
}
