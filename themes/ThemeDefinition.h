#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The interface colours of a theme. The raw value of each is its case name; it keys the
// `appColors` map of a theme and of a theme file, and the order below is the order of all cases.
enum class ThemeDefinition {
    background,
    foreground,
    controlAccent,
    selectedContentBackground,
    sectionDivider,
    subsectionDivider,
    itemDivider,
    sidebarBackground,
    sidebarSelectionUnemphasized,
    snippetsListBackground,
    snippetsListSelectionUnemphasized,
    searchTokenNameBackground,
    searchTokenValueBackground,
    searchTokenNameSelectionBackground,
    searchTokenValueSelectionBackground,
    searchTokenNameSelectedText,
    searchTokenValueSelectedText,
    tagBorder,
    tagBorderSelected,
    tagBackground,
    tagBackgroundSelected,
    tagTitle,
    tagTitleSelected,
    inactiveSegmentBackground,
    activeSegmentBackground,
    inactiveSegmentText,
    activeSegmentText,
    mouseOverInactiveSegmentBackground,
    snippetTitle,
    diagramAccent,
    editorBackground,
    selectedTextBackground,
    printBackground,
    markdownCodeHighlightBackground,
    currentLine,
    toolbarDivider,
    toolbarBackground,
    toolbarStandaloneBackground,
    assistantBackground,
    assistantSelectionUnemphasized,
    assistantToolbarBackground,
    assistantDivider,
    assistantPopoverOutline,
    assistantPopoverDivider,
};

QString rawValue(ThemeDefinition definition);
std::optional<ThemeDefinition> themeDefinitionFromRawValue(const QString& rawValue);
const QList<ThemeDefinition>& allThemeDefinitions();
// The help text the theme editor shows for the colour.
QString hint(ThemeDefinition definition);
// The definitions whose default colour is derived from this one; with `recursive`, also those
// derived from them in turn. The definition itself is never included.
QSet<ThemeDefinition> dependents(ThemeDefinition definition, bool recursive);

inline size_t qHash(ThemeDefinition definition, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(definition), seed);
}
