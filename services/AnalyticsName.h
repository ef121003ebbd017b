#pragma once

#include <QList>
#include <QString>

// Names of usage events. Two of them (ImportPlainText, AppRatingsRequest) are kept for the
// table's sake but sent by nothing.
enum class AnalyticsName {
    Launch,
    LaunchByDaemon,
    Termination,
    TerminationCancelled,
    MarkdownThemeMigration,
    LibraryRepair,
    OpenSnippet,
    CreateSnippet,
    CreateFragment,
    CreateFolder,
    DeleteSnippet,
    DeleteFragment,
    iCloudUpdateReceived,
    ShowWhatsNew,
    Search,
    Import,
    ImportPlainText,
    Export,
    BrowseHistory,
    AppRatingsRequest,
    AssistantAction,
    OpenInNewWindow,
    ThemeNewFromTemplate,
    ThemeDuplicate,
    ThemeRemove,
    ThemeImportExport,
    ThemeSaveUserEdits,
    ThemeApplyAdvancedEdits,
    SearchSidebar,
    SnippetPreviewDetach,
    GlobalKeyboardShortcut,
    CopyToClipboard,
    AlfredWorkflowAction,
    AlfredSessionStart,
    AlfredWorkflowInstallation,
    Share,
    MarkdownFormatAction,
    EditorFormatAction,
    FormatCodeAutomatic,
    FormatCodeManual,
    OpenSnippetLink,
    NotificationRequest,
    ShowHelpPopover,
    PinWindowToTop,
    PinSnippet,
    DetectLanguage,
    DetectLanguageResult,
    OpenExternalURL,
    BackupMigration,
    CustomizeCategoryIcon,
    AttachmentCreate,
    AttachmentAction,
    AttachmentCompressImage,
    AttachmentBytesPerPixelExceeded,
    AttachmentCompressImagePrompt,
    WriteReview,
    GitHubAuthSuccess,
    GitHubAuthFailure,
    GitHubAuthSlowDown,
};

// The text the event is sent under ("Library Repair v2", ...).
QString rawValue(AnalyticsName name);

// Every name, in the order of the enumeration.
QList<AnalyticsName> allAnalyticsNames();
