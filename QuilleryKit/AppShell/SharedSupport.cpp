/*
 * Looks the folder up afresh on each call: the environment variable first, then the installed
 * folder if it exists, then the build tree's.
 */
#include "QuilleryKit/AppShell/SharedSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace SharedSupport {

QString directory() {
    const QString overridden = qEnvironmentVariable("QUILLERY_SHARE_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    // applicationDirPath() needs an application object, so before one exists the installed folder
    // is not tried.
    if (QCoreApplication::instance()) {
        const QString installed =
            QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../") +
                            QStringLiteral(QUILLERY_SHARE_INSTALL_DIR));
        if (QFileInfo(installed).isDir())
            return installed;
    }
    // Test executables live deeper in the build tree than the program.
    return QStringLiteral(QUILLERY_SHARE_BUILD_DIR);
}

QString path(const QString& relativePath) {
    return directory() + QLatin1Char('/') + relativePath;
}

} // namespace SharedSupport
