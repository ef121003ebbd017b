/*
 * Builds the preview's CSS as strings from a theme and a set of options, and assembles the
 * standalone HTML page for export. The style functions append rules in a fixed order, where a
 * later rule wins over an earlier one of equal weight. The export takes finished CSS and rendered
 * HTML as input and adds the math and diagram scripts only when the HTML calls for them. The
 * escaping helpers serve the places where plain text enters a script or markup.
 */
#include "markdown/UI/MarkdownStylesheets.h"

#include "markdown/UI/MermaidTheming.h"
#include "themes/Theme.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace markdownstylesheets {

namespace {

// Drops the alpha value, while rgbaOf() keeps it for colours meant to let the background through.
// Both fall back to "transparent", so a missing colour still leaves a valid rule.
QString hexOf(const ThemeColor& color) {
    return color.hexadecimalStringIgnoringAlpha().value_or(QStringLiteral("transparent"));
}

QString rgbaOf(const ThemeColor& color) {
    return color.cssRGBAString().value_or(QStringLiteral("transparent"));
}

// A plain substring search: a page that only mentions the word also counts, which costs no more
// than an unneeded script. containsMermaid() works the same way.
bool containsMath(const QString& html) {
    return html.contains(QLatin1String("arithmatex"));
}
bool containsMermaid(const QString& html) {
    return html.contains(QLatin1String("mermaid"));
}

} // namespace

// Maps the theme's lexical class names to the short CSS classes of Pygments, as in "Keyword.Type"
// to "kt". Built once, on the first call.
const QMap<QString, QString>& codeColorTable() {
    static const QMap<QString, QString> table = [] {
        const char* pairs[][2] = {
            {"Comment", "c"}, {"Comment.Hashbang", "ch"}, {"Comment.Multiline", "cm"}, {"Comment.Preproc", "cp"},
            {"Comment.PreprocFile", "cpf"}, {"Comment.Single", "c1"}, {"Comment.Special", "cs"},
            {"Generic", "g"}, {"Generic.Deleted", "gd"}, {"Generic.Emph", "ge"}, {"Generic.Error", "gr"},
            {"Generic.Heading", "gh"}, {"Generic.Inserted", "gi"}, {"Generic.Output", "go"}, {"Generic.Prompt", "gp"},
            {"Generic.Strong", "gs"}, {"Generic.Subheading", "gu"}, {"Generic.Traceback", "gt"},
            {"Keyword", "k"}, {"Keyword.Constant", "kc"}, {"Keyword.Declaration", "kd"}, {"Keyword.Namespace", "kn"},
            {"Keyword.Pseudo", "kp"}, {"Keyword.Reserved", "kr"}, {"Keyword.Type", "kt"},
            {"Literal", "l"}, {"Literal.Date", "ld"},
            {"Name", "n"}, {"Name.Attribute", "na"}, {"Name.Builtin", "nb"}, {"Name.Builtin.Pseudo", "bp"},
            {"Name.Class", "nc"}, {"Name.Constant", "no"}, {"Name.Decorator", "nd"}, {"Name.Entity", "ni"},
            {"Name.Exception", "ne"}, {"Name.Function", "nf"}, {"Name.Function.Magic", "fm"}, {"Name.Label", "nl"},
            {"Name.Namespace", "nn"}, {"Name.Other", "nx"}, {"Name.Property", "py"}, {"Name.Tag", "nt"},
            {"Name.Variable", "nv"}, {"Name.Variable.Class", "vc"}, {"Name.Variable.Global", "vg"},
            {"Name.Variable.Instance", "vi"}, {"Name.Variable.Magic", "vm"},
            {"Number", "m"}, {"Number.Bin", "mb"}, {"Number.Float", "mf"}, {"Number.Hex", "mh"},
            {"Number.Integer", "mi"}, {"Number.Integer.Long", "il"}, {"Number.Oct", "mo"},
            {"Operator", "o"}, {"Operator.Word", "ow"},
            {"String", "s"}, {"String.Affix", "sa"}, {"String.Backtick", "sb"}, {"String.Char", "sc"},
            {"String.Delimiter", "dl"}, {"String.Doc", "sd"}, {"String.Double", "s2"}, {"String.Escape", "se"},
            {"String.Heredoc", "sh"}, {"String.Interpol", "si"}, {"String.Other", "sx"}, {"String.Regex", "sr"},
            {"String.Single", "s1"}, {"String.Symbol", "ss"},
            {"Error", "err"}, {"Escape", "esc"}, {"Other", "x"}, {"Punctuation", "p"}, {"Whitespace", "w"},
        };
        QMap<QString, QString> map;
        // QMap orders by key, so the stylesheet's rules follow the alphabet and not the order
        // above.
        for (const auto& pair : pairs)
            map.insert(QString::fromLatin1(pair[0]), QString::fromLatin1(pair[1]));
        return map;
    }();
    return table;
}

QString currentSyntaxHighlightingStylesheet(const Theme& theme) {
    QString css;
    const QMap<QString, QString>& table = codeColorTable();
    // The entry "Keyword" gives " .codehilite .k { color: … }", with the colour the theme has for
    // that class.
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        css += QStringLiteral(" .codehilite .%1 { color: %2 }").arg(it.value(), hexOf(theme.colorForLexicalClass(it.key())));
    // As a block, a highlighted line is coloured over the full width and not just behind its text.
    css += QStringLiteral(" .codehilite .hll { display: block; background-color: %1 }")
               .arg(rgbaOf(theme.markdownCodeHighlightBackgroundColor()));
    return css;
}

QString editorThemeStylesheet(const Theme& theme, const Options& options) {
    // The root size is one more than the editor's: 13 gives "14.000000px".
    QString css = QString::asprintf(":root { font-size: %fpx }", options.editorFontPointSize + 1);
    css += QStringLiteral(":root { --accent-color: %1; }").arg(hexOf(theme.controlAccentColor()));
    const QString bodyRule = QStringLiteral(
        "body { font-family: -apple-system, system-ui, sans-serif;line-height: 1.5;background-color: %1;margin: 5px 18px 30px;color: %2 }");
    if (options.withColor) {
        // An exported page has nothing behind it and must paint its own background; in the preview
        // that is left to the web view's setting.
        const QString background = (options.forExport || options.drawsBackgroundInWebView)
                                       ? hexOf(theme.printBackgroundColor())
                                       : QStringLiteral("transparent");
        css += bodyRule.arg(background, hexOf(theme.foregroundColor()));
        css += QStringLiteral("a { color: %1 }").arg(hexOf(theme.controlAccentColor()));
    } else {
        // The "!important" travels inside the argument, so the rule text can be shared with the
        // coloured case.
        css += bodyRule.arg(QStringLiteral("transparent"), QStringLiteral("black !important"));
        // These two rules apply to every element and outrank ordinary colour rules, whichever
        // stylesheet those come from.
        css += QStringLiteral("* { color: black !important }");
        css += QStringLiteral("* { background-color: transparent !important }");
    }
    css += QStringLiteral("pre, code, kbd, samp { font-family: ui-monospace, monospace; -webkit-font-smoothing: subpixel-antialiased !important; }");
    css += QStringLiteral("body { overflow-wrap: break-word }");
    css += QStringLiteral("ul, ol { word-break: break-word }");
    css += QStringLiteral("img { max-width: 100% !important }");
    // Meant for inline code. The "pre code" rule below is more specific and wins although both are
    // !important, so code blocks keep their line breaks.
    css += QStringLiteral("code { white-space: normal !important }");
    css += QStringLiteral("pre { white-space: pre-wrap !important }");
    css += QStringLiteral("pre code { white-space: pre-wrap !important; display: contents !important; }");
    // The number is generated from the attribute and is not part of the document's text.
    css += QStringLiteral("[data-linenos]:before { content: attr(data-linenos); opacity: 0.4; }");
    // Without colours the diagrams are drawn black on white as well.
    css += mermaidtheming::mermaidStylesheet(options.withColor ? theme : *mermaidtheming::plainTheme(theme));
    // Lets the last lines be scrolled up to the middle of the window. An exported page would only
    // gain blank space.
    if (!options.forExport)
        css += QStringLiteral("body { padding-bottom: 50vh; }");
    // Left out without colours, since the black !important rule would override the text colours
    // anyway.
    if (options.withColor)
        css += currentSyntaxHighlightingStylesheet(theme);
    return css;
}

// The thumb is 10px wide, but its 2px transparent border on each side and the content-box clipping
// leave 6px painted.
QString scrollbarStylesheet(const Theme& theme) {
    const QString knob = theme.isDark() ? QStringLiteral("rgba(255, 255, 255, 0.35)") : QStringLiteral("rgba(0, 0, 0, 0.35)");
    return QStringLiteral("::-webkit-scrollbar { width: 10px; height: 10px; background: transparent }"
                          "::-webkit-scrollbar-track { background: transparent }"
                          "::-webkit-scrollbar-corner { background: transparent }"
                          "::-webkit-scrollbar-thumb { background-color: %1; border-radius: 5px;"
                          " border: 2px solid transparent; background-clip: content-box }")
        .arg(knob);
}

// A space would split the name into two classes, and quotes could end the attribute. "Bootstrap 3
// (2.0)" becomes "app-theme-Bootstrap-3-(2.0)"; the brackets and the dot stay, so a CSS selector
// has to escape them.
QString themeClassName(const QString& themeName) {
    QString name = themeName;
    for (QChar c : {QLatin1Char(' '), QLatin1Char('"'), QLatin1Char('\'')})
        name.replace(c, QLatin1Char('-'));
    return QStringLiteral("app-theme-") + name;
}

// A dark theme named "New York" with the language "en" gives "app-style-dark app-theme-New-York
// app-lang-en".
QString bodyClassesString(const Theme& theme, const QString& preferredLanguage) {
    return QStringList{theme.isDark() ? QStringLiteral("app-style-dark") : QStringLiteral("app-style-light"),
                       themeClassName(theme.name()), QStringLiteral("app-lang-") + preferredLanguage}
        .join(QLatin1Char(' '));
}

// Lets the JSON writer do the escaping. It needs an array or object at the top, so the text is
// wrapped in an array and the two characters at each end are cut off: a"b becomes ["a\"b"], 8
// characters, of which the middle 4, a\"b, are returned. The result has no quotes of its own and
// must be placed between double quotes, as single ones are not escaped.
QString escapedJavaScript(const QString& text) {
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    const QString string = QString::fromUtf8(json);
    return string.mid(2, string.size() - 4);
}

// Single quotes stay as they are, so an attribute filled with the result must use double quotes.
QString escapedHTML(const QString& text) {
    return text.toHtmlEscaped();
}

// Belongs to exactly one file: a browser refuses the script when its bytes do not match, so this
// value must change together with the version in the address used by exportedHTMLPage().
QString mermaidIntegrity() {
    // SHA-384 of mermaid@8.13.10/dist/mermaid.min.js as the registry publishes it.
    return QStringLiteral("sha384-fE0AldeAy4e2XA33V/CAgjSn6tr8dbSJtTd6WzA8fNjxGVYvik4nKiwV8oAHJkEa");
}

QString exportedHTMLPage(const ExportInput& input) {
    QString math;
    if (containsMath(input.renderedHTML)) {
        // The settings must come before the library, which reads window.MathJax as it starts. The
        // "find" action turns each math/tex script element into a math item, as MathJax 3 does not
        // look for these itself, and then calls findMath() for the usual delimiters. A type of
        // "math/tex; mode=display" gives a displayed formula. The preview element before a formula
        // is removed so that it does not show twice.
        math = QStringLiteral(
            "<script>\n"
            "window.MathJax = {\n"
            "  startup: { typeset: true },\n"
            "  options: {\n"
            "    enableMenu: false,\n"
            "    ignoreHtmlClass: 'tex2jax_ignore',\n"
            "    processHtmlClass: 'tex2jax_process',\n"
            "    renderActions: {\n"
            "      find: [10, function (doc) {\n"
            "        for (const node of document.querySelectorAll('script[type^=\"math/tex\"]')) {\n"
            "          const display = !!node.type.match(/; *mode=display/);\n"
            "          const math = new doc.options.MathItem(node.textContent, doc.inputJax[0], display);\n"
            "          const text = document.createTextNode('');\n"
            "          node.parentNode.replaceChild(text, node);\n"
            "          math.start = {node: text, delim: '', n: 0};\n"
            "          math.end = {node: text, delim: '', n: 0};\n"
            "          doc.math.push(math);\n"
            "          const preview = text.previousElementSibling;\n"
            "          if (preview && preview.matches('.MathJax_Preview')) preview.remove();\n"
            "        }\n"
            "        doc.findMath();\n"
            "      }, '']\n"
            "    }\n"
            "  }\n"
            "};\n"
            "</script>\n"
            "<script type=\"text/javascript\" async src=\"https://cdn.jsdelivr.net/npm/mathjax@3/es5/tex-svg-full.js\"></script>\n");
    }
    QString mermaidScript;
    QString mermaidConfig;
    if (containsMermaid(input.renderedHTML)) {
        // Loaded without async, unlike MathJax, because the inline script after it calls
        // mermaid.initialize() at once.
        mermaidScript = QStringLiteral("<script type=\"text/javascript\" src=\"https://unpkg.com/mermaid@8.13.10/dist/mermaid.min.js\" "
                                       "integrity=\"%1\" crossorigin=\"anonymous\"></script>\n")
                            .arg(mermaidIntegrity());
        // The theme name goes inside quotes, but the variables are inserted as script source and
        // must already be a valid object literal. Filling both in one arg() call keeps a percent
        // sign in the first from being taken for the second's placeholder.
        mermaidConfig = QStringLiteral("<script>\nvar mermaidConfig = { startOnLoad: true, theme: \"%1\", themeVariables: %2, "
                                       "flowchart: { htmlLabels: false } };\nmermaid.initialize(mermaidConfig);\n</script>\n")
                            .arg(input.mermaidThemeName, input.mermaidThemeVariables);
    }
    // Joined with plus signs because CSS and HTML may contain sequences such as %1, which arg()
    // would replace. The base CSS follows the theme's and so wins at equal weight. Only the title
    // and the body classes are escaped; the CSS and the rendered HTML go in as they are.
    return QStringLiteral("<!DOCTYPE HTML>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n<title>") + escapedHTML(input.title) +
           QStringLiteral("</title>\n<style id=\"quillery-markdown-theme\">\n") + input.themeCSS + QLatin1Char('\n') +
           input.baseCSS + QStringLiteral("\n</style>\n") + math + mermaidScript + mermaidConfig +
           QStringLiteral("</head>\n<body class=\"") + escapedHTML(input.bodyClasses) + QStringLiteral("\">\n") +
           input.renderedHTML + QStringLiteral("\n</body>\n</html>\n");
}

} // namespace markdownstylesheets
