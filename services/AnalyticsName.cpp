/*
 * Turns each AnalyticsName into the text its event is sent under, and lists the names themselves.
 * rawValue() picks the text in a switch, while allAnalyticsNames() counts through the underlying
 * integers, so it relies on the enumeration running from zero without gaps and ending in
 * GitHubAuthSlowDown. The two functions share no table: a new name needs a case in the one and, if
 * it is added at the end, a new upper bound in the other. Neither keeps state, so they can be
 * called in any order.
 */
#include "services/AnalyticsName.h"

// The texts are written out by hand and not derived from the enumerators, so renaming an
// enumerator leaves its event text alone, while editing a literal changes the name that is sent.
// The switch has no default, which lets a compiler that warns of unhandled enumerators point at a
// name added without a case.
QString rawValue(AnalyticsName name) {
    switch (name) {
    case AnalyticsName::Launch:
        return QStringLiteral("Launch");
    case AnalyticsName::LaunchByDaemon:
        return QStringLiteral("Launch By Daemon");
    case AnalyticsName::Termination:
        return QStringLiteral("Termination");
    case AnalyticsName::TerminationCancelled:
        return QStringLiteral("Termination Cancelled");
    case AnalyticsName::MarkdownThemeMigration:
        return QStringLiteral("Markdown Theme Migration");
    case AnalyticsName::LibraryRepair:
        // The suffix is part of the event name and has no counterpart in the enumerator, so the
        // text cannot be rebuilt from the enumerator's spelling.
        return QStringLiteral("Library Repair v2");
    case AnalyticsName::OpenSnippet:
        return QStringLiteral("Open Snippet");
    case AnalyticsName::CreateSnippet:
        return QStringLiteral("Create Snippet");
    case AnalyticsName::CreateFragment:
        return QStringLiteral("Create Fragment");
    case AnalyticsName::CreateFolder:
        return QStringLiteral("Create Folder");
    case AnalyticsName::DeleteSnippet:
        return QStringLiteral("Delete Snippet");
    case AnalyticsName::DeleteFragment:
        return QStringLiteral("Delete Fragment");
    case AnalyticsName::iCloudUpdateReceived:
        return QStringLiteral("iCloud Update Received");
    case AnalyticsName::ShowWhatsNew:
        return QStringLiteral("Show Whats New v2");
    case AnalyticsName::Search:
        return QStringLiteral("Search");
    case AnalyticsName::Import:
        return QStringLiteral("Import");
    case AnalyticsName::ImportPlainText:
        return QStringLiteral("Import Plain Text");
    case AnalyticsName::Export:
        return QStringLiteral("Export");
    case AnalyticsName::BrowseHistory:
        return QStringLiteral("Browse History");
    case AnalyticsName::AppRatingsRequest:
        return QStringLiteral("App Ratings Request");
    case AnalyticsName::AssistantAction:
        return QStringLiteral("Assistant Action");
    case AnalyticsName::OpenInNewWindow:
        return QStringLiteral("Open In New Window");
    case AnalyticsName::ThemeNewFromTemplate:
        return QStringLiteral("Theme New From Template");
    case AnalyticsName::ThemeDuplicate:
        return QStringLiteral("Theme Duplicate");
    case AnalyticsName::ThemeRemove:
        return QStringLiteral("Theme Remove");
    case AnalyticsName::ThemeImportExport:
        return QStringLiteral("Theme Import Export");
    case AnalyticsName::ThemeSaveUserEdits:
        return QStringLiteral("Theme Save User Edits");
    case AnalyticsName::ThemeApplyAdvancedEdits:
        return QStringLiteral("Theme Apply Advanced Edits");
    case AnalyticsName::SearchSidebar:
        return QStringLiteral("Search Sidebar");
    case AnalyticsName::SnippetPreviewDetach:
        return QStringLiteral("Snippet Preview Detach");
    case AnalyticsName::GlobalKeyboardShortcut:
        return QStringLiteral("Global Keyboard Shortcut");
    case AnalyticsName::CopyToClipboard:
        return QStringLiteral("Copy To Clipboard");
    case AnalyticsName::AlfredWorkflowAction:
        return QStringLiteral("Alfred Workflow Action");
    case AnalyticsName::AlfredSessionStart:
        return QStringLiteral("Alfred Session Start");
    case AnalyticsName::AlfredWorkflowInstallation:
        return QStringLiteral("Alfred Workflow Installation");
    case AnalyticsName::Share:
        return QStringLiteral("Share");
    case AnalyticsName::MarkdownFormatAction:
        return QStringLiteral("Markdown Format Action");
    case AnalyticsName::EditorFormatAction:
        return QStringLiteral("Editor Format Action");
    case AnalyticsName::FormatCodeAutomatic:
        return QStringLiteral("Format Code Automatic");
    case AnalyticsName::FormatCodeManual:
        return QStringLiteral("Format Code Manual");
    case AnalyticsName::OpenSnippetLink:
        return QStringLiteral("Open Snippet Link");
    case AnalyticsName::NotificationRequest:
        return QStringLiteral("Notification Request");
    case AnalyticsName::ShowHelpPopover:
        return QStringLiteral("Show Help Popover");
    case AnalyticsName::PinWindowToTop:
        return QStringLiteral("Pin Window To Top");
    case AnalyticsName::PinSnippet:
        return QStringLiteral("Pin Snippet");
    case AnalyticsName::DetectLanguage:
        return QStringLiteral("Detect Language");
    case AnalyticsName::DetectLanguageResult:
        return QStringLiteral("Detect Language Result");
    case AnalyticsName::OpenExternalURL:
        return QStringLiteral("Open External URL");
    case AnalyticsName::BackupMigration:
        return QStringLiteral("Backup Migration");
    case AnalyticsName::CustomizeCategoryIcon:
        return QStringLiteral("Customize Category Icon");
    case AnalyticsName::AttachmentCreate:
        // The five attachment texts put a colon after the first word, whereas the Theme and Alfred
        // groups use spaces alone; code that matches on the text has to keep it.
        return QStringLiteral("Attachment: Create");
    case AnalyticsName::AttachmentAction:
        return QStringLiteral("Attachment: Action");
    case AnalyticsName::AttachmentCompressImage:
        return QStringLiteral("Attachment: Compress Image");
    case AnalyticsName::AttachmentBytesPerPixelExceeded:
        return QStringLiteral("Attachment: Bytes Per Pixel Exceeded");
    case AnalyticsName::AttachmentCompressImagePrompt:
        return QStringLiteral("Attachment: Compress Image Prompt");
    case AnalyticsName::WriteReview:
        return QStringLiteral("Write Review");
    case AnalyticsName::GitHubAuthSuccess:
        return QStringLiteral("GitHub Auth Success");
    case AnalyticsName::GitHubAuthFailure:
        return QStringLiteral("GitHub Auth Failure");
    case AnalyticsName::GitHubAuthSlowDown:
        // "Slowdown" is one word here, though splitting the enumerator at its capitals would give
        // "Slow Down".
        return QStringLiteral("GitHub Auth Slowdown");
    }
    // Reached only when name holds an integer that belongs to no enumerator, such as
    // AnalyticsName(59), the last enumerator being 58. The null string sets such a value apart
    // from the real names, whose texts are all non-empty.
    return QString();
}

// Casts 0 to 58 back to the enumeration and so returns 59 entries, from Launch to
// GitHubAuthSlowDown, in a new list on each call.
QList<AnalyticsName> allAnalyticsNames() {
    QList<AnalyticsName> names;
    // The bound is inclusive. A name appended after GitHubAuthSlowDown is left out until the bound
    // moves, while one inserted before it is picked up without a change here. Explicit enumerator
    // values could open gaps, and the cast would then yield values for which rawValue() returns a
    // null string.
    for (int raw = 0; raw <= int(AnalyticsName::GitHubAuthSlowDown); ++raw)
        names.append(AnalyticsName(raw));
    return names;
}
