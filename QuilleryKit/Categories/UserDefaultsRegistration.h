#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

namespace platform {
class UserDefaults;
}

// Start-up duties towards the user defaults: the one table of registered defaults and the one-time
// migrations of settings whose key or shape changed. Both run once, before anything reads a setting.

enum class SettingType { Boolean, Integer, UnsignedInteger, Double, String, StringArray };

struct RegisteredDefault {
    QString key;
    SettingType type;
    QVariant value;
};

// The registered defaults, in table order.
QList<RegisteredDefault> defaultUserDefaultsTable();

// The table as one dictionary. A value that is not of its declared type is a broken invariant and
// stops the process.
QVariantMap registrationDictionary(const QList<RegisteredDefault>& table);

// Registers the table. Registration only supplies values for unset keys; nothing is written.
void registerDefaultUserDefaults(platform::UserDefaults& defaults);
void registerDefaultUserDefaults();

// Runs the one-time migrations of the user defaults. The only one today moves the old theme
// setting; the theme subsystem owns it (it knows the built-in themes) and the caller hands it in.
void migrateIfNeeded(const std::function<void()>& themeSettingsMigration);
