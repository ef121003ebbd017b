/*
 * Supplies the data of the dark Solarized variant. Base colours come from the shared Solarized
 * palette, and baseColor adjusts some of them before either table sees them. Roles choose among
 * these bases through a lookup table, while interface entries and a few named token types choose
 * them directly.
 */
#include "themes/builtin/SystemThemeSolarizedDark.h"

#include "themes/builtin/SolarizedPalette.h"

namespace {

using B = SolarizedBase;

// The dark theme lifts the dim base and the accents so that they read on its dark background.
ThemeColor baseColor(B base) {
    const ThemeColor lab = solarizedLabColor(base);
    switch (base) {
    case B::base01:
    case B::yellow:
    case B::orange:
    case B::red:
    case B::magenta:
    case B::violet:
    case B::blue:
    case B::cyan:
    case B::green:
        return SystemTheme::adjusted(lab, 0.05);
    // The explicit third argument of 0 sets this call apart from the accents above, which leave
    // that argument out. Dropping it would hand base1 the same default treatment.
    case B::base1:
        return SystemTheme::adjusted(lab, 0.1, 0);
    // Bases not listed, such as the base03 background and base00, keep their palette value.
    default:
        return lab;
    }
}

// The role's integer value indexes 24 entries without a check, so the table must follow the order
// of the roles. Value 12 gives base01, which then gets the 0.05 adjustment, while value 13 gives
// base1 with its own 0.1 step.
ThemeColor roleColor(SystemTheme::Role role) {
    static const B byRole[] = {B::base1,  B::base1, B::green,  B::cyan,   B::violet, B::violet,
                               B::base1,  B::blue,  B::yellow, B::blue,   B::cyan,   B::red,
                               B::base01, B::base1, B::orange, B::cyan,   B::orange, B::green,
                               B::yellow, B::red,   B::green,  B::base01, B::blue,   B::base1};
    return baseColor(byRole[int(role)]);
}

std::optional<ThemeColor> raw(B base) {
    return baseColor(base);
}

} // namespace

QString SystemThemeSolarizedDark::classDisplayName() {
    return QStringLiteral("Solarized Dark");
}
QString SystemThemeSolarizedDark::classIdentifier() {
    return QStringLiteral("systemSolarizedDark");
}

SystemTheme::OptionTable SystemThemeSolarizedDark::classOptions() {
    return {{ThemeOption::allowsSidebarVibrancy, false}, {ThemeOption::allowsSidebarIconTinting, false}};
}

// The current line is blended from base03, the same colour as the background, so it follows if the
// background changes.
SystemTheme::AppColorTable SystemThemeSolarizedDark::classAppColors() {
    using D = ThemeDefinition;
    return {{D::foreground, raw(B::base1)},
            {D::background, raw(B::base03)},
            {D::snippetTitle, raw(B::base1)},
            {D::currentLine, baseColor(B::base03).blendedColor(0.03, ThemeColor::whiteColor())},
            {D::activeSegmentText, raw(B::base1)},
            {D::inactiveSegmentText, raw(B::base01)}};
}

// The named rows set colours by token type instead of by role. Of the two line number colours,
// base01 is adjusted by baseColor and base00 is not.
SystemTheme::SyntaxColorTable SystemThemeSolarizedDark::classSyntaxColors() {
    return roleSyntaxColors(roleColor, {{QStringLiteral("LineNumbers"), raw(B::base01)},
                                        {QStringLiteral("LineNumbers.Highlight"), raw(B::base00)},
                                        {QStringLiteral("Name.Label"), raw(B::blue)},
                                        {QStringLiteral("Keyword.Type"), raw(B::yellow)}});
}
