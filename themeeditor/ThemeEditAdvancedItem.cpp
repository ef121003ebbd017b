/*
 * Turns the theme's categories, colour definitions and options into the rows of the advanced
 * editor. makeThemeEditAdvancedData walks the categories and stores one row list under a
 * category's raw value, the same string the window keeps on its tabs. Colour and option rows hold
 * just an enum value; their titles and hints are worked out when asked for. The free displayName
 * and hint functions let a caller ask a row without knowing its kind.
 */
#include "themeeditor/ThemeEditAdvancedItem.h"

#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "themes/ThemeSettingsCategory.h"

#include <algorithm>

QString ThemeEditAdvancedDefinitionItem::displayName() const {
    // The three named cases return a fixed title and so skip the word replacements below, which is
    // why the first one still says "segment".
    switch (definition) {
    case ThemeDefinition::mouseOverInactiveSegmentBackground:
        return QStringLiteral("Inactive segment background (mouse-over)");
    case ThemeDefinition::markdownCodeHighlightBackground:
        return QStringLiteral("Markdown code-block line highlight");
    case ThemeDefinition::toolbarStandaloneBackground:
        return QStringLiteral("Toolbar background (standalone window)");
    default:
        break;
    }
    QString title = decamelized(rawValue(definition));
    // Both replacements are case-sensitive and act on what decamelized returns, so they match only
    // lower-case text.
    title.replace(QStringLiteral("unemphasized"), QStringLiteral("(unemphasized)"));
    title.replace(QStringLiteral("segment"), QStringLiteral("tab"));
    return title;
}

std::optional<QString> ThemeEditAdvancedDefinitionItem::hint() const {
    // The leading :: is needed: inside the struct a plain hint names this method, which takes no
    // argument, and the call would not compile.
    return ::hint(definition);
}

QString ThemeEditAdvancedOptionItem::displayName() const {
    switch (option) {
    case ThemeOption::allowsSidebarVibrancy:
        return QStringLiteral("Use translucent sidebar");
    case ThemeOption::allowsSidebarIconTinting:
        return QStringLiteral("Tint sidebar icons");
    case ThemeOption::supportsWallpaperTinting:
        return QStringLiteral("Enable macOS wallpaper tinting support");
    case ThemeOption::diagramsReduceColors:
        return QStringLiteral("Reduce colors for Mermaid diagrams in Markdown snippets");
    case ThemeOption::style:
        // Without a fixed title, style takes the decamelized raw value below.
        break;
    }
    return decamelized(rawValue(option));
}

std::optional<QString> ThemeEditAdvancedOptionItem::hint() const {
    switch (option) {
    case ThemeOption::allowsSidebarVibrancy:
        return QStringLiteral("If checked, the app will use the translucent sidebar introduced in Yosemite. This "
                              "option must be disabled in order to use a custom sidebar color.");
    case ThemeOption::allowsSidebarIconTinting:
        return QStringLiteral("If checked, the sidebar icons will be tinted with the theme’s accent color.");
    case ThemeOption::supportsWallpaperTinting:
        return QStringLiteral("Required for themes specifically configured to support Wallpaper Tinting. This "
                              "option should otherwise be disabled to minimize performance impact.");
    case ThemeOption::diagramsReduceColors:
        return QStringLiteral("If checked, the app will prefer a monochromic look for Markdown diagrams.");
    case ThemeOption::style:
        return QStringLiteral("Theme style determines whether the app uses dark or light text. Set to automatic "
                              "to let the app decide based on the theme’s background color.");
    }
    return std::nullopt;
}

QString displayName(const ThemeEditAdvancedItem& item) {
    // The lambda is instantiated for each alternative of the variant, so a new row type must have
    // displayName(), and hint() for the function below, or this won't compile.
    return std::visit([](const auto& i) { return i.displayName(); }, item);
}

std::optional<QString> hint(const ThemeEditAdvancedItem& item) {
    return std::visit([](const auto& i) { return i.hint(); }, item);
}

bool isGroupItem(const ThemeEditAdvancedItem& item) {
    return std::holds_alternative<ThemeEditAdvancedGroupItem>(item);
}

QHash<QString, QList<ThemeEditAdvancedItem>> makeThemeEditAdvancedData() {
    static const QStringList groupOrder = {QStringLiteral("Search Bar"), QStringLiteral("Tags"),
                                           QStringLiteral("Fragment Tabs"), QStringLiteral("Toolbar"),
                                           QStringLiteral("Preview Popover")};
    QHash<QString, QList<ThemeEditAdvancedItem>> data;
    const auto& table = themeDefinitionsByCategory();
    for (ThemeSettingsCategory category : allThemeSettingsCategories()) {
        const auto it = table.constFind(category);
        // A category without an entry gets no key in the result, and the window's lookup then
        // yields an empty list.
        if (it == table.constEnd())
            continue;
        QList<ThemeEditAdvancedItem> rows;
        switch (it->shape) {
        case ThemeCategoryContent::Shape::Definitions:
            for (ThemeDefinition d : it->definitions)
                rows << ThemeEditAdvancedDefinitionItem{d};
            break;
        case ThemeCategoryContent::Shape::Groups: {
            // A missing "General" group gives an empty list and so no rows. The name is removed
            // below so that its colours aren't listed a second time under a header.
            for (ThemeDefinition d : it->groups.value(QStringLiteral("General")))
                rows << ThemeEditAdvancedDefinitionItem{d};
            QStringList names = it->groups.keys();
            names.removeAll(QStringLiteral("General"));
            std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
                // indexOf gives -1 for a group outside the list, which then counts as rank 5,
                // behind the listed ones: "Tags" (1) comes before an unlisted name (5). Two
                // unlisted names both give -1 and are compared by name.
                const qsizetype ia = groupOrder.indexOf(a), ib = groupOrder.indexOf(b);
                if (ia != ib)
                    return (ia < 0 ? groupOrder.size() : ia) < (ib < 0 ? groupOrder.size() : ib);
                return a < b;
            });
            for (const QString& name : names) {
                rows << ThemeEditAdvancedGroupItem{name, std::nullopt};
                for (ThemeDefinition d : it->groups.value(name))
                    rows << ThemeEditAdvancedDefinitionItem{d};
            }
            break;
        }
        case ThemeCategoryContent::Shape::Options:
            for (ThemeOption o : it->options)
                rows << ThemeEditAdvancedOptionItem{o};
            break;
        }
        data.insert(rawValue(category), rows);
    }
    return data;
}
