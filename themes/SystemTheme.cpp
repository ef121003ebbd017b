/*
 * Turns the class-level tables of a built-in theme into a ThemeInfo and a theme object, and
 * supplies the syntax table that themes with role palettes share. A role palette or colour
 * function passes through roleSyntaxColors(), which looks up a colour for each token type's role
 * and then applies the theme's departures. The result is a SyntaxColorTable, from which make()
 * drops the entries without a colour.
 */
#include "themes/SystemTheme.h"

// Calls all six function pointers without a null check, so the Class must be completely filled, as
// classOf() does.
std::shared_ptr<SystemTheme> SystemTheme::Class::make() const {
    ThemeInfo info;
    info.name = displayName();
    info.identifier = identifier();
    for (const auto& [definition, color] : appColors()) {
        // Leaving the key out is what lets the default apply; the map has no way to hold an entry
        // without a colour.
        if (color)
            info.appColors.insert(rawValue(definition), *color);
    }
    for (const auto& [tokenType, color] : syntaxColors()) {
        if (color)
            info.syntaxColors.insert(tokenType, *color);
    }
    for (const auto& [option, value] : options())
        info.options.insert(rawValue(option), value);
    return create(info);
}

// Built once, on the first call, and shared afterwards. No token type is listed twice: a departure
// replaces only the first match, and a second entry would then overwrite it in make().
const QList<QPair<QString, std::optional<SystemTheme::Role>>>& SystemTheme::roleSyntaxTable() {
    using R = Role;
    static const QList<QPair<QString, std::optional<Role>>> table = [] {
        QList<QPair<QString, std::optional<Role>>> t;
        const auto add = [&t](std::optional<Role> role, std::initializer_list<const char*> tokenTypes) {
            for (const char* tokenType : tokenTypes)
                t.append({QString::fromLatin1(tokenType), role});
        };
        add(R::text, {"String.Interpol"});
        add(R::operators, {"Operator"});
        add(R::keyword, {"Keyword", "Name.Builtin", "Name.Decorator", "Operator.Word"});
        add(R::literal,
            {"Name.Entity", "Literal", "String.Backtick", "String.Char", "String.Escape", "Number"});
        add(R::builtin, {"Name.Builtin.Pseudo", "Name.Constant", "Name.Function.Magic",
                         "Name.Variable.Global", "Name.Variable.Magic"});
        add(R::classes, {"Name.Class"});
        add(R::function, {"Name.Function", "Name.Label"});
        add(R::variables, {"Name.Variable.Class", "Name.Variable.Instance"});
        add(R::attribute, {"Name.Attribute", "Name.Property"});
        add(R::tag, {"Name.Tag"});
        add(R::string, {"String"});
        add(R::stringSpec, {"String.Doc", "String.Heredoc", "String.Regex"});
        add(R::comment, {"Comment"});
        add(R::commentSpec, {"Comment.Hashbang", "Comment.Special"});
        add(R::preproc, {"Comment.Preproc"});
        add(R::preprocFile, {"Comment.PreprocFile"});
        add(R::heading, {"Generic.Heading", "Generic.Subheading"});
        add(R::strong, {"Generic.Strong"});
        add(R::emphasized, {"Generic.Emph"});
        add(R::error, {"Name.Exception", "Generic.Error", "Generic.Traceback"});
        add(R::inserted, {"Generic.Inserted"});
        add(R::deleted, {"Generic.Deleted"});
        add(R::prompt, {"Generic.Prompt"});
        add(R::output, {"Generic.Output"});
        // Listed without a role, so these give no colour of their own unless a departure supplies
        // one.
        add(std::nullopt, {"Invisibles", "LineNumbers", "LineNumbers.Highlight", "Name", "Name.Namespace",
                           "Name.Other", "Name.Variable", "Literal.Date", "String.Affix", "String.Delimiter",
                           "String.Double", "String.Other", "String.Single", "String.Symbol",
                           "Comment.Multiline", "Comment.Single", "Generic"});
        return t;
    }();
    return table;
}

SystemTheme::SyntaxColorTable SystemTheme::roleSyntaxColors(const RolePalette& palette,
                                                            const SyntaxColorTable& departures) {
    // Indexed by the numeric value of Role, so the order here must be that of the enum.
    const quint32 byRole[] = {palette.text,      palette.operators,   palette.keyword,    palette.literal,
                              palette.builtin,   palette.classes,     palette.function,   palette.variables,
                              palette.attribute, palette.tag,         palette.string,     palette.stringSpec,
                              palette.comment,   palette.commentSpec, palette.preproc,    palette.preprocFile,
                              palette.heading,   palette.strong,      palette.emphasized, palette.error,
                              palette.inserted,  palette.deleted,     palette.prompt,     palette.output};
    // output is the last role, with value 23, so 24 entries are required. This catches a missing
    // colour but not two swapped ones, and a role added after output must take its place here.
    static_assert(std::size(byRole) == std::size_t(Role::output) + 1);
    // Capturing the local array by reference works because the overload calls the function only
    // before it returns.
    return roleSyntaxColors([&](Role role) { return ThemeColor::fromHexValue(byRole[int(role)]); },
                            departures);
}

SystemTheme::SyntaxColorTable SystemTheme::roleSyntaxColors(const std::function<ThemeColor(Role)>& roleColor,
                                                            const SyntaxColorTable& departures) {
    SyntaxColorTable table;
    // roleColor runs once per token type, not once per role: the keyword role alone leads to four
    // calls, for Keyword, Name.Builtin, Name.Decorator and Operator.Word.
    for (const auto& [tokenType, role] : roleSyntaxTable())
        table.append({tokenType, role ? std::optional(roleColor(*role)) : std::nullopt});
    // Departures apply in order, so the last one for a token type wins. One without a colour takes
    // the role colour away: {"Comment", none} leaves Comment out of the finished theme.
    for (const auto& departure : departures) {
        const auto it = std::find_if(table.begin(), table.end(),
                                     [&](const auto& entry) { return entry.first == departure.first; });
        // A replaced entry keeps its position. Punctuation isn't in the role table, so a departure
        // for it is appended.
        if (it != table.end())
            it->second = departure.second;
        else
            table.append(departure);
    }
    return table;
}

ThemeColor SystemTheme::adjusted(const ThemeColor& color, double brightness) {
    // adjustingBrightness() may give no colour; falling back to the input means that callers
    // always have one to put in their tables.
    return color.adjustingBrightness(brightness).value_or(color);
}

ThemeColor SystemTheme::adjusted(const ThemeColor& color, double brightness, double saturation) {
    // Same fallback when saturation is adjusted too: without a result, neither adjustment is
    // applied.
    return color.adjustingBrightness(brightness, saturation).value_or(color);
}
