/*
 * Supplies the data of a light theme from a constant palette that assigns an RGB value to each
 * role. The syntax table is built from that palette alone, while the interface table uses its own
 * literals.
 */
#include "themes/builtin/SystemThemeTomorrow.h"

namespace {
// The role palette: each role's 24-bit RGB value.
constexpr SystemTheme::RolePalette palette{
    .text = 0x4d4d4c,
    .operators = 0x3e999f,
    .keyword = 0x8959a8,
    .literal = 0xf5871f,
    .builtin = 0xd19d00,
    .classes = 0xeab700,
    .function = 0x4271ae,
    .variables = 0xc82829,
    .attribute = 0xf5871f,
    .tag = 0xc82829,
    .string = 0x718c00,
    .stringSpec = 0x667f00,
    .comment = 0x8e908c,
    .commentSpec = 0x747572,
    .preproc = 0x8959a8,
    .preprocFile = 0x718c00,
    .heading = 0x8959a8,
    .strong = 0xf5871f,
    .emphasized = 0xd19d00,
    .error = 0xc82829,
    .inserted = 0x718c00,
    .deleted = 0xc82829,
    .prompt = 0x3e999f,
    .output = 0x4d4d4c,
};
} // namespace

QString SystemThemeTomorrow::classDisplayName() {
    return QStringLiteral("Tomorrow");
}
QString SystemThemeTomorrow::classIdentifier() {
    return QStringLiteral("systemTomorrow");
}

SystemTheme::OptionTable SystemThemeTomorrow::classOptions() {
    return {{ThemeOption::allowsSidebarVibrancy, true}, {ThemeOption::allowsSidebarIconTinting, false}};
}

// There is no background row, so this table sets just the text, current line and selection
// colours. The text literal 0x4d4d4c also appears as the palette's text and output, and the three
// need to be kept in step.
SystemTheme::AppColorTable SystemThemeTomorrow::classAppColors() {
    using D = ThemeDefinition;
    return {{D::foreground, hexColor(0x4d4d4c)},
            {D::currentLine, hexColor(0xf1f1f1)},
            {D::selectedTextBackground, hexColor(0xdedede)}};
}

SystemTheme::SyntaxColorTable SystemThemeTomorrow::classSyntaxColors() {
    return roleSyntaxColors(palette);
}
