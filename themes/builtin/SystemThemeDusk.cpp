/*
 * Supplies the names, options and colours of the Dusk theme, all colours coming from the Palette
 * enum. The interface colours are listed here; the syntax colours are built by the shared
 * xcodeFamilySyntaxColors(), which receives the enum as a template argument and four Generic
 * entries as data.
 */
#include "themes/builtin/SystemThemeDusk.h"

#include "themes/builtin/XcodeFamily.h"

namespace {
// The numbers are the colours themselves, so two names with equal numbers would be one and the
// same value. comments (0x41b645) and docMarkupKeywords (0x41b646) differ by one and stay
// distinct.
enum class Palette : quint32 {
    background = 0x1e2028,
    currentLine = 0x2d2d2e,
    selection = 0x55554a,
    invisibles = 0x4b4d4d,
    plainText = 0xffffff,
    comments = 0x41b645,
    docMarkupKeywords = 0x41b646,
    strings = 0xdc2b38,
    literals = 0x786dc4,
    keywords = 0xb21789,
    preprocStatements = 0xc57d49,
    urls = 0x4255d1,
    attributes = 0x56747d,
    typeDecl = 0x5fd7ff,
    otherDecl = 0x40a0c0,
    projectClasses = 0x83c057,
    projectFunctions = 0x83c058,
    otherClasses = 0x00a0be,
    otherFunctions = 0x00a0bd,
    heading = 0xab0b91,
    prompt = 0x42b545,
    output = 0xfefefe,
};
} // namespace

QString SystemThemeDusk::classDisplayName() {
    return QStringLiteral("Dusk");
}
QString SystemThemeDusk::classIdentifier() {
    return QStringLiteral("systemDusk");
}

SystemTheme::OptionTable SystemThemeDusk::classOptions() {
    return {{ThemeOption::allowsSidebarVibrancy, false}, {ThemeOption::allowsSidebarIconTinting, false}};
}

SystemTheme::AppColorTable SystemThemeDusk::classAppColors() {
    // The dereference relies on paletteColor() yielding a value here. The two backgrounds below
    // are shifted from this colour by 0.01 in opposite directions, so changing it moves both.
    const ThemeColor background = *paletteColor(Palette::background);
    return {{ThemeDefinition::background, background.adjustingBrightness(0.01)},
            {ThemeDefinition::editorBackground, background.adjustingBrightness(-0.01)},
            {ThemeDefinition::currentLine, paletteColor(Palette::currentLine)},
            {ThemeDefinition::selectedTextBackground, paletteColor(Palette::selection)}};
}

SystemTheme::SyntaxColorTable SystemThemeDusk::classSyntaxColors() {
    // Deleted and inserted text reuse the colours of strings and comments, so editing those
    // palette entries changes these too.
    return xcodeFamilySyntaxColors<Palette>(
        {{QStringLiteral("Generic.Deleted"), paletteColor(Palette::strings)},
         {QStringLiteral("Generic.Emph"), paletteColor(Palette::otherFunctions)},
         {QStringLiteral("Generic.Inserted"), paletteColor(Palette::comments)},
         {QStringLiteral("Generic.Strong"), paletteColor(Palette::otherClasses)}});
}
