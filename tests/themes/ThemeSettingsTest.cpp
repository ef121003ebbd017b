/*
 * Stores theme choices through a ThemeManager in a defaults file, then opens that file with a
 * second store and manager and reads them back. The first half sits in its own block, so its
 * objects are gone before the file is opened again, and synchronize() must succeed before that.
 */
#include "themes/ThemeSettings.h"
#include "tests/themes/ThemeTestPrinters.h"
#include "themes/ThemeManager.h"
#include "themes/ThemeMigrationHelper.h"

#include "platform/foundation/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// The theme keys kept in the real user-defaults store survive a new store over the same file.
TEST(ThemeSettings, KeepsTheChoicesInTheUserDefaults) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Quillery.plist"));
    {
        // Declared before the settings object built on it, so it is destroyed after it.
        platform::UserDefaults defaults(file);
        auto settings = std::make_shared<UserDefaultsThemeSettings>(defaults);
        // Goes straight into the store, ahead of the migration, which turns it into the dark name
        // systemMonokai expected below.
        defaults.setString(QStringLiteral("Monokai"), ThemeSettings::LegacyEditorThemeKey);
        ThemeMigrationHelper::migrateUserDefaultsIfNeeded(*settings);
        ThemeManager manager(settings);
        manager.setLightThemeName(QStringLiteral("systemXcode"));
        manager.setOverridingThemeName(QStringLiteral("systemDusk"));
        manager.setSystemTheme(QStringLiteral("systemOneDark"), true);
        manager.setSystemTheme(QStringLiteral("systemTomorrow"), true);
        // Hiding a theme twice must neither add a second entry nor move the first one.
        manager.setSystemTheme(QStringLiteral("systemOneDark"), true);
        ASSERT_TRUE(defaults.synchronize());
    }
    platform::UserDefaults defaults(file);
    auto settings = std::make_shared<UserDefaultsThemeSettings>(defaults);
    ThemeManager manager(settings);
    EXPECT_EQ(manager.lightThemeName(), QStringLiteral("systemXcode"));
    EXPECT_EQ(manager.darkThemeName(), QStringLiteral("systemMonokai"));
    EXPECT_EQ(manager.overridingThemeName(), QStringLiteral("systemDusk"));
    // Never set directly here: the choices made above switched it off, and resetThemeDefaults()
    // brings it back.
    EXPECT_FALSE(manager.syncWithSystem());
    EXPECT_EQ(settings->stringArray(ThemeSettings::HiddenSystemThemesKey),
              (QStringList{QStringLiteral("systemOneDark"), QStringLiteral("systemTomorrow")}));
    EXPECT_TRUE(settings->boolValue(ThemeSettings::ThemeMigrationDidCompleteKey));
    EXPECT_FALSE(defaults.objectForKey(ThemeSettings::LegacyEditorThemeKey).isValid());
    manager.resetThemeDefaults();
    EXPECT_TRUE(manager.syncWithSystem());
    EXPECT_EQ(manager.lightThemeName(), QStringLiteral("systemMaterialLight"));
}
