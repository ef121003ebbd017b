/*
 * Carries the desktop portal's settings over D-Bus into the shared SystemAppearance. Values come
 * in by two paths: start() sends one asynchronous Read per setting, and settingChanged() receives
 * later changes as signals. Both strip the variant wrapping and end in apply(), which picks the
 * setter by namespace and key and ignores pairs it does not know. The object keeps no copy of the
 * values, so a setting that gets no usable answer leaves SystemAppearance as it was.
 */
#include "themes/UI/DesktopAppearanceWatcher.h"

#include "themes/SystemAppearance.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kAccentColor = QStringLiteral("accent-color");
const QString kReducedMotion = QStringLiteral("reduced-motion");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kEnableAnimations = QStringLiteral("enable-animations");

// Portals wrap the value in one or two variants depending on their version.
QVariant unwrapped(QVariant value) {
    // Stops at the first value that is not a QDBusVariant: a number inside two variants comes out
    // after two rounds, a bare number after none. The limit of three bounds the unwrapping.
    for (int i = 0; i < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

DesktopAppearanceWatcher::DesktopAppearanceWatcher(QDBusConnection connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)) {}

bool DesktopAppearanceWatcher::start() {
    if (!m_connection.isConnected())
        return false;
    // The generic form: a slot that takes the whole message is always found, whatever the value's type.
    m_connection.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(settingChanged(QDBusMessage)));
    // The reads follow the subscription, so a change made while they are under way still arrives
    // as a signal.
    readSetting(kAppearance, kColorScheme);
    readSetting(kAppearance, kAccentColor);
    readSetting(kAppearance, kReducedMotion);
    // This setting and reduced-motion both end in setReduceMotion(), so the one applied last
    // stands.
    readSetting(kGnomeInterface, kEnableAnimations);
    return true;
}

void DesktopAppearanceWatcher::readSetting(const QString& nameSpace, const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << nameSpace << key;
    // The call gives up after 2000 ms; the handler then sees an error reply and applies nothing.
    // As a child of this object, the watcher goes with it if no answer has come by then.
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, nameSpace, key](QDBusPendingCallWatcher* w) {
                const QDBusMessage reply = w->reply();
                // An unknown key or a missing portal: nothing is stated.
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                    apply(nameSpace, key, unwrapped(reply.arguments().first()));
                w->deleteLater();
            });
}

void DesktopAppearanceWatcher::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // The arguments are read by position below, so a message of another length is dropped.
    if (arguments.size() != 3)
        return;
    apply(arguments[0].toString(), arguments[1].toString(), unwrapped(arguments[2]));
}

void DesktopAppearanceWatcher::apply(const QString& nameSpace, const QString& key, const QVariant& value) {
    SystemAppearance& appearance = SystemAppearance::shared();
    if (nameSpace == kAppearance && key == kColorScheme) {
        bool ok = false;
        const uint scheme = value.toUInt(&ok);
        if (!ok)
            return;
        // 1 is dark and 2 is light; any other number, such as 0 or 3, counts as no preference.
        appearance.setColorScheme(scheme == 1   ? SystemAppearance::ColorScheme::Dark
                                  : scheme == 2 ? SystemAppearance::ColorScheme::Light
                                                : SystemAppearance::ColorScheme::NoPreference);
    } else if (nameSpace == kAppearance && key == kAccentColor) {
        // Three doubles; a value outside 0…1 means the desktop states no accent.
        if (value.userType() != qMetaTypeId<QDBusArgument>())
            return;
        // Must be const: on a non-const QDBusArgument, beginStructure() and endStructure() are the
        // overloads that write.
        const QDBusArgument argument = value.value<QDBusArgument>();
        double red = -1, green = -1, blue = -1;
        argument.beginStructure();
        argument >> red >> green >> blue;
        argument.endStructure();
        // One component out of range rejects the whole colour: (0.2, 0.5, 1.4) clears the accent
        // rather than being clamped.
        const auto inRange = [](double v) { return v >= 0 && v <= 1; };
        if (inRange(red) && inRange(green) && inRange(blue))
            appearance.setAccentColor(RGBAComponents{red, green, blue, 1});
        else
            appearance.setAccentColor(std::nullopt);
    } else if (nameSpace == kAppearance && key == kReducedMotion) {
        bool ok = false;
        const uint reduced = value.toUInt(&ok);
        if (ok)
            appearance.setReduceMotion(reduced == 1);
    } else if (nameSpace == kGnomeInterface && key == kEnableAnimations) {
        // The sense is reversed here: animations enabled (true) means reduced motion is false. A
        // value that is not a bool changes nothing.
        if (value.userType() == QMetaType::Bool)
            appearance.setReduceMotion(!value.toBool());
    }
}
