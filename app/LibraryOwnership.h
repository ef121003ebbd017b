#pragma once

#include "app/AppInstanceService.h"
#include "platform/foundation/ProcessLock.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// Which program has a library open: the one that holds the library's lock. A library is written
// by one program at a time. A later start on the same library hands its request (a link, a file,
// a reopen, selected text) to that program through the library's local socket, which works
// where the session bus does not (containers, remote logins, minimal desktops); where nobody
// answers there, it opens nothing.
//
// The lock is a file beside the package (".<package name>.running"), or in the user's runtime
// folder when the package's folder cannot take one. The socket lives in the user's runtime
// folder under a name made of the user's id and the package's path; only that user can reach
// it, and the program answers only callers of its own user.
//
// Main thread.
class LibraryOwnership : public QObject {
    Q_OBJECT
public:
    using Request = AppInstanceService::Request;

    explicit LibraryOwnership(const QString& libraryPath, QObject* parent = nullptr);
    ~LibraryOwnership() override;

    // The package, its folder's links resolved (the same library reached two ways is one).
    QString libraryPath() const { return m_libraryPath; }
    QString lockFilePath() const { return m_lock ? m_lock->path() : QString(); }
    static QString socketPath(const QString& libraryPath);

    // Takes the library's lock; false when another program holds it. Without a library path
    // there is nothing to take, and a lock that cannot be made anywhere is done without (the
    // program then runs as it would alone; the log says so).
    bool acquire();
    // From now on answers later starts' requests with what `perform` answers, and follows the
    // library to where the settings put it when they change (the user moved the library, opened
    // another, turned cloud sync on or off).
    bool listen(std::function<bool(const Request&)> perform);
    // Holds the library at `libraryPath` instead (the lock, and the socket while listening); the
    // log says so when another program has it open too.
    void follow(const QString& libraryPath);

    // Hands the request to the program that has the library open: nothing when none answered
    // within `wait`, else the exit status of this start.
    static std::optional<int> forwardToOwner(const Request& request, const QString& libraryPath,
                                             std::chrono::milliseconds wait = std::chrono::seconds(25));

private:
    // The lock of the library: nothing when another program holds it, a null lock when none can
    // be made anywhere (or there is no library path).
    static std::optional<std::unique_ptr<platform::ProcessLock>> lockLibrary(const QString& libraryPath);
    bool listenOnSocket();
    void answer(QLocalSocket* socket);

    QString m_libraryPath;
    std::unique_ptr<platform::ProcessLock> m_lock;
    QLocalServer* m_server = nullptr;
    std::function<bool(const Request&)> m_perform;
};
