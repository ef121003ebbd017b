/*
 * Supplies the data of a light theme whose syntax table comes from the template shared with Mojave
 * Dark. The template is given this file's Palette as a type, and the theme adds four rows of its
 * own for generic token types.
 */
#include "themes/builtin/SystemThemeXcode.h"

#include "themes/builtin/XcodeFamily.h"

namespace {
// Enumerators that the shared template names must exist here under the same spelling, or the file
// will not compile.
enum class Palette : quint32 {
    currentLine = 0xe8f2fe,
    selection = 0xa3cdfe,
    invisibles = 0xcdcbcd,
    plainText = 0x222222,
    comments = 0x5d6b7a,
    docMarkupKeywords = 0x4a5560,
    strings = 0xc51915,
    literals = 0x1c00cf,
    keywords = 0x9a2393,
    preprocStatements = 0x643820,
    urls = 0x0e0dfe,
    attributes = 0x815f04,
    typeDecl = 0x0d4f79,
    otherDecl = 0x0f68a0,
    projectClasses = 0x1c4549,
    projectFunctions = 0x326d75,
    otherClasses = 0x39009f,
    otherFunctions = 0x6c36aa,
    heading = 0xab0b91,
    prompt = 0x526fff,
    output = 0x000000,
    green = 0x2e8405,
};
} // namespace

QString SystemThemeXcode::classDisplayName() {
    return QStringLiteral("Xcode");
}
QString SystemThemeXcode::classIdentifier() {
    return QStringLiteral("systemXcode");
}

SystemTheme::OptionTable SystemThemeXcode::classOptions() {
    return {{ThemeOption::allowsSidebarVibrancy, true}, {ThemeOption::allowsSidebarIconTinting, true}};
}

// Just the current line and text selection are set; text and background colours have no row in
// this table.
SystemTheme::AppColorTable SystemThemeXcode::classAppColors() {
    return {{ThemeDefinition::currentLine, paletteColor(Palette::currentLine)},
            {ThemeDefinition::selectedTextBackground, paletteColor(Palette::selection)}};
}

// Inserted text uses green, an entry that Mojave Dark's palette lacks; that theme uses prompt
// instead.
SystemTheme::SyntaxColorTable SystemThemeXcode::classSyntaxColors() {
    return xcodeFamilySyntaxColors<Palette>(
        {{QStringLiteral("Generic.Deleted"), paletteColor(Palette::comments)},
         {QStringLiteral("Generic.Emph"), paletteColor(Palette::otherFunctions)},
         {QStringLiteral("Generic.Inserted"), paletteColor(Palette::green)},
         {QStringLiteral("Generic.Strong"), paletteColor(Palette::otherClasses)}});
}
