/*
 * Supplies the data of a dark theme in which a role selects a base colour and baseColor may then
 * adjust it. Syntax and interface colours both pass through baseColor, so a shared entry such as
 * foreground looks the same in either table. The values in the enum are therefore starting points,
 * not necessarily the colours shown.
 */
#include "themes/builtin/SystemThemeOneDark.h"

namespace {

enum class Base : quint32 {
    foreground = 0x9aa2b1,
    background = 0x1e2127,
    comment = 0x49505d,
    yellow = 0xdeb368,
    green = 0x88b966,
    purple = 0xb85dd4,
    blue = 0x519de9,
    orange = 0xc58854,
    red = 0xd55462,
    cyan = 0x48a8a5,
    title = 0xc2c4cc,
    currentLine = 0x21252d,
    darkPanel = 0x1a1b20,
    darkDivider = 0x121418,
    selection = 0x2f3440,
    accent = 0x3e61c1,
    lineNumbers = 0x3c4151,
    lineNumbersHighlight = 0x656b76,
};

// The syntax colours and the text are lifted a little; panels, selection and accent stay as given.
ThemeColor baseColor(Base base) {
    // The unadjusted colour is built first because each branch either returns it or passes it to
    // adjusted.
    const ThemeColor rgb = ThemeColor::fromHexValue(quint32(base));
    switch (base) {
    case Base::comment:
    case Base::yellow:
    case Base::green:
    case Base::purple:
    case Base::blue:
    case Base::orange:
    case Base::red:
    case Base::cyan:
    case Base::lineNumbers:
    case Base::lineNumbersHighlight:
        return SystemTheme::adjusted(rgb, 0.05);
    case Base::foreground:
        return SystemTheme::adjusted(rgb, 0.1);
    // Background, title, currentLine, the two dark panel colours, selection and accent end here
    // unchanged. A new enumerator also lands here until it is listed above, and the default label
    // keeps compilers from warning about the omission.
    default:
        return rgb;
    }
}

// Looks up the base colour by the role's integer value, then applies the adjustment. Value 6
// selects blue, 0x519de9, which baseColor returns adjusted by 0.05. The table has 24 entries and
// the index is unchecked, so a change to the order or number of roles must be matched here.
ThemeColor roleColor(SystemTheme::Role role) {
    using B = Base;
    static const Base byRole[] = {
        B::foreground, B::foreground, B::purple, B::orange, B::yellow,  B::yellow,  B::blue,   B::red,
        B::orange,     B::red,        B::green,  B::cyan,   B::comment, B::comment, B::orange, B::green,
        B::purple,     B::yellow,     B::orange, B::red,    B::green,   B::red,     B::cyan,   B::foreground};
    return baseColor(byRole[int(role)]);
}

// Wraps the result of baseColor as an optional for the tables. Despite the name, the adjustment is
// included: raw(Base::foreground) is the colour after the 0.1 step, not 0x9aa2b1.
std::optional<ThemeColor> raw(Base base) {
    return baseColor(base);
}

} // namespace

QString SystemThemeOneDark::classDisplayName() {
    return QStringLiteral("One Dark");
}
QString SystemThemeOneDark::classIdentifier() {
    return QStringLiteral("systemOneDark");
}

SystemTheme::OptionTable SystemThemeOneDark::classOptions() {
    return {{ThemeOption::allowsSidebarVibrancy, false}, {ThemeOption::allowsSidebarIconTinting, false}};
}

// One base colour often serves several places: accent fills both the control accent and selected
// content, and darkPanel covers the sidebar and both toolbar entries.
SystemTheme::AppColorTable SystemThemeOneDark::classAppColors() {
    using D = ThemeDefinition;
    return {{D::foreground, raw(Base::foreground)},
            {D::background, raw(Base::background)},
            {D::sidebarBackground, raw(Base::darkPanel)},
            {D::currentLine, raw(Base::currentLine)},
            {D::selectedTextBackground, raw(Base::selection)},
            {D::controlAccent, raw(Base::accent)},
            {D::selectedContentBackground, raw(Base::accent)},
            {D::snippetTitle, raw(Base::title)},
            {D::sectionDivider, raw(Base::darkDivider)},
            {D::assistantPopoverOutline, raw(Base::darkDivider)},
            {D::toolbarBackground, raw(Base::darkPanel)},
            {D::toolbarStandaloneBackground, raw(Base::darkPanel)}};
}

SystemTheme::SyntaxColorTable SystemThemeOneDark::classSyntaxColors() {
    // The line number colours do not appear in the role table, so they are given by token name.
    // They go through raw and receive the 0.05 step too.
    return roleSyntaxColors(roleColor,
                            {{QStringLiteral("LineNumbers"), raw(Base::lineNumbers)},
                             {QStringLiteral("LineNumbers.Highlight"), raw(Base::lineNumbersHighlight)},
                             {QStringLiteral("Name.Builtin.Pseudo"), raw(Base::cyan)}});
}
