/*
 * Drives one launch from start to exit on the Qt event loop: every path through
 * applicationDidFinishLaunching either quits or leaves a timer that will. It looks for a running
 * program on the bus, subscribes to the bus signal, then spawns the executable; mainAppDidLaunch
 * is the slot that answers the signal. The bus connection is the only state. Without a bus the
 * program is still started, but no signal can arrive, so the longer timer ends the process.
 */
#include "AppDelegate.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

const QString kObjectPath = QStringLiteral("/com/halvorn/DistributedNotificationCenter");
const QString kInterface = QStringLiteral("com.halvorn.DistributedNotification");
const QString kDidFinishLaunching = QStringLiteral("appDidFinishLaunching");
const QString kDidLaunchAutomatically = QStringLiteral("appDidLaunchAutomatically");

// Both editions of the program, compared in lower case.
const QStringList kBundleIdentifiers{QStringLiteral("com.halvorn.quillery"),
                                     QStringLiteral("com.halvorn.quillery-varnex")};

void log(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

AppDelegate::AppDelegate(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection) {}

void AppDelegate::applicationDidFinishLaunching() {
    if (isMainAppRunning()) {
        terminate();
        return;
    }
    // Subscribed before the process is started, so that a quick start cannot announce itself
    // unheard. The empty service name accepts the signal from any sender.
    if (m_connection.isConnected())
        m_connection.connect(QString(), kObjectPath, kInterface, kDidFinishLaunching, this,
                             SLOT(mainAppDidLaunch()));
    const std::optional<QString> path = mainAppPath();
    if (!path) {
        terminate();
        return;
    }
    if (!QProcess::startDetached(*path, {})) {
        log(QStringLiteral("[Error] Failed to launch Quillery."));
        terminate();
        return;
    }
    terminateAfter(10000);
}

bool AppDelegate::isMainAppRunning() const {
    if (!m_connection.isConnected() || !m_connection.interface())
        return false;
    const QDBusReply<QStringList> names = m_connection.interface()->registeredServiceNames();
    if (!names.isValid())
        return false;
    for (const QString& name : names.value()) {
        // The listed identifiers are lower case, so lowering the bus name makes the match ignore
        // case.
        if (kBundleIdentifiers.contains(name.toLower()))
            return true;
    }
    return false;
}

std::optional<QString> AppDelegate::mainAppPath() const {
    return mainAppPath(QCoreApplication::applicationFilePath());
}

std::optional<QString> AppDelegate::mainAppPath(const QString& launcherPath) {
    QStringList components = launcherPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.size() < 3)
        return std::nullopt;
    // For example, /opt/app/lib/launcher/run splits into five components; dropping three leaves
    // opt and app, which gives /opt/app/bin/quillery. Exactly three components leave none, which
    // gives /bin/quillery.
    components.resize(components.size() - 3);
    components << QStringLiteral("bin") << QStringLiteral("quillery");
    const QString path = QLatin1Char('/') + components.join(QLatin1Char('/'));
    if (!QFileInfo::exists(path)) {
        log(QStringLiteral("[Error] Could not find executable at %1").arg(path));
        return std::nullopt;
    }
    return path;
}

void AppDelegate::mainAppDidLaunch() {
    // The ten-second timer is not cancelled; whichever timer fires first quits.
    terminateAfter(1000);
    m_connection.send(QDBusMessage::createSignal(kObjectPath, kInterface, kDidLaunchAutomatically));
}

void AppDelegate::terminate() {
    QCoreApplication::quit();
}

void AppDelegate::terminateAfter(int milliseconds) {
    QTimer::singleShot(milliseconds, this, &AppDelegate::terminate);
}
