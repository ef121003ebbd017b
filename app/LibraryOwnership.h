#pragma once

#include "app/AppInstanceService.h"
#include "platform/foundation/ProcessLock.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;

// Which program has a library open: the one that holds the library's lock. A library is written
// by one program at a time. A later start on the same library hands its request (a link, a file,
// a reopen, selected text) to that program through the library's local socket, which works
// where the session bus does not (containers, remote logins, minimal desktops); where nobody
// answers there, it opens nothing.
//
// The lock is a file beside the package (".<package name>.running") and one in the user's runtime
// folder: a program takes every one it can (the package's folder may not take one at one start
// and take one at the next), and a later start defers to the holder of any. The socket lives in the user's
// runtime folder under a name made of the user's id and the package's path; only that user can reach it, and
// the program answers only callers of its own user. The lock file tells later starts whether its holder is
// still starting (they wait for it as long as it is) or running.
//
// Main thread.
class LibraryOwnership : public QObject {
    Q_OBJECT
public:
    using Request = AppInstanceService::Request;

    // `makesFolder`: the package's folder is made when missing (the default library's; a chosen
    // folder or the cloud container is never made here).
    explicit LibraryOwnership(const QString& libraryPath, bool makesFolder = true, QObject* parent = nullptr);
    ~LibraryOwnership() override;

    // The package, its folder's links resolved (the same library reached two ways is one).
    QString libraryPath() const { return m_libraryPath; }
    // The first of the lock files it holds.
    QString lockFilePath() const { return m_locks.empty() ? QString() : m_locks.front()->path(); }
    // False while the program runs without a lock, none being possible.
    bool isLocked() const { return !m_locks.empty(); }
    static QString socketPath(const QString& libraryPath);
    // The user's runtime folder ($XDG_RUNTIME_DIR) when it is the user's own and closed to others,
    // else a folder of the program's own under the user's cache folder that only the user can
    // have made (another name when another user made the first one there); empty when none can be
    // had.
    static QString runtimeFolder();
    // The library's own name among other users' and other libraries' in the runtime folder.
    static QString libraryKey(const QString& libraryPath);

    // Takes the library's lock; false when another program holds it. Without a library path
    // there is nothing to take, and a lock that cannot be made anywhere is done without (the
    // program then runs unlocked, isLocked() is false, and the log says so).
    bool acquire();
    // Opens the library's socket to later starts at once; what they hand over waits there until
    // serve() says how to answer. When there is no private folder for it, says on the error
    // stream and in the log that later starts cannot hand anything over.
    bool listen();
    // From now on answers later starts' requests with what `perform` answers, and follows the
    // library to where the settings put it when they change (the user moved the library, opened
    // another, turned cloud sync on or off).
    void serve(std::function<bool(const Request&)> perform);
    // The program has opened the library and answers at once from now on.
    void noteRunning();
    // Whether another program holds the library at `libraryPath` (never this one).
    bool isOpenElsewhere(const QString& libraryPath) const;
    // Tells the user that the library could not be locked, so that another program could open it
    // too.
    void tellLibraryIsNotLocked();
    // Holds the library at `libraryPath` instead (the lock, and the socket while listening). A
    // library that another program has open is not taken: this program keeps the one it holds,
    // puts the settings back to it and tells the user why.
    void follow(const QString& libraryPath);

    // Hands the request to the program that has the library open: nothing when none answered,
    // else the exit status of this start. A holder that is still starting is waited for as long
    // as it lives; otherwise the socket is tried for `connecting` and the answer awaited for
    // `wait`. A termination signal (SIGTERM, Ctrl+C) ends the wait.
    static std::optional<int> forwardToOwner(const Request& request, const QString& libraryPath,
                                             std::chrono::milliseconds wait = std::chrono::seconds(25),
                                             std::chrono::milliseconds connecting = std::chrono::seconds(3));

    // A start's wait for the program it hands its request to: as long as a holder of the
    // library's lock lives and says it is still starting, else for `wait`. Once it has waited a
    // while for a holder that is starting, it says so on the error stream, once.
    class HandOverWait {
    public:
        HandOverWait(const QString& libraryPath, std::chrono::milliseconds wait);
        // Looks again; false once the wait is over.
        bool goesOn();
        // Waits afresh, for `wait` now.
        void restart(std::chrono::milliseconds wait);

    private:
        QString m_libraryPath;
        QStringList m_lockFiles;
        std::chrono::milliseconds m_wait;
        QDeadlineTimer m_deadline;
        QElapsedTimer m_waited;
        bool m_told = false;
    };
    // The start gives up on a holder that does not answer: says so on the error stream and in an
    // alert, which a termination signal also closes. The exit status of the start.
    static int tellHolderDoesNotAnswer(const QString& libraryPath);

    // Shows an alert; tests replace it.
    using AlertPresenter = std::function<void(const QString& message, const QString& info)>;
    void setAlertPresenter(AlertPresenter presenter) { m_presentAlert = std::move(presenter); }

private:
    using Locks = std::vector<std::unique_ptr<platform::ProcessLock>>;
    // Every lock of the library that can be had: nothing when another program holds any of them,
    // none when none can be made anywhere (or there is no library path).
    static std::optional<Locks> lockLibrary(const QString& libraryPath);
    void setNote();
    static QStringList lockFileCandidates(const QString& libraryPath);
    // Whether a live holder of one of the library's lock files says it is still starting.
    static bool holderIsStarting(const QStringList& lockFiles);
    bool listenOnSocket();
    void answer(QLocalSocket* socket);
    void rememberLocationSettings();
    void restoreLocationSettings();

    QString m_libraryPath;
    bool m_makesFolder = true;
    Locks m_locks;
    QLocalServer* m_server = nullptr;
    std::function<bool(const Request&)> m_perform;
    QList<QPointer<QLocalSocket>> m_waiting;
    bool m_running = false;
    QList<std::pair<QString, QVariant>> m_locationSettings;
    bool m_restoringSettings = false;
    AlertPresenter m_presentAlert;
};
