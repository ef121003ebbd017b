// A second start of the real program hands its work to the running one over the session bus.
#include "app/AppInstanceService.h"
#include "tests/app/AppTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QUrl>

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

// What a start's argument asks for: links of the program's scheme and of others are links (the
// handler turns the others away); a path, or a file: URI as a file manager hands one over, is a
// file, by its absolute path.
TEST(InstanceForwarding, ArgumentsAreLinksOrFiles) {
    using Request = AppInstanceService::Request;
    const QString here = QDir::currentPath();
    const struct {
        QString argument;
        Request::Kind kind;
        QString expected;
    } cases[] = {
        {QStringLiteral("quillery://snippet/ABC/"), Request::URL, QStringLiteral("quillery://snippet/ABC/")},
        {QStringLiteral("QUILLERY:search/x?tag=Work"), Request::URL,
         QStringLiteral("QUILLERY:search/x?tag=Work")},
        {QStringLiteral("https://example.com/Other.quillerylibrary"), Request::URL,
         QStringLiteral("https://example.com/Other.quillerylibrary")},
        // Another host's file is none of this machine's.
        {QStringLiteral("file://elsewhere/tmp/Other.quillerylibrary"), Request::URL,
         QStringLiteral("file://elsewhere/tmp/Other.quillerylibrary")},
        {QStringLiteral("file:///tmp/My%20Snippets/Other.quillerylibrary"), Request::File,
         QStringLiteral("/tmp/My Snippets/Other.quillerylibrary")},
        {QStringLiteral("file://localhost/tmp/Other.quillerylibrary/"), Request::File,
         QStringLiteral("/tmp/Other.quillerylibrary")},
        {QStringLiteral("file:///tmp/notes.txt"), Request::File, QStringLiteral("/tmp/notes.txt")},
        {QStringLiteral("/tmp/Other.quillerylibrary/"), Request::File,
         QStringLiteral("/tmp/Other.quillerylibrary")},
        {QStringLiteral("Other.quillerylibrary"), Request::File,
         here + QStringLiteral("/Other.quillerylibrary")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        const Request request = AppInstanceService::requestFromArguments({c.argument});
        EXPECT_EQ(request.kind, c.kind);
        EXPECT_EQ(request.argument, c.expected);
    }
}

TEST(InstanceForwarding, LinksAndFilesOfASecondStartReachTheRunningProgram) {
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    ProgramHome home;
    const auto writeFile = [&](const QString& name) {
        const QString path = home.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("notes\n");
        return path;
    };
    // Files come as file manager hands them over: as file: URIs.
    const QString first = writeFile(QStringLiteral("first notes.txt"));
    RunningProgram program(home, bus.address, {QUrl::fromLocalFile(first).toString(QUrl::FullyEncoded)});
    ASSERT_TRUE(program.waitForDiagnostic(QStringLiteral("launch sequence finished")))
        << program.diagnostics().toStdString();

    const QString notes = writeFile(QStringLiteral("notes.txt"));
    const QString handedOver = writeFile(QStringLiteral("handed over.txt"));

    const Finished link = runSecondStart(home, bus.address, {QStringLiteral("other:snippet/ABC")});
    EXPECT_EQ(link.exitCode, 0) << link.standardError.toStdString();
    const Finished opened = runSecondStart(home, bus.address, {notes});
    EXPECT_EQ(opened.exitCode, 0) << opened.standardError.toStdString();
    const Finished uri =
        runSecondStart(home, bus.address, {QUrl::fromLocalFile(handedOver).toString(QUrl::FullyEncoded)});
    EXPECT_EQ(uri.exitCode, 0) << uri.standardError.toStdString();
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
    // Files the program does not open reach the file handler, by their paths.
    for (const QString& path : {first, notes, handedOver})
        EXPECT_TRUE(
            logged(QStringLiteral("Unrecognized file [") + path + QStringLiteral("] dropped to app icon.")))
            << path.toStdString() << "\n"
            << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(logged(QStringLiteral("Ignored invalid url event: file:")));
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
