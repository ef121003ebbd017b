/*
 * Supplies the fixed data of a light theme: its names, two sidebar options, four interface colours
 * and a syntax table. The colours start as RGB constants in a file-local enum and pass through
 * paletteColor, which gives an optional ThemeColor. The functions share no mutable state and need
 * no call order, since each builds its result afresh.
 */
#include "themes/builtin/SystemThemeMaterialLight.h"

#include "themes/builtin/XcodeFamily.h"

namespace {
// A value packs red, green and blue as 0xRRGGBB: blue = 0x4285f4 is red 66, green 133, blue 244.
enum class Palette : quint32 {
    background = 0xf7f7f7,
    foreground = 0x3c4043,
    blue = 0x4285f4,
    indigo = 0x3f51b5,
    purple = 0x7d37bd,
    darkPurple = 0x4527a0,
    cyan = 0x129eaf,
    darkCyan = 0x00838f,
    green = 0x409945,
    darkGreen = 0x2e7d32,
    magenta = 0x9c27b0,
    pink = 0xf439a0,
    red = 0xf44336,
    darkRed = 0xc62828,
    orange = 0xfa7b17,
    brown = 0x795548,
    lightGray = 0xbdc1c6,
    gray = 0x9aa0a6,
    mediumGray = 0x80868b,
    darkGray = 0x5f6368,
    lightAmber = 0xfeefc3,
};
} // namespace

QString SystemThemeMaterialLight::classDisplayName() {
    return QStringLiteral("Material Light");
}
QString SystemThemeMaterialLight::classIdentifier() {
    return QStringLiteral("systemMaterialLight");
}

SystemTheme::OptionTable SystemThemeMaterialLight::classOptions() {
    return {{ThemeOption::allowsSidebarVibrancy, true}, {ThemeOption::allowsSidebarIconTinting, true}};
}

// The foreground constant feeds text and snippet titles here and String.Interpol in the syntax
// table, so changing it moves those three together.
SystemTheme::AppColorTable SystemThemeMaterialLight::classAppColors() {
    return {{ThemeDefinition::foreground, paletteColor(Palette::foreground)},
            {ThemeDefinition::editorBackground, paletteColor(Palette::background)},
            {ThemeDefinition::snippetTitle, paletteColor(Palette::foreground)},
            {ThemeDefinition::markdownCodeHighlightBackground, paletteColor(Palette::lightAmber)}};
}

SystemTheme::SyntaxColorTable SystemThemeMaterialLight::classSyntaxColors() {
    SyntaxColorTable t;
    // Appends one row per token type to t, captured by reference. Duplicates are not filtered, so
    // a type moved to another group must leave its old one or the table holds two rows for it. The
    // pink call, for example, adds two rows.
    const auto add = [&t](std::optional<Palette> entry, std::initializer_list<const char*> tokenTypes) {
        for (const char* tokenType : tokenTypes)
            t.append({QString::fromLatin1(tokenType), entry ? paletteColor(*entry) : std::nullopt});
    };
    add(Palette::lightGray, {"Invisibles"});
    add(Palette::magenta, {"Keyword", "Name.Builtin", "Name.Constant", "Name.Decorator", "Name.Tag",
                           "Operator.Word", "Generic.Heading", "Generic.Subheading"});
    add(Palette::pink, {"Name.Attribute", "Name.Property"});
    add(Palette::darkPurple, {"Name.Builtin.Pseudo"});
    add(Palette::darkCyan, {"Name.Class"});
    add(Palette::blue,
        {"Name.Entity", "Literal", "String.Backtick", "String.Char", "String.Escape", "Number"});
    add(Palette::red, {"Name.Exception", "Generic.Error"});
    add(Palette::indigo, {"Name.Function"});
    add(Palette::purple,
        {"Name.Function.Magic", "Name.Label", "Name.Variable.Global", "Name.Variable.Magic", "Generic.Emph"});
    add(Palette::cyan, {"Name.Variable.Class", "Name.Variable.Instance", "Generic.Prompt"});
    add(Palette::green, {"String", "Comment.PreprocFile"});
    add(Palette::darkGreen, {"String.Doc", "String.Heredoc", "String.Regex", "Generic.Inserted"});
    add(Palette::foreground, {"String.Interpol"});
    add(Palette::gray, {"Comment", "Generic.Deleted"});
    add(Palette::darkGray, {"Comment.Hashbang", "Comment.Special", "Generic.Output"});
    add(Palette::brown, {"Comment.Preproc"});
    add(Palette::orange, {"Generic.Strong"});
    add(Palette::darkRed, {"Generic.Traceback"});
    // An empty entry still appends rows, here sixteen without a colour, so these types are present
    // in the table instead of being left out. Name.Variable is one, while Name.Variable.Class has
    // its own cyan row.
    add(std::nullopt,
        {"LineNumbers", "LineNumbers.Highlight", "Name", "Name.Namespace", "Name.Other", "Name.Variable",
         "Literal.Date", "String.Affix", "String.Delimiter", "String.Double", "String.Other", "String.Single",
         "String.Symbol", "Comment.Multiline", "Comment.Single", "Generic"});
    return t;
}
