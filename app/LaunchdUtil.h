#pragma once

#include <QString>

class LaunchdUtil {
public:
    LaunchdUtil() = delete;

    static inline const QString launcherBundleIdentifier = QStringLiteral("com.halvorn.QuilleryLaunchd");

    static bool launchAtLogin();
    static QString autostartEntryPath();
};
