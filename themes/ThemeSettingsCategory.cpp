/*
 * Describes how theme settings are divided into categories and what each category contains. A
 * category's content takes one of three shapes: a flat list of colour definitions, named groups of
 * definitions, or a list of options. The shape field tells a reader which member is filled, and
 * the small builders set the two together. The table is built once on first use and then shared
 * read-only, while the raw names convert categories to and from text.
 */
#include "themes/ThemeSettingsCategory.h"

namespace {
// Indexed by the category's integer value, so the order here must follow the enum's declaration; a
// category added there needs its name at the same position.
const QString kRawValues[] = {QStringLiteral("general"),      QStringLiteral("sidebar"),
                              QStringLiteral("snippetsList"), QStringLiteral("editor"),
                              QStringLiteral("assistant"),    QStringLiteral("options")};

using D = ThemeDefinition;

// Sets the shape along with the list, leaving the groups and options members at their defaults.
ThemeCategoryContent definitions(QList<ThemeDefinition> list) {
    ThemeCategoryContent content;
    content.shape = ThemeCategoryContent::Shape::Definitions;
    content.definitions = std::move(list);
    return content;
}

// The map is a hash, so the groups have no dependable order; only the definitions inside each
// group keep the order they are written in.
ThemeCategoryContent groups(QHash<QString, QList<ThemeDefinition>> map) {
    ThemeCategoryContent content;
    content.shape = ThemeCategoryContent::Shape::Groups;
    content.groups = std::move(map);
    return content;
}
} // namespace

QString rawValue(ThemeSettingsCategory category) {
    return kRawValues[int(category)];
}

// Compares exactly and case-sensitively: "editor" gives the editor category, while "Editor" gives
// none. The search walks allThemeSettingsCategories(), so a category left out of that list cannot
// be found by name.
std::optional<ThemeSettingsCategory> themeSettingsCategoryFromRawValue(const QString& rawValue) {
    for (ThemeSettingsCategory category : allThemeSettingsCategories()) {
        if (kRawValues[int(category)] == rawValue)
            return category;
    }
    return std::nullopt;
}

const QList<ThemeSettingsCategory>& allThemeSettingsCategories() {
    static const QList<ThemeSettingsCategory> all = {
        ThemeSettingsCategory::general, ThemeSettingsCategory::sidebar,   ThemeSettingsCategory::snippetsList,
        ThemeSettingsCategory::editor,  ThemeSettingsCategory::assistant, ThemeSettingsCategory::options};
    return all;
}

const QHash<ThemeSettingsCategory, ThemeCategoryContent>& themeDefinitionsByCategory() {
    // The lambda runs once, at the first call, and C++ makes other threads wait until the static
    // is initialized. Later calls return the same table, so references into it stay valid while
    // the program runs.
    static const QHash<ThemeSettingsCategory, ThemeCategoryContent> table = [] {
        QHash<ThemeSettingsCategory, ThemeCategoryContent> t;
        t.insert(ThemeSettingsCategory::general,
                 definitions({D::background, D::foreground, D::controlAccent, D::selectedContentBackground,
                              D::sectionDivider, D::subsectionDivider, D::itemDivider}));
        t.insert(ThemeSettingsCategory::sidebar,
                 definitions({D::sidebarBackground, D::sidebarSelectionUnemphasized}));
        // Group names are unique only within their category: "General" also occurs under editor
        // and assistant, so a group is identified by category and name together.
        t.insert(ThemeSettingsCategory::snippetsList,
                 groups({{QStringLiteral("General"),
                          {D::snippetsListBackground, D::snippetsListSelectionUnemphasized}},
                         {QStringLiteral("Search Bar"),
                          {D::searchTokenNameBackground, D::searchTokenNameSelectionBackground,
                           D::searchTokenNameSelectedText, D::searchTokenValueBackground,
                           D::searchTokenValueSelectionBackground, D::searchTokenValueSelectedText}}}));
        t.insert(
            ThemeSettingsCategory::editor,
            groups({{QStringLiteral("General"),
                     {D::snippetTitle, D::currentLine, D::diagramAccent, D::editorBackground,
                      D::printBackground, D::selectedTextBackground, D::markdownCodeHighlightBackground}},
                    {QStringLiteral("Tags"),
                     {D::tagTitle, D::tagTitleSelected, D::tagBorder, D::tagBorderSelected, D::tagBackground,
                      D::tagBackgroundSelected}},
                    {QStringLiteral("Fragment Tabs"),
                     {D::activeSegmentText, D::activeSegmentBackground, D::inactiveSegmentText,
                      D::inactiveSegmentBackground, D::mouseOverInactiveSegmentBackground}},
                    {QStringLiteral("Toolbar"),
                     {D::toolbarBackground, D::toolbarStandaloneBackground, D::toolbarDivider}}}));
        t.insert(ThemeSettingsCategory::assistant,
                 groups({{QStringLiteral("General"),
                          {D::assistantBackground, D::assistantToolbarBackground,
                           D::assistantSelectionUnemphasized, D::assistantDivider}},
                         {QStringLiteral("Preview Popover"),
                          {D::assistantPopoverOutline, D::assistantPopoverDivider}}}));
        // Filled by hand because the two builders cover only definitions and groups; the shape
        // must be set here as well.
        ThemeCategoryContent options;
        options.shape = ThemeCategoryContent::Shape::Options;
        // ThemeOption::style is not listed, so code that walks this category meets only the four
        // Boolean options. The order is this list's own and differs from the enum's, with icon
        // tinting ahead of vibrancy.
        options.options = {ThemeOption::allowsSidebarIconTinting, ThemeOption::allowsSidebarVibrancy,
                           ThemeOption::supportsWallpaperTinting, ThemeOption::diagramsReduceColors};
        t.insert(ThemeSettingsCategory::options, options);
        return t;
    }();
    return table;
}
