/*
 * Supplies the application tests with their surroundings: throwaway homes, a private message bus,
 * a program run as a child process, libraries copied from fixtures, and recorders for usage
 * reports. Tests of the whole program build a ProgramHome, install a library in it, start a
 * RunningProgram with that home's environment, and then read its diagnostics, logs and settings
 * from outside. Tests within the process use TestLibrary and RecordedReports, which change shared
 * objects when constructed and release them when destroyed. The waiting helpers keep events
 * running and end at a time limit, so a stuck program makes a test fail instead of hang.
 */
#include "tests/app/AppTestSupport.h"

#include "QuilleryKit/Network/NetworkReachabilityMonitor.h"
#include "QuilleryKit/Network/QYBackgroundNetworkQueue.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "app/AppDelegate.h"
#include "app/AppSession.h"
#include "app/MainAppWindow.h"
#include "app/MainInterface.h"
#include "app/QYMainWindowController.h"
#include "library/QYDataCenter.h"
#include "platform/appkit/MenuBarKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/CloudContainer.h"
#include "tests/common/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStandardPaths>

#include <plist/plist.h>

#include <csignal>
#include <cstdlib>

namespace apptest {

// Sets up a mismatch: the container's token file says "account-two", while the settings remember
// "account-one" and have iCloud turned on. If the file cannot be written, it returns false before
// any setting is changed.
bool signInToAnotherCloudAccount() {
    const QString folder = platform::CloudContainer::folderPath();
    QFile token(folder + QLatin1Char('/') + platform::CloudContainer::IdentityTokenFilename);
    if (!QDir().mkpath(folder) || !token.open(QIODevice::WriteOnly) || token.write("account-two") < 0)
        return false;
    // Closing flushes the token to disk, so code that reads the file next sees all of it.
    token.close();
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    settings.setEnableiCloud(true);
    settings.userDefaults().setObject(AppDelegate::archivedIdentityToken(QStringLiteral("account-one")),
                                      UserDefaultsKey::ubiquityIdentityToken);
    return true;
}

namespace {

// Turns a plist tree into plain Qt values, calling itself for arrays and dictionaries. The result
// holds copies, so the tree can be freed afterwards.
QVariant fromPlist(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Whole numbers come out as signed 64-bit values, so that is the type tests should compare
        // with.
        return qint64(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING: {
        char* value = nullptr;
        plist_get_string_val(node, &value);
        const QString text = QString::fromUtf8(value);
        // libplist allocates the string for the caller, who has to free it once the text has been
        // copied.
        free(value);
        return text;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        // The items still belong to the array and must not be freed here.
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            list.append(fromPlist(plist_array_get_item(node, i)));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        char* key = nullptr;
        plist_t value = nullptr;
        // Each key is a copy that has to be freed, while each value still belongs to the
        // dictionary. A null key marks the end.
        for (plist_dict_next_item(node, it, &key, &value); key;
             plist_dict_next_item(node, it, &key, &value)) {
            map.insert(QString::fromUtf8(key), fromPlist(value));
            free(key);
            key = nullptr;
        }
        free(it);
        return map;
    }
    default:
        // A type not handled above still yields a value, so an array keeps its length and a
        // dictionary its keys.
        return QVariant(QStringLiteral("(other)"));
    }
}

// Read with libplist directly, not with the program's own reader: these tests check the program.
QVariant readPlist(const QString& path) {
    QFile file(path);
    // A file that is missing or cannot be parsed gives an invalid QVariant. Callers turn that into
    // an empty list or map, so a log or settings file not yet written reads as empty.
    if (!file.open(QIODevice::ReadOnly))
        return QVariant();
    const QByteArray bytes = file.readAll();
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root)
        return QVariant();
    const QVariant value = fromPlist(root);
    plist_free(root);
    return value;
}

} // namespace

// Starts a session bus for the test alone. If the daemon is not installed or does not start, the
// address stays empty, and ProgramHome::environment() then points the program at a socket that
// does not exist.
PrivateBus::PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return;
    // With --nofork the daemon stays the direct child, so killing m_process ends it. It prints its
    // address on standard output, where the first line is read below.
    m_process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
    if (!m_process.waitForStarted(testsupport::longWaitMs))
        return;
    testsupport::waitUntil([&] { return m_process.canReadLine(); });
    address = QString::fromUtf8(m_process.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    m_process.kill();
    // Waits for the killed daemon to be gone, so that m_process is not destroyed while its child
    // is still running.
    m_process.waitForFinished(5000);
}

ProgramHome::ProgramHome() : m_dir(QDir::tempPath() + QStringLiteral("/quillery-program-XXXXXX")) {
    for (const QString& sub :
         {QStringLiteral("/.config"), QStringLiteral("/.local/share"), QStringLiteral("/.cache"),
          QStringLiteral("/.local/state"), QStringLiteral("/.runtime")})
        QDir().mkpath(path() + sub);
    // The XDG rules ask for a runtime directory that its owner alone can access, so the other
    // permissions are taken away.
    QFile::setPermissions(path() + QStringLiteral("/.runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Copies a tree including hidden files. It stops at the first failure, which includes a target
// file that already exists, and leaves what was copied so far.
bool copyDirectory(const QString& from, const QString& to) {
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // Swaps the leading folder and keeps the rest. From "/a/lib" to "/b/new", the source
        // "/a/lib/Database/x" becomes "/b/new/Database/x". For this, the source folder must be
        // given without a trailing slash.
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(source, target)) {
            return false;
        } else {
            // QFile::copy() carries the permissions over, so a read-only fixture would give a
            // library that the program could not write to.
            QFile::setPermissions(target,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }
    }
    return true;
}

bool ProgramHome::installLibrary(const QString& fixturePackage) const {
    return copyDirectory(fixturePackage, libraryPath());
}

// Starts from the environment of the test run, moves the home and XDG folders into this home, and
// applies the caller's changes last, so that they win over everything set here.
QProcessEnvironment ProgramHome::environment(const QString& busAddress,
                                             const QList<QPair<QString, QString>>& changes) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), path() + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path() + QStringLiteral("/.runtime"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quillery.launch.info=true"));
    // A platform chosen for the test run is kept; otherwise no display is needed.
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Without a bus of the test's own the program must not reach the desktop's.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       busAddress.isEmpty() ? QStringLiteral("unix:path=/nonexistent/quillery-test-bus")
                                            : busAddress);
    for (const auto& [name, value] : changes) {
        // A null string removes the variable, whereas an empty but non-null one sets it to
        // nothing.
        if (value.isNull())
            environment.remove(name);
        else
            environment.insert(name, value);
    }
    return environment;
}

QStringList ProgramHome::logLines() const {
    QStringList lines;
    for (const QString& name : {QStringLiteral("Quillery-info.log"), QStringLiteral("Quillery-error.log")}) {
        const QVariant content = readPlist(stateHome() + QStringLiteral("/Quillery/Logs/") + name);
        for (const QVariant& line : content.toList())
            lines.append(line.toString());
    }
    // The two logs are merged and sorted as text, so the order depends on how the lines begin and
    // not on which file they came from.
    lines.sort();
    return lines;
}

QVariantMap ProgramHome::settings(const QString& identifier) const {
    return readPlist(settingsFile(identifier)).toMap();
}

QVariantMap ProgramHome::userDefaults() const {
    return readPlist(configHome() + QStringLiteral("/Quillery/Quillery.plist")).toMap();
}

RunningProgram::RunningProgram(const ProgramHome& home, const QString& busAddress,
                               const QStringList& arguments,
                               const QList<QPair<QString, QString>>& environment) {
    // Environment, folder and channels take effect when the process starts, so they have to be set
    // before start(). The output channels stay separate because the diagnostics are taken from
    // standard error alone.
    m_process.setProcessEnvironment(home.environment(busAddress, environment));
    m_process.setWorkingDirectory(home.path());
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral(QUILLERY_BINARY), arguments);
    m_process.waitForStarted(testsupport::longWaitMs);
}

RunningProgram::~RunningProgram() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

// Adds whatever has arrived since the last call and returns everything so far, so text seen once
// is still found later. Standard output is read and dropped to keep it from piling up.
QString RunningProgram::diagnostics() {
    m_output += QString::fromUtf8(m_process.readAllStandardError());
    m_process.readAllStandardOutput();
    return m_output;
}

// The wait also ends when the program exits, so that a crash does not use up the whole timeout.
// For that reason the text is looked for once more at the end, and that result decides the answer.
bool RunningProgram::waitForDiagnostic(const QString& text, std::chrono::milliseconds timeout) {
    return testsupport::waitUntil(
               [&] {
                   m_process.waitForReadyRead(10);
                   return diagnostics().contains(text) || m_process.state() == QProcess::NotRunning;
               },
               timeout) &&
           diagnostics().contains(text);
}

// The program can catch SIGTERM and shut down in order; waitForExit() then gives its exit code.
void RunningProgram::terminate() {
    ::kill(pid_t(m_process.processId()), SIGTERM);
}

// SIGKILL cannot be caught, so a running program ends without any clean-up and waitForExit()
// returns -1.
void RunningProgram::kill() {
    ::kill(pid_t(m_process.processId()), SIGKILL);
}

// Returns the exit code, or -1 if the program is still running at the timeout or was ended by a
// signal. Output is collected while waiting, so diagnostics() still has it after the exit.
int RunningProgram::waitForExit(std::chrono::milliseconds timeout) {
    testsupport::waitUntil(
        [&] {
            m_process.waitForFinished(10);
            diagnostics();
            return m_process.state() == QProcess::NotRunning;
        },
        timeout);
    if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

namespace {
class NeverOnline : public NetworkReachabilityMonitor {
public:
    // Drops the handler, so a queue with this monitor never hears of a connection.
    void startMonitoring(StatusHandler) override {}
};
} // namespace

// Only the first call in a process replaces the queue. Later calls change nothing, so operations
// already waiting in it are not lost.
void keepSharedSessionOffline() {
    static bool done = false;
    if (done)
        return;
    done = true;
    AppSession::shared().setBackgroundNetworkQueue(
        std::make_unique<QYBackgroundNetworkQueue>(std::make_unique<NeverOnline>()));
}

// One counter serves all prefixes, so names never repeat within a run: "a" gives "a-1", and a
// following "b" gives "b-2".
QString uniqueConnectionName(const QString& prefix) {
    static int counter = 0;
    return prefix + QLatin1Char('-') + QString::number(++counter);
}

// Writes the file first and then lists it in the package's index. A library that is already open
// does not learn of it until it reloads from disk.
bool addUnusedAttachment(const QString& packagePath, const QString& filename, const QByteArray& bytes) {
    QFile file(packagePath + QStringLiteral("/Database/Attachments/") + filename);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    QFile index(packagePath + QStringLiteral("/Database/attachments.json"));
    if (!index.open(QIODevice::ReadOnly))
        return false;
    QJsonArray entries = QJsonDocument::fromJson(index.readAll()).array();
    index.close();
    // The entry describes the bytes just written: their SHA-256 as 64 hex digits, and their count.
    entries.append(QJsonObject{
        {QStringLiteral("filename"), filename},
        {QStringLiteral("checksum"),
         QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())},
        {QStringLiteral("bytes"), bytes.size()},
    });
    // The index was closed after reading and is now written anew as a whole, with the old entries
    // followed by the new one.
    if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    index.write(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    return true;
}

} // namespace apptest

namespace apptest {

// The fixture is copied before the store is created on that path, so tests change the copy and
// never the fixture. The store then becomes the default one for code that asks for it.
TestLibrary::TestLibrary(const QString& fixture) {
    copyDirectory(testsupport::fixturePath(fixture), path());
    m_store = std::make_unique<QYDataCenter>(path());
    QYDataCenter::setDefaultCenterForTesting(m_store.get());
}

TestLibrary::~TestLibrary() {
    // Pending operations finish while the store is still the default. Only then is the default
    // cleared, before the member itself is destroyed, so it never points to a dead store.
    m_store->waitUntilAllOperationsAreFinished();
    QYDataCenter::setDefaultCenterForTesting(nullptr);
}

// Turns usage reports on, since the consent provider reads that very setting, and remembers the
// old value for the destructor.
RecordedReports::RecordedReports() {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    m_previousSendUsage = settings.sendUsage();
    settings.setSendUsage(true);
    AnalyticsManager::shared().setConsentProvider(
        [] { return QYUserDefaults::standardUserDefaults().sendUsage(); });
    // The sender captures this object and takes the lock, so a report may arrive from another
    // thread while a test reads the list.
    AnalyticsManager::shared().setSender([this](const AnalyticsReport& report) {
        std::lock_guard lock(m_mutex);
        m_reports.append(report);
    });
}

RecordedReports::~RecordedReports() {
    // The sender goes first, so that no new report is handed to an object being destroyed.
    AnalyticsManager::shared().setSender({});
    QYUserDefaults::standardUserDefaults().setSendUsage(m_previousSendUsage);
}

// Returns a copy made under the lock, so callers can go through it while further reports come in.
QList<AnalyticsReport> RecordedReports::reports() const {
    std::lock_guard lock(m_mutex);
    return m_reports;
}

// Filters a copy from reports(), so the lock is not held during the loop. Matches stay in the
// order in which they were recorded.
QList<AnalyticsReport> RecordedReports::events(const QString& name) const {
    QList<AnalyticsReport> matching;
    for (const AnalyticsReport& report : reports()) {
        if (report.kind == AnalyticsReport::Kind::Event && report.name == name)
            matching.append(report);
    }
    return matching;
}

void RecordedReports::clear() {
    std::lock_guard lock(m_mutex);
    m_reports.clear();
}

// The window is taken from the controller, so the class must declare the controller first: members
// are initialised in order of declaration.
Loaded::Loaded(AppDelegate& delegate) : controller(loadMainInterface(delegate)), window(controller->window()) {
    window->activateWindow();
    // Activation arrives later through the event loop. If the wait times out, construction goes on
    // with the window inactive.
    testsupport::waitUntil([this] { return QApplication::activeWindow() == window.get(); });
}

Loaded::~Loaded() = default;

// Compares titles as shown to the user, not the raw action text. The first match wins, entries
// without a menu are skipped, and null means that there is none.
QMenu* menuTitled(QMenuBar* bar, const QString& title) {
    for (QAction* item : bar->actions()) {
        if (item->menu() && platform::MenuBarKeys::shownMenuText(item->text()) == title)
            return item->menu();
    }
    return nullptr;
}

// The text must match in full, and hidden alerts are passed over. Null means that no such alert is
// showing, so the call can be repeated while waiting for one.
QMessageBox* visibleAlertWithText(const QString& text) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* alert = qobject_cast<QMessageBox*>(widget);
        if (alert && alert->isVisible() && alert->text() == text)
            return alert;
    }
    return nullptr;
}

} // namespace apptest
