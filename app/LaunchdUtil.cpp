#include "app/LaunchdUtil.h"

#include <QDir>
#include <QFileInfo>

QString LaunchdUtil::autostartEntryPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/") + launcherBundleIdentifier + QStringLiteral(".desktop");
}

bool LaunchdUtil::launchAtLogin() {
    return QFileInfo(autostartEntryPath()).isFile();
}
