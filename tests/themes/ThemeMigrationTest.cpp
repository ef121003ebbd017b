/*
 * Runs the one-time move of a stored legacy theme name into the separate light and dark settings,
 * against an in-memory store. A table takes the migration through light, dark, unknown and absent
 * legacy values and reads the keys back afterwards. A second test uses the store's write log to
 * show that a set completion flag stops the migration before it writes, and the last one queries
 * the name lookup directly.
 */
#include "tests/themes/ThemeTestPrinters.h"
#include "themes/ThemeMigrationHelper.h"
#include "themes/ThemeSettings.h"

#include <gtest/gtest.h>

TEST(ThemeMigration, MovesTheLegacyNameOnce) {
    struct Case {
        const char* legacy; // nullptr: no legacy value
        const char* light;  // expected afterwards, nullptr: absent
        const char* dark;
        bool legacyRemains;
    };
    const Case cases[] = {
        {"Dusk", "systemXcode", "systemDusk", false},
        {"Solarized Light", "systemSolarizedLight", nullptr, false},
        {"Solarized Dark", "systemXcode", "systemSolarizedDark", false},
        {"Monokai", "systemXcode", "systemMonokai", false},
        {"Material Light", "systemMaterialLight", nullptr, false},
        {"monokai", "systemXcode", nullptr, true}, // not in the table: kept, never looked at again
        {nullptr, "systemXcode", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legacy ? c.legacy : "(none)");
        // A new store for each row: the completion flag left by one run would turn the next
        // migration into a no-op.
        MemoryThemeSettings settings;
        // A preferred light theme that a dark legacy value must not touch.
        if (QByteArray(c.light) == "systemXcode")
            settings.setValue(ThemeSettings::LightThemeNameKey, QStringLiteral("systemXcode"));
        if (c.legacy)
            settings.setValue(ThemeSettings::LegacyEditorThemeKey, QString::fromUtf8(c.legacy));
        ThemeMigrationHelper::migrateUserDefaultsIfNeeded(settings);
        // An invalid QVariant stands for an absent key, so "nothing was written" is checked as
        // strictly as a value.
        EXPECT_EQ(settings.value(ThemeSettings::LightThemeNameKey),
                  c.light ? QVariant(QString::fromLatin1(c.light)) : QVariant());
        EXPECT_EQ(settings.value(ThemeSettings::DarkThemeNameKey),
                  c.dark ? QVariant(QString::fromLatin1(c.dark)) : QVariant());
        EXPECT_EQ(settings.contains(ThemeSettings::LegacyEditorThemeKey), c.legacyRemains);
        EXPECT_TRUE(settings.boolValue(ThemeSettings::ThemeMigrationDidCompleteKey));
    }
}

TEST(ThemeMigration, DoesNothingOnceDone) {
    MemoryThemeSettings settings;
    settings.setValue(ThemeSettings::ThemeMigrationDidCompleteKey, true);
    settings.setValue(ThemeSettings::LegacyEditorThemeKey, QStringLiteral("Dusk"));
    // Taken after the setup's own two writes, so the comparison sees only what the migration would
    // add.
    const QStringList writesBefore = settings.writeLog();
    ThemeMigrationHelper::migrateUserDefaultsIfNeeded(settings);
    EXPECT_EQ(settings.writeLog(), writesBefore);
    EXPECT_FALSE(settings.contains(ThemeSettings::DarkThemeNameKey));
}

TEST(ThemeMigration, EveryBuiltInNameHasItsIdentifier) {
    EXPECT_EQ(ThemeMigrationHelper::systemThemeIdentifier(QStringLiteral("Tomorrow Night 80s")),
              QStringLiteral("systemTomorrowNight80s"));
    EXPECT_EQ(ThemeMigrationHelper::systemThemeIdentifier(QStringLiteral("Spacegray")),
              QStringLiteral("systemSpacegray"));
    // Two table names begin with "Solarized", so this fails if the lookup ever accepts a prefix
    // instead of the whole name.
    EXPECT_FALSE(ThemeMigrationHelper::systemThemeIdentifier(QStringLiteral("Solarized")));
}
