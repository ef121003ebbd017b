#pragma once

#include "themes/ThemeDefinition.h"
#include "themes/ThemeOption.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The tabs of the theme editor.
enum class ThemeSettingsCategory { general, sidebar, snippetsList, editor, assistant, options };

QString rawValue(ThemeSettingsCategory category);
std::optional<ThemeSettingsCategory> themeSettingsCategoryFromRawValue(const QString& rawValue);
const QList<ThemeSettingsCategory>& allThemeSettingsCategories();

inline size_t qHash(ThemeSettingsCategory category, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(category), seed);
}

// What one category of the editor shows: a list of colours, colours in titled groups (the group
// titled "General" first; the others in no fixed order), or a list of options. Lists are in the
// order of the editor's rows.
struct ThemeCategoryContent {
    enum class Shape { Definitions, Groups, Options };
    Shape shape = Shape::Definitions;
    QList<ThemeDefinition> definitions;
    QHash<QString, QList<ThemeDefinition>> groups;
    QList<ThemeOption> options;
};

const QHash<ThemeSettingsCategory, ThemeCategoryContent>& themeDefinitionsByCategory();
