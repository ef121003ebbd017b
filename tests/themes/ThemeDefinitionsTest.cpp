/*
 * Checks the tables that describe the themeable colours and options: their raw names, their
 * grouping into settings categories, and which colours are derived from which. The names must
 * convert back to the same values, and the groups must cover the definitions without gaps or
 * repeats. The dependents matter beyond this test, because the cache eviction of editable themes
 * is checked against them.
 */
#include "tests/themes/ThemeTestPrinters.h"
#include "themes/Theme.h"

#include <gtest/gtest.h>

TEST(ThemeDefinitions, RawValuesAndCounts) {
    // A new definition, option or category changes these counts, as well as the totals of the
    // category test.
    EXPECT_EQ(allThemeDefinitions().size(), 44);
    EXPECT_EQ(allThemeOptions().size(), 5);
    EXPECT_EQ(allThemeSettingsCategories().size(), 6);
    for (ThemeDefinition d : allThemeDefinitions()) {
        // Going to the raw name and back must give the same value, so two definitions cannot share
        // a name.
        EXPECT_EQ(themeDefinitionFromRawValue(rawValue(d)), d);
        EXPECT_FALSE(hint(d).isEmpty());
    }
    EXPECT_EQ(rawValue(ThemeDefinition::tagBorderSelected), QStringLiteral("tagBorderSelected"));
    // Raw names are matched with their case, so a capital first letter finds nothing. Option and
    // style names follow the same rule below.
    EXPECT_FALSE(themeDefinitionFromRawValue(QStringLiteral("Background")));
    EXPECT_EQ(themeOptionFromRawValue(QStringLiteral("style")), ThemeOption::style);
    EXPECT_FALSE(themeOptionFromRawValue(QStringLiteral("Style")));
    EXPECT_EQ(themeSettingsCategoryFromRawValue(QStringLiteral("snippetsList")),
              ThemeSettingsCategory::snippetsList);
    EXPECT_EQ(themeStyleFromRawValue(QStringLiteral("adaptive")), ThemeStyle::adaptive);
    EXPECT_FALSE(themeStyleFromRawValue(QStringLiteral("Dark")));
    // Compared in full, including the curly quotes around the option name.
    EXPECT_EQ(
        hint(ThemeDefinition::activeSegmentText),
        QStringLiteral("Text color for the active tab. The tabs are only shown when there are at least two "
                       "fragments in a snippet unless the “Always Show” option is enabled."));
}

TEST(ThemeDefinitions, EveryDefinitionStandsInExactlyOneCategoryList) {
    QList<ThemeDefinition> seen;
    const auto& table = Theme::definitionsByCategory();
    ASSERT_EQ(table.size(), 6);
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        // A category may hold its definitions in a plain list or in named groups. Both are
        // collected, so the test need not know which shape a category uses.
        seen += it->definitions;
        for (const auto& group : it->groups)
            seen += group;
    }
    // With 44 entries in total and one for each of the 44 definitions, nothing is missing, listed
    // twice or foreign.
    EXPECT_EQ(seen.size(), 44);
    for (ThemeDefinition d : allThemeDefinitions())
        EXPECT_EQ(seen.count(d), 1) << rawValue(d).toStdString();
    const auto& options = table.value(ThemeSettingsCategory::options);
    EXPECT_EQ(options.shape, ThemeCategoryContent::Shape::Options);
    EXPECT_EQ(options.options.first(), ThemeOption::allowsSidebarIconTinting);
    // The style takes one of several values instead of on or off, and it is left out of this
    // category's options.
    EXPECT_FALSE(options.options.contains(ThemeOption::style));
    EXPECT_EQ(table.value(ThemeSettingsCategory::editor).groups.value(QStringLiteral("Toolbar")).last(),
              ThemeDefinition::toolbarDivider);
}

TEST(ThemeDefinitions, Dependents) {
    using D = ThemeDefinition;
    // Written out by hand so that the function is compared with an independent list and not with
    // its own result.
    const QSet<D> background = {D::sectionDivider,
                                D::subsectionDivider,
                                D::itemDivider,
                                D::sidebarBackground,
                                D::sidebarSelectionUnemphasized,
                                D::snippetsListBackground,
                                D::snippetsListSelectionUnemphasized,
                                D::searchTokenNameBackground,
                                D::searchTokenValueBackground,
                                D::tagBorder,
                                D::tagBackground,
                                D::inactiveSegmentBackground,
                                D::activeSegmentBackground,
                                D::inactiveSegmentText,
                                D::activeSegmentText,
                                D::mouseOverInactiveSegmentBackground,
                                D::editorBackground,
                                D::currentLine,
                                D::toolbarDivider,
                                D::toolbarBackground,
                                D::toolbarStandaloneBackground,
                                D::assistantBackground,
                                D::assistantSelectionUnemphasized,
                                D::assistantToolbarBackground,
                                D::assistantDivider,
                                D::assistantPopoverOutline,
                                D::assistantPopoverDivider};
    // A set swallows duplicates silently, so the count shows that the list above really names 27
    // different colours.
    EXPECT_EQ(background.size(), 27);
    EXPECT_EQ(dependents(D::background, true), background);
    // The flag matters for the background: with false only 6 dependents remain of the 27. For the
    // accent below both values give the same 5.
    EXPECT_EQ(dependents(D::background, false).size(), 6);
    const QSet<D> accent = {D::searchTokenNameSelectionBackground, D::searchTokenValueSelectionBackground,
                            D::tagBorderSelected, D::tagBackgroundSelected, D::diagramAccent};
    EXPECT_EQ(dependents(D::controlAccent, true), accent);
    EXPECT_EQ(dependents(D::controlAccent, false), accent);
    // No app colour is derived from the foreground; its effect on syntax colours is not part of
    // this table.
    EXPECT_TRUE(dependents(D::foreground, true).isEmpty());
    EXPECT_TRUE(dependents(D::tagTitle, true).isEmpty());
    EXPECT_TRUE(dependents(D::printBackground, true).isEmpty());
    // A colour that itself depends on the background can have dependents of its own, here 10.
    EXPECT_EQ(dependents(D::editorBackground, true).size(), 10);
}
