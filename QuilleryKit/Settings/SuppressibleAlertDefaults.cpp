/*
 * Remembers which prompts and warnings are done with, as flags, version strings, lists and a date
 * in the Defaults base. The constructor declares each key's type, and the accessors are thin typed
 * wrappers that must use the same key. migrateLegacyDefaults() is the one place that reads another
 * store: it takes old flags from the standard user defaults, writes them through this class's own
 * setters and then marks itself complete.
 */
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"

#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"

namespace {
// Each constant is shared by the declaration, the getter and the setter of one value. The strings
// name stored values, so changing one cuts the setting off from what earlier runs saved.
const QString kLibraryInTrash = QStringLiteral("libraryInTrash");
const QString kBackupFolderInTrash = QStringLiteral("backupFolderInTrash");
const QString kWhatsNewVersion = QStringLiteral("whatsNewVersion");
const QString kAlfredWorkflowUpdateVersion = QStringLiteral("alfredWorkflowUpdateVersion");
const QString kSendFeedbackWithoutEmail = QStringLiteral("sendFeedbackWithoutEmail");
const QString kShareAnalyticsPromptDate = QStringLiteral("shareAnalyticsPromptDate");
const QString kShareAnalyticsLegacyUserDateReset = QStringLiteral("shareAnalyticsLegacyUserDateReset");
const QString kShareAnalyticsRequiredDays = QStringLiteral("shareAnalyticsRequiredDays");
const QString kPreviewHelp = QStringLiteral("previewHelp");
const QString kThemePreview = QStringLiteral("themePreview");
const QString kLegacyExportFormat = QStringLiteral("legacyExportFormat");
const QString kOptimizeImagesPrompt = QStringLiteral("optimizeImagesPrompt");
const QString kDidCompleteLegacyDefaultsMigration = QStringLiteral("didCompleteLegacyDefaultsMigration");

// Turns an empty optional into an invalid QVariant, so that "no version" stays distinct from an
// empty version string.
QVariant optionalString(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}
} // namespace

SuppressibleAlertDefaults& SuppressibleAlertDefaults::shared() {
    return Defaults::instance<SuppressibleAlertDefaults>(defaultIdentifier);
}

SuppressibleAlertDefaults::SuppressibleAlertDefaults(Construction construction) : Defaults(construction) {
    // The two lists default to empty, so a caller can search or extend them without handling an
    // unset state.
    declare(kLibraryInTrash, Type::StringArray, QVariantList());
    declare(kBackupFolderInTrash, Type::StringArray, QVariantList());
    // The version strings have no default: until one is stored the getter can return nothing,
    // which no real version can be mistaken for.
    declare(kWhatsNewVersion, Type::String);
    declare(kAlfredWorkflowUpdateVersion, Type::String);
    declare(kSendFeedbackWithoutEmail, Type::Boolean, false);
    // The getter returns a plain QDateTime, not an optional, so "not shown yet" needs a real date.
    // With the distant past, a check on the time elapsed since the prompt works without a special
    // case.
    declare(kShareAnalyticsPromptDate, Type::Date, distantPast());
    declare(kShareAnalyticsLegacyUserDateReset, Type::Boolean, false);
    declare(kShareAnalyticsRequiredDays, Type::Integer, qint64(0));
    declare(kPreviewHelp, Type::Boolean, false);
    declare(kThemePreview, Type::Boolean, false);
    declare(kLegacyExportFormat, Type::Boolean, false);
    declare(kOptimizeImagesPrompt, Type::Boolean, false);
    declare(kDidCompleteLegacyDefaultsMigration, Type::Boolean, false);
}

QStringList SuppressibleAlertDefaults::libraryInTrash() const {
    return stringArrayValue(kLibraryInTrash);
}
// Takes the complete list. To add one location, read the current list, append to it and pass the
// result back.
void SuppressibleAlertDefaults::setLibraryInTrash(const QStringList& value) {
    setValue(kLibraryInTrash, value);
}

QStringList SuppressibleAlertDefaults::backupFolderInTrash() const {
    return stringArrayValue(kBackupFolderInTrash);
}
void SuppressibleAlertDefaults::setBackupFolderInTrash(const QStringList& value) {
    setValue(kBackupFolderInTrash, value);
}

std::optional<QString> SuppressibleAlertDefaults::whatsNewVersion() const {
    return stringValue(kWhatsNewVersion);
}
void SuppressibleAlertDefaults::setWhatsNewVersion(const std::optional<QString>& value) {
    setValue(kWhatsNewVersion, optionalString(value));
}

std::optional<QString> SuppressibleAlertDefaults::alfredWorkflowUpdateVersion() const {
    return stringValue(kAlfredWorkflowUpdateVersion);
}
void SuppressibleAlertDefaults::setAlfredWorkflowUpdateVersion(const std::optional<QString>& value) {
    setValue(kAlfredWorkflowUpdateVersion, optionalString(value));
}

bool SuppressibleAlertDefaults::sendFeedbackWithoutEmail() const {
    return boolValue(kSendFeedbackWithoutEmail);
}
void SuppressibleAlertDefaults::setSendFeedbackWithoutEmail(bool value) {
    setValue(kSendFeedbackWithoutEmail, value);
}

QDateTime SuppressibleAlertDefaults::shareAnalyticsPromptDate() const {
    return dateValue(kShareAnalyticsPromptDate);
}
void SuppressibleAlertDefaults::setShareAnalyticsPromptDate(const QDateTime& value) {
    // A QVariant built from an invalid QDateTime would itself still count as valid, so an invalid
    // date is replaced by an empty QVariant to pass on "no value" rather than an unusable date.
    setValue(kShareAnalyticsPromptDate, value.isValid() ? QVariant(value) : QVariant());
}

bool SuppressibleAlertDefaults::shareAnalyticsLegacyUserDateReset() const {
    return boolValue(kShareAnalyticsLegacyUserDateReset);
}
void SuppressibleAlertDefaults::setShareAnalyticsLegacyUserDateReset(bool value) {
    setValue(kShareAnalyticsLegacyUserDateReset, value);
}

qint64 SuppressibleAlertDefaults::shareAnalyticsRequiredDays() const {
    return integerValue(kShareAnalyticsRequiredDays);
}
void SuppressibleAlertDefaults::setShareAnalyticsRequiredDays(qint64 value) {
    setValue(kShareAnalyticsRequiredDays, value);
}

bool SuppressibleAlertDefaults::previewHelp() const {
    return boolValue(kPreviewHelp);
}
void SuppressibleAlertDefaults::setPreviewHelp(bool value) {
    setValue(kPreviewHelp, value);
}

bool SuppressibleAlertDefaults::themePreview() const {
    return boolValue(kThemePreview);
}
void SuppressibleAlertDefaults::setThemePreview(bool value) {
    setValue(kThemePreview, value);
}

bool SuppressibleAlertDefaults::legacyExportFormat() const {
    return boolValue(kLegacyExportFormat);
}
void SuppressibleAlertDefaults::setLegacyExportFormat(bool value) {
    setValue(kLegacyExportFormat, value);
}

bool SuppressibleAlertDefaults::optimizeImagesPrompt() const {
    return boolValue(kOptimizeImagesPrompt);
}
void SuppressibleAlertDefaults::setOptimizeImagesPrompt(bool value) {
    setValue(kOptimizeImagesPrompt, value);
}

bool SuppressibleAlertDefaults::didCompleteLegacyDefaultsMigration() const {
    return boolValue(kDidCompleteLegacyDefaultsMigration);
}
// The flag is kept beside the settings it guards, under its own key, and starts as false.
void SuppressibleAlertDefaults::setDidCompleteLegacyDefaultsMigration(bool value) {
    setValue(kDidCompleteLegacyDefaultsMigration, value);
}

// Does not look at the completion flag, so callers must check didCompleteLegacyDefaultsMigration()
// first. A second run would copy the old help flag over the current one and, if the old prompt
// flag is set, move the prompt date to the present.
void SuppressibleAlertDefaults::migrateLegacyDefaults() {
    const platform::UserDefaults& userDefaults = platform::UserDefaults::standardUserDefaults();
    // The old setting records only that the dialog was shown, not when, so the time of migration
    // stands in for the date. If it was not shown, the date is left alone and keeps its
    // distant-past default.
    if (userDefaults.boolForKey(UserDefaultsKey::legacySendUsageDialog))
        setShareAnalyticsPromptDate(QDateTime::currentDateTimeUtc());
    // Copied whether true or false, unlike the date above; an old value of false just matches the
    // declared default.
    setPreviewHelp(userDefaults.boolForKey(UserDefaultsKey::legacySuppressPreviewHelpPopover));
    // Set after the values have been handed over, so a run interrupted earlier does not count as
    // complete and can be repeated.
    setDidCompleteLegacyDefaultsMigration(true);
    QY_LOG(info, general,
           QStringLiteral("[LegacyDefaultsMigratable] Migration for SuppressibleAlertDefaults complete!"));
}
