/*
 * Holds the fixed table of theme definitions and answers questions about it: the text name and
 * hint of a definition, the definition behind a name, the full list, and which definitions depend
 * on another. The numeric value of an enumerator is its row index in kRows, and the name, hint and
 * list functions all rest on that. Dependencies sit in a separate table of direct links, which
 * collectDependents follows for one level or all the way down. The lookup tables are
 * function-local statics, built on first use and only read afterwards.
 */
#include "themes/ThemeDefinition.h"

#include <QHash>

#include <iterator>

namespace {

// The texts for one definition. The row does not name its enumerator; its position in kRows is the
// only link between the two.
struct Row {
    QString rawValue;
    QString hint;
};

// Rows must stand in the order of the ThemeDefinition enumerators, because lookups index this
// array with the enumerator's value. A new definition needs its row at the matching place, and
// each rawValue must be unique, since the reverse lookup is keyed by it.
const Row kRows[] = {
    {QStringLiteral("background"),
     QStringLiteral("General background color. Most other colors will automatically adapt to this color "
                    "unless otherwise specified by the theme.")},
    {QStringLiteral("foreground"), QStringLiteral("Default text color.")},
    {QStringLiteral("controlAccent"),
     QStringLiteral("The accent color is kept in sync with macOS unless specified by the theme. Note that "
                    "this setting does not affect the sidebar when vibrancy is on, or menus.")},
    {QStringLiteral("selectedContentBackground"),
     QStringLiteral("Background color for selected and emphasized (focused) content. It is kept in sync with "
                    "macOS accent color unless specified by the theme.")},
    {QStringLiteral("sectionDivider"),
     QStringLiteral("Section dividers separate main functional areas of the app, such as the sidebar, "
                    "snippets list, and editor panes.")},
    {QStringLiteral("subsectionDivider"),
     QStringLiteral("Subsection dividers separate components within a section.")},
    {QStringLiteral("itemDivider"),
     QStringLiteral("Item dividers separate individual list items, such as snippets.")},
    {QStringLiteral("sidebarBackground"),
     QStringLiteral("Background color for the sidebar is only used when sidebar vibrancy is turned off.")},
    {QStringLiteral("sidebarSelectionUnemphasized"),
     QStringLiteral("Background color for selected rows when the sidebar does not have key focus.")},
    {QStringLiteral("snippetsListBackground"), QStringLiteral("Background color for the snippets list.")},
    {QStringLiteral("snippetsListSelectionUnemphasized"),
     QStringLiteral("Background color for selected rows when the snippets list does not have key focus.")},
    {QStringLiteral("searchTokenNameBackground"),
     QStringLiteral("Background color for the name portion of the search token in the search bar.")},
    {QStringLiteral("searchTokenValueBackground"),
     QStringLiteral("Background color for the value portion of the search token in the search bar.")},
    {QStringLiteral("searchTokenNameSelectionBackground"),
     QStringLiteral(
         "Selection background color for the name portion of the search token in the search bar.")},
    {QStringLiteral("searchTokenValueSelectionBackground"),
     QStringLiteral(
         "Selection background color for the value portion of the search token in the search bar.")},
    {QStringLiteral("searchTokenNameSelectedText"),
     QStringLiteral("Selected text color for the name of the search token in the search bar.")},
    {QStringLiteral("searchTokenValueSelectedText"),
     QStringLiteral("Selected text color for the value of the search token in the search bar.")},
    {QStringLiteral("tagBorder"), QStringLiteral("Border color for the tags shown above the editor area.")},
    {QStringLiteral("tagBorderSelected"),
     QStringLiteral("Border color for the tags shown above the editor area, when selected.")},
    {QStringLiteral("tagBackground"),
     QStringLiteral("Background color for the tags shown above the editor area.")},
    {QStringLiteral("tagBackgroundSelected"),
     QStringLiteral("Background color for the tags shown above the editor area, when selected.")},
    {QStringLiteral("tagTitle"), QStringLiteral("Title color for the tags shown above the editor area.")},
    {QStringLiteral("tagTitleSelected"),
     QStringLiteral("Title color for the tags shown above the editor area, when selected.")},
    {QStringLiteral("inactiveSegmentBackground"), QStringLiteral("Background color for inactive tabs.")},
    {QStringLiteral("activeSegmentBackground"), QStringLiteral("Background color for the active tab.")},
    {QStringLiteral("inactiveSegmentText"), QStringLiteral("Text color for inactive tabs.")},
    {QStringLiteral("activeSegmentText"),
     QStringLiteral("Text color for the active tab. The tabs are only shown when there are at least two "
                    "fragments in a snippet unless the “Always Show” option is enabled.")},
    {QStringLiteral("mouseOverInactiveSegmentBackground"),
     QStringLiteral("Background color for inactive tabs when the mouse cursor is hovering over.")},
    {QStringLiteral("snippetTitle"), QStringLiteral("Text color for the snippet title.")},
    {QStringLiteral("diagramAccent"),
     QStringLiteral("Accent color for Mermaid diagrams in Markdown snippets.")},
    {QStringLiteral("editorBackground"), QStringLiteral("Background color for the source code editor.")},
    {QStringLiteral("selectedTextBackground"),
     QStringLiteral("Background color for selected text. This is kept in sync with macOS unless otherwise "
                    "specified by the theme.")},
    {QStringLiteral("printBackground"),
     QStringLiteral("Background color to use when printing the document.")},
    {QStringLiteral("markdownCodeHighlightBackground"),
     QStringLiteral("Background color to use for highlighting specific lines in a Markdown code-block in "
                    "preview mode.")},
    {QStringLiteral("currentLine"),
     QStringLiteral("Background color for the current line. It is only shown when the “Highlight current "
                    "line” option is enabled in Preferences > Text Editing.")},
    {QStringLiteral("toolbarDivider"),
     QStringLiteral("The toolbar dividers separate items in the toolbar area.")},
    {QStringLiteral("toolbarBackground"), QStringLiteral("Background color for the toolbar area.")},
    {QStringLiteral("toolbarStandaloneBackground"),
     QStringLiteral("Background color for the toolbar area in a standalone snippet window (openable via the "
                    "“Open In New Window” option).")},
    {QStringLiteral("assistantBackground"),
     QStringLiteral("Background color for Quillery Assistant window.")},
    {QStringLiteral("assistantSelectionUnemphasized"),
     QStringLiteral(
         "Background color for selected rows in the assistant window when it does not have key focus.")},
    {QStringLiteral("assistantToolbarBackground"),
     QStringLiteral("Background color for the toolbar area in the assistant window.")},
    {QStringLiteral("assistantDivider"), QStringLiteral("Color for all dividers in the assistant window.")},
    {QStringLiteral("assistantPopoverOutline"),
     QStringLiteral(
         "Color for the outline surrounding the text area in a Quillery Assistant preview popover.")},
    {QStringLiteral("assistantPopoverDivider"),
     QStringLiteral("Color for the dividers in a Quillery Assistant preview popover.")},
};

// Taken from the array itself, so the loops below cover a new row without further changes.
constexpr int kCount = int(std::size(kRows));
// Stops the build when a row or an enumerator is added without its partner. It compares the count
// alone: two swapped rows would still compile and exchange their names and hints, so the order has
// to be kept by hand. It also relies on assistantPopoverDivider being the last enumerator; one
// appended after it must take its place here.
static_assert(kCount == int(ThemeDefinition::assistantPopoverDivider) + 1);

using D = ThemeDefinition;

// Which definitions take each definition as the base of their default colour.
const QHash<ThemeDefinition, QList<ThemeDefinition>>& directDependents() {
    // Links run from a base to the definitions derived from it, one level per entry. Deeper links
    // come from chaining: background leads to editorBackground, that to inactiveSegmentBackground,
    // and that to mouseOverInactiveSegmentBackground. Each dependent is listed under a single
    // base, and a definition that nothing derives from has no entry. When the base of a default
    // colour changes, its link has to move here too.
    static const QHash<ThemeDefinition, QList<ThemeDefinition>> table = {
        {D::background,
         {D::sectionDivider, D::subsectionDivider, D::itemDivider, D::sidebarBackground,
          D::snippetsListBackground, D::editorBackground}},
        {D::controlAccent,
         {D::searchTokenNameSelectionBackground, D::searchTokenValueSelectionBackground, D::tagBorderSelected,
          D::tagBackgroundSelected, D::diagramAccent}},
        {D::subsectionDivider, {D::toolbarDivider}},
        {D::sidebarBackground, {D::sidebarSelectionUnemphasized}},
        {D::snippetsListBackground,
         {D::snippetsListSelectionUnemphasized, D::searchTokenNameBackground, D::searchTokenValueBackground,
          D::assistantBackground}},
        {D::inactiveSegmentBackground, {D::mouseOverInactiveSegmentBackground}},
        {D::editorBackground,
         {D::tagBorder, D::tagBackground, D::inactiveSegmentBackground, D::activeSegmentBackground,
          D::inactiveSegmentText, D::activeSegmentText, D::currentLine, D::toolbarBackground,
          D::toolbarStandaloneBackground}},
        {D::assistantBackground,
         {D::assistantSelectionUnemphasized, D::assistantToolbarBackground, D::assistantDivider,
          D::assistantPopoverOutline, D::assistantPopoverDivider}},
    };
    return table;
}

// Adds to the set instead of returning one, so that all levels of the recursion share the record
// of what has been reached. For snippetsListBackground it adds 4 definitions without recursion and
// 9 with it, the other 5 coming through assistantBackground.
void collectDependents(ThemeDefinition definition, bool recursive, QSet<ThemeDefinition>& into) {
    // A definition without an entry yields an empty list here, which is what ends the recursion at
    // the leaves.
    for (ThemeDefinition d : directDependents().value(definition)) {
        // Skipping what is already in the set keeps a definition with two bases from being walked
        // twice, and would end the walk if the links ever formed a loop.
        if (into.contains(d))
            continue;
        // Inserted before descending, so that the check above already sees this definition during
        // the deeper calls.
        into.insert(d);
        if (recursive)
            collectDependents(d, true, into);
    }
}

} // namespace

// The argument has to be a real enumerator, because its value is used directly as the row index.
QString rawValue(ThemeDefinition definition) {
    return kRows[int(definition)].rawValue;
}

// The match is exact, including case: "background" is found, "Background" gives none. An unknown
// name is an ordinary result for the caller to handle, not an error.
std::optional<ThemeDefinition> themeDefinitionFromRawValue(const QString& rawValue) {
    static const QHash<QString, ThemeDefinition> byRawValue = [] {
        QHash<QString, ThemeDefinition> map;
        // The row index is turned back into the enumerator, the reverse of the indexing in
        // rawValue(), so the two functions undo each other as long as names are unique. With a
        // repeated name the later row would replace the earlier one in the map.
        for (int i = 0; i < kCount; ++i)
            map.insert(kRows[i].rawValue, ThemeDefinition(i));
        return map;
    }();
    const auto it = byRawValue.constFind(rawValue);
    if (it == byRawValue.constEnd())
        return std::nullopt;
    return *it;
}

// Lists the definitions in table order, which is also enumerator order. The reference points to a
// static list, so it stays valid after the call and repeated calls build nothing new.
const QList<ThemeDefinition>& allThemeDefinitions() {
    static const QList<ThemeDefinition> all = [] {
        QList<ThemeDefinition> list;
        for (int i = 0; i < kCount; ++i)
            list.append(ThemeDefinition(i));
        return list;
    }();
    return all;
}

// Shares the row index with rawValue(), and so the same demand for a real enumerator.
QString hint(ThemeDefinition definition) {
    return kRows[int(definition)].hint;
}

// Without recursion this gives just the direct links: 6 definitions for background, against 27
// when the links are followed to the end. The result is a set, so it carries no order, and it is
// empty for a definition on which nothing is based.
QSet<ThemeDefinition> dependents(ThemeDefinition definition, bool recursive) {
    QSet<ThemeDefinition> result;
    collectDependents(definition, recursive, result);
    // The walk does not put its starting point in the set beforehand, so a loop in the links would
    // add it as its own dependent. Removing it keeps the rule that a definition is not among its
    // dependents; if it is absent, this does nothing.
    result.remove(definition);
    return result;
}
