/*
 * Supplies the data of a dark theme that mixes three colour sources: fixed RGB constants,
 * translucent white or black, and named system colours. Three small helpers wrap the last two
 * kinds as optional colours so that they fit the same table as paletteColor results. The syntax
 * table comes from a template shared with the Xcode theme, which takes this file's Palette as its
 * type argument.
 */
#include "themes/builtin/SystemThemeMojaveDark.h"

#include "themes/builtin/XcodeFamily.h"

namespace {
// The enum type itself is handed to xcodeFamilySyntaxColors, so an enumerator that the template
// names must keep its spelling here, even if nothing in this file uses it.
enum class Palette : quint32 {
    background = 0x171717,
    invisibles = 0x434d5b,
    plainText = 0xd9d9d9,
    comments = 0x6b7985,
    docMarkupKeywords = 0x91a1b0,
    strings = 0xfb6a5d,
    literals = 0xd0bf6a,
    keywords = 0xfc5fa2,
    preprocStatements = 0xfd8e3e,
    urls = 0x5582ff,
    attributes = 0xbf8455,
    typeDecl = 0x5dd7ff,
    otherDecl = 0x42a0c0,
    projectClasses = 0x9fa1dd,
    projectFunctions = 0x66b6a4,
    otherClasses = 0xd1a8ff,
    otherFunctions = 0xa266e7,
    heading = 0xab0b91,
    prompt = 0x42b545,
    output = 0xd1d1d1,
};

// Alpha runs from 0 (invisible) to 1 (opaque). With ordinary blending, white(0.05) over a channel
// of 23 (0x17) gives 23 + 0.05 × 232, about 35, a faint lift that follows whatever lies beneath.
std::optional<ThemeColor> white(double alpha) {
    return ThemeColor::whiteColor().withAlphaComponent(alpha);
}
std::optional<ThemeColor> black(double alpha) {
    return ThemeColor::blackColor().withAlphaComponent(alpha);
}
std::optional<ThemeColor> system(SystemColor name) {
    return ThemeColor::system(name);
}
} // namespace

QString SystemThemeMojaveDark::classDisplayName() {
    return QStringLiteral("Mojave Dark");
}
QString SystemThemeMojaveDark::classIdentifier() {
    return QStringLiteral("systemMojaveDark");
}

// The style value is built explicitly as a ThemeOptionValue from a string, while the other three
// options are plain booleans.
SystemTheme::OptionTable SystemThemeMojaveDark::classOptions() {
    return {{ThemeOption::allowsSidebarVibrancy, true},
            {ThemeOption::allowsSidebarIconTinting, false},
            {ThemeOption::supportsWallpaperTinting, true},
            {ThemeOption::style, ThemeOptionValue(QStringLiteral("dark"))}};
}

// Segment fills are graded by opacity: clear when inactive, 0.015 under the mouse and 0.035 when
// active. Keep that order, or hovering would stand out more than the active segment.
SystemTheme::AppColorTable SystemThemeMojaveDark::classAppColors() {
    using D = ThemeDefinition;
    return {
        {D::foreground, paletteColor(Palette::plainText)},
        {D::background, system(SystemColor::controlBackground)},
        {D::printBackground, paletteColor(Palette::background)},
        {D::assistantBackground, paletteColor(Palette::background)},
        {D::selectedTextBackground, system(SystemColor::selectedTextBackground)},
        {D::currentLine, white(0.05)},
        {D::sectionDivider, ThemeColor::blackColor()},
        {D::subsectionDivider, white(0.1)},
        {D::itemDivider, system(SystemColor::separator)},
        {D::assistantDivider, white(0.1)},
        {D::assistantToolbarBackground, black(0.15)},
        {D::tagBorder, white(0.07)},
        {D::tagBackground, white(0.03)},
        {D::activeSegmentBackground, white(0.035)},
        {D::inactiveSegmentBackground, ThemeColor::clearColor()},
        {D::mouseOverInactiveSegmentBackground, white(0.015)},
        {D::activeSegmentText, system(SystemColor::secondaryLabel)},
        {D::inactiveSegmentText, system(SystemColor::tertiaryLabel)},
        {D::toolbarBackground, black(0.15)},
        {D::toolbarStandaloneBackground, black(0.15)},
        {D::assistantPopoverOutline, black(0.6)},
    };
}

// These four rows pick colours by hand for the generic token types, and they differ from the Xcode
// theme's choices except for Generic.Deleted, which uses comments in both.
SystemTheme::SyntaxColorTable SystemThemeMojaveDark::classSyntaxColors() {
    return xcodeFamilySyntaxColors<Palette>(
        {{QStringLiteral("Generic.Deleted"), paletteColor(Palette::comments)},
         {QStringLiteral("Generic.Emph"), paletteColor(Palette::strings)},
         {QStringLiteral("Generic.Inserted"), paletteColor(Palette::prompt)},
         {QStringLiteral("Generic.Strong"), paletteColor(Palette::literals)}});
}
