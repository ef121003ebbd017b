/*
 * Reads typed settings out of untyped variants and supplies the stores behind them. The typed
 * readers go through the virtual value(), so each store implements only raw reading, writing and
 * removal. The shared store is created on first use or installed by a caller, with one mutex
 * guarding both paths.
 */
#include "themes/ThemeSettings.h"

#include "platform/foundation/UserDefaults.h"

#include <QStringList>

namespace {
QMutex s_standardMutex;
std::shared_ptr<ThemeSettings> s_standard;
} // namespace

std::optional<QString> ThemeSettings::string(const QString& key) const {
    const QVariant v = value(key);
    // The stored type is checked because QVariant would otherwise convert: a stored number 5 would
    // come back as the text "5".
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

QStringList ThemeSettings::stringArray(const QString& key) const {
    const QVariant v = value(key);
    QStringList result;
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList)
        return result;
    // A generic list is filtered item by item, so ["a", 3, "b"] gives ["a", "b"] in the same
    // order.
    for (const QVariant& item : v.toList()) {
        if (item.typeId() == QMetaType::QString)
            result << item.toString();
    }
    return result;
}

bool ThemeSettings::boolValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // Numbers stand for Booleans in property lists written by hand.
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
        return v.toDouble() != 0;
    // Texts are not interpreted: a stored "true" gives false, as does an absent key.
    return false;
}

std::shared_ptr<ThemeSettings> ThemeSettings::standard() {
    QMutexLocker lock(&s_standardMutex);
    // Checked under the lock, so two threads asking first at the same time get the same store.
    if (!s_standard)
        s_standard =
            std::make_shared<UserDefaultsThemeSettings>(platform::UserDefaults::standardUserDefaults());
    return s_standard;
}

void ThemeSettings::setStandard(std::shared_ptr<ThemeSettings> settings) {
    // Callers that already hold the previous store keep it alive through their own pointer.
    // Installing null makes the next standard() call create the default store again.
    QMutexLocker lock(&s_standardMutex);
    s_standard = std::move(settings);
}

QVariant UserDefaultsThemeSettings::value(const QString& key) const {
    return m_userDefaults.objectForKey(key);
}

void UserDefaultsThemeSettings::setValue(const QString& key, const QVariant& value) {
    m_userDefaults.setObject(value, key);
}

void UserDefaultsThemeSettings::removeValue(const QString& key) {
    m_userDefaults.removeObjectForKey(key);
}

QVariant MemoryThemeSettings::value(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

void MemoryThemeSettings::setValue(const QString& key, const QVariant& value) {
    QMutexLocker lock(&m_mutex);
    m_values.insert(key, value);
    m_writeLog << key;
}

void MemoryThemeSettings::removeValue(const QString& key) {
    QMutexLocker lock(&m_mutex);
    m_values.remove(key);
    // Logged even when the key was not present, so the log counts calls rather than actual
    // changes.
    m_writeLog << key;
}

QStringList MemoryThemeSettings::writeLog() const {
    QMutexLocker lock(&m_mutex);
    return m_writeLog;
}
