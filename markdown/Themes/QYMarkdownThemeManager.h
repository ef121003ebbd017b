#pragma once

#include "platform/foundation/Error.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QYUserDefaults;

// One preview theme: a name (its file name without ".css") and its CSS. Shared by whoever holds
// it: an edit of the content shows at once in every preview that asks for the current theme.
class QYMarkdownTheme {
public:
    using Ptr = std::shared_ptr<QYMarkdownTheme>;
    QYMarkdownTheme() = default;
    QYMarkdownTheme(const QString& name, const QString& content) : m_name(name), m_content(content) {}
    QString themeName() const;
    QString themeContent() const;
    void setThemeName(const QString& name);
    void setThemeContent(const QString& content);

private:
    mutable std::mutex m_mutex;
    QString m_name;
    QString m_content;
};

// The preview themes: one UTF-8 CSS file per theme in "Markdown Themes" of the application's data
// folder, first filled from the themes that ship with the program. The preference pane edits the
// list in memory and commits it in one step; the previews read the current theme by the setting
// "Preferences MarkdownThemeName". Main thread only.
class QYMarkdownThemeManager {
public:
    struct Options {
        QString themesDirectory;  // the user's themes folder
        QString bundleDirectory;  // the shipped themes
        QYUserDefaults* defaults = nullptr;
        // The usage event "Markdown Theme Migration" with its description.
        std::function<void(const QString& description)> trackMigration;
    };

    static QYMarkdownThemeManager& defaultManager();
    // Folders under $XDG_DATA_HOME/Quillery and the shared-support folder; the standard settings.
    static Options defaultOptions();

    explicit QYMarkdownThemeManager(Options options);

    QString themesDirectory() const { return m_options.themesDirectory; }
    // "~Markdown Themes" beside the themes folder.
    QString stagingDirectory() const;

    QList<QYMarkdownTheme::Ptr> availableThemes();
    void setAvailableThemes(const QList<QYMarkdownTheme::Ptr>& themes);
    QList<QYMarkdownTheme::Ptr> loadThemes();
    // The first theme named by the setting, or nullptr.
    QYMarkdownTheme::Ptr currentTheme();

    // Writes the list to disk in place of the themes folder. The old folder is kept aside until
    // the new one is in place and put back when that fails, so no failure loses the themes. A
    // theme whose name is not one plain file name fails with code 219.
    bool commitChanges(platform::Error* error = nullptr);
    void revertChanges();
    bool resetAllThemes(platform::Error* error = nullptr);

    bool didCompleteV1ThemesMigration() const;
    void markCompleteV1ThemesMigration();
    void performV1ThemesMigrationToURL(const QString& themesDirectory);
    bool copyBundledThemesToURL(const QString& destination, platform::Error* error = nullptr);

    // Whether a theme name can be a file name of the themes folder.
    static bool isPlainFileName(const QString& name);
    // The first-format themes this program replaces: file name → MD5 of the shipped file (empty
    // when none is known) and the name of the new copy.
    struct V1Theme {
        QString fileName;
        QString digest;
        QString copyName;
    };
    static const QList<V1Theme>& v1Themes();

private:
    Options m_options;
    bool m_loaded = false;
    QList<QYMarkdownTheme::Ptr> m_themes;
};
