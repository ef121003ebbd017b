#include "app/QuilleryMain.h"

#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/Defaults.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "app/AppDelegate.h"
#include "app/AppInstanceService.h"
#include "app/LibraryOwnership.h"
#include "app/MainAppWindow.h"
#include "app/MainInterface.h"
#include "app/QYApplication.h"
#include "app/QYMainWindowController.h"
#include "library/QYDataCenter.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/ProcessEnvironment.h"
#include "platform/foundation/ProcessShutdown.h"

#include "app/LaunchDiagnostics.h"
#include "app/LaunchTestHooks.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QFile>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLaunch, "quillery.launch", QtWarningMsg)

namespace {

// The delegate while the main loop runs, for the watch below.
std::atomic<AppDelegate*> delegateEndingWithoutQuit{nullptr};
QtMessageHandler messageHandlerBeforeDisplayWatch = nullptr;

// When the connection to the X server breaks, the display library says so in a warning and then
// calls exit() at once. Nothing of a quit runs then, and the static objects the library store
// uses are being destroyed by the time an exit handler could write: the warning is the last
// moment at which everything is still there, so the pending changes are written here.
void watchForBrokenDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (messageHandlerBeforeDisplayWatch)
        messageHandlerBeforeDisplayWatch(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (type != QtWarningMsg || !message.startsWith(QLatin1String("The X11 connection broke")))
        return;
    if (AppDelegate* delegate = delegateEndingWithoutQuit.exchange(nullptr))
        delegate->saveBeforeEndingWithoutQuit();
}

// Tells once, on the diagnostics channel, when the main window first appears on screen.
class MainWindowShownProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isExposed()) {
                qCInfo(lcLaunch, "main window shown %.1f ms after process start",
                       millisecondsSinceProcessStart());
                watched->removeEventFilter(this);
                deleteLater();
            }
        }
        return false;
    }
};

} // namespace

double millisecondsSinceProcessStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces; the fields after it start past its closing parenthesis.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Field 22 of the record is the start time; it is the 20th after the name.
    if (fields.size() < 20)
        return -1;
    const double startTicks = fields.at(19).toDouble();
    timespec now = {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMilliseconds = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    return nowMilliseconds - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

bool disableWebEngineSandboxForRoot(unsigned effectiveUserId) {
    static constexpr char variable[] = "QTWEBENGINE_DISABLE_SANDBOX";
    // A bare --no-sandbox argument is not passed on by the engine; only its variable is.
    if (effectiveUserId != 0 || qEnvironmentVariableIsSet(variable))
        return false;
    platform::setEnvironmentVariable(variable, "1");
    return true;
}

int runQuillery(int argc, char** argv) {
    // A quit request that arrives while the program starts is answered once the main loop runs,
    // through the same path as any other quit.
    platform::Application::catchTerminationSignalsEarly();
    const bool webEngineSandboxOff = disableWebEngineSandboxForRoot(::geteuid());
    QYApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillery"));
    QApplication::setOrganizationName(QStringLiteral("Quillery"));
    QApplication::setOrganizationDomain(QStringLiteral("com.halvorn"));
    QGuiApplication::setDesktopFileName(AppDelegate::bundleIdentifier);

    // A program already running takes this start's work over; this one ends here.
    AppInstanceService::Request request = AppInstanceService::requestFromArguments(app.arguments().mid(1));
    if (request.kind == AppInstanceService::Request::AddSelectedText)
        request.argument = QGuiApplication::clipboard()->text(QClipboard::Selection);
    // The running program answers once its library is open: this start waits for it as it waits
    // at the library's socket (as long as the program is starting, else a while), and only then
    // looks where the library is.
    std::optional<QYDataCenter::LibraryLocation> location;
    const auto libraryLocation = [&location] {
        if (!location)
            location = QYDataCenter::libraryLocationFromSettings();
        return *location;
    };
    std::unique_ptr<LibraryOwnership::HandOverWait> answerWait;
    const auto keepWaiting = [&] {
        if (!answerWait)
            answerWait = std::make_unique<LibraryOwnership::HandOverWait>(libraryLocation().path,
                                                                          AppInstanceService::answerWait);
        return answerWait->goesOn();
    };
    if (const std::optional<int> status = AppInstanceService::forwardToRunningInstance(
            request, AppDelegate::bundleIdentifier, keepWaiting,
            [&] { return LibraryOwnership::tellHolderDoesNotAnswer(libraryLocation().path); }))
        return *status;
    // One library, one program: a program that has it open (with or without a session bus) takes
    // this start's work over; one that holds it but does not answer keeps it to itself.
    LibraryOwnership ownership(libraryLocation().path,
                               libraryLocation().kind == QYDataCenter::LibraryLocation::Default);
    if (!ownership.acquire()) {
        if (const std::optional<int> status =
                LibraryOwnership::forwardToOwner(request, ownership.libraryPath()))
            return *status;
        // The holder ended while this start waited for it: the library is this start's now.
        if (!ownership.acquire())
            return LibraryOwnership::tellHolderDoesNotAnswer(ownership.libraryPath());
    } else if (!ownership.isLocked() && !ownership.libraryPath().isEmpty()) {
        // Nothing keeps a second program out of this library: one that answers at its socket has
        // it open already and takes this start's work over.
        if (const std::optional<int> status = LibraryOwnership::forwardToOwner(
                request, ownership.libraryPath(), std::chrono::seconds(25), std::chrono::milliseconds(0)))
            return *status;
    }
    // Selected text needs a loaded library; a program that is not running has none.
    if (request.kind == AppInstanceService::Request::AddSelectedText)
        return AppInstanceService::statusForAnswer(request, false);
    // Later starts find this program from now on; what they hand over waits until it can answer.
    ownership.listen();

    AppDelegate::initialize();
    if (webEngineSandboxOff)
        QY_LOG(info, general,
               QStringLiteral(
                   "Running as root: the web engine's sandbox is off (QTWEBENGINE_DISABLE_SANDBOX=1)."));
    AppDelegate delegate;
    platform::Application& application = platform::Application::shared();
    application.setDelegate(&delegate);
    ownership.serve([&delegate](const AppInstanceService::Request& handedOver) {
        return AppInstanceService::perform(delegate, handedOver);
    });
    QYDataCenter::setLibraryOpenElsewhereCheck(
        [&ownership](const QString& path) { return ownership.isOpenElsewhere(path); });

    QYMainWindowController* mainWindowController = loadMainInterface(delegate);
    QWindow* handle = mainWindowController->window()->windowHandle();
    if (handle && lcLaunch().isInfoEnabled())
        handle->installEventFilter(new MainWindowShownProbe(handle));
    // Opening a large library takes a while: the window is on screen first, so the user sees the
    // program start at once. (A hidden Dock icon orders it out during the launch anyway.)
    if (handle && !QYUserDefaults::standardUserDefaults().hideDockIcon()) {
        QDeadlineTimer deadline(std::chrono::seconds(1));
        while (!handle->isExposed() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // From here on SIGTERM and SIGINT quit through the delegate.
    application.watchTerminationSignals();
    QTimer::singleShot(0, &application, [&application, &delegate, &ownership] {
        application.finishLaunching();
        // A later start waits for this one while it starts, however long the library takes.
        delegate.performWhenLoaded([&ownership] { ownership.noteRunning(); });
        if (!ownership.isLocked() && !ownership.libraryPath().isEmpty())
            ownership.tellLibraryIsNotLocked();
    });
    // A link or file this start was given waits, like any other, for the library to load.
    if (request.kind == AppInstanceService::Request::URL)
        delegate.handleURLEvent(request.argument);
    else if (request.kind == AppInstanceService::Request::File)
        delegate.openFile(request.argument);

    delegateEndingWithoutQuit = &delegate;
    messageHandlerBeforeDisplayWatch = qInstallMessageHandler(watchForBrokenDisplay);
    const int status = app.exec();
    LaunchTestHooks::reportSnippetListAtQuit(delegate);
    qInstallMessageHandler(messageHandlerBeforeDisplayWatch);
    delegateEndingWithoutQuit = nullptr;
    // Settings objects save on queues of their own; what they hold must be on disk before the
    // process ends.
    Defaults::flushAll();
    QYDataCenter::setLibraryOpenElsewhereCheck(nullptr);
    delete mainWindowController->window();
    // Every worker thread stops here, in order, while the objects they use still exist: no
    // thread outlives main() to meet the static objects that exit() destroys.
    platform::ProcessShutdown::run();
    return status;
}
