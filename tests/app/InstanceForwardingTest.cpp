// A second start of the real program hands its work to the running one over the session bus.
#include "tests/app/AppTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace apptest;
using namespace std::chrono_literals;

namespace {

struct Finished {
    int exitCode = -1;
    qint64 milliseconds = 0;
    QString standardError;
};

Finished runSecondStart(const ProgramHome& home, const QString& bus, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(home.environment(bus));
    process.setWorkingDirectory(home.path());
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(QUILLERY_BINARY), arguments);
    Finished finished;
    if (!process.waitForFinished(testsupport::longWaitMs)) {
        process.kill();
        process.waitForFinished();
        return finished;
    }
    finished.milliseconds = timer.elapsed();
    finished.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.standardError = QString::fromUtf8(process.readAllStandardError());
    return finished;
}

} // namespace

TEST(InstanceForwarding, LinksAndFilesOfASecondStartReachTheRunningProgram) {
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    ProgramHome home;
    RunningProgram program(home, bus.address);
    ASSERT_TRUE(program.waitForDiagnostic(QStringLiteral("launch sequence finished")))
        << program.diagnostics().toStdString();

    const QString notes = home.path() + QStringLiteral("/notes.txt");
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("notes\n");
    file.close();

    const Finished link = runSecondStart(home, bus.address, {QStringLiteral("other:snippet/ABC")});
    EXPECT_EQ(link.exitCode, 0) << link.standardError.toStdString();
    const Finished opened = runSecondStart(home, bus.address, {notes});
    EXPECT_EQ(opened.exitCode, 0) << opened.standardError.toStdString();
    const Finished reopen = runSecondStart(home, bus.address, {});
    EXPECT_EQ(reopen.exitCode, 0) << reopen.standardError.toStdString();
    // The second starts never became programs of their own.
    EXPECT_EQ(program.diagnostics().count(QStringLiteral("launch sequence finished")), 1);

    program.terminate();
    EXPECT_EQ(program.waitForExit(), 0);
    const QStringList lines = home.logLines();
    const auto logged = [&lines](const QString& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.contains(text); });
    };
    EXPECT_TRUE(logged(QStringLiteral("Ignored invalid url event: other:snippet/ABC")));
    EXPECT_TRUE(
        logged(QStringLiteral("Unrecognized file [") + notes + QStringLiteral("] dropped to app icon.")));
}

TEST(InstanceForwarding, SelectedTextWithoutARunningProgramIsRefusedAloud) {
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    ProgramHome home;
    const Finished refused = runSecondStart(home, bus.address, {QStringLiteral("--add-selected-text")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.standardError.contains(
        QStringLiteral("Creating snippet via macOS service while the app is not running is not permitted.")))
        << refused.standardError.toStdString();
}
