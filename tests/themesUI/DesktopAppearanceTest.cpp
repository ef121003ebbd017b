/*
 * Drives the desktop appearance watcher from a fake settings portal on a private D-Bus, and from
 * the application palette, and checks what reaches the shared SystemAppearance. The fake service
 * is registered before the watcher starts, so the initial reads find it; later changes arrive as
 * signals. Both travel through the event loop, which is why results are awaited with waitUntil.
 * SystemAppearance and the palette belong to the whole process, so each test undoes its changes at
 * the end.
 */
#include "themes/SystemAppearance.h"
#include "themes/UI/DesktopAppearanceWatcher.h"

#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

// The settings interface of the desktop portal, as far as the watcher uses it.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // 1 asks for dark, 2 for light and 0 states no preference.
    uint colorScheme = 1;
    bool answerAccent = true;

public slots:
    // QtDBus fills the trailing message parameter with the incoming call. It is not part of the
    // D-Bus signature, so callers send just the two strings.
    QDBusVariant Read(const QString& nameSpace, const QString& key, const QDBusMessage& message) {
        if (nameSpace == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            // Older portals wrap the value twice.
            return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme)));
        if (nameSpace == QLatin1String("org.freedesktop.appearance") &&
            key == QLatin1String("accent-color") && answerAccent) {
            // A structure of three doubles: red, green and blue. These fractions are exact in
            // binary, which lets the test compare them with ==.
            QDBusArgument accent;
            accent.beginStructure();
            accent << 0.25 << 0.5 << 0.75;
            accent.endStructure();
            return QDBusVariant(QVariant::fromValue(accent));
        }
        // Keeps QtDBus from sending the return value, so the caller gets only the error sent next.
        // The empty variant returned at the end satisfies the signature and goes nowhere.
        message.setDelayedReply(true);
        QDBusConnection(connectionName)
            .send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                           QStringLiteral("Requested setting not found")));
        return QDBusVariant(QVariant());
    }

signals:
    // Registering the object with ExportAllSignals relays this to the bus, so a plain emit in the
    // test reaches the watcher.
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

public:
    // Must be the name the service connection was opened under, since the error reply looks the
    // connection up by it.
    QString connectionName;
};

namespace {

// A bus of our own, so that the test never depends on (or disturbs) a desktop session.
class PrivateBus {
public:
    // On failure to find or start the daemon the address stays empty, and the test takes that as
    // its cue to skip.
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        // Without forking, the daemon stays a direct child that the destructor can kill. The 1 is
        // the file descriptor for its address, standard output, where QProcess can read it.
        m_process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                 QStringLiteral("--print-address=1")});
        if (!m_process.waitForStarted(testsupport::longWaitMs))
            return;
        // Waits for a complete line, since an earlier read could return nothing or half an
        // address.
        testsupport::waitUntil([&] { return m_process.canReadLine(); });
        address = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~PrivateBus() {
        m_process.kill();
        // Collects the killed child before QProcess is destroyed, waiting five seconds at most.
        m_process.waitForFinished(5000);
    }
    QString address;

private:
    QProcess m_process;
};

} // namespace

TEST(DesktopAppearance, FollowsThePortalsSettings) {
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    // Two separate connections, so that calls and signals really pass through the daemon as they
    // would between two programs.
    QDBusConnection service = QDBusConnection::connectToBus(bus.address, QStringLiteral("fake-portal"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("watcher"));
    ASSERT_TRUE(service.isConnected() && client.isConnected());
    FakePortalSettings portal;
    portal.connectionName = QStringLiteral("fake-portal");
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    // Claimed after the object is in place, so whoever sees the name can already call it.
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    SystemAppearance& appearance = SystemAppearance::shared();
    DesktopAppearanceWatcher watcher(client);
    ASSERT_TRUE(watcher.start());
    // The scheme of 1 arrives wrapped in two variants, so reaching dark also shows that both
    // layers are removed.
    EXPECT_TRUE(testsupport::waitUntil([&] { return appearance.isDark(); }));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        const RGBAComponents accent = appearance.systemColorComponents(SystemColor::controlAccent);
        return accent.red == 0.25 && accent.green == 0.5 && accent.blue == 0.75;
    }));

    // Counting starts once the initial values have arrived, so only later signals add to it.
    int changes = 0;
    QObject::connect(&appearance, &SystemAppearance::effectiveAppearanceChanged, &watcher,
                     [&] { ++changes; });
    emit portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                               QDBusVariant(uint(2)));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !appearance.isDark(); }));
    EXPECT_EQ(changes, 1);
    // This key has the opposite sense: animations switched off mean reduced motion switched on.
    emit portal.SettingChanged(QStringLiteral("org.gnome.desktop.interface"),
                               QStringLiteral("enable-animations"), QDBusVariant(false));
    EXPECT_TRUE(testsupport::waitUntil([&] { return appearance.reduceMotion(); }));
    // An accent outside 0…1 means the desktop states none.
    QDBusArgument none;
    none.beginStructure();
    none << -1.0 << -1.0 << -1.0;
    none.endStructure();
    emit portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
                               QDBusVariant(QVariant::fromValue(none)));
    // The colour that takes over depends on the machine's palette, so only the departure from 0.25
    // is checked.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return appearance.systemColorComponents(SystemColor::controlAccent).red != 0.25; }));
    // No preference: the palette decides again.
    emit portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                               QDBusVariant(uint(0)));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return appearance.colorScheme() == SystemAppearance::ColorScheme::NoPreference; }));

    // No later signal turned this off again, and it would stay on for other tests in the process.
    appearance.setReduceMotion(false);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
}

TEST(DesktopAppearance, WithoutAStatedPreferenceThePaletteDecides) {
    SystemAppearance& appearance = SystemAppearance::shared();
    appearance.setColorScheme(SystemAppearance::ColorScheme::NoPreference);
    const QPalette original = QApplication::palette();
    int changes = 0;
    // Ends the connection when the test returns. It is declared after the counter, so it goes
    // first and the lambda never sees a dead variable.
    QObject context;
    QObject::connect(&appearance, &SystemAppearance::effectiveAppearanceChanged, &context,
                     [&] { ++changes; });

    QPalette dark = original;
    // 0x20 / 255 is about 0.13, so the window colour counts as dark.
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    dark.setColor(QPalette::Highlight, QColor(0xe0, 0x60, 0x10));
    QApplication::setPalette(dark);
    EXPECT_TRUE(testsupport::waitUntil([&] { return appearance.isDark(); }));
    // Darkness and accent both change with this palette, so more than one notice is acceptable.
    EXPECT_GE(changes, 1);
    const RGBAComponents accent = appearance.systemColorComponents(SystemColor::controlAccent);
    // With no accent stated, the palette's highlight supplies it: 0xe0 / 255 is about 0.878.
    EXPECT_NEAR(accent.red, 0xe0 / 255.0, 1e-3);

    // A stated light preference wins over a dark palette.
    appearance.setColorScheme(SystemAppearance::ColorScheme::Light);
    EXPECT_FALSE(appearance.isDark());
    appearance.setColorScheme(SystemAppearance::ColorScheme::NoPreference);
    // The final wait needs the palette found at the start to be a light one.
    QApplication::setPalette(original);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !appearance.isDark(); }));
}

#include "DesktopAppearanceTest.moc"
