#pragma once

#include "QuilleryKit/AppShell/Version.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace platform {
class UserDefaults;
}

// Static facts about this build and this machine. Values marked "once" are worked out on first
// use and kept for the life of the process; every member may be read from any thread.
class Environment {
public:
    Environment() = delete;

    // The application's version (the build's project version), once.
    static const Version& appVersion();
    // The version of the library format, written into libraries and exports and compared when a
    // library is opened.
    static const Version& databaseVersion();
    // Compared with the what's-new version the user last saw.
    static const Version& whatsNewContentVersion();
    // The launcher workflow bundled with the application.
    static const Version& alfredWorkflowVersion();
    // The format of the source-editor caches; its text names their folder.
    static const Version& sourceCacheFormatVersion();

    // "2.2.1 (build)", once; the build number is "(null)" when the build was made without one.
    static QString fullVersionString();
    static QString edition();
    // The user's first preferred interface language ("de-DE"), read on each call; empty when
    // the user has none (the plain C/POSIX locale counts as none).
    static QString language();
    // An identifier of this installation, once: 32 lower-case hexadecimal digits made at random
    // the first time and kept in the standard user defaults under anonymousUserIDKey. It is
    // deliberately not derived from any hardware serial number: it is sent off the machine, and
    // a serial would identify the machine for good, across installations and owners.
    static QString anonymousUserID();
    static inline const QString anonymousUserIDKey = QStringLiteral("QYAnonymousUserID");
    // The processor architecture and translation state, once: "x86_64_Native". Linux runs no
    // process translated behind its back, so the state is always "Native".
    static QString codeType();
    // Once: the DMI product name, "Unknown" when the firmware tells none.
    static QString hardwareModel();
    // Once: the os-release VERSION_ID, "Unknown" when there is none.
    static QString systemVersion();
    // Once: the os-release NAME, "Linux" when there is none.
    static QString systemName();
    // The diagnostic text, four lines: version, edition, system with language, code type.
    static QString stringValue();
    // Whether this installation is one of the makers' own machines, once.
    static bool isDeveloperDevice();
    // Whether the storefront's client application is installed. There is no such client on
    // Linux, so this is always false.
    static bool isVarnexClientInstalled();
    // Linux grants synthetic key presses without a per-application permission: the process counts
    // as trusted wherever they can be posted, which is on an X11 display.
    static bool isAppTrustedForAccessibility();
    // 0.2 s, or 0 when the desktop asks to reduce motion; read on each call.
    static double windowFadeOutDuration();
    static double fullscreenTransitionDuration() { return 0.1; }
    // The root of the maker's web service, from which the service endpoints are made. A build
    // setting (QUILLERY_SERVICE_BASE_URL).
    static QUrl apiBaseURL();

    // The pieces the texts above are made of, for the code that formats them and for tests.
    static QString fullVersionString(const Version& version, const std::optional<QString>& buildNumber);
    static QString stringValue(const QString& fullVersion, const QString& edition, const QString& systemName,
                               const QString& systemVersion, const QString& language,
                               const QString& codeType);
    static QString languageFrom(const QStringList& preferredLanguages);
    // The identifier kept in the given store; made, stored and written out when the store holds
    // none or something that is not one.
    static QString anonymousUserID(platform::UserDefaults& defaults);
};
