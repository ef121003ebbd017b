#pragma once

#include "platform/foundation/Error.h"
#include "themes/ThemeColor.h"
#include "themes/ThemeDefinition.h"
#include "themes/ThemeInfo.h"
#include "themes/ThemeOption.h"
#include "themes/ThemeSettingsCategory.h"
#include "themes/ThemeStyle.h"
#include "themes/ThemeTextAttributes.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class MutableTheme;
class ThemeManager;

// The window appearances a theme asks for.
enum class ThemeAppearance { aqua, darkAqua, vibrantLight, vibrantDark };

// The colour interface of one theme: it wraps one ThemeInfo and answers every colour question of
// the interface. Getters never fail: a colour the theme leaves out comes from its default rule, a
// token type without a colour from its nearest coloured parent type and then from a few special
// defaults and the foreground colour, and a default that cannot be computed shows as red.
//
// Computed defaults and syntax answers are cached per theme; colours the theme defines are read
// from its ThemeInfo on every call. Themes are always held by std::shared_ptr and have no lock:
// they are read on the main thread (a full load of the themes creates them on a background queue
// and hands them over).
class Theme : public std::enable_shared_from_this<Theme> {
public:
    using Definition = ThemeDefinition;
    using Option = ThemeOption;
    using Style = ThemeStyle;
    using SettingsCategory = ThemeSettingsCategory;

    explicit Theme(const ThemeInfo& themeInfo);
    virtual ~Theme();
    Theme(const Theme&) = delete;
    Theme& operator=(const Theme&) = delete;

    // The value every lookup reads.
    virtual ThemeInfo themeInfo() const;
    QString name() const;
    QString identifier() const;

    // The theme in effect now, and a theme by identifier, from the theme manager.
    static std::shared_ptr<Theme> current();
    static std::shared_ptr<Theme> themeWithIdentifier(const QString& identifier);
    // Who answers current() and themeWithIdentifier(): the application session installs its
    // manager here. Until then a process-wide manager is made on first use.
    static void setThemeManagerAccessor(std::function<ThemeManager&()> accessor);
    static ThemeManager& themeManager();

    ThemeColor colorForLexicalClass(const QString& lexicalClass) const;
    // The colour the theme itself defines for exactly that token type (after the Literal.Number and
    // Literal.String mapping), or none.
    std::optional<ThemeColor> primitiveColorForLexicalClass(const QString& lexicalClass) const;
    ThemeColor invisibleCharacterColor() const { return colorForLexicalClass(QStringLiteral("Invisibles")); }
    ThemeColor lineNumbersColor() const { return colorForLexicalClass(QStringLiteral("LineNumbers")); }
    ThemeColor lineNumbersHighlightColor() const {
        return colorForLexicalClass(QStringLiteral("LineNumbers.Highlight"));
    }

    ThemeColor color(Definition definition) const;

    Style style() const;
    bool allowsSidebarVibrancy() const { return boolOption(Option::allowsSidebarVibrancy); }
    bool allowsSidebarIconTinting() const { return boolOption(Option::allowsSidebarIconTinting); }
    bool supportsWallpaperTinting() const { return boolOption(Option::supportsWallpaperTinting); }
    bool diagramsReduceColors() const { return boolOption(Option::diagramsReduceColors); }

    // Evaluated anew on every call.
    bool isDark() const;

    ThemeColor backgroundColor() const { return color(Definition::background); }
    ThemeColor foregroundColor() const { return color(Definition::foreground); }
    ThemeColor controlAccentColor() const { return color(Definition::controlAccent); }
    ThemeColor selectedContentBackgroundColor() const { return color(Definition::selectedContentBackground); }
    ThemeColor sectionDividerColor() const { return color(Definition::sectionDivider); }
    ThemeColor subsectionDividerColor() const { return color(Definition::subsectionDivider); }
    ThemeColor itemDividerColor() const { return color(Definition::itemDivider); }
    ThemeColor sidebarBackgroundColor() const { return color(Definition::sidebarBackground); }
    ThemeColor sidebarSelectionUnemphasizedColor() const {
        return color(Definition::sidebarSelectionUnemphasized);
    }
    ThemeColor snippetsListBackgroundColor() const { return color(Definition::snippetsListBackground); }
    ThemeColor snippetsListSelectionUnemphasizedColor() const {
        return color(Definition::snippetsListSelectionUnemphasized);
    }
    ThemeColor searchTokenNameBackgroundColor() const { return color(Definition::searchTokenNameBackground); }
    ThemeColor searchTokenValueBackgroundColor() const {
        return color(Definition::searchTokenValueBackground);
    }
    ThemeColor searchTokenNameSelectionBackgroundColor() const {
        return color(Definition::searchTokenNameSelectionBackground);
    }
    ThemeColor searchTokenValueSelectionBackgroundColor() const {
        return color(Definition::searchTokenValueSelectionBackground);
    }
    ThemeColor searchTokenNameSelectedTextColor() const {
        return color(Definition::searchTokenNameSelectedText);
    }
    ThemeColor searchTokenValueSelectedTextColor() const {
        return color(Definition::searchTokenValueSelectedText);
    }
    ThemeColor tagBorderColor() const { return color(Definition::tagBorder); }
    ThemeColor tagBorderSelectedColor() const { return color(Definition::tagBorderSelected); }
    ThemeColor tagBackgroundColor() const { return color(Definition::tagBackground); }
    ThemeColor tagBackgroundSelectedColor() const { return color(Definition::tagBackgroundSelected); }
    ThemeColor tagTitleColor() const { return color(Definition::tagTitle); }
    ThemeColor tagTitleSelectedColor() const { return color(Definition::tagTitleSelected); }
    ThemeColor inactiveSegmentBackgroundColor() const { return color(Definition::inactiveSegmentBackground); }
    ThemeColor activeSegmentBackgroundColor() const { return color(Definition::activeSegmentBackground); }
    ThemeColor inactiveSegmentTextColor() const { return color(Definition::inactiveSegmentText); }
    ThemeColor activeSegmentTextColor() const { return color(Definition::activeSegmentText); }
    ThemeColor mouseOverInactiveSegmentBackgroundColor() const {
        return color(Definition::mouseOverInactiveSegmentBackground);
    }
    ThemeColor snippetTitleColor() const { return color(Definition::snippetTitle); }
    ThemeColor diagramAccentColor() const { return color(Definition::diagramAccent); }
    ThemeColor editorBackgroundColor() const { return color(Definition::editorBackground); }
    ThemeColor selectedTextBackgroundColor() const { return color(Definition::selectedTextBackground); }
    ThemeColor printBackgroundColor() const { return color(Definition::printBackground); }
    ThemeColor markdownCodeHighlightBackgroundColor() const {
        return color(Definition::markdownCodeHighlightBackground);
    }
    ThemeColor currentLineColor() const { return color(Definition::currentLine); }
    ThemeColor toolbarDividerColor() const { return color(Definition::toolbarDivider); }
    ThemeColor toolbarBackgroundColor() const { return color(Definition::toolbarBackground); }
    ThemeColor toolbarStandaloneBackgroundColor() const {
        return color(Definition::toolbarStandaloneBackground);
    }
    ThemeColor assistantBackgroundColor() const { return color(Definition::assistantBackground); }
    ThemeColor assistantSelectionUnemphasizedColor() const {
        return color(Definition::assistantSelectionUnemphasized);
    }
    ThemeColor assistantToolbarBackgroundColor() const {
        return color(Definition::assistantToolbarBackground);
    }
    ThemeColor assistantDividerColor() const { return color(Definition::assistantDivider); }
    ThemeColor assistantPopoverOutlineColor() const { return color(Definition::assistantPopoverOutline); }
    ThemeColor assistantPopoverDividerColor() const { return color(Definition::assistantPopoverDivider); }

    ThemeAppearance appearance() const;
    ThemeAppearance vibrantAppearance() const;
    static bool isSystemAppearanceDark();

    // Built anew on each call.
    ThemeTextAttributes linkTextAttributes() const;
    ThemeTextAttributes selectedTextAttributes() const;

    // The class name, the name in double quotes and the identifier.
    QString description() const;
    virtual QString className() const { return QStringLiteral("Theme"); }

    // An editable copy: this theme itself when it already is one, a copy under a new identifier
    // for a built-in theme, a copy under the same identifier otherwise.
    std::shared_ptr<MutableTheme> toMutable();

    // Writes the theme file atomically; the file system's error on failure.
    bool saveTo(const QString& path, platform::Error* error = nullptr) const;

    static const QHash<SettingsCategory, ThemeCategoryContent>& definitionsByCategory() {
        return themeDefinitionsByCategory();
    }

    // What the caches hold, for diagnostics.
    QStringList appColorsCacheKeys() const;
    QStringList syntaxColorsCacheKeys() const;

protected:
    // The cache maintenance of editable themes.
    void evictAppColorsCacheForKey(const QString& key) const;
    void clearAppColorsCache() const;
    void clearSyntaxColorsCache() const;

private:
    bool boolOption(Option option) const;
    std::optional<ThemeColor> defaultColor(Definition definition) const;
    // Drops what was computed under another appearance of the desktop.
    void followAppearance() const;

    ThemeInfo m_themeInfo;
    mutable QHash<QString, ThemeColor> m_appColorsCache;
    mutable QHash<QString, ThemeColor> m_syntaxColorsCache;
    mutable quint64 m_appearanceGeneration;
};
