/*
 * Supplies the data of a dark theme from a constant palette with one RGB value per role, used
 * unchanged for the syntax table. The interface table keeps separate literals, so its foreground
 * must be edited along with the palette's text.
 */
#include "themes/builtin/SystemThemeTomorrowNight80s.h"

namespace {
// The role palette: each role's 24-bit RGB value.
constexpr SystemTheme::RolePalette palette{
    .text = 0xcccccc,
    .operators = 0x66cccc,
    .keyword = 0xcc99cc,
    .literal = 0xf99157,
    .builtin = 0xffcc66,
    .classes = 0xffcc66,
    .function = 0x6699cc,
    .variables = 0xf2777a,
    .attribute = 0xf99157,
    .tag = 0xf2777a,
    .string = 0x99cc99,
    .stringSpec = 0x99cc99,
    .comment = 0x8c8c8c,
    .commentSpec = 0xa6a6a6,
    .preproc = 0xcc99cc,
    .preprocFile = 0x99cc99,
    .heading = 0xcc99cc,
    .strong = 0xf99157,
    .emphasized = 0xffcc66,
    .error = 0xf2777a,
    .inserted = 0x99cc99,
    .deleted = 0xf2777a,
    .prompt = 0x66cccc,
    .output = 0xcccccc,
};
} // namespace

QString SystemThemeTomorrowNight80s::classDisplayName() {
    return QStringLiteral("Tomorrow Night 80s");
}
QString SystemThemeTomorrowNight80s::classIdentifier() {
    return QStringLiteral("systemTomorrowNight80s");
}

SystemTheme::OptionTable SystemThemeTomorrowNight80s::classOptions() {
    return {{ThemeOption::allowsSidebarVibrancy, false}, {ThemeOption::allowsSidebarIconTinting, false}};
}

// Both backgrounds start from the grey 0x2d2d2d, 45 in each channel, and neither uses it
// unchanged. The first argument is -0.03 for the general background and -0.04 for the editor,
// which keeps the two surfaces slightly apart.
SystemTheme::AppColorTable SystemThemeTomorrowNight80s::classAppColors() {
    using D = ThemeDefinition;
    return {{D::foreground, hexColor(0xcccccc)},
            {D::background, hexColor(0x2d2d2d)->adjustingBrightness(-0.03, 0)},
            {D::editorBackground, hexColor(0x2d2d2d)->adjustingBrightness(-0.04, 0)}};
}

SystemTheme::SyntaxColorTable SystemThemeTomorrowNight80s::classSyntaxColors() {
    return roleSyntaxColors(palette);
}
