#include "app/LibraryOwnership.h"

#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "library/QYDataCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/CloudContainer.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// What travels on the socket, in both directions: the request's kind and argument one way, one
// byte (taken or not) back.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

// The library's own name among other users' and other libraries' in a shared folder.
QString libraryKey(const QString& libraryPath) {
    const QByteArray digest = QCryptographicHash::hash(libraryPath.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("quillery-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest.toHex().left(16)));
}

QString runtimeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// The user the other end of a local socket runs as; -1 when the system does not say.
qint64 peerUser(const QLocalSocket& socket) {
    ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return qint64(credentials.uid);
}

// The package, its folder's links resolved. Through its folder, which exists once the lock can
// sit in it: the package itself is missing until a first start makes it.
QString normalizedLibraryPath(const QString& libraryPath) {
    if (libraryPath.isEmpty())
        return QString();
    const QFileInfo package(QDir::cleanPath(QFileInfo(libraryPath).absoluteFilePath()));
    const QString folder = QFileInfo(package.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? package.absolutePath() : folder) + QLatin1Char('/') + package.fileName();
}

} // namespace

LibraryOwnership::LibraryOwnership(const QString& libraryPath, QObject* parent)
    : QObject(parent), m_libraryPath(normalizedLibraryPath(libraryPath)) {}

LibraryOwnership::~LibraryOwnership() {
    if (m_server)
        m_server->close();
}

QString LibraryOwnership::socketPath(const QString& libraryPath) {
    const QString folder = runtimeFolder();
    if (folder.isEmpty() || libraryPath.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + libraryKey(libraryPath) + QStringLiteral(".socket");
}

bool LibraryOwnership::acquire() {
    if (!m_libraryPath.isEmpty()) {
        // The folder of the default library does not exist before the first start (the store
        // makes it anyway); once it does, the library has the name a later start finds, links
        // and all.
        QDir().mkpath(QFileInfo(m_libraryPath).absolutePath());
        m_libraryPath = normalizedLibraryPath(m_libraryPath);
    }
    std::optional<std::unique_ptr<platform::ProcessLock>> lock = lockLibrary(m_libraryPath);
    if (!lock)
        return false;
    m_lock = std::move(*lock);
    return true;
}

std::optional<std::unique_ptr<platform::ProcessLock>>
LibraryOwnership::lockLibrary(const QString& libraryPath) {
    if (libraryPath.isEmpty())
        return nullptr;
    const QFileInfo package(libraryPath);
    // A folder that cannot take the lock file (read-only) cannot take the library's writes
    // either, but the lock still keeps two programs apart from the runtime folder.
    QDir().mkpath(package.absolutePath());
    const QString runtime = runtimeFolder();
    const QStringList candidates = {
        package.absolutePath() + QStringLiteral("/.") + package.fileName() + QStringLiteral(".running"),
        runtime.isEmpty() ? QString()
                          : runtime + QLatin1Char('/') + libraryKey(libraryPath) + QStringLiteral(".running"),
    };
    platform::Error error;
    for (const QString& path : candidates) {
        if (path.isEmpty())
            continue;
        auto lock = std::make_unique<platform::ProcessLock>(path);
        switch (lock->tryLock(&error)) {
        case platform::ProcessLock::Result::Acquired:
            return lock;
        case platform::ProcessLock::Result::HeldElsewhere:
            return std::nullopt;
        case platform::ProcessLock::Result::Failed:
            break;
        }
    }
    QY_LOG(error, library,
           QStringLiteral("The library [%1] cannot be locked (%2); another program could open it too.")
               .arg(libraryPath, error.localizedDescription()));
    return nullptr;
}

bool LibraryOwnership::listen(std::function<bool(const Request&)> perform) {
    m_perform = std::move(perform);
    // The library moves when the user moves it, opens another or turns cloud sync on or off: the
    // lock and the socket go with it, so that a later start finds this program on the library it
    // has open.
    platform::UserDefaults& defaults = QYUserDefaults::standardUserDefaults().userDefaults();
    connect(&defaults, &platform::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == UserDefaultsKey::libraryURLBookmarkData || key == UserDefaultsKey::enableiCloudSync ||
            key == platform::CloudContainer::FolderSettingKey)
            follow(QYDataCenter::libraryLocationFromSettings());
    });
    return listenOnSocket();
}

void LibraryOwnership::follow(const QString& libraryPath) {
    const QString path = normalizedLibraryPath(libraryPath);
    if (path.isEmpty() || path == m_libraryPath)
        return;
    std::optional<std::unique_ptr<platform::ProcessLock>> lock = lockLibrary(path);
    m_libraryPath = path;
    m_lock.reset();
    delete m_server;
    m_server = nullptr;
    if (!lock) {
        QY_LOG(error, library,
               QStringLiteral("The library [%1] is open in another program as well.").arg(path));
        return;
    }
    m_lock = std::move(*lock);
    listenOnSocket();
}

bool LibraryOwnership::listenOnSocket() {
    const QString path = socketPath(m_libraryPath);
    if (path.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a program that ended without closing it: the lock says it is nobody's now.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        QY_LOG(error, general,
               QStringLiteral("Later starts cannot reach the program through [%1]: %2")
                   .arg(path, m_server->errorString()));
        return false;
    }
    QLocalServer* server = m_server;
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (peerUser(*socket) != qint64(::getuid())) {
                socket->abort();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
            if (socket->bytesAvailable() > 0)
                answer(socket);
        }
    });
    return true;
}

void LibraryOwnership::answer(QLocalSocket* socket) {
    QDataStream in(socket);
    in.setVersion(kStreamVersion);
    in.startTransaction();
    quint8 kind = 0;
    QString argument;
    in >> kind >> argument;
    if (!in.commitTransaction())
        return; // the rest is still on its way
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (kind > Request::AddSelectedText || !m_perform) {
        socket->abort();
        return;
    }
    Request request;
    request.kind = Request::Kind(kind);
    request.argument = argument;
    const auto reply = [socket](bool taken) {
        QDataStream out(socket);
        out.setVersion(kStreamVersion);
        out << quint8(taken ? 1 : 0);
        socket->flush();
        socket->disconnectFromServer();
    };
    // Only selected text answers with the outcome; the others are taken as they arrive, and the
    // start that sent them need not wait for what they open (a question to the user, say).
    if (request.kind == Request::AddSelectedText) {
        reply(m_perform(request));
        return;
    }
    reply(true);
    m_perform(request);
}

std::optional<int> LibraryOwnership::forwardToOwner(const Request& request, const QString& libraryPath,
                                                    std::chrono::milliseconds wait) {
    const QString path = socketPath(normalizedLibraryPath(libraryPath));
    if (path.isEmpty())
        return std::nullopt;
    const QDeadlineTimer deadline(wait);
    // The owner may have taken the lock a moment ago and not be listening yet.
    const QDeadlineTimer connecting(std::min<std::chrono::milliseconds>(wait, std::chrono::seconds(3)));
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(int(connecting.remainingTime())))
            break;
        if (connecting.hasExpired())
            return std::nullopt;
        QThread::msleep(50);
    }
    QDataStream out(&socket);
    out.setVersion(kStreamVersion);
    out << quint8(request.kind) << request.argument;
    socket.flush();
    // The owner answers from its event loop, which a long library load may hold up a while.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())) && socket.bytesAvailable() < 1)
            return std::nullopt;
    }
    QDataStream in(&socket);
    in.setVersion(kStreamVersion);
    quint8 taken = 0;
    in >> taken;
    return AppInstanceService::statusForAnswer(request, taken != 0);
}
