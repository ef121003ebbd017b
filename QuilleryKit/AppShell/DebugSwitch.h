#pragma once

#include <QString>

namespace platform {
class UserDefaults;
}

// Switches for diagnosing the embedded Python interpreter, read from the standard user defaults on
// every call (nothing is cached) and registered with no default, so each is off until its key is
// set. The first three matter when the interpreter starts; debugLogging at every Python error.
class DebugSwitch {
public:
    DebugSwitch() = delete;

    static inline const QString preinitializePythonKey = QStringLiteral("QYPreinitializePython");
    static inline const QString setPythonHomeKey = QStringLiteral("QYSetPythonHome");
    static inline const QString normalizePythonSysPathKey = QStringLiteral("QYDebugNormalizePythonSysPath");
    static inline const QString debugLoggingKey = QStringLiteral("QYDebugLogging");

    static bool preinitializePython();
    static bool setPythonHome();
    static bool normalizePythonSysPath();
    static bool debugLogging();

    // The same, read from another store (tests).
    static bool value(const platform::UserDefaults& defaults, const QString& key);
};
