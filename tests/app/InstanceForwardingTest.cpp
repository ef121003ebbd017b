// A second start of the real program hands its work to the running one over the session bus.
#include "app/AppInstanceService.h"
#include "app/LibraryOwnership.h"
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

// No session bus at all, as in containers and remote logins (and no display to start one for).
const QList<QPair<QString, QString>> withoutABus = {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString()},
                                                    {QStringLiteral("DISPLAY"), QString()}};

Finished runSecondStart(const ProgramHome& home, const QString& bus, const QStringList& arguments,
                        const QList<QPair<QString, QString>>& environment = {}) {
    QProcess process;
    process.setProcessEnvironment(home.environment(bus, environment));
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

// Without a session bus a second start on the same library hands its work to the program that has
// the library open, through the library's socket, and never becomes a program of its own: one
// program launches, counts its launch and writes the library.
TEST(InstanceForwarding, WithoutABusASecondStartHandsItsWorkToTheProgramThatHasTheLibrary) {
    ProgramHome home;
    RunningProgram program(home, QString(), {}, withoutABus);
    ASSERT_TRUE(program.waitForDiagnostic(QStringLiteral("launch sequence finished")))
        << program.diagnostics().toStdString();
    const QString notes = home.path() + QStringLiteral("/handed over.txt");
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const Finished handed = runSecondStart(home, QString(), {notes}, withoutABus);
    EXPECT_EQ(handed.exitCode, 0) << handed.standardError.toStdString();
    const Finished reopened = runSecondStart(home, QString(), {}, withoutABus);
    EXPECT_EQ(reopened.exitCode, 0) << reopened.standardError.toStdString();
    EXPECT_FALSE(handed.standardError.contains(QStringLiteral("launch sequence")));
    EXPECT_FALSE(reopened.standardError.contains(QStringLiteral("launch sequence")));

    program.terminate();
    EXPECT_EQ(program.waitForExit(), 0);
    const QStringList lines = home.logLines();
    EXPECT_EQ(
        lines.filter(QStringLiteral("Unrecognized file [") + notes + QStringLiteral("] dropped to app icon."))
            .size(),
        1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Application finished launching #")).size(), 1);
    EXPECT_EQ(home.userDefaults().value(QStringLiteral("User LCServices")), 1);
}

// A library whose holder does not answer (it hangs, or is still starting too long) is not opened
// a second time: the start says so and fails, and writes nothing.
TEST(InstanceForwarding, ALibraryHeldByAProgramThatDoesNotAnswerIsNotOpenedAgain) {
    ProgramHome home;
    LibraryOwnership holder(home.libraryPath());
    ASSERT_TRUE(holder.acquire());
    const Finished refused = runSecondStart(home, QString(), {}, withoutABus);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.standardError.contains(QStringLiteral("is open in another process")))
        << refused.standardError.toStdString();
    EXPECT_FALSE(QFile::exists(home.libraryPath()));
    EXPECT_TRUE(home.logLines().isEmpty());
}
