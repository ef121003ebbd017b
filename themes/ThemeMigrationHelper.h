#pragma once

#include <QString>

#include <optional>

class ThemeSettings;

// Moves the old single editor-theme setting (a built-in theme's display name under
// "User EditorTheme") to the preferred light or dark theme, once per user account. Runs at start-up,
// after the defaults are registered and before any theme is looked up.
class ThemeMigrationHelper {
public:
    ThemeMigrationHelper() = delete;

    static void migrateUserDefaultsIfNeeded();
    static void migrateUserDefaultsIfNeeded(ThemeSettings& settings);

    // The built-in identifier of an old display name (exact, case-sensitive), or none.
    static std::optional<QString> systemThemeIdentifier(const QString& legacyName);
};
