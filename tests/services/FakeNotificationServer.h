/*
 * Stands in for the desktop's notification service, so a test can see what the code under test
 * would show. Calls arriving over D-Bus reach the slots, which fill two maps keyed by id, and the
 * test reads those maps directly. The test plays the user by sending a signal back over the same
 * connection.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A notification server on a private bus: it takes notifications, numbers them from 1, and
// closes them when asked; the test reads what it holds.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString summary;
        QString body;
    };
    explicit FakeNotificationServer(QDBusConnection connection) : m_connection(std::move(connection)) {
        // The object is exported before the name is claimed, so a client that sees the name also
        // finds the object.
        m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                    QDBusConnection::ExportAllSlots);
        m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    QMap<quint32, Shown> open;
    QMap<quint32, Shown> shown; // every notification taken, closed or not

    void click(quint32 id) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        m_connection.send(signal);
    }

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    quint32 Notify(const QString&, quint32, const QString&, const QString& summary, const QString& body,
                   const QStringList&, const QVariantMap&, int) {
        // Pre-increment makes the first id 1, and both maps share it. Closing removes only the
        // entry in open.
        open.insert(++m_last, {summary, body});
        shown.insert(m_last, {summary, body});
        return m_last;
    }
    void CloseNotification(quint32 id) { open.remove(id); }

private:
    QDBusConnection m_connection;
    quint32 m_last = 0;
};
