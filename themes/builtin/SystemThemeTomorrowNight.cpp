/*
 * Supplies the data of a dark theme from a constant palette with one RGB value per role. The
 * syntax table takes the palette without extra rows, so a token type's colour is changed through
 * its role.
 */
#include "themes/builtin/SystemThemeTomorrowNight.h"

namespace {
// The role palette: each role's 24-bit RGB value.
constexpr SystemTheme::RolePalette palette{
    .text = 0xc5c8c6,
    .operators = 0x8abeb7,
    .keyword = 0xb294bb,
    .literal = 0xde935f,
    .builtin = 0xf0c674,
    .classes = 0xf0c674,
    .function = 0x81a2be,
    .variables = 0xcc6666,
    .attribute = 0xde935f,
    .tag = 0xcc6666,
    .string = 0xb5bd68,
    .stringSpec = 0xb5bd68,
    .comment = 0x7e7f7e,
    .commentSpec = 0xa4a6a4,
    .preproc = 0xb294bb,
    .preprocFile = 0xb5bd68,
    .heading = 0xb294bb,
    .strong = 0xde935f,
    .emphasized = 0xf0c674,
    .error = 0xcc6666,
    .inserted = 0xb5bd68,
    .deleted = 0xcc6666,
    .prompt = 0x8abeb7,
    .output = 0xc5c8c6,
};
} // namespace

QString SystemThemeTomorrowNight::classDisplayName() {
    return QStringLiteral("Tomorrow Night");
}
QString SystemThemeTomorrowNight::classIdentifier() {
    return QStringLiteral("systemTomorrowNight");
}

SystemTheme::OptionTable SystemThemeTomorrowNight::classOptions() {
    return {{ThemeOption::allowsSidebarVibrancy, false}, {ThemeOption::allowsSidebarIconTinting, false}};
}

// The editor background is a shadow of level 0.1 taken from 0x1d1f21, the literal also used for
// the general background. The literal is written twice, so a new background has to be entered in
// both rows to keep them related.
SystemTheme::AppColorTable SystemThemeTomorrowNight::classAppColors() {
    using D = ThemeDefinition;
    return {{D::foreground, hexColor(0xc5c8c6)},
            {D::background, hexColor(0x1d1f21)},
            {D::editorBackground, hexColor(0x1d1f21)->shadowWithLevel(0.1)}};
}

SystemTheme::SyntaxColorTable SystemThemeTomorrowNight::classSyntaxColors() {
    return roleSyntaxColors(palette);
}
