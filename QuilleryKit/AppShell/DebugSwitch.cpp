/*
 * Each named accessor hands its own key and the standard store to value(), so the four switches
 * share one lookup with callers that bring a store of their own.
 */
#include "QuilleryKit/AppShell/DebugSwitch.h"

#include "platform/foundation/UserDefaults.h"

bool DebugSwitch::value(const platform::UserDefaults& defaults, const QString& key) {
    return defaults.boolForKey(key);
}

bool DebugSwitch::preinitializePython() {
    return value(platform::UserDefaults::standardUserDefaults(), preinitializePythonKey);
}

bool DebugSwitch::setPythonHome() {
    return value(platform::UserDefaults::standardUserDefaults(), setPythonHomeKey);
}

bool DebugSwitch::normalizePythonSysPath() {
    return value(platform::UserDefaults::standardUserDefaults(), normalizePythonSysPathKey);
}

bool DebugSwitch::debugLogging() {
    return value(platform::UserDefaults::standardUserDefaults(), debugLoggingKey);
}
