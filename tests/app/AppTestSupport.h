#pragma once

#include "tests/common/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <chrono>
#include <memory>

namespace apptest {

// Cloud sync on, last seen with "account-one", and the cloud folder now holding the identity of
// "account-two"; false when the folder or its token cannot be written.
bool signInToAnotherCloudAccount();

// A D-Bus session bus of our own, so that no test depends on (or disturbs) a desktop session.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    // Empty when no bus could be started.
    QString address;

private:
    QProcess m_process;
};

// A home folder of its own (HOME and the XDG folders) for running the real program.
class ProgramHome {
public:
    ProgramHome();

    QString path() const { return m_dir.path(); }
    QString dataHome() const { return path() + QStringLiteral("/.local/share"); }
    QString configHome() const { return path() + QStringLiteral("/.config"); }
    QString stateHome() const { return path() + QStringLiteral("/.local/state"); }
    QString libraryPath() const { return dataHome() + QStringLiteral("/Quillery/main.quillerylibrary"); }
    QString settingsFile(const QString& identifier) const {
        return dataHome() + QStringLiteral("/Quillery/Defaults/") + identifier + QStringLiteral(".plist");
    }

    // Copies a fixture library package to where the program opens its library.
    bool installLibrary(const QString& fixturePackage) const;

    // `changes`: variables set on top (a null value removes one).
    QProcessEnvironment environment(const QString& busAddress = QString(),
                                    const QList<QPair<QString, QString>>& changes = {}) const;

    // The lines of the info and the error log files, sorted (so in time order).
    QStringList logLines() const;
    // A settings object's file, empty when it is not there.
    QVariantMap settings(const QString& identifier) const;
    // The standard user defaults' file.
    QVariantMap userDefaults() const;

private:
    QTemporaryDir m_dir;
};

// The `quillery` program running in a ProgramHome with its launch diagnostics on.
class RunningProgram {
public:
    // `environment`: variables set on top of the home's (a display of the test's own, say); a null
    // value removes the variable.
    explicit RunningProgram(const ProgramHome& home, const QString& busAddress = QString(),
                            const QStringList& arguments = {},
                            const QList<QPair<QString, QString>>& environment = {});
    ~RunningProgram();

    // Waits for a diagnostics line containing `text`; false on timeout or when the program ended.
    bool waitForDiagnostic(const QString& text, std::chrono::milliseconds timeout = testsupport::longWait);
    QString diagnostics();

    void terminate(); // SIGTERM
    void kill();      // SIGKILL
    // The exit status, or -1 when the program did not exit normally in time.
    int waitForExit(std::chrono::milliseconds timeout = testsupport::longWait);
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

// Writes `bytes` as a new attachment file of the package and lists it in attachments.json, the
// way a package with a file no fragment uses looks.
bool addUnusedAttachment(const QString& packagePath, const QString& filename, const QByteArray& bytes);

bool copyDirectory(const QString& from, const QString& to);

// Gives the shared session a network queue that never goes online, so that nothing a test sets
// off (the rating result, the features request) reaches the network.
void keepSharedSessionOffline();

// D-Bus connections are kept by name for the life of the process; each test's bus needs new ones.
QString uniqueConnectionName(const QString& prefix);

} // namespace apptest

#include "services/AnalyticsManager.h"

#include <QList>
#include <mutex>

class AppDelegate;
class MainAppWindow;
class QMenu;
class QMenuBar;
class QMessageBox;
class QYDataCenter;
class QYMainWindowController;

namespace apptest {

// The main interface as the program loads it, its window made the active one; the window goes
// with the test.
struct Loaded {
    explicit Loaded(AppDelegate& delegate);
    ~Loaded();
    QYMainWindowController* controller;
    std::unique_ptr<MainAppWindow> window;
};

// The menu of the menu bar with that title, if any.
QMenu* menuTitled(QMenuBar* bar, const QString& title);

// The visible alert showing that text, if any.
QMessageBox* visibleAlertWithText(const QString& text);

// A copy of a fixture package with a library store on it, answering as the default store.
class TestLibrary {
public:
    explicit TestLibrary(const QString& fixture = QStringLiteral("library/Fixture.quillerylibrary"));
    ~TestLibrary();
    QString path() const { return m_dir.path() + QStringLiteral("/main.quillerylibrary"); }
    QYDataCenter& store() { return *m_store; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QYDataCenter> m_store;
};

// Usage reports of the shared analytics manager while it lives, with usage sharing on.
class RecordedReports {
public:
    RecordedReports();
    ~RecordedReports();
    QList<AnalyticsReport> reports() const;
    // The events of that name, in order.
    QList<AnalyticsReport> events(const QString& name) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QList<AnalyticsReport> m_reports;
    bool m_previousSendUsage;
};

} // namespace apptest
