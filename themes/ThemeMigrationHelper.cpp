/*
 * Converts a stored legacy theme name into a built-in identifier and files it under the light or
 * the dark preference. The settings carry all the state: a completion flag is read first and
 * written last, and the work between runs only while that flag is unset. A fixed table supplies
 * the identifier, and a separate list of light names decides which preference receives it.
 */
#include "themes/ThemeMigrationHelper.h"

#include "QuilleryKit/Logging/Logger.h"
#include "themes/ThemeSettings.h"

#include <QHash>
#include <QStringList>

void ThemeMigrationHelper::migrateUserDefaultsIfNeeded() {
    migrateUserDefaultsIfNeeded(*ThemeSettings::standard());
}

void ThemeMigrationHelper::migrateUserDefaultsIfNeeded(ThemeSettings& settings) {
    // Once the flag is set, a legacy value that turns up later is ignored and the user's later
    // choices are not overwritten.
    if (settings.boolValue(ThemeSettings::ThemeMigrationDidCompleteKey))
        return;
    const auto legacyName = settings.string(ThemeSettings::LegacyEditorThemeKey);
    // An absent or non-text legacy value skips the lookup, so the name is dereferenced below only
    // when it exists.
    const auto identifier = legacyName ? systemThemeIdentifier(*legacyName) : std::nullopt;
    if (identifier) {
        // Names outside this list count as dark: "Xcode" stores systemXcode as the light theme,
        // "Dusk" stores systemDusk as the dark one. A light theme added to the table must be added
        // here too.
        static const QStringList lightNames = {QStringLiteral("Material Light"), QStringLiteral("Tomorrow"),
                                               QStringLiteral("Xcode"), QStringLiteral("Solarized Light")};
        settings.setValue(lightNames.contains(*legacyName) ? ThemeSettings::LightThemeNameKey
                                                           : ThemeSettings::DarkThemeNameKey,
                          *identifier);
        settings.removeValue(ThemeSettings::LegacyEditorThemeKey);
        QY_LOG(info, core,
               QStringLiteral("[ThemeMigrationHelper] Migration complete! %1 -> %2")
                   .arg(*legacyName, *identifier));
    }
    // Set even when nothing was moved; an unknown legacy name stays in the settings and is not
    // tried again.
    settings.setValue(ThemeSettings::ThemeMigrationDidCompleteKey, true);
}

std::optional<QString> ThemeMigrationHelper::systemThemeIdentifier(const QString& legacyName) {
    static const QHash<QString, QString> table = {
        {QStringLiteral("Material Light"), QStringLiteral("systemMaterialLight")},
        {QStringLiteral("Tomorrow"), QStringLiteral("systemTomorrow")},
        {QStringLiteral("Xcode"), QStringLiteral("systemXcode")},
        {QStringLiteral("Solarized Light"), QStringLiteral("systemSolarizedLight")},
        {QStringLiteral("Tomorrow Night"), QStringLiteral("systemTomorrowNight")},
        {QStringLiteral("One Dark"), QStringLiteral("systemOneDark")},
        {QStringLiteral("Solarized Dark"), QStringLiteral("systemSolarizedDark")},
        {QStringLiteral("Tomorrow Night 80s"), QStringLiteral("systemTomorrowNight80s")},
        {QStringLiteral("CodeRunner"), QStringLiteral("systemCodeRunner")},
        {QStringLiteral("Spacegray"), QStringLiteral("systemSpacegray")},
        {QStringLiteral("Dusk"), QStringLiteral("systemDusk")},
        {QStringLiteral("Monokai"), QStringLiteral("systemMonokai")},
        {QStringLiteral("Mojave Dark"), QStringLiteral("systemMojaveDark")},
    };
    const auto it = table.constFind(legacyName);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}
