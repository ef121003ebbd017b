#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Whether the login-item launcher starts the program at login: an XDG autostart entry named
// after the launcher ("com.halvorn.QuilleryLaunchd.desktop") that runs it. The launcher starts
// the program at login and tells it the launch was automatic.
class LaunchdUtil {
public:
    LaunchdUtil() = delete;

    static inline const QString launcherBundleIdentifier = QStringLiteral("com.halvorn.QuilleryLaunchd");

    // On when the entry exists, reads as a desktop entry with a command, is not Hidden, and its
    // command is a program that exists. Anything else (no entry, a damaged one, Hidden=true, an
    // entry left behind by a build or an installation that is gone) reads as off.
    static bool launchAtLogin();
    // Writes the entry atomically (on) or removes it (off). The outcome is not reported: read
    // launchAtLogin() again to learn it.
    static void setLaunchAtLogin(bool enabled);
    // The same for the given launcher. Without a launcher at that path nothing is written: an
    // entry that starts nothing at login would only read as on.
    static void setLaunchAtLoginFor(bool enabled, const QString& launcher);

    // $XDG_CONFIG_HOME/autostart/com.halvorn.QuilleryLaunchd.desktop
    static QString autostartEntryPath();
    // The launcher installed beside this program: <prefix>/libexec/quillery/quillery-launchd for
    // the program at <prefix>/bin/quillery.
    static QString launcherPath();
    // The launcher beside the program at `programPath`, by the same rule.
    static QString launcherPathFor(const QString& programPath);

    // The launcher the entry at `entryPath` runs; nothing when it is missing, damaged or Hidden.
    static std::optional<QString> autostartProgram(const QString& entryPath);
    // The entry that runs `program`.
    static QByteArray autostartEntry(const QString& program);
    // An Exec value for one program without arguments, quoted by the Desktop Entry rules, and
    // the way back (nothing for a value that is not well formed).
    static QString execValue(const QString& program);
    static std::optional<QStringList> execArguments(const QString& value);
};
