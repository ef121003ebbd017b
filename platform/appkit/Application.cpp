#include "platform/appkit/Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// The self-pipe of the termination signals: written by the handler, read by the event loop.
int s_signalPipe[2] = {-1, -1};
// Set by the handler for code that waits before there is an event loop.
volatile sig_atomic_t s_signalCaught = 0;

void terminationSignalHandler(int) {
    const int savedErrno = errno;
    s_signalCaught = 1;
    const char byte = 1;
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] ssize_t written = ::write(s_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

bool isMainWindowCandidate(const QWidget* widget) {
    if (!widget || !widget->isWindow() || !qobject_cast<const QMainWindow*>(widget))
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Widget;
}

} // namespace

Application& Application::shared() {
    Q_ASSERT(qApp);
    static Application* instance = new Application();
    return *instance;
}

Application::Application() : QObject(qApp) {
    m_exitHandler = [](int status) { QCoreApplication::exit(status); };
    connect(qApp, &QApplication::focusChanged, this, [this] { noteFocusWindowChange(); });
    qApp->installEventFilter(this);
}

bool Application::eventFilter(QObject* watched, QEvent* event) {
    // The session manager ends the program at logout by asking the application object to quit:
    // that is a quit request like any other, answered by the delegate (and so saved), not an end
    // of the event loop behind its back.
    if (event->type() == QEvent::Quit && watched == qApp && m_delegate) {
        terminate();
        return true;
    }
    // Only input events count: the paints, timers and posted calls in between are not what the
    // user did.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        m_currentEventType = event->type();
        m_currentEventButton =
            event->isSinglePointEvent() ? static_cast<QSinglePointEvent*>(event)->button() : Qt::NoButton;
        // A key equivalent arrives as a shortcut event after the key press it comes from, which
        // tells whether it repeats.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            m_currentEventRepeats = static_cast<QKeyEvent*>(event)->isAutoRepeat();
        else if (event->type() != QEvent::Shortcut)
            m_currentEventRepeats = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool Application::currentEventIsKeyEvent() const {
    return m_currentEventType == QEvent::KeyPress || m_currentEventType == QEvent::KeyRelease ||
           m_currentEventType == QEvent::Shortcut;
}

void Application::setDelegate(ApplicationDelegate* delegate) {
    m_delegate = delegate;
    QApplication::setQuitOnLastWindowClosed(delegate &&
                                            delegate->applicationShouldTerminateAfterLastWindowClosed());
}

void Application::finishLaunching() {
    if (m_launched)
        return;
    if (m_delegate)
        m_delegate->applicationWillFinishLaunching();
    m_launched = true;
    if (m_delegate)
        m_delegate->applicationDidFinishLaunching();
    emit didFinishLaunching();
}

void Application::terminate() {
    if (m_terminationPending || m_terminating || m_answeringTermination)
        return;
    // Committing a field, a posted event or the delegate's question may ask to quit again (a
    // modal window runs its own event loop): that request is part of this one.
    m_answeringTermination = true;
    endEditing();
    // A field may hand what it holds over on the next turn of the event loop (a sidebar name
    // does, so that the list never changes under its editor): that turn is taken now, before
    // anyone looks at what is pending.
    QCoreApplication::sendPostedEvents();
    emit terminationRequested();
    const ApplicationDelegate::TerminateReply reply =
        m_delegate ? m_delegate->applicationShouldTerminate() : ApplicationDelegate::TerminateReply::Now;
    m_answeringTermination = false;
    switch (reply) {
    case ApplicationDelegate::TerminateReply::Now:
        reallyTerminate();
        break;
    case ApplicationDelegate::TerminateReply::Later:
        m_terminationPending = true;
        break;
    case ApplicationDelegate::TerminateReply::Cancel:
        break;
    }
}

void Application::noteEndingWithoutQuit() {
    endEditing();
    emit terminationRequested();
}

void Application::endEditing() {
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close())
            break;
    }
    if (QInputMethod* inputMethod = QGuiApplication::inputMethod())
        inputMethod->commit();
    // A window that stopped being key told its focus widget then that it lost the focus, and the
    // fields commit on any loss of focus: only the key window's field is still being edited.
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
}

void Application::replyToApplicationShouldTerminate(bool shouldTerminate) {
    if (!m_terminationPending)
        return;
    m_terminationPending = false;
    if (shouldTerminate)
        reallyTerminate();
}

void Application::reallyTerminate() {
    m_terminating = true;
    emit willTerminate();
    if (m_delegate)
        m_delegate->applicationWillTerminate();
    m_exitHandler(0);
}

void Application::resetTerminationStateForTesting() {
    m_answeringTermination = false;
    m_terminationPending = false;
    m_terminating = false;
}

void Application::setExitHandler(std::function<void(int)> handler) {
    m_exitHandler = std::move(handler);
}

void Application::catchTerminationSignalsEarly() {
    if (s_signalPipe[0] >= 0)
        return;
    if (::pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action = {};
        action.sa_handler = terminationSignalHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    } else {
        qWarning("Cannot watch termination signals: %s", strerror(errno));
        s_signalPipe[0] = s_signalPipe[1] = -1;
    }
    // The starter blocks both until now, so that one sent while the program loaded waits for the
    // handler; it arrives here.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &quitSignals, nullptr);
}

bool Application::terminationSignalCaught() {
    return s_signalCaught != 0;
}

void Application::watchTerminationSignals() {
    if (m_signalNotifier)
        return;
    catchTerminationSignalsEarly();
    if (s_signalPipe[0] < 0)
        return;
    m_signalNotifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] { readSignalPipe(); });
    // A signal caught before there was a notifier waits in the pipe; the notifier reports data
    // that is already there, so the event loop acts on it as soon as it runs.
}

void Application::readSignalPipe() {
    char buffer[64];
    while (::read(s_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    terminate();
}

void Application::setActivationPolicy(ActivationPolicy policy) {
    m_activationPolicy = policy;
}

void Application::noteFocusWindowChange() {
    QWidget* active = QApplication::activeWindow();
    if (isMainWindowCandidate(active))
        m_lastMainWindow = active;
    if (active && active->windowType() != Qt::Popup)
        m_lastKeyWindow = active;
}

QWidget* Application::mainWindow() const {
    QWidget* active = QApplication::activeWindow();
    if (isMainWindowCandidate(active))
        return active;
    if (m_lastMainWindow && m_lastMainWindow->isVisible())
        return m_lastMainWindow;
    // Without a window manager nothing ever becomes active; the one shown main window is then
    // the main window all the same.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (isMainWindowCandidate(widget) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

QWidget* Application::keyWindow() const {
    QWidget* active = QApplication::activeWindow();
    if (active && active->windowType() == Qt::Popup)
        return m_lastKeyWindow && m_lastKeyWindow->isVisible() ? m_lastKeyWindow.data() : nullptr;
    return active;
}

void Application::activateIgnoringOtherApps() {
    QWidget* window = mainWindow();
    if (!window)
        return;
    window->raise();
    window->activateWindow();
}

} // namespace platform
