#include "QuilleryKit/Environment/Environment.h"

#include "QuilleryKit/Environment/MachineInfo.h"
#include "QuilleryKit/Environment/ReducedMotion.h"

#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>
#include <QUuid>

#ifndef QUILLERY_VERSION_MAJOR
#error "The build passes the project version as QUILLERY_VERSION_MAJOR/MINOR/PATCH"
#endif

namespace {

// Installations whose usage events are marked as the makers' own. Identifiers are made at random
// per installation, so a maker adds the one of their own machine here.
const QStringList& developerDeviceIdentifiers() {
    static const QStringList identifiers;
    return identifiers;
}

} // namespace

const Version& Environment::appVersion() {
    static const Version version(QUILLERY_VERSION_MAJOR, QUILLERY_VERSION_MINOR, QUILLERY_VERSION_PATCH);
    return version;
}

const Version& Environment::databaseVersion() {
    static const Version version(2, 2, 0);
    return version;
}

const Version& Environment::whatsNewContentVersion() {
    static const Version version(2, 2, 0);
    return version;
}

const Version& Environment::alfredWorkflowVersion() {
    static const Version version(2, 0, 0);
    return version;
}

const Version& Environment::sourceCacheFormatVersion() {
    static const Version version(2, 1, 0);
    return version;
}

QString Environment::fullVersionString(const Version& version, const std::optional<QString>& buildNumber) {
    return QStringLiteral("%1 (%2)").arg(version.asString(), buildNumber.value_or(QStringLiteral("(null)")));
}

QString Environment::fullVersionString() {
    static const QString text = [] {
        const QString build = QStringLiteral(QUILLERY_BUILD_NUMBER);
        return fullVersionString(appVersion(),
                                 build.isEmpty() ? std::nullopt : std::optional<QString>(build));
    }();
    return text;
}

QString Environment::edition() {
    return QStringLiteral("Mac App Store");
}

QString Environment::languageFrom(const QStringList& preferredLanguages) {
    for (const QString& language : preferredLanguages)
        if (language != QStringLiteral("C") && language != QStringLiteral("POSIX"))
            return language;
    return QString();
}

QString Environment::language() {
    return languageFrom(QLocale::system().uiLanguages());
}

QString Environment::codeType() {
    static const QString text = QSysInfo::currentCpuArchitecture() + QStringLiteral("_Native");
    return text;
}

QString Environment::hardwareModel() {
    static const QString text = hardwareModelName();
    return text;
}

QString Environment::systemVersion() {
    static const QString text = systemVersionString();
    return text;
}

QString Environment::systemName() {
    static const QString text = systemNameString();
    return text;
}

QString Environment::stringValue(const QString& fullVersion, const QString& edition,
                                 const QString& systemName, const QString& systemVersion,
                                 const QString& language, const QString& codeType) {
    return QStringList{
        QStringLiteral("Version: ") + fullVersion,
        QStringLiteral("Edition: ") + edition,
        QStringLiteral("System: %1 %2 (%3)").arg(systemName, systemVersion, language),
        QStringLiteral("Code Type: ") + codeType,
    }
        .join(u'\n');
}

QString Environment::stringValue() {
    return stringValue(fullVersionString(), edition(), systemName(), systemVersion(), language(), codeType());
}

bool Environment::isDeveloperDevice() {
    static const bool developer = developerDeviceIdentifiers().contains(anonymousUserID());
    return developer;
}

bool Environment::isVarnexClientInstalled() {
    return false;
}

bool Environment::isAppTrustedForAccessibility() {
    // Linux asks no per-application permission for synthetic key presses; what decides is whether
    // they can be posted at all: only on an X11 display (the X Test extension), not on Wayland or
    // the offscreen platform. The core library links no GUI module: the GUI application answers
    // its platform's name.
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->property("platformName").toString() == QLatin1String("xcb");
}

double Environment::windowFadeOutDuration() {
    return desktopPrefersReducedMotion() ? 0.0 : 0.2;
}

QUrl Environment::apiBaseURL() {
    static const QUrl url(QStringLiteral(QUILLERY_SERVICE_BASE_URL));
    return url;
}

QString Environment::anonymousUserID(platform::UserDefaults& defaults) {
    static const QRegularExpression wellFormed(QStringLiteral("^[0-9a-f]{32}$"));
    const std::optional<QString> stored = defaults.stringForKey(anonymousUserIDKey);
    if (stored && wellFormed.match(*stored).hasMatch())
        return *stored;
    const QString identifier = QUuid::createUuid().toString(QUuid::Id128);
    defaults.setString(identifier, anonymousUserIDKey);
    // Written at once: a crash before the next save would otherwise make this run count as a
    // new installation.
    defaults.synchronize();
    return identifier;
}

QString Environment::anonymousUserID() {
    static const QString identifier = anonymousUserID(platform::UserDefaults::standardUserDefaults());
    return identifier;
}
