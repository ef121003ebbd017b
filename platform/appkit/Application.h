#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QSocketNotifier;

namespace platform {

// What the program answers to the application's questions about its life: launching,
// quitting and the last window closing. Every method is optional.
class ApplicationDelegate {
public:
    enum class TerminateReply { Cancel, Now, Later };

    virtual ~ApplicationDelegate() = default;

    virtual void applicationWillFinishLaunching() {}
    virtual void applicationDidFinishLaunching() {}
    // Later: the delegate answers with Application::replyToApplicationShouldTerminate().
    virtual TerminateReply applicationShouldTerminate() { return TerminateReply::Now; }
    virtual bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // The last call before the event loop ends.
    virtual void applicationWillTerminate() {}
};

// The running application as the program sees it: launching in two steps, quitting through the
// delegate (at once, later or not at all), the Linux signals that ask a process to quit, the
// main window and the activation policy. It sits on top of whatever QApplication runs, so the
// same code drives the program and its tests.
//
// Main thread only.
class Application : public QObject {
    Q_OBJECT
public:
    enum class ActivationPolicy {
        // An ordinary application with a task-bar presence.
        Regular,
        // No presence of its own: on Linux the windows of the application are all it shows.
        Accessory,
    };

    // The one instance, made on first use; a QApplication must exist.
    static Application& shared();

    ApplicationDelegate* delegate() const { return m_delegate; }
    void setDelegate(ApplicationDelegate* delegate);

    // Runs the delegate's will-finish and did-finish launching steps, in this order.
    void finishLaunching();
    bool isRunning() const { return m_launched; }

    // The quit request of the Quit command, the session manager and the signals below. Ignored
    // while an earlier request waits for the delegate's reply or the application already
    // terminates. Editing ends first (endEditing()).
    void terminate();
    // The process ends without a quit: something called exit() while the main loop still runs
    // (the display library does when the connection to the display breaks). Editing ends and
    // owners of edits that wait to be handed to the store hand them over, as for a quit; nothing
    // else of a quit runs.
    void noteEndingWithoutQuit();
    // What a field holds is the user's as soon as it is typed: the key window gives up its focus
    // widget, so the field being edited commits what it commits when editing ends (a title, a
    // tag, a name being edited in a list), and text an input method still composes goes into its
    // field. Open popups (a completion list) close first, as a click elsewhere would close them.
    void endEditing();
    // The delegate's answer to a deferred quit: YES terminates, NO keeps running.
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    bool isTerminationPending() const { return m_terminationPending; }
    bool isTerminating() const { return m_terminating; }

    // Turns SIGTERM and SIGINT into terminate() on the main thread. The handler only writes one
    // byte to a pipe; everything else happens in the event loop.
    void watchTerminationSignals();
    // Catches SIGTERM and SIGINT from now on, before there is an event loop to act on them: a
    // signal that arrives early waits in the pipe until watchTerminationSignals() reads it,
    // instead of ending the process on the spot. Then lets through the two signals that the
    // starter held back while the program loaded (`quillery` blocks them before it starts the
    // program; a blocked signal waits). Safe to call before the application object.
    static void catchTerminationSignalsEarly();
    // Whether one of the two signals arrived since catchTerminationSignalsEarly() (the byte it
    // left in the pipe stays there for the event loop).
    static bool terminationSignalCaught();

    // What ends the process once the delegate agreed and applicationWillTerminate() ran; by
    // default the main event loop is left with status 0. Tests put something else in.
    void setExitHandler(std::function<void(int status)> handler);

    // Tests that run several quits in one process start each from a running application.
    void resetTerminationStateForTesting();

    ActivationPolicy activationPolicy() const { return m_activationPolicy; }
    void setActivationPolicy(ActivationPolicy policy);

    // The window the user works in now: the active window when it is a main window (not a
    // dialog or a tool window), else the last main window that was active and is still shown.
    QWidget* mainWindow() const;
    // The window with the keyboard focus, or nullptr. While a menu's popup is up (one slid into
    // from another menu, say) the key window is the window that was key before it.
    QWidget* keyWindow() const;
    // Brings the application forward, whatever application the user is working in.
    void activateIgnoringOtherApps();

    // The input event the application is handling, or handled last: a key press or release
    // (a key equivalent reaches its command as a shortcut event), a mouse button or a pointer
    // move. QEvent::None before the first one. Commands ask it how they were invoked.
    QEvent::Type currentEventType() const { return m_currentEventType; }
    // The current event is a key event (a key down, a key up, or a key equivalent).
    bool currentEventIsKeyEvent() const;
    // The current event is a key event that the keyboard repeats because the key is held down.
    bool isRepeatingKeyEvent() const { return m_currentEventRepeats && currentEventIsKeyEvent(); }
    // The current event is the release of the left mouse button.
    bool currentEventIsLeftMouseUp() const {
        return m_currentEventType == QEvent::MouseButtonRelease && m_currentEventButton == Qt::LeftButton;
    }
    // Tests: an input event as the current event.
    void setCurrentEventTypeForTesting(QEvent::Type type, Qt::MouseButton button = Qt::NoButton) {
        m_currentEventType = type;
        m_currentEventButton = button;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void didFinishLaunching();
    // A quit was asked for, before the delegate is asked whether it may happen, and after editing
    // ended: owners of edits that wait to be handed to the store (typing is coalesced) hand them
    // over here, so the delegate's answer sees them.
    void terminationRequested();
    void willTerminate();

private:
    Application();
    void reallyTerminate();
    void readSignalPipe();
    void noteFocusWindowChange();

    ApplicationDelegate* m_delegate = nullptr;
    bool m_launched = false;
    bool m_terminationPending = false;
    bool m_terminating = false;
    // From the start of terminate() until the delegate has answered.
    bool m_answeringTermination = false;
    ActivationPolicy m_activationPolicy = ActivationPolicy::Regular;
    std::function<void(int)> m_exitHandler;
    QSocketNotifier* m_signalNotifier = nullptr;
    QPointer<QWidget> m_lastMainWindow;
    QPointer<QWidget> m_lastKeyWindow;
    QEvent::Type m_currentEventType = QEvent::None;
    Qt::MouseButton m_currentEventButton = Qt::NoButton;
    bool m_currentEventRepeats = false;
};

} // namespace platform
