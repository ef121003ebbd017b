/*
 * Adds typed accessors for six settings to the Defaults base class, so callers need neither the
 * key names nor variant conversions. A new setting needs an accessor pair here, a declaration in
 * the constructor and an entry in the type table of RemoteFeatureService.
 */
#pragma once

#include "QuilleryKit/Settings/Defaults.h"

// The settings the maker's remote-features reply sets (identifier "RemoteDefaults"); they last
// until a later reply changes them.
class RemoteDefaults final : public Defaults {
public:
    static constexpr QLatin1StringView defaultIdentifier{"RemoteDefaults"};
    static RemoteDefaults& shared();

    explicit RemoteDefaults(Construction construction);

    QStringList featureFlags() const;
    void setFeatureFlags(const QStringList& value);
    bool disableAppRatingsUI() const;
    void setDisableAppRatingsUI(bool value);
    QStringList disabledAppRatingQualifications() const;
    void setDisabledAppRatingQualifications(const QStringList& value);
    // Kept as a double and handed out as a float.
    float appRatingsScoreThreshold() const;
    void setAppRatingsScoreThreshold(float value);
    bool disableLanguageDetection() const;
    void setDisableLanguageDetection(bool value);
    bool alwaysReloadInsteadOfCalculatingDifferences() const;
    void setAlwaysReloadInsteadOfCalculatingDifferences(bool value);
};
