#pragma once

#include <QLatin1StringView>

// The keys of the user-defaults settings. They are the stored format: never change a string here.
// Interface elements that bind to a setting use the same key.
namespace UserDefaultsKey {

// Registered (see registerDefaultUserDefaults), in the order of the table.
inline constexpr QLatin1StringView snippetsSortMethod{"User SnippetsSortMethod"};
inline constexpr QLatin1StringView snippetsSortOrder{"User SnippetsSortOrder"};
inline constexpr QLatin1StringView tagsSortMethod{"User TagsSortMethod"};
inline constexpr QLatin1StringView searchScopeTitleOnly{"User SearchScopeTitleOnly"};
inline constexpr QLatin1StringView fuzzySearch{"User FuzzySearch"};
inline constexpr QLatin1StringView searchArrangeByRelevance{"User SearchArrangeByRelevance"};
inline constexpr QLatin1StringView searchIgnoresCase{"User SearchIgnoresCase"};
inline constexpr QLatin1StringView sendDiagnosticInformation{"Preferences SendDiagnosticInformation"};
inline constexpr QLatin1StringView enableiCloudSync{"Preferences EnableiCloudSync"};
inline constexpr QLatin1StringView hideDockIcon{"Preferences HideDockIcon"};
inline constexpr QLatin1StringView showMenubarIcon{"Preferences ShowMenubarIcon"};
inline constexpr QLatin1StringView indentMethod{"Preferences IndentMethod"};
inline constexpr QLatin1StringView tabSize{"Preferences TabSize"};
inline constexpr QLatin1StringView wrapIndentSize{"Preferences WrapIndentSize"};
inline constexpr QLatin1StringView useSoftWrap{"Preferences UseSoftWrap"};
inline constexpr QLatin1StringView showInvisibles{"Preferences ShowInvisibles"};
inline constexpr QLatin1StringView showSidebar{"Preferences ShowSidebar"};
inline constexpr QLatin1StringView showTags{"Preferences ShowTags"};
inline constexpr QLatin1StringView showNotes{"Preferences ShowNotes"};
inline constexpr QLatin1StringView markdownThemeName{"Preferences MarkdownThemeName"};
inline constexpr QLatin1StringView enableAutomaticBackups{"Preferences EnableAutomaticBackups"};
inline constexpr QLatin1StringView enableLibraryIntegrityCheck{"Preferences EnableLibraryIntegrityCheck"};
inline constexpr QLatin1StringView enableWrapIndent{"Preferences EnableWrapIndent"};
inline constexpr QLatin1StringView maximumBackupFiles{"Preferences MaximumBackupFiles"};
inline constexpr QLatin1StringView compactMode{"Preferences CompactMode"};
inline constexpr QLatin1StringView printHeaderAndFooter{"Preferences PrintHeaderAndFooter"};
inline constexpr QLatin1StringView autoSortFoldersAndSmartGroups{"Preferences AutoSortFoldersAndSmartGroups"};
inline constexpr QLatin1StringView launchCount{"User LCServices"};
inline constexpr QLatin1StringView searchFilterUseCount{"QYSearchFilterUseCount"};
inline constexpr QLatin1StringView activeLanguages{"User ActiveLanguages"};
inline constexpr QLatin1StringView editorLineHeightMultiple{"User EditorLineHeightMultiple"};
inline constexpr QLatin1StringView autoIndentOnReturn{"User AutoIndentOnReturn"};
inline constexpr QLatin1StringView autoCloseBrackets{"User AutoCloseBrackets"};
inline constexpr QLatin1StringView assistantDefaultSnippetsPredicateString{
    "Preferences AssistantDefaultSnippetsPredicateString"};
inline constexpr QLatin1StringView assistantDefaultSnippetsMode{"Preferences AssistantDefaultSnippetsMode"};
inline constexpr QLatin1StringView assistantPrimaryAction{"User AssistantPrimaryAction"};
inline constexpr QLatin1StringView assistantSecondaryAction{"User AssistantSecondaryAction"};
inline constexpr QLatin1StringView assistantQuickLookSize{"QYAssistantQuickLookSize"};
inline constexpr QLatin1StringView assistantDefaultSnippetsSortMethod{
    "Preferences AssistantDefaultSnippetsSortMethod"};
inline constexpr QLatin1StringView alfredWorkflowUsedTimes{"QYAlfredWorkflowUsedTimes"};
inline constexpr QLatin1StringView automaticallyClearAssistantSearchField{
    "QYAutomaticallyClearAssistantSearchField"};
inline constexpr QLatin1StringView previewerEnabled{"QYPreviewerEnabled"};
inline constexpr QLatin1StringView previewerMode{"QYPreviewerMode"};
inline constexpr QLatin1StringView scrollSyncEnabled{"QYScrollSyncEnabled"};
inline constexpr QLatin1StringView twoWayScrollSyncEnabled{"QYTwoWayScrollSyncEnabled"};
inline constexpr QLatin1StringView automaticLinkDetection{"QYAutomaticLinkDetection"};
inline constexpr QLatin1StringView automaticFormatWhenPasting{"QYAutomaticFormatWhenPasting"};
inline constexpr QLatin1StringView highlightCurrentLine{"QYHighlightCurrentLine"};
inline constexpr QLatin1StringView languageDetectMode{"QYLanguageDetectMode"};
inline constexpr QLatin1StringView snippetListIncludesSubfolders{"QYSnippetListIncludesSubfolders"};
inline constexpr QLatin1StringView optimizeImageAttachments{"QYOptimizeImageAttachments"};

// Not registered: unset until something stores them.
inline constexpr QLatin1StringView backupURLBookmarkData{"QYBackupURLBookmarkData"};
inline constexpr QLatin1StringView menubarShortcut{"Preferences MenubarShortcut"};
inline constexpr QLatin1StringView mainWindowShortcut{"Preferences MainWindowShortcut"};
inline constexpr QLatin1StringView lastAutomaticBackupDate{"Preferences LastAutomaticBackupDate"};
inline constexpr QLatin1StringView lastAutomaticBackupHash{"Preferences LastAutomaticBackupHash"};
inline constexpr QLatin1StringView editorFont{"User EditorFont"};
inline constexpr QLatin1StringView defaultLanguage{"QYDefaultLanguage"};
inline constexpr QLatin1StringView libraryURLBookmarkData{"User LibraryURLBookmarkData"};
inline constexpr QLatin1StringView userEmail{"User Email"};
inline constexpr QLatin1StringView designatedLibraryPathString{"User DesignatedLibraryPathString"};
inline constexpr QLatin1StringView disableRepairInternalInconsistencyIfNeeded{
    "QYDisableRepairInternalInconsistencyIfNeeded"};
inline constexpr QLatin1StringView ubiquityIdentityToken{"Config UbiquityIdentityToken"};
inline constexpr QLatin1StringView didCompleteV1BackupMigration{"QYDidCompleteV1BackupMigration"};

// Old keys read once by the migration of the alert-suppression settings; they stay in place.
inline constexpr QLatin1StringView legacySendUsageDialog{"OnceDialog SendUsage"};
inline constexpr QLatin1StringView legacySuppressPreviewHelpPopover{"QYSuppressPreviewHelpPopover"};

} // namespace UserDefaultsKey

// The keys of the theme choice. The theme manager owns them (none is registered); they live here
// because the settings code reads them for its diagnostic dump and the theme migration moves the
// old setting to them.
namespace ThemeDefaultsKey {

// Identifier of the theme used in the light appearance.
inline constexpr QLatin1StringView lightThemeName{"QYLightThemeName"};
// Identifier of the theme used in the dark appearance.
inline constexpr QLatin1StringView darkThemeName{"QYDarkThemeName"};
// Identifier of one theme used for both appearances; unset while the theme follows the system.
inline constexpr QLatin1StringView overridingThemeName{"QYOverridingThemeName"};
// Array of identifiers of the built-in themes the user hid.
inline constexpr QLatin1StringView hiddenSystemThemes{"QYHiddenSystemThemes"};
// Set once the old theme setting has been moved to the light or dark key.
inline constexpr QLatin1StringView migrationDidComplete{"QYThemeMigrationDidComplete"};
// The old setting: the display name of one built-in theme.
inline constexpr QLatin1StringView legacyEditorTheme{"User EditorTheme"};

// Identifiers of built-in themes start with this.
inline constexpr QLatin1StringView systemThemePrefix{"system"};

} // namespace ThemeDefaultsKey
