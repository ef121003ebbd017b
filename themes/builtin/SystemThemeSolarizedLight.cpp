/*
 * Supplies the data of the light Solarized variant from the same shared palette as the dark one.
 * Here the palette colours are used as they come, with no adjustment step between the lookup and
 * the tables. The interface table adds literal RGB values and shades derived from a paper colour
 * and from base2.
 */
#include "themes/builtin/SystemThemeSolarizedLight.h"

#include "themes/builtin/SolarizedPalette.h"

namespace {

using B = SolarizedBase;

// The role's integer value is an unchecked index into 24 entries, so the order must match the
// roles. Value 12 gives base1 and value 17 gives base02, where the dark variant has base01 and
// green.
ThemeColor roleColor(SystemTheme::Role role) {
    static const B byRole[] = {B::base00, B::base00, B::green,  B::cyan,  B::violet, B::violet,
                               B::base00, B::blue,   B::yellow, B::blue,  B::cyan,   B::red,
                               B::base1,  B::base00, B::orange, B::cyan,  B::orange, B::base02,
                               B::yellow, B::red,    B::green,  B::base1, B::blue,   B::base00};
    return solarizedLabColor(byRole[int(role)]);
}

std::optional<ThemeColor> raw(B base) {
    return solarizedLabColor(base);
}

} // namespace

QString SystemThemeSolarizedLight::classDisplayName() {
    return QStringLiteral("Solarized Light");
}
QString SystemThemeSolarizedLight::classIdentifier() {
    return QStringLiteral("systemSolarizedLight");
}

SystemTheme::OptionTable SystemThemeSolarizedLight::classOptions() {
    return {{ThemeOption::allowsSidebarVibrancy, false}, {ThemeOption::allowsSidebarIconTinting, true}};
}

SystemTheme::AppColorTable SystemThemeSolarizedLight::classAppColors() {
    using D = ThemeDefinition;
    // Paper, red 236, green 227, blue 203, is a source for the divider shades and is not itself
    // placed in the table.
    const ThemeColor paper = ThemeColor::fromHexValue(0xece3cb);
    std::optional<ThemeColor> divider = paper.adjustingBrightness(-0.2, 0);
    // The brightness change yields an optional, and calling through an empty one is undefined
    // behaviour, so the alpha is applied only when a colour exists. Otherwise both divider rows
    // below carry no colour. At 0.4 the divider lets 60 percent of what lies beneath show through.
    if (divider)
        divider = divider->withAlphaComponent(0.4);
    // The editor has its own background, base3, separate from the general 0xfafafa. The current
    // line and inactive segments share base2, and the text selection is blended from it, so
    // changing base2 affects all three.
    return {
        {D::foreground, raw(B::base00)},
        {D::background, hexColor(0xfafafa)},
        {D::sidebarBackground, hexColor(0xececec)},
        {D::editorBackground, raw(B::base3)},
        {D::currentLine, raw(B::base2)},
        {D::selectedTextBackground, solarizedLabColor(B::base2).blendedColor(0.1, ThemeColor::blackColor())},
        {D::controlAccent, hexColor(0xe6aa1f)},
        {D::selectedContentBackground, hexColor(0xe6aa1f)},
        {D::snippetsListSelectionUnemphasized, hexColor(0xeeece4)},
        {D::assistantSelectionUnemphasized, hexColor(0xeeece4)},
        {D::assistantToolbarBackground, hexColor(0xeeece4)},
        {D::sectionDivider, divider},
        {D::subsectionDivider, divider},
        {D::itemDivider, paper.adjustingBrightness(-0.03, -0.1)},
        {D::snippetTitle, raw(B::base00)},
        {D::activeSegmentText, raw(B::base00)},
        {D::inactiveSegmentBackground, raw(B::base2)},
        {D::tagBorder, hexColor(0xece5d6)},
        {D::tagBackground, hexColor(0xece5d6)},
        {D::tagTitle, raw(B::base0)},
    };
}

SystemTheme::SyntaxColorTable SystemThemeSolarizedLight::classSyntaxColors() {
    return roleSyntaxColors(roleColor, {{QStringLiteral("LineNumbers"), raw(B::base1)},
                                        {QStringLiteral("LineNumbers.Highlight"), raw(B::base0)},
                                        {QStringLiteral("Name.Label"), raw(B::blue)},
                                        {QStringLiteral("Keyword.Type"), raw(B::yellow)}});
}
