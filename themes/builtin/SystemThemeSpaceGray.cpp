/*
 * Supplies the data of a dark theme that gives each role its RGB value directly, with no base
 * colours in between. The palette is a compile-time constant, and its designated initializers must
 * follow the member order of RolePalette, as C++20 requires.
 */
#include "themes/builtin/SystemThemeSpaceGray.h"

namespace {
// The role palette: each role's 24-bit RGB value.
constexpr SystemTheme::RolePalette palette{
    .text = 0xb3bac6,
    .operators = 0xb3bac6,
    .keyword = 0xae77a1,
    .literal = 0xd46f59,
    .builtin = 0xedc171,
    .classes = 0xedc171,
    .function = 0x7a92a8,
    .variables = 0xc24256,
    .attribute = 0xd46f59,
    .tag = 0xc24256,
    .string = 0x8db775,
    .stringSpec = 0x7eaaa7,
    .comment = 0x4f616d,
    .commentSpec = 0x4f616d,
    .preproc = 0xd46f59,
    .preprocFile = 0x8db775,
    .heading = 0xae77a1,
    .strong = 0xedc171,
    .emphasized = 0xd46f59,
    .error = 0xc24256,
    .inserted = 0x8db775,
    .deleted = 0xc24256,
    .prompt = 0x7eaaa7,
    .output = 0xb3bac6,
};
} // namespace

QString SystemThemeSpaceGray::classDisplayName() {
    return QStringLiteral("Spacegray");
}
QString SystemThemeSpaceGray::classIdentifier() {
    return QStringLiteral("systemSpacegray");
}

SystemTheme::OptionTable SystemThemeSpaceGray::classOptions() {
    return {{ThemeOption::allowsSidebarVibrancy, false}, {ThemeOption::allowsSidebarIconTinting, false}};
}

SystemTheme::AppColorTable SystemThemeSpaceGray::classAppColors() {
    using D = ThemeDefinition;
    return {{D::foreground, hexColor(0xb3bac6)},
            {D::background, hexColor(0x1c212c)},
            {D::sidebarBackground, hexColor(0x1c212c)->adjustingBrightness(-0.015, 0)}};
}

SystemTheme::SyntaxColorTable SystemThemeSpaceGray::classSyntaxColors() {
    return roleSyntaxColors(palette);
}
