/*
 * Declares six remote settings with their types and defaults in the constructor, then gives each a
 * typed getter and setter. The accessors hold no state of their own: they pass a key to the base
 * class, so a value written through setValue by name is the one the getter returns.
 */
#include "services/RemoteDefaults.h"

namespace {
// These names are also the keys RemoteFeatureService looks up for the types of a reply's
// configurations; a name changed here must change there too, or the entry is no longer recognised.
const QString kFeatureFlags = QStringLiteral("featureFlags");
const QString kDisableAppRatingsUI = QStringLiteral("disableAppRatingsUI");
const QString kDisabledAppRatingQualifications = QStringLiteral("disabledAppRatingQualifications");
const QString kAppRatingsScoreThreshold = QStringLiteral("appRatingsScoreThreshold");
const QString kDisableLanguageDetection = QStringLiteral("disableLanguageDetection");
const QString kAlwaysReload = QStringLiteral("alwaysReloadInsteadOfCalculatingDifferences");
} // namespace

RemoteDefaults& RemoteDefaults::shared() {
    return Defaults::instance<RemoteDefaults>(defaultIdentifier);
}

RemoteDefaults::RemoteDefaults(Construction construction) : Defaults(construction) {
    declare(kFeatureFlags, Type::StringArray, QVariantList());
    declare(kDisableAppRatingsUI, Type::Boolean, false);
    declare(kDisabledAppRatingQualifications, Type::StringArray, QVariantList());
    // Widening 0.6f gives the same double that setAppRatingsScoreThreshold(0.6f) stores, slightly
    // above 0.6, so the default and a set value compare equal.
    declare(kAppRatingsScoreThreshold, Type::Double, double(0.6f));
    declare(kDisableLanguageDetection, Type::Boolean, false);
    declare(kAlwaysReload, Type::Boolean, false);
}

QStringList RemoteDefaults::featureFlags() const {
    return stringArrayValue(kFeatureFlags);
}
void RemoteDefaults::setFeatureFlags(const QStringList& value) {
    setValue(kFeatureFlags, value);
}
bool RemoteDefaults::disableAppRatingsUI() const {
    return boolValue(kDisableAppRatingsUI);
}
void RemoteDefaults::setDisableAppRatingsUI(bool value) {
    setValue(kDisableAppRatingsUI, value);
}
QStringList RemoteDefaults::disabledAppRatingQualifications() const {
    return stringArrayValue(kDisabledAppRatingQualifications);
}
void RemoteDefaults::setDisabledAppRatingQualifications(const QStringList& value) {
    setValue(kDisabledAppRatingQualifications, value);
}
float RemoteDefaults::appRatingsScoreThreshold() const {
    // Narrowing returns exactly the float that was set, since each float fits a double without
    // loss.
    return float(doubleValue(kAppRatingsScoreThreshold));
}
void RemoteDefaults::setAppRatingsScoreThreshold(float value) {
    setValue(kAppRatingsScoreThreshold, double(value));
}
bool RemoteDefaults::disableLanguageDetection() const {
    return boolValue(kDisableLanguageDetection);
}
void RemoteDefaults::setDisableLanguageDetection(bool value) {
    setValue(kDisableLanguageDetection, value);
}
bool RemoteDefaults::alwaysReloadInsteadOfCalculatingDifferences() const {
    return boolValue(kAlwaysReload);
}
void RemoteDefaults::setAlwaysReloadInsteadOfCalculatingDifferences(bool value) {
    setValue(kAlwaysReload, value);
}
