// The real program, started as a process in a home of its own.

#include "app/AppDelegate.h"
#include "app/QuilleryMain.h"
#include "platform/system/DistributedNotificationCenter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/common/TestSupport.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>

using namespace apptest;
using namespace std::chrono_literals;

namespace {

qsizetype indexOfLine(const QStringList& lines, const QString& text) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(text))
            return i;
    }
    return -1;
}

// Whether the process catches SIGTERM yet (bit 15 of the caught-signals mask).
bool catchesSIGTERM(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// Installs the fixture library with a stored file that no fragment uses: the clean-up a second
// after loading removes it, which leaves a change for the store's next write, due 30 s later.
// `unusedPath` is where the file lies.
void installLibraryWithAPendingChange(ProgramHome& home, QString& unusedPath) {
    ASSERT_TRUE(
        home.installLibrary(testsupport::fixturePath(QStringLiteral("library/Fixture.quillerylibrary"))));
    const QString unused = QStringLiteral("0E0E0E0E-0000-4000-8000-00000000000E.txt");
    ASSERT_TRUE(addUnusedAttachment(home.libraryPath(), unused, QByteArrayLiteral("nobody refers to me\n")));
    unusedPath = home.libraryPath() + QStringLiteral("/Database/Attachments/") + unused;
}

} // namespace

// Whether the process runs the program itself yet (the starter has handed over to it).
bool runsTheProgram(qint64 pid) {
    QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
    return name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "quillery-main";
}

// A quit request at any moment of the launch, even while the program's libraries still load
// (seconds on a busy machine) or before the main loop runs, ends the program through its normal
// quit with status 0 and leaves readable logs. (scripts/sigterm-launches.sh runs many more
// launches at random moments.)
TEST(ProgramLaunch, SIGTERMEarlyInTheLaunchExitsWithStatusZero) {
    struct Moment {
        const char* name;
        bool (*reached)(qint64 pid);
        std::chrono::milliseconds after;
    };
    const Moment moments[] = {
        {"while the program loads", runsTheProgram, 0ms},
        {"once its handler is in place", catchesSIGTERM, 400ms},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        ProgramHome home;
        RunningProgram program(home);
        const qint64 pid = program.process().processId();
        ASSERT_TRUE(testsupport::waitUntil([&] { return moment.reached(pid); }));
        std::this_thread::sleep_for(moment.after);
        program.terminate();
        EXPECT_EQ(program.waitForExit(), 0) << program.diagnostics().toStdString();
        EXPECT_TRUE(QFile::exists(home.libraryPath() + QStringLiteral("/version.plist")) ||
                    !QFile::exists(home.libraryPath()));
    }
}

// The launch runs in its documented order against a library made by another writer, and the
// loaded counts are those of that library; SIGTERM quits through the same path as the Quit
// command: the pending change is written, a normal quit is recorded, the status is 0.
TEST(ProgramLaunch, OpensTheLibraryInOrderAndQuitsOnSIGTERMAfterWritingThePendingChange) {
    ProgramHome home;
    QString unusedPath;
    ASSERT_NO_FATAL_FAILURE(installLibraryWithAPendingChange(home, unusedPath));
    QFile identifierFile(home.libraryPath() + QStringLiteral("/identifier"));
    ASSERT_TRUE(identifierFile.open(QIODevice::ReadOnly));
    const QByteArray identifierBefore = identifierFile.readAll();
    identifierFile.close();

    RunningProgram program(home);
    ASSERT_TRUE(program.waitForDiagnostic(QStringLiteral("main window shown")))
        << program.diagnostics().toStdString();
    ASSERT_TRUE(program.waitForDiagnostic(QStringLiteral("first-load work done")))
        << program.diagnostics().toStdString();
    // Still on disk: nothing writes before the timer or the quit.
    EXPECT_TRUE(QFile::exists(unusedPath));

    program.terminate();
    EXPECT_EQ(program.waitForExit(), 0) << program.diagnostics().toStdString();

    EXPECT_FALSE(QFile::exists(unusedPath));
    ASSERT_TRUE(identifierFile.open(QIODevice::ReadOnly));
    EXPECT_NE(identifierFile.readAll(), identifierBefore);

    const QString diagnostics = program.diagnostics();
    EXPECT_LT(diagnostics.indexOf(QStringLiteral("library opened")),
              diagnostics.indexOf(QStringLiteral("launch sequence finished")));

    const QStringList lines = home.logLines();
    const qsizetype launched =
        indexOfLine(lines, QStringLiteral("🎬 Application finished launching #1. Version: "));
    const qsizetype loaded = indexOfLine(lines, QStringLiteral("DataCenter initialized with "));
    const qsizetype terminating = indexOfLine(lines, QStringLiteral("🏁 Application is terminating..."));
    ASSERT_GE(launched, 0) << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_GE(loaded, 0) << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_GE(terminating, 0) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(launched, loaded);
    EXPECT_LT(loaded, terminating);
    EXPECT_TRUE(lines[launched].contains(QStringLiteral("[com.halvorn.Quillery]")));
    // The fixture's content, as its writer made it (plus the unused file).
    EXPECT_TRUE(lines[loaded].contains(QStringLiteral(
        "DataCenter initialized with 2 root folders, 1 smart groups, 3 tags, 2 shortcuts, 3 snippets, and 2 "
        "attachments.")))
        << lines[loaded].toStdString();

    EXPECT_EQ(home.settings(QStringLiteral("StateDefaults")).value(QStringLiteral("didQuitNormally")), true);
    EXPECT_EQ(home.userDefaults().value(QStringLiteral("User LCServices")), 1);
}

// When the X server goes away (the session ends without asking the program to quit), the display
// library ends the program through exit(); the change waiting for the store's next write, 30 s
// away, is written before the program is gone.
TEST(ProgramLaunch, LosingTheDisplayWritesThePendingChangeBeforeTheProgramEnds) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    QProcess server;
    auto stopServer = qScopeGuard([&] {
        server.kill();
        server.waitForFinished(10000);
    });
    QString serverError;
    const QString display = testsupport::startXServer(server, serverError);
    ASSERT_FALSE(display.isEmpty()) << serverError.toStdString();

    ProgramHome home;
    QString unusedPath;
    ASSERT_NO_FATAL_FAILURE(installLibraryWithAPendingChange(home, unusedPath));

    RunningProgram program(
        home, QString(), {},
        {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
         {QStringLiteral("DISPLAY"), display}});
    ASSERT_TRUE(program.waitForDiagnostic(QStringLiteral("first-load work done")))
        << program.diagnostics().toStdString();
    ASSERT_TRUE(QFile::exists(unusedPath));

    server.terminate();
    // The program ends (its status is the display library's, or a signal when a worker thread
    // meets objects that exit() already destroyed: not what this test is about).
    program.waitForExit();
    EXPECT_EQ(program.process().state(), QProcess::NotRunning);
    EXPECT_FALSE(QFile::exists(unusedPath)) << program.diagnostics().toStdString();
    EXPECT_GE(indexOfLine(home.logLines(),
                          QStringLiteral("The library's pending changes were written before the end.")),
              0);
    // Not a quit: the next launch counts it as a crash.
    EXPECT_NE(home.settings(QStringLiteral("StateDefaults")).value(QStringLiteral("didQuitNormally")), true);
}

// A run that is killed leaves no normal-quit record, and the next launch counts it as a crash.
TEST(ProgramLaunch, ASecondLaunchAfterAKillCountsTheCrash) {
    ProgramHome home;
    {
        RunningProgram first(home);
        ASSERT_TRUE(first.waitForDiagnostic(QStringLiteral("main window shown")))
            << first.diagnostics().toStdString();
        // The run marks itself as not yet quit normally, and counts its launch; wait until both are
        // on disk.
        const auto bothOnDisk = [&] {
            return home.settings(QStringLiteral("StateDefaults")).value(QStringLiteral("didQuitNormally")) ==
                       QVariant(false) &&
                   home.userDefaults().value(QStringLiteral("User LCServices")) == QVariant(1);
        };
        ASSERT_TRUE(testsupport::waitUntil(bothOnDisk));
        first.kill();
        EXPECT_EQ(first.waitForExit(), -1);
    }
    EXPECT_EQ(home.settings(QStringLiteral("AppUsages")).value(QStringLiteral("timesCrashed"), 0), 0);

    RunningProgram second(home);
    ASSERT_TRUE(second.waitForDiagnostic(QStringLiteral("launch sequence finished")))
        << second.diagnostics().toStdString();
    second.terminate();
    EXPECT_EQ(second.waitForExit(), 0) << second.diagnostics().toStdString();
    EXPECT_EQ(home.settings(QStringLiteral("AppUsages")).value(QStringLiteral("timesCrashed")), 1);
    EXPECT_EQ(home.settings(QStringLiteral("StateDefaults")).value(QStringLiteral("didQuitNormally")), true);
    const QStringList lines = home.logLines();
    EXPECT_GE(indexOfLine(lines, QStringLiteral("App did not quit normally during the last session.")), 0);
    EXPECT_GE(indexOfLine(lines, QStringLiteral("🎬 Application finished launching #2.")), 0);

    // A normal quit is not a crash.
    RunningProgram third(home);
    ASSERT_TRUE(third.waitForDiagnostic(QStringLiteral("launch sequence finished")))
        << third.diagnostics().toStdString();
    third.terminate();
    EXPECT_EQ(third.waitForExit(), 0);
    EXPECT_EQ(home.settings(QStringLiteral("AppUsages")).value(QStringLiteral("timesCrashed")), 1);
}

// The first start makes an empty library where the program keeps it.
TEST(ProgramLaunch, FirstStartCreatesAnEmptyLibrary) {
    ProgramHome home;
    RunningProgram program(home);
    ASSERT_TRUE(program.waitForDiagnostic(QStringLiteral("library opened")))
        << program.diagnostics().toStdString();
    program.terminate();
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_TRUE(QFile::exists(home.libraryPath() + QStringLiteral("/version.plist")));
    EXPECT_TRUE(QDir(home.libraryPath() + QStringLiteral("/Database")).exists());
    const QStringList lines = home.logLines();
    EXPECT_GE(indexOfLine(lines, QStringLiteral("0 snippets, and 0 attachments.")), 0)
        << lines.join(QLatin1Char('\n')).toStdString();
}

// On the session bus the program announces the end of its launch under the name the login-item
// launcher listens for.
TEST(ProgramLaunch, AnnouncesTheEndOfItsLaunchOnTheSessionBus) {
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    platform::DistributedNotificationCenter launcher(
        QDBusConnection::connectToBus(bus.address, uniqueConnectionName(QStringLiteral("launcher"))));
    ASSERT_TRUE(launcher.isConnected());
    int announcements = 0;
    ASSERT_TRUE(launcher.addObserver(AppDelegate::appDidFinishLaunchingNotification,
                                     [&](const QString&, const QString&) { ++announcements; }));

    ProgramHome home;
    RunningProgram program(home, bus.address);
    ASSERT_TRUE(program.waitForDiagnostic(QStringLiteral("launch sequence finished")))
        << program.diagnostics().toStdString();
    EXPECT_TRUE(testsupport::waitUntil([&] { return announcements == 1; }));
    program.terminate();
    EXPECT_EQ(program.waitForExit(), 0);
}

// The web engine refuses to start as root with its sandbox on, which ended the program at its
// first web view. As root the program turns the sandbox off itself (unless told otherwise) and
// says so once in its log.
TEST(ProgramLaunch, AsRootTheWebEngineSandboxIsTurnedOffAndLoggedOnce) {
    const char* variable = "QTWEBENGINE_DISABLE_SANDBOX";
    const QByteArray saved = qgetenv(variable);
    const auto restore = qScopeGuard([&] {
        if (saved.isNull())
            qunsetenv(variable);
        else
            qputenv(variable, saved);
    });
    struct Case {
        unsigned user;
        const char* given; // null: not set
        bool turnsOff;
        const char* after;
    };
    for (const Case& c :
         {Case{0, nullptr, true, "1"}, Case{1000, nullptr, false, nullptr}, Case{0, "0", false, "0"}}) {
        SCOPED_TRACE(c.user);
        if (c.given)
            qputenv(variable, c.given);
        else
            qunsetenv(variable);
        EXPECT_EQ(disableWebEngineSandboxForRoot(c.user), c.turnsOff);
        EXPECT_EQ(qgetenv(variable), QByteArray(c.after));
    }

    if (::geteuid() != 0)
        GTEST_SKIP() << "the program runs as root only when the tests do";
    ProgramHome home;
    qunsetenv(variable);
    RunningProgram program(home);
    ASSERT_TRUE(program.waitForDiagnostic(QStringLiteral("first-load work done")))
        << program.diagnostics().toStdString();
    program.terminate();
    EXPECT_EQ(program.waitForExit(), 0) << program.diagnostics().toStdString();
    const QStringList lines = home.logLines();
    EXPECT_EQ(lines.filter(QStringLiteral("the web engine's sandbox is off")).size(), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
}

// The web engine's own library frees some objects with another size than it made them with: a
// sanitizer build of the program would end with a report about it after every printed Markdown
// fragment or closed preview. The program's sanitizer build starts with the tests' defaults.
TEST(ProgramLaunch, TheSanitizerBuildStartsWithTheTestsDefaults) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "not a sanitizer build";
#else
    ProgramHome home;
    // The sanitizer prints its options with their values as each executable starts (the starter,
    // then the program).
    RunningProgram program(home, QString(), {}, {{QStringLiteral("ASAN_OPTIONS"), QStringLiteral("help=1")}});
    ASSERT_TRUE(program.waitForDiagnostic(QStringLiteral("main window shown")))
        << program.diagnostics().toStdString();
    program.terminate();
    program.waitForExit();
    const QString output = program.diagnostics();
    for (const char* option : {"new_delete_type_mismatch", "detect_leaks"}) {
        SCOPED_TRACE(option);
        const QRegularExpression described(
            QStringLiteral("\\t%1\\n[^\\n]*\\(Current Value: (\\w+)\\)").arg(QLatin1String(option)));
        QStringList values;
        for (auto it = described.globalMatch(output); it.hasNext();)
            values.append(it.next().captured(1));
        EXPECT_EQ(values, (QStringList{QStringLiteral("false"), QStringLiteral("false")}));
    }
#endif
}
