#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class AppDelegate;

// The running program's door on the session bus. A second start of `quillery` hands its work
// (a link, a file, a plain reopen, selected text) to the running program through it and exits;
// the running program answers only callers of its own user.
//
// Main thread.
class AppInstanceService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.halvorn.Quillery.Application")
public:
    static inline const QString objectPath = QStringLiteral("/com/halvorn/Quillery");
    static inline const QString interfaceName = QStringLiteral("com.halvorn.Quillery.Application");
    static inline const QString addSelectedTextOption = QStringLiteral("--add-selected-text");

    explicit AppInstanceService(AppDelegate& delegate, QObject* parent = nullptr);

    // Puts the service on the session bus (object first, then the bus name the launcher and
    // second starts look for). False when the bus is not there or the name is taken.
    bool registerOnSessionBus(const QString& serviceName);

    // What a command line asks of the program, read from its arguments after the program name.
    struct Request {
        enum Kind { Reopen, URL, File, AddSelectedText } kind = Reopen;
        QString argument;
    };
    static Request requestFromArguments(const QStringList& arguments);

    // How long a start waits for a running program's answer, unless told to go on.
    static constexpr std::chrono::milliseconds answerWait = std::chrono::seconds(25);

    // Hands the request to a program already running under `serviceName`. Nothing when none runs
    // or it went away without answering (the caller starts the program itself); else the exit
    // status of this start. The program answers from its event loop, which its start (a large
    // library's load) or a hang holds up: while it has not answered, `keepWaiting` is asked on
    // each turn (without it, for `answerWait`); when it says no, the start gives up with what
    // `gaveUp` answers (without it, 1 and a line on the error stream). A termination signal (SIGTERM,
    // Ctrl+C) also ends the wait, with 1.
    static std::optional<int> forwardToRunningInstance(const Request& request, const QString& serviceName,
                                                       const std::function<bool()>& keepWaiting = {},
                                                       const std::function<int()>& gaveUp = {});
    // The running program's side of a request that reached it another way than the bus (the
    // library's local socket): what the bus method of that request does. Answers whether the
    // program took it.
    static bool perform(AppDelegate& delegate, const Request& request);
    // The exit status of a start whose request the running program answered with `taken`; says
    // why on the error stream when it is not 0.
    static int statusForAnswer(const Request& request, bool taken);

public slots:
    Q_SCRIPTABLE void handleURLEvent(const QString& request);
    Q_SCRIPTABLE bool openFile(const QString& path);
    Q_SCRIPTABLE void reopen();
    Q_SCRIPTABLE bool addToQuillery(const QString& text);

private:
    // The caller runs as this program's user; anything else is refused with an error reply.
    bool callerIsSameUser();

    AppDelegate& m_delegate;
};
