#pragma once

#include "QuilleryKit/Settings/FontDescriptor.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class UserDefaults;
}

// The typed face of the user-defaults settings: one getter and one setter per setting. Every getter
// reads the store on each call and never fails: an unset key reads as its registered default, else
// as the type's zero value or the fallback given below. Keys are in UserDefaultsKeys.h.
//
// Getters and setters are safe from any thread; the active-language cache is meant for the main
// thread.
class QYUserDefaults {
public:
    // What the settings need to know from subsystems built on top of this one. Each is optional;
    // whatever is missing is left out of the diagnostic dump or treated as described.
    struct Services {
        // Whether the language table knows an identifier. Unknown identifiers are left out of the
        // active languages, and a default language it does not know reads as plain text. Without
        // it every identifier counts as known.
        std::function<bool(const QString& identifier)> isKnownLanguage;
        // Called before the iCloud sync switch is stored, with its new value, so that the library
        // store can start or stop watching the cloud copy.
        std::function<void(bool enable)> iCloudSyncWillChange;
        // The desktop's light or dark appearance; asked only on the main thread.
        std::function<bool()> isDarkAppearance;
        std::function<bool()> hasUserThemes;
        std::function<bool()> launchAtLogin;
        std::function<bool()> isAppTrustedForAccessibility;
        std::function<QString()> codeType;
        std::function<QString()> notificationAuthorizationStatus;
        std::function<qint64()> daysActive;
        std::function<qint64()> timesCrashed;
        std::function<QStringList()> allUserDevices;
    };

    // The process-wide instance over the standard user defaults.
    static QYUserDefaults& standardUserDefaults();

    // An instance over another store (tests use one in a temporary folder).
    explicit QYUserDefaults(platform::UserDefaults& userDefaults);
    ~QYUserDefaults();
    QYUserDefaults(const QYUserDefaults&) = delete;
    QYUserDefaults& operator=(const QYUserDefaults&) = delete;

    platform::UserDefaults& userDefaults() const;
    void setServices(Services services);

    // Generic setter for keys without a typed one; an invalid value removes the key.
    void setObject(const QVariant& value, const QString& key);

    // Search
    bool searchScopeTitleOnly() const;
    void setSearchScopeTitleOnly(bool value);
    bool searchIngoresCase() const;
    void setSearchIngoresCase(bool value);
    bool searchUsesFuzzy() const;
    void setSearchUsesFuzzy(bool value);
    bool searchArrangeByRelevance() const;
    void setSearchArrangeByRelevance(bool value);

    // Sorting (codes: 1 date modified, 2 date created, 3 name, 4 number of snippets; order 11
    // descending, 12 ascending)
    qint64 snippetsSortMethod() const;
    void setSnippetsSortMethod(qint64 value);
    qint64 snippetsSortOrder() const;
    void setSnippetsSortOrder(qint64 value);
    qint64 tagsSortMethod() const;
    void setTagsSortMethod(qint64 value);

    // General
    bool sendUsage() const;
    void setSendUsage(bool value);
    bool enableiCloud() const;
    // Tells Services::iCloudSyncWillChange first, then stores the value.
    void setEnableiCloud(bool value);
    bool hideDockIcon() const;
    void setHideDockIcon(bool value);
    bool showMenubarIcon() const;
    void setShowMenubarIcon(bool value);
    bool showSidebar() const;
    void setShowSidebar(bool value);
    bool showTags() const;
    void setShowTags(bool value);
    bool showNotes() const;
    void setShowNotes(bool value);
    bool automaticallySortFoldersAndSmartGroups() const;
    void setAutomaticallySortFoldersAndSmartGroups(bool value);
    bool snippetListIncludesSubfolders() const;
    void setSnippetListIncludesSubfolders(bool value);
    bool optimizeImages() const;
    void setOptimizeImages(bool value);
    bool compactMode() const;
    void setCompactMode(bool value);
    bool printWithHeaderAndFooter() const;
    void setPrintWithHeaderAndFooter(bool value);

    // Shortcuts, as the shortcut recorder stores them (not registered; invalid when unset).
    QVariant menubarShortcut() const;
    void setMenubarShortcut(const QVariant& value);
    QVariant mainWindowShortcut() const;
    void setMainWindowShortcut(const QVariant& value);

    // Library location and backups
    std::optional<QByteArray> backupURLBookmarkData() const;
    void setBackupURLBookmarkData(const std::optional<QByteArray>& value);
    std::optional<QByteArray> libraryURLBookmarkData() const;
    void setLibraryURLBookmarkData(const std::optional<QByteArray>& value);
    std::optional<QString> designatedLibraryPathString() const;
    void setDesignatedLibraryPathString(const std::optional<QString>& value);
    bool enableAutomaticBackups() const;
    void setEnableAutomaticBackups(bool value);
    bool enableLibraryIntegrityCheck() const;
    void setEnableLibraryIntegrityCheck(bool value);
    // 20, 30, 50 or 100; any other stored value reads as 30.
    qint64 maximumBackupFiles() const;
    void setMaximumBackupFiles(qint64 value);
    // Kept as seconds since 2001-01-01 UTC; unset or 0 reads as nothing.
    std::optional<QDateTime> lastAutomaticBackupDate() const;
    void setLastAutomaticBackupDate(const std::optional<QDateTime>& value);
    std::optional<QString> lastAutomaticBackupHash() const;
    void setLastAutomaticBackupHash(const std::optional<QString>& value);

    // Text editing
    // "Spaces" when no string is stored.
    QString indentMethod() const;
    void setIndentMethod(const std::optional<QString>& value);
    qint64 tabSize() const;
    // Stores the absolute value.
    void setTabSize(qint64 value);
    qint64 wrapIndentSize() const;
    void setWrapIndentSize(qint64 value);
    bool enableWrapIndent() const;
    void setEnableWrapIndent(bool value);
    bool highlightCurrentLine() const;
    void setHighlightCurrentLine(bool value);
    bool useSoftWrap() const;
    void setUseSoftWrap(bool value);
    bool showInvisibles() const;
    void setShowInvisibles(bool value);
    // The stored font, or defaultFont() when none is stored or it cannot be read.
    FontDescriptor editorFont() const;
    void setEditorFont(const std::optional<FontDescriptor>& value);
    double editorLineHeightMultiple() const;
    void setEditorLineHeightMultiple(double value);
    bool automaticallyCloseBrackets() const;
    void setAutomaticallyCloseBrackets(bool value);
    bool automaticallyIndentOnReturn() const;
    void setAutomaticallyIndentOnReturn(bool value);
    bool automaticLinkDetection() const;
    void setAutomaticLinkDetection(bool value);
    bool automaticFormatWhenPasting() const;
    void setAutomaticFormatWhenPasting(bool value);

    // Languages
    // 0 never, 1 only for fragments without a default language, 2 always.
    qint64 languageDetectMode() const;
    void setLanguageDetectMode(qint64 value);
    // The stored identifier; plain text ("TextLexer") when none is stored or it is not known.
    QString defaultLanguageIdentifier() const;
    void setDefaultLanguageIdentifier(const std::optional<QString>& value);
    // Identifiers of the known active languages, in stored order. Built on first use and then
    // changed only by setActiveStateForLanguage().
    QStringList activeLanguages();
    // A fresh copy of the stored array on every call.
    QStringList activeLanguageIdentifiers() const;
    void setActiveStateForLanguage(const QString& languageIdentifier, bool active);

    // Markdown
    // "Bootstrap 3" when no string is stored.
    QString markdownThemeName() const;
    void setMarkdownThemeName(const std::optional<QString>& value);
    bool enablesPreviewer() const;
    void setEnablesPreviewer(bool value);
    // 1 side by side, anything else preview only.
    qint64 previewerMode() const;
    void setPreviewerMode(qint64 value);
    bool enablesScrollSync() const;
    void setEnablesScrollSync(bool value);
    bool enablesTwoWayScrollSync() const;
    void setEnablesTwoWayScrollSync(bool value);

    // Quick-access panel
    // 0 latest snippets, 1 snippets matching the custom predicate.
    qint64 assistantDefaultSnippetsMode() const;
    void setAssistantDefaultSnippetsMode(qint64 value);
    bool automaticallyClearAssistantSearchField() const;
    void setAutomaticallyClearAssistantSearchField(bool value);
    // "title CONTAINS ''" when no string is stored.
    QString assistantDefaultSnippetsCustomPredicateString() const;
    void setAssistantDefaultSnippetsCustomPredicateString(const std::optional<QString>& value);
    // 1 copy to the clipboard, 2 open in the main window, 3 paste into the frontmost application.
    quint64 assistantPrimaryAction() const;
    void setAssistantPrimaryAction(quint64 value);
    quint64 assistantSecondaryAction() const;
    void setAssistantSecondaryAction(quint64 value);
    // 1 small, 2 medium, 3 large.
    quint64 assistantQuickLookSize() const;
    void setAssistantQuickLookSize(quint64 value);
    qint64 assistantDefaultSnippetsSortMethod() const;
    void setAssistantDefaultSnippetsSortMethod(qint64 value);

    // Counters and feedback
    qint64 launchCount() const;
    void setLaunchCount(qint64 value);
    qint64 timesInsertingSearchFilter() const;
    void setTimesInsertingSearchFilter(qint64 value);
    qint64 alfredWorkflowUsedTimes() const;
    void setAlfredWorkflowUsedTimes(qint64 value);
    std::optional<QString> userEmail() const;
    void setUserEmail(const std::optional<QString>& value);

    // The monospaced font of 12 points.
    static FontDescriptor defaultFont();

    // "Aqua" or "Dark Aqua" as last seen on the main thread; nothing until then.
    std::optional<QString> systemAppearanceName() const;
    void updateSystemAppearanceNameIfAllowed();

    // The diagnostic dump attached to error reports: setting key to text.
    QMap<QString, QString> allPreferences();
    QString themeSettingOverviewString() const;
    static QString normalizedThemeIdentifier(const std::optional<QString>& identifier);

    static QString stringFromSortMethod(qint64 value);
    static QString stringFromSortOrder(qint64 value);
    static QString stringFromDefaultSnippetsMode(qint64 value);
    static QString stringFromAssistantAction(quint64 value);
    static QString stringFromAssistantQuickLookSize(quint64 value);
    static QString stringFromPreviewerMode(qint64 value);
    static QString stringFromLanguageDetectMode(qint64 value);
    static QString stringFromCustomBookmarkData(const std::optional<QByteArray>& bookmarkData,
                                                bool enableICloud);

    // Moves a string setting from an old key to a new one, once: returns the string stored under
    // the new key, or nothing. `transform` may rewrite the old string; when it gives nothing the
    // new key stays unset (the old key is removed all the same).
    std::optional<QString>
    migrateStringFrom(const QString& oldKey, const QString& newKey,
                      const std::function<std::optional<QString>(const QString&)>& transform = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
