#pragma once

#include "QuilleryKit/Settings/Defaults.h"
#include "QuilleryKit/Settings/LegacyDefaultsMigratable.h"

// Which once-only notices and prompts were already shown and which warnings the user asked not to
// see again.
class SuppressibleAlertDefaults final : public Defaults, public LegacyDefaultsMigratable {
public:
    static constexpr QLatin1StringView defaultIdentifier{"SuppressibleAlertDefaults"};
    // The shared object (identifier "SuppressibleAlertDefaults", kept in a file).
    static SuppressibleAlertDefaults& shared();

    explicit SuppressibleAlertDefaults(Construction construction);

    // Absolute URL texts of library locations whose lies-in-the-Trash warning is turned off.
    QStringList libraryInTrash() const;
    void setLibraryInTrash(const QStringList& value);
    // Absolute URL texts of backup folders whose lies-in-the-Trash warning is turned off.
    QStringList backupFolderInTrash() const;
    void setBackupFolderInTrash(const QStringList& value);
    std::optional<QString> whatsNewVersion() const;
    void setWhatsNewVersion(const std::optional<QString>& value);
    std::optional<QString> alfredWorkflowUpdateVersion() const;
    void setAlfredWorkflowUpdateVersion(const std::optional<QString>& value);
    bool sendFeedbackWithoutEmail() const;
    void setSendFeedbackWithoutEmail(bool value);
    // When the prompt to share usage data was last shown; the distant past until then.
    QDateTime shareAnalyticsPromptDate() const;
    void setShareAnalyticsPromptDate(const QDateTime& value);
    bool shareAnalyticsLegacyUserDateReset() const;
    void setShareAnalyticsLegacyUserDateReset(bool value);
    qint64 shareAnalyticsRequiredDays() const;
    void setShareAnalyticsRequiredDays(qint64 value);
    bool previewHelp() const;
    void setPreviewHelp(bool value);
    bool themePreview() const;
    void setThemePreview(bool value);
    bool legacyExportFormat() const;
    void setLegacyExportFormat(bool value);
    bool optimizeImagesPrompt() const;
    void setOptimizeImagesPrompt(bool value);

    bool didCompleteLegacyDefaultsMigration() const override;
    void setDidCompleteLegacyDefaultsMigration(bool value) override;
    // Takes over the old user-defaults keys "OnceDialog SendUsage" and "QYSuppressPreviewHelpPopover"
    // (which stay where they are).
    void migrateLegacyDefaults() override;
};
