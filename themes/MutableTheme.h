#pragma once

#include "themes/Theme.h"

// The editable kind of theme: the theme editor changes a MutableTheme copy of the selected theme,
// shows it live as the current theme, and saves it when the user keeps the edits. Every change
// removes exactly the cached answers it makes stale; the theme the copy was made from is never
// touched.
class MutableTheme : public Theme {
public:
    explicit MutableTheme(const ThemeInfo& themeInfo);

    // A copy of the source's data under the source's identifier.
    static std::shared_ptr<MutableTheme> initWithUpdating(const Theme& source);
    // A copy under a new random identifier (an upper-case UUID), named `name` or after the source.
    static std::shared_ptr<MutableTheme> initWithDuplicating(const Theme& source,
                                                             const std::optional<QString>& name);

    ThemeInfo themeInfo() const override;
    QString className() const override { return QStringLiteral("MutableTheme"); }

    // Sets or (with none) removes the theme's own interface colour.
    void setColor(const std::optional<ThemeColor>& color, Definition definition);
    void setStyle(Style style);
    void setName(const QString& name);
    // Sets or removes the theme's own colour for exactly this token type.
    void setColorForLexicalClass(const std::optional<ThemeColor>& color, const QString& lexicalClass);
    // Stores a Boolean option, replacing any value; `style` is not a Boolean and is left alone
    // (setStyle sets it). Nothing cached depends on these options and nothing is announced.
    void setOption(bool value, Option option);

    using Theme::clearAppColorsCache;
    using Theme::clearSyntaxColorsCache;
    using Theme::evictAppColorsCacheForKey;

    // Whether the colour can be stored in a theme file.
    static bool supportsColor(const ThemeColor& color);

private:
    ThemeInfo m_editedInfo;
};
