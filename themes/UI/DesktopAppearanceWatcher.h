#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

// Follows the desktop's light or dark preference, its accent colour and its wish for fewer
// animations through the XDG desktop portal's settings (org.freedesktop.appearance color-scheme,
// accent-color and reduced-motion, or GNOME's enable-animations) and feeds them to
// SystemAppearance. Without a portal nothing is stated, and the appearance follows the palette.
class DesktopAppearanceWatcher : public QObject {
    Q_OBJECT
public:
    explicit DesktopAppearanceWatcher(QDBusConnection connection = QDBusConnection::sessionBus(),
                                      QObject* parent = nullptr);

    // Subscribes to changes and asks for the current values; the answers arrive asynchronously.
    // False when there is no bus to ask.
    bool start();

private slots:
    // SettingChanged(namespace, key, value).
    void settingChanged(const QDBusMessage& message);

private:
    void readSetting(const QString& nameSpace, const QString& key);
    void apply(const QString& nameSpace, const QString& key, const QVariant& value);

    QDBusConnection m_connection;
};
