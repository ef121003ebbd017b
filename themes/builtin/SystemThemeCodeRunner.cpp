/*
 * Supplies the names, options and colours of the CodeRunner theme. The palette has two levels:
 * Base holds the colour values, and roleColor() maps each syntax role to one of them. Interface
 * colours take Base entries directly, while syntax colours go through the roles, with a few token
 * types given their own entries.
 */
#include "themes/builtin/SystemThemeCodeRunner.h"

namespace {

enum class Base : quint32 {
    foreground = 0xb4b8c2,
    background = 0x151519,
    comment = 0x4a556c,
    keywords = 0xbb3a78,
    functions = 0x4086c6,
    variables = 0x5d80a9,
    parameters = 0x3471a9,
    globals = 0x219589,
    types = 0x62a8c5,
    string = 0x578c63,
    literals = 0xc5735d,
    preproc = 0xc4735d,
    attributes = 0x4282ba,
    regexp = 0x418b73,
    escape = 0x85a6a5,
    output = 0x76777b,
    error = 0xfa001f,
    prompt = 0x15a255,
    bold = 0xe5c078,
};

ThemeColor baseColor(Base base) {
    return ThemeColor::fromHexValue(quint32(base));
}

ThemeColor roleColor(SystemTheme::Role role) {
    using B = Base;
    // Indexed by the role's number, so the 24 entries must stay in the order of SystemTheme::Role:
    // the role with value 2 takes keywords, the one with value 3 literals. A role added there
    // needs its entry at the same position here, or the lookup reads the wrong colour or runs past
    // the end.
    static const Base byRole[] = {B::foreground, B::foreground, B::keywords,  B::literals,   B::globals,
                                  B::types,      B::functions,  B::variables, B::attributes, B::keywords,
                                  B::string,     B::string,     B::comment,   B::comment,    B::preproc,
                                  B::string,     B::keywords,   B::bold,      B::types,      B::error,
                                  B::prompt,     B::error,      B::functions, B::output};
    return baseColor(byRole[int(role)]);
}

// The same colour as baseColor(), already wrapped as an optional for the tables below.
std::optional<ThemeColor> raw(Base base) {
    return baseColor(base);
}

} // namespace

QString SystemThemeCodeRunner::classDisplayName() {
    return QStringLiteral("CodeRunner");
}
QString SystemThemeCodeRunner::classIdentifier() {
    return QStringLiteral("systemCodeRunner");
}

SystemTheme::OptionTable SystemThemeCodeRunner::classOptions() {
    return {{ThemeOption::allowsSidebarVibrancy, false}, {ThemeOption::allowsSidebarIconTinting, false}};
}

SystemTheme::AppColorTable SystemThemeCodeRunner::classAppColors() {
    using D = ThemeDefinition;
    return {{D::background, raw(Base::background)},
            {D::foreground, raw(Base::foreground)},
            {D::snippetTitle, raw(Base::foreground)}};
}

SystemTheme::SyntaxColorTable SystemThemeCodeRunner::classSyntaxColors() {
    // roleColor is passed as a function, not called here. Name.Function.Magic goes through the
    // role table and so follows any change to the function role; the other three are tied to Base
    // entries.
    return roleSyntaxColors(roleColor,
                            {{QStringLiteral("Keyword.Type"), raw(Base::types)},
                             {QStringLiteral("Name.Function.Magic"), roleColor(SystemTheme::Role::function)},
                             {QStringLiteral("String.Escape"), raw(Base::escape)},
                             {QStringLiteral("String.Regex"), raw(Base::regexp)}});
}
