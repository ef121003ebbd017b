// A second start of the real program hands its work to the running one over the session bus.
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "app/AppDelegate.h"
#include "app/AppInstanceService.h"
#include "app/LibraryOwnership.h"
#include "library/QYDataCenter.h"
#include "platform/foundation/ProcessLock.h"
#include "tests/app/AppTestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Another user of the machine ("nobody"), as whom `setpriv` runs a command; nothing when this
// process cannot become another user (only root can) or a tool is missing, with the reason.
struct OtherUser {
    QStringList prefix; // setpriv and its options, before the command
    QString skipReason;
};
OtherUser otherUser() {
    if (::geteuid() != 0)
        return {{}, QStringLiteral("only root can run a command as another user")};
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    const passwd* nobody = ::getpwnam("nobody");
    if (setpriv.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty() || !nobody)
        return {{}, QStringLiteral("setpriv, flock or the user nobody is missing")};
    return {{setpriv, QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
             QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups")},
            QString()};
}

int runAs(const OtherUser& user, const QStringList& command) {
    QProcess process;
    const QStringList all = user.prefix + command;
    process.start(all.first(), all.mid(1));
    if (!process.waitForFinished(testsupport::longWaitMs))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A home as `useradd` makes one: everyone may look into it.
void openToOthers(const ProgramHome& home) {
    for (const QString& folder : {home.path(), home.path() + QStringLiteral("/.local"), home.dataHome(),
                                  home.dataHome() + QStringLiteral("/Quillery")}) {
        QDir().mkpath(folder);
        ::chmod(qPrintable(folder), 0755);
    }
}

// Whether the process has its handler of SIGTERM in place: the program is past its first steps.
bool catchesTermination(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
    return false;
}

// The test's own part as the program of another start: its runtime folder is the home's.
QScopeGuard<std::function<void()>> useRuntimeFolderOf(const ProgramHome& home) {
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path() + QStringLiteral("/.runtime")));
    return QScopeGuard<std::function<void()>>([before] { qputenv("XDG_RUNTIME_DIR", before); });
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
// a second time: the start says so, on the error stream and in an alert for a start from the
// desktop, fails, and writes nothing.
TEST(InstanceForwarding, ALibraryHeldByAProgramThatDoesNotAnswerIsNotOpenedAgain) {
    ProgramHome home;
    LibraryOwnership holder(home.libraryPath());
    ASSERT_TRUE(holder.acquire());
    // Started, and hung: it never opened its socket.
    holder.noteRunning();
    RunningProgram refused(home, QString(), {}, withoutABus);
    ASSERT_TRUE(refused.waitForDiagnostic(
        QStringLiteral("alert shown: The library is open in another Quillery program that does not answer.")))
        << refused.diagnostics().toStdString();
    // Closed without an answer when the start is asked to stop.
    refused.terminate();
    EXPECT_EQ(refused.waitForExit(), 1);
    EXPECT_TRUE(refused.diagnostics().contains(QStringLiteral("is open in another process")))
        << refused.diagnostics().toStdString();
    EXPECT_FALSE(QFile::exists(home.libraryPath()));
    EXPECT_TRUE(home.logLines().isEmpty());
}

// Another user who can read the library's folder cannot take the library's lock (it is the
// user's alone, and says so by its mode), not even one who locked the file an earlier version
// of the program left open to everyone, before the program came to close it: the program puts
// a fresh file in its place and starts.
TEST(InstanceForwarding, AnotherUserCannotHoldTheLibrarysLock) {
    const OtherUser other = otherUser();
    if (!other.skipReason.isEmpty())
        GTEST_SKIP() << other.skipReason.toStdString();
    ProgramHome home;
    openToOthers(home);
    const QString lockFile = home.dataHome() + QStringLiteral("/Quillery/.main.quillerylibrary.running");
    QFile earlier(lockFile);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    ::chmod(qPrintable(lockFile), 0644);
    ASSERT_EQ(
        runAs(other, {QStringLiteral("test"), QStringLiteral("-x"), QFileInfo(lockFile).absolutePath()}), 0)
        << "the other user must reach the folder, or this proves nothing";

    // Holds the lock file while the program runs, once as the earlier version left it, once as
    // the program leaves it.
    const auto holdLock = [&](QProcess& holder) {
        const QStringList command = other.prefix + QStringList{QStringLiteral("flock"),
                                                               QStringLiteral("--nonblock"),
                                                               lockFile,
                                                               QStringLiteral("sh"),
                                                               QStringLiteral("-c"),
                                                               QStringLiteral("echo held; exec sleep 120")};
        holder.start(command.first(), command.mid(1));
        // It holds the lock, or could not open the file and has ended.
        testsupport::waitUntil([&] {
            holder.waitForReadyRead(10);
            return holder.state() == QProcess::NotRunning || holder.bytesAvailable() > 0;
        });
        return holder.state() == QProcess::Running;
    };
    for (const bool earlierFile : {true, false}) {
        SCOPED_TRACE(earlierFile ? "the earlier version's file" : "the program's file");
        QProcess holder;
        const auto stopHolder = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished();
        });
        EXPECT_EQ(holdLock(holder), earlierFile);
        RunningProgram program(home, QString(), {}, withoutABus);
        EXPECT_TRUE(program.waitForDiagnostic(QStringLiteral("launch sequence finished")))
            << program.diagnostics().toStdString();
        program.terminate();
        EXPECT_EQ(program.waitForExit(), 0);
        struct stat status = {};
        ASSERT_EQ(::lstat(qPrintable(lockFile), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(status.st_uid, ::geteuid());
    }
}

// The lock file is the user's own plain file: one that others may have opened is replaced, not
// used; a link, a pipe or a folder in its place is refused and left as it is, and a link's
// target is never touched.
TEST(InstanceForwarding, TheLockFileIsAPrivatePlainFileOfTheUsersOwn) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    QFile targetFile(target);
    ASSERT_TRUE(targetFile.open(QIODevice::WriteOnly));
    targetFile.write("keep me");
    targetFile.close();
    ::chmod(qPrintable(target), 0644);
    using Result = platform::ProcessLock::Result;
    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
        Result result;
        bool replaced;
    } cases[] = {
        {"an earlier version's file",
         [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("old") == 3 &&
                    ::chmod(qPrintable(path), 0644) == 0;
         },
         Result::Acquired, true},
        {"a link", [&](const QString& path) { return ::symlink(qPrintable(target), qPrintable(path)) == 0; },
         Result::Failed, false},
        {"a dangling link",
         [&](const QString& path) {
             return ::symlink(qPrintable(dir.filePath(QStringLiteral("made-through-link"))),
                              qPrintable(path)) == 0;
         },
         Result::Failed, false},
        {"a pipe", [](const QString& path) { return ::mkfifo(qPrintable(path), 0600) == 0; }, Result::Failed,
         false},
        {"a folder", [](const QString& path) { return QDir().mkdir(path); }, Result::Failed, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("lock-%1").arg(++index));
        ASSERT_TRUE(c.make(path));
        struct stat before = {};
        ASSERT_EQ(::lstat(qPrintable(path), &before), 0);
        platform::ProcessLock lock(path);
        EXPECT_EQ(lock.tryLock(), c.result);
        struct stat after = {};
        ASSERT_EQ(::lstat(qPrintable(path), &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
        if (c.result == Result::Acquired)
            EXPECT_EQ(after.st_mode & 0077, 0u);
        else
            EXPECT_EQ(after.st_mode, before.st_mode);
    }
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    struct stat targetStatus = {};
    ASSERT_EQ(::stat(qPrintable(target), &targetStatus), 0);
    EXPECT_EQ(targetStatus.st_mode & 0777, 0644u);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("made-through-link"))));
    // Nothing else is left in the folder (no half-made replacement).
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                  .size(),
              index + 1);
}

// Without XDG_RUNTIME_DIR the socket goes to no folder another user made first: not to the shared
// temporary folder, where the toolkit would make one, nor to a cache folder that others share: a
// later start still hands its link over.
TEST(InstanceForwarding, AnotherUsersFolderInASharedFolderDoesNotStopTheHandOver) {
    const OtherUser other = otherUser();
    if (!other.skipReason.isEmpty())
        GTEST_SKIP() << other.skipReason.toStdString();
    const QString userName = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    const struct {
        const char* variable;
        QString takenName;
    } cases[] = {
        {"TMPDIR", QStringLiteral("runtime-") + userName},
        {"XDG_CACHE_HOME", QStringLiteral("quillery-runtime")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        ProgramHome home;
        openToOthers(home);
        const QString shared = home.path() + QStringLiteral("/shared");
        ASSERT_TRUE(QDir().mkpath(shared));
        ::chmod(qPrintable(shared), 01777);
        ASSERT_EQ(runAs(other, {QStringLiteral("mkdir"), QStringLiteral("-m"), QStringLiteral("700"),
                                shared + QLatin1Char('/') + c.takenName}),
                  0);

        QList<QPair<QString, QString>> environment = withoutABus;
        environment.append({QStringLiteral("XDG_RUNTIME_DIR"), QString()});
        environment.append({QString::fromLatin1(c.variable), shared});
        RunningProgram program(home, QString(), {}, environment);
        ASSERT_TRUE(program.waitForDiagnostic(QStringLiteral("launch sequence finished")))
            << program.diagnostics().toStdString();
        const Finished link =
            runSecondStart(home, QString(), {QStringLiteral("other:snippet/ABC")}, environment);
        EXPECT_EQ(link.exitCode, 0) << link.standardError.toStdString();
        program.terminate();
        EXPECT_EQ(program.waitForExit(), 0);
        EXPECT_EQ(
            home.logLines().filter(QStringLiteral("Ignored invalid url event: other:snippet/ABC")).size(), 1);
    }
}

// A program that could lock its library only in the runtime folder (the package's folder took no
// lock file at its start) keeps out a later start that can lock beside the package: that start
// hands its link over instead of opening the library a second time.
TEST(InstanceForwarding, AHolderOfEitherLockKeepsALaterStartOut) {
    ProgramHome home;
    const QString besideLock = home.dataHome() + QStringLiteral("/Quillery/.main.quillerylibrary.running");
    ASSERT_TRUE(QDir().mkpath(besideLock));
    RunningProgram program(home, QString(), {}, withoutABus);
    ASSERT_TRUE(program.waitForDiagnostic(QStringLiteral("launch sequence finished")))
        << program.diagnostics().toStdString();
    // The package's folder takes a lock file now.
    ASSERT_TRUE(QDir().rmdir(besideLock));

    const Finished link = runSecondStart(home, QString(), {QStringLiteral("other:snippet/ABC")}, withoutABus);
    EXPECT_EQ(link.exitCode, 0) << link.standardError.toStdString();
    program.terminate();
    EXPECT_EQ(program.waitForExit(), 0);
    const QStringList lines = home.logLines();
    EXPECT_EQ(lines.filter(QStringLiteral("Application finished launching #")).size(), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Ignored invalid url event: other:snippet/ABC")).size(), 1);
}

// Where no lock can be had at all (its file is a folder, beside the library and in the runtime
// folder), the program says so, and a second start hands its work to the running program
// instead of opening the library as well: one program writes the library, and its folders stay.
TEST(InstanceForwarding, WithoutAnyLockASecondStartStillHandsOverAndNoFolderIsLost) {
    ProgramHome home;
    ASSERT_TRUE(
        home.installLibrary(testsupport::fixturePath(QStringLiteral("library/Fixture.quillerylibrary"))));
    const QString library = LibraryOwnership(home.libraryPath()).libraryPath();
    ASSERT_TRUE(
        QDir().mkpath(QFileInfo(library).absolutePath() + QStringLiteral("/.main.quillerylibrary.running")));
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/.runtime/") +
                              LibraryOwnership::libraryKey(library) + QStringLiteral(".running")));
    const QString foldersFile = home.libraryPath() + QStringLiteral("/Database/folders.data");
    QFile before(foldersFile);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray folders = before.readAll();
    ASSERT_FALSE(folders.isEmpty());

    RunningProgram program(home, QString(), {}, withoutABus);
    ASSERT_TRUE(program.waitForDiagnostic(QStringLiteral("launch sequence finished")))
        << program.diagnostics().toStdString();
    const Finished reopened = runSecondStart(home, QString(), {}, withoutABus);
    EXPECT_EQ(reopened.exitCode, 0) << reopened.standardError.toStdString();
    const Finished link = runSecondStart(home, QString(), {QStringLiteral("other:snippet/ABC")}, withoutABus);
    EXPECT_EQ(link.exitCode, 0) << link.standardError.toStdString();
    program.terminate();
    EXPECT_EQ(program.waitForExit(), 0);

    const QStringList lines = home.logLines();
    EXPECT_EQ(lines.filter(QStringLiteral("cannot be locked")).size(), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Application finished launching #")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("Ignored invalid url event: other:snippet/ABC")).size(), 1);
    EXPECT_EQ(home.userDefaults().value(QStringLiteral("User LCServices")), 1);
    QFile after(foldersFile);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), folders);
}

// A start that finds the library's holder still starting (a large library loads a while) waits
// for it as long as it takes, longer than a holder that is not starting gets to open its socket,
// says once that it waits, and hands its link over once the holder answers.
TEST(InstanceForwarding, ASecondStartWaitsForAHolderThatIsStillStarting) {
    ProgramHome home;
    const auto runtime = useRuntimeFolderOf(home);
    LibraryOwnership holder(home.libraryPath());
    ASSERT_TRUE(holder.acquire());
    QProcess second;
    second.setProcessEnvironment(home.environment(QString(), withoutABus));
    second.start(QStringLiteral(QUILLERY_BINARY), {QStringLiteral("quillery://search/slow")});
    const QString waitingNotice = QStringLiteral("is still being opened by another Quillery program");
    QString standardError;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        second.waitForReadyRead(10);
        standardError += QString::fromUtf8(second.readAllStandardError());
        return standardError.contains(waitingNotice) || second.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(second.state(), QProcess::Running) << standardError.toStdString();

    QStringList received;
    ASSERT_TRUE(holder.listen());
    holder.serve([&](const LibraryOwnership::Request& request) {
        received.append(request.argument);
        return true;
    });
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return second.state() == QProcess::NotRunning || second.waitForFinished(10); }));
    standardError += QString::fromUtf8(second.readAllStandardError());
    EXPECT_EQ(second.exitCode(), 0) << standardError.toStdString();
    EXPECT_EQ(standardError.count(waitingNotice), 1) << standardError.toStdString();
    EXPECT_EQ(received, QStringList{QStringLiteral("quillery://search/slow")});
}

// Waiting for a holder that is still starting, a start ends when it is asked to (SIGTERM).
TEST(InstanceForwarding, ASignalEndsTheWaitForAHolderThatIsStillStarting) {
    ProgramHome home;
    const auto runtime = useRuntimeFolderOf(home);
    LibraryOwnership holder(home.libraryPath());
    ASSERT_TRUE(holder.acquire());
    QProcess waiting;
    waiting.setProcessEnvironment(home.environment(QString(), withoutABus));
    waiting.start(QStringLiteral(QUILLERY_BINARY), {QStringLiteral("quillery://search/slow")});
    ASSERT_TRUE(waiting.waitForStarted());
    // Once the program catches the signal (before that, it would end the process on the spot).
    ASSERT_TRUE(testsupport::waitUntil([&] { return catchesTermination(waiting.processId()); }));
    ::kill(pid_t(waiting.processId()), SIGTERM);
    ASSERT_TRUE(waiting.waitForFinished(testsupport::longWaitMs));
    EXPECT_EQ(waiting.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(waiting.exitCode(), 1);
    EXPECT_TRUE(waiting.readAllStandardError().contains(
        "Stopped waiting for the program that has the library open."));
}

// A move to a library that another program has open is not followed: this program keeps the
// library it holds (its lock, and the settings the store opens it by) and says why. One that
// nobody has open is followed.
TEST(InstanceForwarding, ALibraryOpenInAnotherProgramIsNotTakenOver) {
    QTemporaryDir dir;
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const QString mine = folder + QStringLiteral("/Mine.quillerylibrary");
    const QString theirs = folder + QStringLiteral("/Theirs.quillerylibrary");
    ASSERT_TRUE(QDir().mkpath(mine) && QDir().mkpath(theirs));
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    const auto reset = qScopeGuard([&] { settings.setLibraryURLBookmarkData(std::nullopt); });
    settings.setLibraryURLBookmarkData(QYDataCenter::bookmarkDataForPath(mine));
    auto other = std::make_unique<LibraryOwnership>(theirs, false);
    ASSERT_TRUE(other->acquire());
    ASSERT_TRUE(other->isLocked());

    LibraryOwnership ownership(QYDataCenter::libraryLocationFromSettings().path, false);
    ASSERT_TRUE(ownership.acquire());
    const QString myLock = ownership.lockFilePath();
    QStringList alerts;
    ownership.setAlertPresenter([&](const QString& message, const QString& info) {
        alerts.append(message + QLatin1Char('\n') + info);
    });
    ownership.serve([](const LibraryOwnership::Request&) { return true; });

    EXPECT_TRUE(ownership.isOpenElsewhere(theirs));
    EXPECT_FALSE(ownership.isOpenElsewhere(mine));
    // Changed all the same (by a path that did not ask first): the change is undone.
    settings.setLibraryURLBookmarkData(QYDataCenter::bookmarkDataForPath(theirs));
    testsupport::waitUntil([&] { return !alerts.isEmpty(); });
    EXPECT_EQ(ownership.libraryPath(), mine);
    EXPECT_EQ(ownership.lockFilePath(), myLock);
    platform::ProcessLock probe(myLock);
    EXPECT_EQ(probe.tryLock(), platform::ProcessLock::Result::HeldElsewhere);
    EXPECT_EQ(QYDataCenter::libraryLocationFromSettings().path, mine);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(
        alerts.first().startsWith(QStringLiteral("The library is open in another Quillery program.")));
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("Theirs.quillerylibrary")))
        << alerts.first().toStdString();

    other.reset();
    EXPECT_FALSE(ownership.isOpenElsewhere(theirs));
    settings.setLibraryURLBookmarkData(QYDataCenter::bookmarkDataForPath(theirs));
    EXPECT_TRUE(testsupport::waitUntil([&] { return ownership.libraryPath() == theirs; }));
    EXPECT_EQ(probe.tryLock(), platform::ProcessLock::Result::Acquired) << "mine is let go";
    EXPECT_EQ(alerts.size(), 1);
}

// A holder that ends while it is starting leaves its note behind but no lock: the start that
// waited for it stops waiting and opens the library itself.
TEST(InstanceForwarding, AHolderThatEndsWhileStartingIsNotWaitedForAnyLonger) {
    ProgramHome home;
    const auto runtime = useRuntimeFolderOf(home);
    auto holder = std::make_unique<LibraryOwnership>(home.libraryPath());
    ASSERT_TRUE(holder->acquire());
    RunningProgram program(home, QString(), {}, withoutABus);
    ASSERT_TRUE(testsupport::waitUntil([&] { return catchesTermination(program.process().processId()); }));
    // Well into its wait (a slow machine only makes this test weaker, never wrong).
    testsupport::processEvents(std::chrono::milliseconds(1500));
    holder.reset();
    EXPECT_TRUE(program.waitForDiagnostic(QStringLiteral("launch sequence finished")))
        << program.diagnostics().toStdString();
    program.terminate();
    EXPECT_EQ(program.waitForExit(), 0);
}

// Starts at several moments of a first start whose library takes 10 s to open (the test build's
// hook holds the opening up, as a large library's load does) hand their links over, on the
// session bus and without one: each waits for the program, exits 0, and each link arrives exactly
// once, in the one program that runs, after the main window has taken the library in (a search
// link's text stays in the search field and the list shows what it finds).
TEST(InstanceForwarding, StartsDuringASlowLaunchHandTheirLinksOverOnce) {
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    ProgramHome home;
    ASSERT_TRUE(
        home.installLibrary(testsupport::fixturePath(QStringLiteral("library/Fixture.quillerylibrary"))));
    RunningProgram program(
        home, bus.address, {},
        {{QStringLiteral("QUILLERY_TEST_LIBRARY_OPEN_DELAY_MS"), QStringLiteral("10000")}});
    const QString lockFile = home.dataHome() + QStringLiteral("/Quillery/.main.quillerylibrary.running");
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return platform::ProcessLock::readNote(lockFile) == "starting";
    })) << program.diagnostics().toStdString();
    QElapsedTimer sinceLocked;
    sinceLocked.start();
    QDBusConnection observer =
        QDBusConnection::connectToBus(bus.address, uniqueConnectionName(QStringLiteral("observer")));
    ASSERT_TRUE(observer.isConnected());

    struct Start {
        QString link;
        std::unique_ptr<QProcess> process;
    };
    // A search handed over while the library loads shows once the window shows the library. One
    // letter: the field reports it to the list at once, not after the typing pause.
    const QString searchLink = QStringLiteral("quillery://search/J");
    std::vector<Start> starts;
    const std::pair<std::chrono::milliseconds, const char*> moments[] = {
        {100ms, "early"}, {1000ms, "later"}, {3000ms, "last"}};
    for (const auto& [after, moment] : moments) {
        testsupport::waitUntil([&] { return sinceLocked.elapsed() >= after.count(); });
        // The last ones find the program on the bus (the first ones may find it there too).
        if (after == 3000ms) {
            ASSERT_TRUE(testsupport::waitUntil([&] {
                return observer.interface()->isServiceRegistered(AppDelegate::bundleIdentifier).value();
            }));
        }
        for (const bool onTheBus : {true, false}) {
            Start start;
            start.link = after == 3000ms && onTheBus
                             ? searchLink
                             : QStringLiteral("other:snippet/%1-%2")
                                   .arg(QLatin1String(onTheBus ? "bus" : "socket"), QLatin1String(moment));
            start.process = std::make_unique<QProcess>();
            start.process->setProcessEnvironment(onTheBus ? home.environment(bus.address)
                                                          : home.environment(QString(), withoutABus));
            start.process->start(QStringLiteral(QUILLERY_BINARY), {start.link});
            starts.push_back(std::move(start));
        }
    }
    for (Start& start : starts) {
        SCOPED_TRACE(start.link.toStdString());
        ASSERT_TRUE(start.process->waitForFinished(testsupport::longWaitMs));
        const QString standardError = QString::fromUtf8(start.process->readAllStandardError());
        EXPECT_EQ(start.process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(start.process->exitCode(), 0) << standardError.toStdString();
        // Said at most once (not at all by a start that came up late on a slow machine).
        EXPECT_LE(standardError.count(QStringLiteral("is still being opened by another Quillery program")), 1)
            << standardError.toStdString();
    }
    ASSERT_TRUE(program.waitForDiagnostic(QStringLiteral("queued open requests carried out")))
        << program.diagnostics().toStdString();
    program.terminate();
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_TRUE(program.diagnostics().contains(
        QStringLiteral("at quit the search field holds \"J\" and the list shows: Fetch JSON\n")))
        << program.diagnostics().toStdString();
    const QStringList lines = home.logLines();
    EXPECT_EQ(lines.filter(QStringLiteral("Application finished launching #")).size(), 1);
    for (const Start& start : starts) {
        if (start.link == searchLink)
            continue;
        EXPECT_EQ(lines.filter(QStringLiteral("Ignored invalid url event: ") + start.link).size(), 1)
            << start.link.toStdString() << "\n"
            << lines.join(QLatin1Char('\n')).toStdString();
    }
}
