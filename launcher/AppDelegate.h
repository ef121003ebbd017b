#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

// The whole behaviour of the login-item launcher. At launch it quits at once when Quillery is
// already running; otherwise it starts Quillery and waits for its finished-launching
// notification, answers it with the launched-automatically notification and quits a second
// later, or quits after ten seconds without one.
//
// Notifications travel as session-bus signals, in the form the program uses: the name
// "com.halvorn.DistributedNotification.appDidFinishLaunching" is the member
// "appDidFinishLaunching" of the interface "com.halvorn.DistributedNotification", sent from the
// path "/com/halvorn/DistributedNotificationCenter", without arguments.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(const QDBusConnection& connection, QObject* parent = nullptr);

    void applicationDidFinishLaunching();
    // The program's executable: this program's path less its last three components, then
    // "bin/quillery". Nothing when the path is too short or no file is there (logged).
    std::optional<QString> mainAppPath() const;
    static std::optional<QString> mainAppPath(const QString& launcherPath);

public slots:
    void mainAppDidLaunch();

private:
    bool isMainAppRunning() const;
    void terminate();
    void terminateAfter(int milliseconds);

    QDBusConnection m_connection;
};
