/*
 * Turns a palette enumeration into rows that pair a token type name with an optional colour. The
 * table function walks fixed groups of token names, gives each group one palette entry, then
 * appends the caller's rows. P cannot be deduced from its argument, so callers must name it, while
 * paletteColor deduces P from the entry passed.
 */
#pragma once

#include "themes/SystemTheme.h"

// The syntax table shared by Xcode, Dusk and Mojave Dark. P is the theme's palette: an enumeration
// of 24-bit RGB values with the family's entry names. Each theme adds its own four entries.
template <class P>
SystemTheme::SyntaxColorTable xcodeFamilySyntaxColors(const SystemTheme::SyntaxColorTable& added) {
    SystemTheme::SyntaxColorTable t;
    // Appends one row per name, so P::literals with its six names yields six rows of one colour.
    const auto add = [&t](std::optional<P> entry, std::initializer_list<const char*> tokenTypes) {
        for (const char* tokenType : tokenTypes) {
            // The test is whether an entry is present, not its value, so a black entry of 0 still
            // gives a colour.
            t.append({QString::fromLatin1(tokenType),
                      entry ? std::optional(ThemeColor::fromHexValue(quint32(*entry))) : std::nullopt});
        }
    };
    // P must declare each enumerator named from here on, or the instantiation does not compile.
    add(P::invisibles, {"Invisibles"});
    add(P::keywords, {"Keyword", "Name.Builtin", "Name.Decorator", "Name.Tag", "Operator.Word"});
    add(P::attributes, {"Name.Attribute", "Name.Property"});
    add(P::otherClasses, {"Name.Builtin.Pseudo", "Name.Constant"});
    add(P::projectClasses, {"Name.Class"});
    add(P::literals, {"Name.Entity", "Literal", "String.Backtick", "String.Char", "String.Escape", "Number"});
    add(P::strings,
        {"Name.Exception", "String", "Comment.PreprocFile", "Generic.Error", "Generic.Traceback"});
    add(P::plainText, {"Name.Function", "String.Interpol"});
    add(P::otherFunctions,
        {"Name.Function.Magic", "Name.Label", "Name.Variable.Global", "Name.Variable.Magic"});
    add(P::otherDecl, {"Name.Variable.Class", "Name.Variable.Instance"});
    add(P::docMarkupKeywords, {"String.Doc", "String.Heredoc", "Comment.Hashbang", "Comment.Special"});
    add(P::comments, {"Comment"});
    add(P::preprocStatements, {"Comment.Preproc"});
    add(P::heading, {"Generic.Heading", "Generic.Subheading"});
    add(P::output, {"Generic.Output"});
    add(P::prompt, {"Generic.Prompt"});
    // These names still get rows, but with no colour set.
    add(std::nullopt,
        {"LineNumbers", "LineNumbers.Highlight", "Name", "Name.Namespace", "Name.Other", "Name.Variable",
         "Literal.Date", "String.Affix", "String.Delimiter", "String.Double", "String.Other", "String.Regex",
         "String.Single", "String.Symbol", "Comment.Multiline", "Comment.Single", "Generic"});
    // The caller's rows come last, and nothing here checks them for names already in the table.
    t.append(added);
    return t;
}

template <class P> std::optional<ThemeColor> paletteColor(P entry) {
    return ThemeColor::fromHexValue(quint32(entry));
}
