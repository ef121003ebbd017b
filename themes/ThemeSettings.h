#pragma once

#include "QuilleryKit/Settings/UserDefaultsKeys.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace platform {
class UserDefaults;
}

// The user-defaults keys the themes read and write, none of them in the registered table. The
// theme manager and the migration talk to the settings only through this interface, so that
// tests can hand them a store of their own. Implementations must be safe to use from any thread:
// the full load of the themes reads the hidden list on a background queue.
class ThemeSettings {
public:
    static inline const QString LightThemeNameKey = QString(ThemeDefaultsKey::lightThemeName);
    static inline const QString DarkThemeNameKey = QString(ThemeDefaultsKey::darkThemeName);
    static inline const QString OverridingThemeNameKey = QString(ThemeDefaultsKey::overridingThemeName);
    static inline const QString HiddenSystemThemesKey = QString(ThemeDefaultsKey::hiddenSystemThemes);
    static inline const QString LegacyEditorThemeKey = QString(ThemeDefaultsKey::legacyEditorTheme);
    static inline const QString ThemeMigrationDidCompleteKey =
        QString(ThemeDefaultsKey::migrationDidComplete);

    virtual ~ThemeSettings() = default;

    // An invalid QVariant when the key is absent.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void removeValue(const QString& key) = 0;

    bool contains(const QString& key) const { return value(key).isValid(); }
    // The value when it is a text; none for an absent key or a value of another type.
    std::optional<QString> string(const QString& key) const;
    // The texts of an array value; an empty list for an absent key or a value of another type.
    QStringList stringArray(const QString& key) const;
    bool boolValue(const QString& key) const;

    // The store the program uses: the standard user defaults. Tests may install another.
    static std::shared_ptr<ThemeSettings> standard();
    static void setStandard(std::shared_ptr<ThemeSettings> settings);
};

// The user defaults the rest of the program keeps its settings in.
class UserDefaultsThemeSettings : public ThemeSettings {
public:
    explicit UserDefaultsThemeSettings(platform::UserDefaults& userDefaults) : m_userDefaults(userDefaults) {}
    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void removeValue(const QString& key) override;

private:
    platform::UserDefaults& m_userDefaults;
};

// A store in memory, for tests.
class MemoryThemeSettings : public ThemeSettings {
public:
    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void removeValue(const QString& key) override;

    // Every key written or removed, in order, for tests that count writes.
    QStringList writeLog() const;

private:
    mutable QMutex m_mutex;
    QVariantMap m_values;
    QStringList m_writeLog;
};
