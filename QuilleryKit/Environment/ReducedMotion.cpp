/*
 * Asks the KDE, GTK and GNOME settings in turn whether animations should be reduced, stopping at
 * the first yes. The two file checks share one configuration folder; the last check starts a
 * process and may block the caller, so it runs only after both files have said no.
 */
#include "QuilleryKit/Environment/ReducedMotion.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

namespace {

bool isOff(const QVariant& value) {
    // Trimming matters for the gsettings output, which ends in a newline. An invalid value gives
    // empty text and so does not count as off.
    const QString text = value.toString().trimmed().toLower();
    return text == QStringLiteral("false") || text == QStringLiteral("0");
}

bool kdeSaysReduce(const QDir& config) {
    const QString path = config.filePath(QStringLiteral("kdeglobals"));
    if (!QFile::exists(path))
        return false;
    QSettings settings(path, QSettings::IniFormat);
    bool ok = false;
    const double factor = settings.value(QStringLiteral("KDE/AnimationDurationFactor")).toDouble(&ok);
    // A missing or unreadable number also converts to 0, so without ok an absent key would count
    // as a request to reduce.
    return ok && factor == 0;
}

bool gtkSaysReduce(const QDir& config) {
    for (const char* file : {"gtk-4.0/settings.ini", "gtk-3.0/settings.ini"}) {
        const QString path = config.filePath(QString::fromLatin1(file));
        if (!QFile::exists(path))
            continue;
        QSettings settings(path, QSettings::IniFormat);
        const QVariant value = settings.value(QStringLiteral("Settings/gtk-enable-animations"));
        // The first file that holds the key decides: true under gtk-4.0 hides false under gtk-3.0.
        if (value.isValid())
            return isOff(value);
    }
    return false;
}

bool gnomeSaysReduce() {
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower();
    static const char* const gnomeFamily[] = {"gnome", "unity", "budgie", "pantheon"};
    // The variable may list several names, such as "ubuntu:GNOME", hence a substring match on
    // lowercased text.
    if (std::none_of(std::begin(gnomeFamily), std::end(gnomeFamily),
                     [&](const char* name) { return desktop.contains(QLatin1String(name)); }))
        return false;
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return false;
    QProcess process;
    process.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                              QStringLiteral("enable-animations")});
    // Also false when the process failed to start. The second wait lets a killed process end
    // before its QProcess is destroyed.
    if (!process.waitForFinished(1000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitCode() == 0 && isOff(QString::fromUtf8(process.readAllStandardOutput()));
}

} // namespace

bool desktopPrefersReducedMotion(const QString& configHome) {
    const QDir config(configHome.isEmpty()
                          ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                          : configHome);
    return kdeSaysReduce(config) || gtkSaysReduce(config) || gnomeSaysReduce();
}
