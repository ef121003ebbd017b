#pragma once

#include "themes/ThemeDefinition.h"
#include "themes/ThemeOption.h"
#include "themes/ThemeSettingsCategory.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// The rows of the advanced theme editor: a colour of the theme, an option, or the header of a
// group of colours. Each has a title and, but for headers, a hint shown under the table.
struct ThemeEditAdvancedDefinitionItem {
    ThemeDefinition definition;
    QString displayName() const;
    std::optional<QString> hint() const;
};

struct ThemeEditAdvancedOptionItem {
    ThemeOption option;
    QString displayName() const;
    std::optional<QString> hint() const;
};

struct ThemeEditAdvancedGroupItem {
    QString name;
    std::optional<QString> groupHint;
    QString displayName() const { return name; }
    std::optional<QString> hint() const { return groupHint; }
};

using ThemeEditAdvancedItem =
    std::variant<ThemeEditAdvancedDefinitionItem, ThemeEditAdvancedOptionItem, ThemeEditAdvancedGroupItem>;

QString displayName(const ThemeEditAdvancedItem& item);
std::optional<QString> hint(const ThemeEditAdvancedItem& item);
bool isGroupItem(const ThemeEditAdvancedItem& item);

// The rows of every tab by the category's raw value: a tab's "General" colours come first without
// a header, then each other group under its header, in the order "Search Bar", "Tags",
// "Fragment Tabs", "Toolbar", "Preview Popover" (any other group after them by name).
QHash<QString, QList<ThemeEditAdvancedItem>> makeThemeEditAdvancedData();
