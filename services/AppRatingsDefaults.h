#pragma once

#include "QuilleryKit/Settings/Defaults.h"
#include "QuilleryKit/Settings/LegacyDefaultsMigratable.h"

#include <QDateTime>

// The record of use the rating rules read (identifier "AppUsages"): days of use, crashes, and
// when the events that matter to the rules last happened. Dates that never happened read as
// Defaults::distantPast().
class AppRatingsDefaults final : public Defaults, public LegacyDefaultsMigratable {
public:
    static constexpr QLatin1StringView defaultIdentifier{"AppUsages"};
    static AppRatingsDefaults& shared();

    explicit AppRatingsDefaults(Construction construction);

    qint64 daysActive() const;
    void setDaysActive(qint64 value);
    qint64 timesCrashed() const;
    void setTimesCrashed(qint64 value);
    QDateTime dateLastUse() const;
    void setDateLastUse(const QDateTime& value);
    QDateTime dateLastCrash() const;
    void setDateLastCrash(const QDateTime& value);
    QDateTime dateLastOpenHelp() const;
    void setDateLastOpenHelp(const QDateTime& value);
    QDateTime dateLastRemoteLibraryUpdate() const;
    void setDateLastRemoteLibraryUpdate(const QDateTime& value);
    QDateTime dateLastFatalError() const;
    void setDateLastFatalError(const QDateTime& value);
    QDateTime dateLastSubmitFeedback() const;
    void setDateLastSubmitFeedback(const QDateTime& value);
    QDateTime dateLastRestoreBackup() const;
    void setDateLastRestoreBackup(const QDateTime& value);
    QDateTime dateLastEvaluation() const;
    void setDateLastEvaluation(const QDateTime& value);
    QDateTime dateLastManualBackup() const;
    void setDateLastManualBackup(const QDateTime& value);
    float summaryScore() const;
    void setSummaryScore(float value);
    bool disqualified() const;
    void setDisqualified(bool value);
    QDateTime dateLastShowNativePrompt() const;
    void setDateLastShowNativePrompt(const QDateTime& value);
    QDateTime dateLastInvitedToRate() const;
    void setDateLastInvitedToRate(const QDateTime& value);

    // Counts today as a day of use, at most once per calendar day.
    void logActiveDay();
    void logActiveDay(const QDateTime& now);

    bool didCompleteLegacyDefaultsMigration() const override;
    void setDidCompleteLegacyDefaultsMigration(bool value) override;
    // Takes over the old "AppRatings…" user-defaults keys, removing them.
    void migrateLegacyDefaults() override;
};
