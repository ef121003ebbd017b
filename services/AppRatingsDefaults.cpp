/*
 * Keeps the record of use that the rating rules read. A value has one key, declared in the
 * constructor with its type and initial value, and accessors that go through the base class under
 * that key. Two methods build on the accessors: logActiveDay moves the day counter and the
 * last-use date together, and migrateLegacyDefaults brings values over from the standard user
 * defaults, then raises the completion flag.
 */
#include "services/AppRatingsDefaults.h"

#include "QuilleryKit/Logging/Logger.h"
#include "platform/foundation/UserDefaults.h"

#include <QMetaType>

namespace {
// Declaration, getter and setter share one constant, so changing its text leaves a value stored
// under the old key unread. The constants are set up at program start; the constructor must not
// run from a static initialiser in another source file, where they may still be empty.
const QString kDaysActive = QStringLiteral("daysActive");
const QString kTimesCrashed = QStringLiteral("timesCrashed");
const QString kDateLastUse = QStringLiteral("dateLastUse");
const QString kDateLastCrash = QStringLiteral("dateLastCrash");
const QString kDateLastOpenHelp = QStringLiteral("dateLastOpenHelp");
const QString kDateLastRemoteLibraryUpdate = QStringLiteral("dateLastRemoteLibraryUpdate");
const QString kDateLastFatalError = QStringLiteral("dateLastFatalError");
const QString kDateLastSubmitFeedback = QStringLiteral("dateLastSubmitFeedback");
const QString kDateLastRestoreBackup = QStringLiteral("dateLastRestoreBackup");
const QString kDateLastEvaluation = QStringLiteral("dateLastEvaluation");
const QString kDateLastManualBackup = QStringLiteral("dateLastManualBackup");
const QString kSummaryScore = QStringLiteral("summaryScore");
const QString kDisqualified = QStringLiteral("disqualified");
const QString kDateLastShowNativePrompt = QStringLiteral("dateLastShowNativePrompt");
const QString kDateLastInvitedToRate = QStringLiteral("dateLastInvitedToRate");
const QString kDidCompleteLegacyDefaultsMigration = QStringLiteral("didCompleteLegacyDefaultsMigration");

// An invalid QDateTime wrapped in a QVariant still makes a valid variant of date type. An empty
// QVariant lets setValue tell a cleared date from a real one.
QVariant dateOrInitial(const QDateTime& value) {
    return value.isValid() ? QVariant(value) : QVariant();
}
} // namespace

AppRatingsDefaults& AppRatingsDefaults::shared() {
    return Defaults::instance<AppRatingsDefaults>(defaultIdentifier);
}

// The type has to agree with the accessor that reads the key, such as integerValue for Integer.
// Dates start at distantPast, which puts an event that never happened far outside a window of
// recent days.
AppRatingsDefaults::AppRatingsDefaults(Construction construction) : Defaults(construction) {
    declare(kDaysActive, Type::Integer, qint64(0));
    declare(kTimesCrashed, Type::Integer, qint64(0));
    declare(kDateLastUse, Type::Date, distantPast());
    declare(kDateLastCrash, Type::Date, distantPast());
    declare(kDateLastOpenHelp, Type::Date, distantPast());
    declare(kDateLastRemoteLibraryUpdate, Type::Date, distantPast());
    declare(kDateLastFatalError, Type::Date, distantPast());
    declare(kDateLastSubmitFeedback, Type::Date, distantPast());
    declare(kDateLastRestoreBackup, Type::Date, distantPast());
    declare(kDateLastEvaluation, Type::Date, distantPast());
    declare(kDateLastManualBackup, Type::Date, distantPast());
    declare(kSummaryScore, Type::Double, 0.0);
    // Starts as true, so a record without a finished evaluation counts as disqualified, and its
    // initial score of 0.0 cannot pass even against a threshold of 0.
    declare(kDisqualified, Type::Boolean, true);
    declare(kDateLastShowNativePrompt, Type::Date, distantPast());
    declare(kDateLastInvitedToRate, Type::Date, distantPast());
    declare(kDidCompleteLegacyDefaultsMigration, Type::Boolean, false);
}

qint64 AppRatingsDefaults::daysActive() const {
    return integerValue(kDaysActive);
}
void AppRatingsDefaults::setDaysActive(qint64 value) {
    setValue(kDaysActive, value);
}
qint64 AppRatingsDefaults::timesCrashed() const {
    return integerValue(kTimesCrashed);
}
void AppRatingsDefaults::setTimesCrashed(qint64 value) {
    setValue(kTimesCrashed, value);
}
QDateTime AppRatingsDefaults::dateLastUse() const {
    return dateValue(kDateLastUse);
}
void AppRatingsDefaults::setDateLastUse(const QDateTime& value) {
    setValue(kDateLastUse, dateOrInitial(value));
}
QDateTime AppRatingsDefaults::dateLastCrash() const {
    return dateValue(kDateLastCrash);
}
void AppRatingsDefaults::setDateLastCrash(const QDateTime& value) {
    setValue(kDateLastCrash, dateOrInitial(value));
}
QDateTime AppRatingsDefaults::dateLastOpenHelp() const {
    return dateValue(kDateLastOpenHelp);
}
void AppRatingsDefaults::setDateLastOpenHelp(const QDateTime& value) {
    setValue(kDateLastOpenHelp, dateOrInitial(value));
}
QDateTime AppRatingsDefaults::dateLastRemoteLibraryUpdate() const {
    return dateValue(kDateLastRemoteLibraryUpdate);
}
void AppRatingsDefaults::setDateLastRemoteLibraryUpdate(const QDateTime& value) {
    setValue(kDateLastRemoteLibraryUpdate, dateOrInitial(value));
}
QDateTime AppRatingsDefaults::dateLastFatalError() const {
    return dateValue(kDateLastFatalError);
}
void AppRatingsDefaults::setDateLastFatalError(const QDateTime& value) {
    setValue(kDateLastFatalError, dateOrInitial(value));
}
QDateTime AppRatingsDefaults::dateLastSubmitFeedback() const {
    return dateValue(kDateLastSubmitFeedback);
}
void AppRatingsDefaults::setDateLastSubmitFeedback(const QDateTime& value) {
    setValue(kDateLastSubmitFeedback, dateOrInitial(value));
}
QDateTime AppRatingsDefaults::dateLastRestoreBackup() const {
    return dateValue(kDateLastRestoreBackup);
}
void AppRatingsDefaults::setDateLastRestoreBackup(const QDateTime& value) {
    setValue(kDateLastRestoreBackup, dateOrInitial(value));
}
QDateTime AppRatingsDefaults::dateLastEvaluation() const {
    return dateValue(kDateLastEvaluation);
}
void AppRatingsDefaults::setDateLastEvaluation(const QDateTime& value) {
    setValue(kDateLastEvaluation, dateOrInitial(value));
}
QDateTime AppRatingsDefaults::dateLastManualBackup() const {
    return dateValue(kDateLastManualBackup);
}
void AppRatingsDefaults::setDateLastManualBackup(const QDateTime& value) {
    setValue(kDateLastManualBackup, dateOrInitial(value));
}
// A float widens to double without loss, so narrowing it here gives back the very value handed to
// setSummaryScore.
float AppRatingsDefaults::summaryScore() const {
    return float(doubleValue(kSummaryScore));
}
void AppRatingsDefaults::setSummaryScore(float value) {
    setValue(kSummaryScore, double(value));
}
bool AppRatingsDefaults::disqualified() const {
    return boolValue(kDisqualified);
}
void AppRatingsDefaults::setDisqualified(bool value) {
    setValue(kDisqualified, value);
}
QDateTime AppRatingsDefaults::dateLastShowNativePrompt() const {
    return dateValue(kDateLastShowNativePrompt);
}
void AppRatingsDefaults::setDateLastShowNativePrompt(const QDateTime& value) {
    setValue(kDateLastShowNativePrompt, dateOrInitial(value));
}
QDateTime AppRatingsDefaults::dateLastInvitedToRate() const {
    return dateValue(kDateLastInvitedToRate);
}
void AppRatingsDefaults::setDateLastInvitedToRate(const QDateTime& value) {
    setValue(kDateLastInvitedToRate, dateOrInitial(value));
}

void AppRatingsDefaults::logActiveDay() {
    logActiveDay(QDateTime::currentDateTime());
}

// The date marks the day the counter already includes, so both must change together. After a use
// at 09:00, a call at 18:00 adds nothing; after one at 23:59, a call at 00:01 adds one. In a new
// record the last use is distantPast, so the first call takes the count from 0 to 1.
void AppRatingsDefaults::logActiveDay(const QDateTime& now) {
    const QDateTime last = dateLastUse();
    // Both times are turned into local time, so a day ends at the user's midnight whatever zone
    // the dates carry. The test is for equality, not order: a clock set back to an earlier day
    // starts a new day too.
    if (last.isValid() && last.toLocalTime().date() == now.toLocalTime().date())
        return;
    setDaysActive(daysActive() + 1);
    setDateLastUse(now);
}

bool AppRatingsDefaults::didCompleteLegacyDefaultsMigration() const {
    return boolValue(kDidCompleteLegacyDefaultsMigration);
}
void AppRatingsDefaults::setDidCompleteLegacyDefaultsMigration(bool value) {
    setValue(kDidCompleteLegacyDefaultsMigration, value);
}

// Runs whatever the completion flag says, so checking it is up to the caller. The flag is raised
// last: a run cut short leaves it unset and can be repeated, as a key that no longer yields a date
// leaves the record's date alone.
void AppRatingsDefaults::migrateLegacyDefaults() {
    platform::UserDefaults& userDefaults = platform::UserDefaults::standardUserDefaults();
    // Old and new names follow no single pattern ("AppRatingsLastHelpViewDate" goes to
    // dateLastOpenHelp), so the pairs are spelled out. The evaluation date comes over without
    // score or verdict, which keep what the record holds.
    const struct {
        const char* legacyKey;
        void (AppRatingsDefaults::*setter)(const QDateTime&);
    } dates[] = {
        {"AppRatingsLastCrashDate", &AppRatingsDefaults::setDateLastCrash},
        {"AppRatingsLastHelpViewDate", &AppRatingsDefaults::setDateLastOpenHelp},
        {"AppRatingsLastRemoteLibraryUpdateDate", &AppRatingsDefaults::setDateLastRemoteLibraryUpdate},
        {"AppRatingsLastFatalErrorDate", &AppRatingsDefaults::setDateLastFatalError},
        {"AppRatingsLastSubmitFeedbackDate", &AppRatingsDefaults::setDateLastSubmitFeedback},
        {"AppRatingsLastBackupRestoreDate", &AppRatingsDefaults::setDateLastRestoreBackup},
        {"AppRatingsLastEvaluationDate", &AppRatingsDefaults::setDateLastEvaluation},
        {"AppRatingsLastUseDate", &AppRatingsDefaults::setDateLastUse},
    };
    for (const auto& entry : dates) {
        const QString key = QString::fromLatin1(entry.legacyKey);
        const QVariant value = userDefaults.objectForKey(key);
        // A value of another type is not converted, and its key is removed all the same.
        if (value.typeId() == QMetaType::QDateTime)
            (this->*entry.setter)(value.toDateTime());
        userDefaults.removeObjectForKey(key);
    }
    const QString usageDaysKey = QStringLiteral("AppRatingsUsageDays");
    const QVariant usageDays = userDefaults.objectForKey(usageDaysKey);
    const int type = usageDays.typeId();
    if (type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::ULongLong ||
        type == QMetaType::UInt) {
        // The old count replaces the current one rather than adding to it: 40 over 3 gives 40.
        setDaysActive(usageDays.toLongLong());
        userDefaults.removeObjectForKey(usageDaysKey);
    }
    setDidCompleteLegacyDefaultsMigration(true);
    QY_LOG(info, general,
           QStringLiteral("[LegacyDefaultsMigratable] Migration for AppRatingsDefaults complete!"));
}
