#include "app/LibraryOwnership.h"

#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "app/LaunchDiagnostics.h"
#include "library/QYDataCenter.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/CloudContainer.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What travels on the socket, in both directions: the request's kind and argument one way, one
// byte (taken or not) back.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

// What the holder of a library's lock says in it.
const QByteArray kStartingNote = QByteArrayLiteral("starting");
const QByteArray kRunningNote = QByteArrayLiteral("running");

// How often a waiting start looks whether it was asked to stop.
constexpr int kWaitSliceMilliseconds = 100;
// How long a start waits for a holder that is starting before it says so.
constexpr int kStillStartingNoticeMilliseconds = 2000;

// The user's own folder at `path` that no other user can write to, made when missing (closed to
// everyone else); false when it is not there and cannot be made, or is not such a folder.
bool isPrivateFolder(const QString& path, bool make) {
    const QByteArray encoded = QFile::encodeName(path);
    if (make)
        ::mkdir(encoded.constData(), S_IRWXU);
    struct stat status = {};
    // Not through a link: a link there could have been put by someone else.
    if (::lstat(encoded.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid())
        return false;
    return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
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

// The settings that say which library the program opens.
QStringList locationSettingKeys() {
    return {UserDefaultsKey::libraryURLBookmarkData, UserDefaultsKey::designatedLibraryPathString,
            UserDefaultsKey::enableiCloudSync, platform::CloudContainer::FolderSettingKey};
}

} // namespace

LibraryOwnership::LibraryOwnership(const QString& libraryPath, bool makesFolder, QObject* parent)
    : QObject(parent), m_libraryPath(normalizedLibraryPath(libraryPath)), m_makesFolder(makesFolder) {
    m_presentAlert = [](const QString& message, const QString& info) {
        QMessageBox* alert = AlertQuillery::warning(message, info);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->open();
    };
}

LibraryOwnership::~LibraryOwnership() {
    if (m_server)
        m_server->close();
}

QString LibraryOwnership::runtimeFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && isPrivateFolder(QFile::decodeName(runtime), false))
        return QDir::cleanPath(QFile::decodeName(runtime));
    // Not the system's shared temporary folder, where anyone can make the folder first: the
    // user's cache folder, which lies in the user's home. Where that is shared after all, a
    // folder another user made there first is never used: the user's own name is tried next.
    // Every start of the user tries them in this order and so meets at the same one.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return QString();
    QDir().mkpath(cache);
    for (const QString& name :
         {QStringLiteral("quillery-runtime"), QStringLiteral("quillery-runtime-%1").arg(::geteuid())}) {
        const QString folder = QDir::cleanPath(cache + QLatin1Char('/') + name);
        if (isPrivateFolder(folder, true))
            return folder;
    }
    return QString();
}

QString LibraryOwnership::libraryKey(const QString& libraryPath) {
    const QByteArray digest = QCryptographicHash::hash(libraryPath.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("quillery-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest.toHex().left(16)));
}

QString LibraryOwnership::socketPath(const QString& libraryPath) {
    if (libraryPath.isEmpty())
        return QString();
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + libraryKey(libraryPath) + QStringLiteral(".socket");
}

QStringList LibraryOwnership::lockFileCandidates(const QString& libraryPath) {
    const QFileInfo package(libraryPath);
    // The runtime folder's first: it is the user's alone, so the user's starts meet there before
    // any of them touches the package's folder, which others may share.
    QStringList candidates;
    const QString runtime = runtimeFolder();
    if (!runtime.isEmpty())
        candidates.append(runtime + QLatin1Char('/') + libraryKey(libraryPath) + QStringLiteral(".running"));
    candidates.append(package.absolutePath() + QStringLiteral("/.") + package.fileName() +
                      QStringLiteral(".running"));
    return candidates;
}

bool LibraryOwnership::acquire() {
    if (!m_libraryPath.isEmpty() && m_makesFolder) {
        // The folder of the default library does not exist before the first start (the store
        // makes it anyway); once it does, the library has the name a later start finds, links
        // and all.
        QDir().mkpath(QFileInfo(m_libraryPath).absolutePath());
        m_libraryPath = normalizedLibraryPath(m_libraryPath);
    }
    std::optional<Locks> locks = lockLibrary(m_libraryPath);
    if (!locks)
        return false;
    m_locks = std::move(*locks);
    setNote();
    return true;
}

void LibraryOwnership::setNote() {
    for (const std::unique_ptr<platform::ProcessLock>& lock : m_locks)
        lock->setNote(m_running ? kRunningNote : kStartingNote);
}

std::optional<LibraryOwnership::Locks> LibraryOwnership::lockLibrary(const QString& libraryPath) {
    Locks locks;
    if (libraryPath.isEmpty())
        return locks;
    // A folder that cannot take the lock file (read-only, or missing) cannot take the library's
    // writes either, but the lock still keeps two programs apart from the runtime folder. Which
    // of them could be had may differ from one start to the next (the folder was read-only, the
    // runtime folder was another): every one is taken, and a holder of any keeps this start out.
    platform::Error error;
    for (const QString& path : lockFileCandidates(libraryPath)) {
        auto lock = std::make_unique<platform::ProcessLock>(path);
        switch (lock->tryLock(&error)) {
        case platform::ProcessLock::Result::Acquired:
            locks.push_back(std::move(lock));
            break;
        case platform::ProcessLock::Result::HeldElsewhere:
            return std::nullopt;
        case platform::ProcessLock::Result::Failed:
            break;
        }
    }
    if (locks.empty())
        QY_LOG(error, library,
               QStringLiteral("The library [%1] cannot be locked (%2); another program could open it too.")
                   .arg(libraryPath, error.localizedDescription()));
    return locks;
}

bool LibraryOwnership::holderIsStarting(const QStringList& lockFiles) {
    for (const QString& path : lockFiles) {
        if (!platform::ProcessLock::readNote(path).startsWith(kStartingNote))
            continue;
        // The note stays when its writer ends; only a lock still held is a holder alive.
        platform::ProcessLock probe(path);
        return probe.tryLock() == platform::ProcessLock::Result::HeldElsewhere;
    }
    return false;
}

bool LibraryOwnership::listen() {
    if (m_server)
        return true;
    if (!m_libraryPath.isEmpty() && runtimeFolder().isEmpty()) {
        const QString text = QStringLiteral(
            "No folder of the user's own can hold the program's socket (the runtime folder is not "
            "set or not private, and the cache folder's are another user's): a later start "
            "cannot hand its links and files over to this program.");
        std::fprintf(stderr, "quillery: %s\n", qPrintable(text));
        QY_LOG(error, general, text);
        return false;
    }
    return listenOnSocket();
}

void LibraryOwnership::serve(std::function<bool(const Request&)> perform) {
    m_perform = std::move(perform);
    // The library moves when the user moves it, opens another or turns cloud sync on or off: the
    // lock and the socket go with it, so that a later start finds this program on the library it
    // has open.
    rememberLocationSettings();
    platform::UserDefaults& defaults = QYUserDefaults::standardUserDefaults().userDefaults();
    connect(&defaults, &platform::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (!m_restoringSettings && locationSettingKeys().contains(key))
            follow(QYDataCenter::libraryLocationFromSettings().path);
    });
    const QList<QPointer<QLocalSocket>> waiting = std::exchange(m_waiting, {});
    for (const QPointer<QLocalSocket>& socket : waiting) {
        if (socket)
            answer(socket);
    }
}

void LibraryOwnership::noteRunning() {
    m_running = true;
    setNote();
}

bool LibraryOwnership::isOpenElsewhere(const QString& libraryPath) const {
    const QString path = normalizedLibraryPath(libraryPath);
    return !path.isEmpty() && path != m_libraryPath && !lockLibrary(path);
}

void LibraryOwnership::tellLibraryIsNotLocked() {
    if (!m_presentAlert)
        return;
    m_presentAlert(
        QYLocalizedString("The library cannot be locked."),
        QYLocalizedString("Quillery could not make a lock file for %1, so another Quillery program "
                          "could open the same library, and the two would overwrite each other’s "
                          "changes. Keep only this program open on it, and make sure the library’s "
                          "folder can be written to.")
            .arg(localizedQuoted(QDir::toNativeSeparators(m_libraryPath))));
}

void LibraryOwnership::rememberLocationSettings() {
    const platform::UserDefaults& defaults = QYUserDefaults::standardUserDefaults().userDefaults();
    m_locationSettings.clear();
    for (const QString& key : locationSettingKeys())
        m_locationSettings.append({key, defaults.objectForKey(key)});
}

void LibraryOwnership::restoreLocationSettings() {
    platform::UserDefaults& defaults = QYUserDefaults::standardUserDefaults().userDefaults();
    m_restoringSettings = true;
    for (const auto& [key, value] : m_locationSettings) {
        if (defaults.objectForKey(key) == value)
            continue;
        if (value.isValid())
            defaults.setObject(value, key);
        else
            defaults.removeObjectForKey(key);
    }
    m_restoringSettings = false;
}

void LibraryOwnership::follow(const QString& libraryPath) {
    const QString path = normalizedLibraryPath(libraryPath);
    if (path.isEmpty() || path == m_libraryPath) {
        rememberLocationSettings();
        return;
    }
    std::optional<Locks> locks = lockLibrary(path);
    if (!locks) {
        // Two programs writing one library overwrite each other's changes: this one stays with
        // the library it holds, and the store, which reads the settings, stays there too.
        restoreLocationSettings();
        if (QYDataCenter* store = QYDataCenter::existingDefaultCenter())
            store->invalidateLocalPackageURL();
        QY_LOG(error, library,
               QStringLiteral(
                   "The library [%1] is open in another program; this program keeps the library [%2].")
                   .arg(path, m_libraryPath));
        if (m_presentAlert)
            m_presentAlert(QYLocalizedString("The library is open in another Quillery program."),
                           QYLocalizedString(
                               "%1 is open in another Quillery program, and two programs writing one library "
                               "overwrite each other’s changes. Quillery keeps using %2. Quit the other "
                               "program first, then try again.")
                               .arg(localizedQuoted(QFileInfo(path).fileName()),
                                    localizedQuoted(QDir::toNativeSeparators(m_libraryPath))));
        return;
    }
    m_libraryPath = path;
    m_locks = std::move(*locks);
    setNote();
    rememberLocationSettings();
    const bool wasListening = m_server != nullptr;
    delete m_server;
    m_server = nullptr;
    if (wasListening)
        listenOnSocket();
}

bool LibraryOwnership::listenOnSocket() {
    const QString path = socketPath(m_libraryPath);
    if (path.isEmpty())
        return false;
    // Without a lock, a socket there may be another program's: only one nobody answers at is
    // taken over.
    if (m_locks.empty()) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(kWaitSliceMilliseconds)) {
            QY_LOG(error, general,
                   QStringLiteral("Another program answers at [%1]; later starts reach that one.").arg(path));
            return false;
        }
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a program that ended without closing it: the lock says it is nobody's now.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        QY_LOG(error, general,
               QStringLiteral("Later starts cannot reach the program through [%1]: %2")
                   .arg(path, m_server->errorString()));
        delete m_server;
        m_server = nullptr;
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
    if (!m_perform) {
        if (!m_waiting.contains(socket))
            m_waiting.append(socket);
        return;
    }
    QDataStream in(socket);
    in.setVersion(kStreamVersion);
    in.startTransaction();
    quint8 kind = 0;
    QString argument;
    in >> kind >> argument;
    if (!in.commitTransaction())
        return; // the rest is still on its way
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (kind > Request::AddSelectedText) {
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
                                                    std::chrono::milliseconds wait,
                                                    std::chrono::milliseconds connecting) {
    const QString normalized = normalizedLibraryPath(libraryPath);
    const QString path = socketPath(normalized);
    if (path.isEmpty())
        return std::nullopt;
    const auto stopped = [](bool handedOver) {
        std::fprintf(stderr, handedOver ? "quillery: Stopped waiting; the running program takes the request "
                                          "when it has finished starting.\n"
                                        : "quillery: Stopped waiting for the program that has the library "
                                          "open.\n");
        return handedOver ? 0 : 1;
    };
    // The owner may have taken the lock a moment ago and not be listening yet; one that is
    // still starting is waited for as long as it takes.
    HandOverWait waiting(normalized, connecting);
    QLocalSocket socket;
    for (;;) {
        if (platform::Application::terminationSignalCaught())
            return stopped(false);
        socket.connectToServer(path);
        if (socket.waitForConnected(kWaitSliceMilliseconds))
            break;
        if (!waiting.goesOn())
            return std::nullopt;
        QThread::msleep(50);
    }
    QDataStream out(&socket);
    out.setVersion(kStreamVersion);
    out << quint8(request.kind) << request.argument;
    socket.flush();
    // The owner answers from its event loop, which its start (a large library's load) holds up a
    // while. What was sent waits for it in the socket even when this start stops waiting.
    waiting.restart(wait);
    while (socket.bytesAvailable() < 1) {
        if (platform::Application::terminationSignalCaught())
            return stopped(true);
        if (socket.waitForReadyRead(kWaitSliceMilliseconds) || socket.bytesAvailable() > 0)
            break;
        // The owner went away without answering.
        if (socket.state() != QLocalSocket::ConnectedState)
            return std::nullopt;
        if (!waiting.goesOn())
            return std::nullopt;
    }
    QDataStream in(&socket);
    in.setVersion(kStreamVersion);
    quint8 taken = 0;
    in >> taken;
    return AppInstanceService::statusForAnswer(request, taken != 0);
}

LibraryOwnership::HandOverWait::HandOverWait(const QString& libraryPath, std::chrono::milliseconds wait)
    : m_libraryPath(normalizedLibraryPath(libraryPath)), m_lockFiles(lockFileCandidates(m_libraryPath)),
      m_wait(wait), m_deadline(wait) {
    m_waited.start();
}

void LibraryOwnership::HandOverWait::restart(std::chrono::milliseconds wait) {
    m_wait = wait;
    m_deadline.setRemainingTime(wait);
}

bool LibraryOwnership::HandOverWait::goesOn() {
    if (!holderIsStarting(m_lockFiles))
        return !m_deadline.hasExpired();
    m_deadline.setRemainingTime(m_wait);
    // A start that seems to do nothing for seconds gets started again, and again.
    if (!m_told && m_waited.hasExpired(kStillStartingNoticeMilliseconds)) {
        m_told = true;
        std::fprintf(
            stderr,
            "quillery: The library “%s” is still being opened by another Quillery program; this start "
            "hands its request over to it once it is open.\n",
            qPrintable(QDir::toNativeSeparators(m_libraryPath)));
    }
    return true;
}

int LibraryOwnership::tellHolderDoesNotAnswer(const QString& libraryPath) {
    const QString path = QDir::toNativeSeparators(normalizedLibraryPath(libraryPath));
    std::fprintf(stderr, "quillery: The library “%s” is open in another process, which did not answer.\n",
                 qPrintable(path));
    // Started from the desktop, nobody reads the error stream.
    const QString message =
        QYLocalizedString("The library is open in another Quillery program that does not answer.");
    QMessageBox* alert = AlertQuillery::warning(
        message, QYLocalizedString("%1 is open in another Quillery program, which did not answer. Quit that "
                                   "program, or end it if it does not respond, then open Quillery again.")
                     .arg(localizedQuoted(path)));
    // Asked to stop (SIGTERM, Ctrl+C in the terminal it was started from), the start ends as it
    // would have after the alert.
    QTimer signalWatch;
    QObject::connect(&signalWatch, &QTimer::timeout, alert, [alert] {
        if (platform::Application::terminationSignalCaught())
            alert->done(0);
    });
    signalWatch.start(kWaitSliceMilliseconds);
    QTimer::singleShot(0, alert, [message] { qCInfo(lcLaunch, "alert shown: %s", qPrintable(message)); });
    alert->exec();
    delete alert;
    return 1;
}
