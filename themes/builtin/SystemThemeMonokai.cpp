/*
 * Supplies the data of a dark theme whose syntax colours are chosen in two steps: a role selects a
 * base colour, and the base colour holds the RGB value. roleSyntaxColors receives roleColor as a
 * function and gets the colours through it, while the interface table reads the base colours
 * directly or derives shades from them.
 */
#include "themes/builtin/SystemThemeMonokai.h"

namespace {

enum class Base : quint32 {
    background = 0x1a1b15,
    foreground = 0xf6f7ef,
    comment = 0x635f4a,
    cyan = 0x41dbe6,
    purple = 0xa085f6,
    pink = 0xff2f76,
    yellow = 0xffd23e,
    orange = 0xff7e4b,
    green = 0x8cdd56,
};

ThemeColor baseColor(Base base) {
    return ThemeColor::fromHexValue(quint32(base));
}

// The role's integer value is the index into a table of 24 entries, with no bounds check, so roles
// must stay within 0 to 23 and in the table's order. Value 12, for example, selects comment,
// 0x635f4a.
ThemeColor roleColor(SystemTheme::Role role) {
    using B = Base;
    static const Base byRole[] = {B::foreground, B::pink,    B::pink,  B::purple, B::cyan,   B::cyan,
                                  B::green,      B::purple,  B::cyan,  B::pink,   B::yellow, B::purple,
                                  B::comment,    B::comment, B::pink,  B::yellow, B::yellow, B::yellow,
                                  B::orange,     B::pink,    B::green, B::pink,   B::cyan,   B::foreground};
    return baseColor(byRole[int(role)]);
}

std::optional<ThemeColor> raw(Base base) {
    return baseColor(base);
}

} // namespace

QString SystemThemeMonokai::classDisplayName() {
    return QStringLiteral("Monokai");
}
QString SystemThemeMonokai::classIdentifier() {
    return QStringLiteral("systemMonokai");
}

SystemTheme::OptionTable SystemThemeMonokai::classOptions() {
    return {{ThemeOption::allowsSidebarVibrancy, false}, {ThemeOption::allowsSidebarIconTinting, false}};
}

SystemTheme::AppColorTable SystemThemeMonokai::classAppColors() {
    using D = ThemeDefinition;
    // The background, sidebar and popover outline derive from this one colour and move with it.
    // The toolbar and section divider colours are separate literals and have to be changed by
    // hand.
    const ThemeColor background = baseColor(Base::background);
    return {{D::foreground, raw(Base::foreground)},
            {D::background, background.adjustingBrightness(0, -0.05)},
            {D::sidebarBackground, background.adjustingBrightness(-0.015, -0.05)},
            {D::toolbarBackground, hexColor(0x151612)},
            {D::toolbarStandaloneBackground, hexColor(0x151612)},
            {D::assistantToolbarBackground, hexColor(0x151612)},
            {D::sectionDivider, hexColor(0x0e0e0d)},
            {D::assistantPopoverOutline, background.blendedColor(0.15, ThemeColor::blackColor())}};
}

SystemTheme::SyntaxColorTable SystemThemeMonokai::classSyntaxColors() {
    return roleSyntaxColors(roleColor, {{QStringLiteral("Keyword.Type"), raw(Base::cyan)}});
}
