#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

// Notifications between programs of the same user, as D-Bus signals on the session bus.
//
// A notification name becomes a signal: "com.halvorn.DistributedNotification.appDidFinishLaunching"
// is the member "appDidFinishLaunching" of the interface "com.halvorn.DistributedNotification",
// sent from the object path "/com/halvorn/DistributedNotificationCenter". A name that has no such
// split (no dot, or parts D-Bus does not allow) is sent as that member of the interface
// "com.halvorn.DistributedNotificationCenter". The notification's object, when there is one, is
// the signal's single string argument; without one the signal has no arguments. Any program that
// speaks D-Bus can take part; nothing of ours needs to be linked.
//
// Main thread only; observers are called on the main thread.
class DistributedNotificationCenter : public QObject {
    Q_OBJECT
public:
    using Observer = std::function<void(const QString& name, const QString& object)>;

    // The center on the user's session bus.
    static DistributedNotificationCenter& defaultCenter();

    explicit DistributedNotificationCenter(const QDBusConnection& connection, QObject* parent = nullptr);

    // Whether a bus is there; without one nothing is sent or received.
    bool isConnected() const;

    // False when the name cannot be a signal or the bus did not take it.
    virtual bool postNotificationName(const QString& name, const QString& object = QString());

    // Calls the observer for every notification of that name from any program (this one
    // included), whatever its object. The returned handle stops the observation when it is
    // deleted (or passed to removeObserver); it belongs to the center. Null when the name cannot
    // be a signal or there is no bus.
    QObject* addObserver(const QString& name, Observer observer);
    void removeObserver(QObject* handle);

    static QString objectPath();
    struct SignalName {
        QString interface;
        QString member;
    };
    // How a notification name travels, or nothing when it cannot.
    static std::optional<SignalName> signalName(const QString& notificationName);

private:
    QDBusConnection m_connection;
};

} // namespace platform
