/*
 * Turns the cells of one note into the text and language of a single fragment.
 * QuiverCell::fromJSON checks the raw JSON, convertQuiverCell maps each cell to a kind with text,
 * and makeFragmentContent joins the results. Cells that are all code in one language stay raw
 * code; any other mix is rendered as Markdown, with code and diagrams fenced and resource links
 * replaced by attachment names. A converter object creates its helpers on first use without a
 * lock, so it must not be shared by threads running at once.
 */
#include "exchange/QuiverCellConversion.h"

#include "QuilleryKit/Environment/EnvironmentFunctions.h"
#include "QuilleryKit/Logging/Logger.h"
#include "exchange/HTMLToMarkdown/HTML2MarkdownConverter.h"

#include <QJsonObject>
#include <QSet>

namespace {

// Code-cell language names (the editor modes of the notes) to lexer identifiers. An empty name
// counts as no entry.
struct AceEntry {
    // Matched exactly and with case, so "java" is found and "Java" is not.
    const char* mode;
    const char* lexer;
};
// Several modes may share a lexer, as "svg" and "xml" do, but a mode must appear once: the rows
// are inserted into a hash in order, and a later duplicate would replace the earlier row.
const AceEntry AceTable[] = {
    {"abap", "ABAPLexer"},
    {"actionscript", "ActionScriptLexer"},
    {"ada", "AdaLexer"},
    {"apache_conf", "ApacheConfLexer"},
    {"applescript", "AppleScriptLexer"},
    {"autohotkey", "AutohotkeyLexer"},
    {"batchfile", "BatchLexer"},
    {"bro", "ZeekLexer"},
    {"c_cpp", "CppLexer"},
    {"cirru", "CirruLexer"},
    {"clojure", "ClojureLexer"},
    {"cobol", "CobolLexer"},
    {"coffee", "CoffeeScriptLexer"},
    {"coldfusion", "ColdfusionLexer"},
    {"csharp", "CSharpLexer"},
    {"css", "CssLexer"},
    {"d", "DLexer"},
    {"dart", "DartLexer"},
    {"diff", "DiffLexer"},
    {"django", "DjangoLexer"},
    {"dockerfile", "DockerLexer"},
    {"dot", "GraphvizLexer"},
    {"eiffel", "EiffelLexer"},
    {"elixir", "ElixirLexer"},
    {"elm", "ElmLexer"},
    {"erlang", "ErlangLexer"},
    {"forth", "ForthLexer"},
    {"fortran", "FortranLexer"},
    {"gcode", "GcodeLexer"},
    {"gherkin", "GherkinLexer"},
    {"glsl", "GLShaderLexer"},
    {"golang", "GoLexer"},
    {"groovy", "GroovyLexer"},
    {"haml", "HamlLexer"},
    {"handlebars", "HandlebarsLexer"},
    {"haskell_cabal", "HaskellLexer"},
    {"haskell", "HaskellLexer"},
    {"haxe", "HaxeLexer"},
    {"html_elixir", "ElixirLexer"},
    {"html_ruby", "RhtmlLexer"},
    {"html", "HtmlLexer"},
    {"ini", "IniLexer"},
    {"io", "IoLexer"},
    {"jade", "PugLexer"},
    {"java", "JavaLexer"},
    {"javascript", "JavascriptLexer"},
    {"json", "JsonLexer"},
    {"jsoniq", "JsonLexer"},
    {"jsp", "JspLexer"},
    {"julia", "JuliaLexer"},
    {"kotlin", "KotlinLexer"},
    {"latex", "TexLexer"},
    {"less", "LessCssLexer"},
    {"liquid", "LiquidLexer"},
    {"lisp", "NewLispLexer"},
    {"livescript", "LiveScriptLexer"},
    {"lsl", "LSLLexer"},
    {"lua", "LuaLexer"},
    {"makefile", "MakefileLexer"},
    {"markdown", "MarkdownLexer"},
    {"mask", "MaskLexer"},
    {"matlab", "MatlabLexer"},
    {"mysql", "MySqlLexer"},
    {"nix", "NixLexer"},
    {"nsis", "NSISLexer"},
    {"objectivec", "ObjectiveCLexer"},
    {"ocaml", "OcamlLexer"},
    {"pascal", "DelphiLexer"},
    {"perl", "PerlLexer"},
    {"pgsql", "PlPgsqlLexer"},
    {"php", "PhpLexer"},
    {"plain_text", "TextLexer"},
    {"powershell", "PowerShellLexer"},
    {"praat", "PraatLexer"},
    {"prolog", "PrologLexer"},
    {"properties", "PropertiesLexer"},
    {"protobuf", "ProtoBufLexer"},
    {"python", "PythonLexer"},
    {"r", "SLexer"},
    {"rhtml", "RhtmlLexer"},
    {"rst", "RstLexer"},
    {"ruby", "RubyLexer"},
    {"rust", "RustLexer"},
    {"sass", "SassLexer"},
    {"scala", "ScalaLexer"},
    {"scheme", "SchemeLexer"},
    {"scss", "ScssLexer"},
    {"sh", "BashLexer"},
    {"smarty", "SmartyLexer"},
    {"sql", "SqlLexer"},
    {"sqlserver", "SqlLexer"},
    {"svg", "XmlLexer"},
    {"swift", "SwiftLexer"},
    {"tcl", "TclLexer"},
    {"tex", "TexLexer"},
    {"text", "TextLexer"},
    {"toml", "TOMLLexer"},
    {"twig", "TwigLexer"},
    {"typescript", "TypeScriptLexer"},
    {"vala", "ValaLexer"},
    {"vbscript", "VBScriptLexer"},
    {"velocity", "VelocityLexer"},
    {"verilog", "VerilogLexer"},
    {"vhdl", "VhdlLexer"},
    {"xml", "XmlLexer"},
    {"xquery", "XQueryLexer"},
    {"yaml", "YamlLexer"},
    {"abc", ""},
    {"asciidoc", ""},
    {"assembly_x86", ""},
    {"behaviour", ""},
    {"c9search", ""},
    {"curly", ""},
    {"drools", ""},
    {"ejs", ""},
    {"ftl", ""},
    {"gitignore", ""},
    {"gobstones", ""},
    {"hjson", ""},
    {"jack", ""},
    {"jsx", ""},
    {"logiql", ""},
    {"luapage", ""},
    {"lucene", ""},
    {"maze", ""},
    {"mel", ""},
    {"mushcode", ""},
    {"razor", ""},
    {"rdoc", ""},
    {"scad", ""},
    {"sjs", ""},
    {"snippets", ""},
    {"space", ""},
    {"stylus", ""},
    {"textile", ""},
    {"tsx", ""},
    {"wollok", ""},
};

// The hash is built at the first call and lives as long as the program, so returning a reference
// is valid. C++ guarantees that the static is initialized once even if threads arrive together.
const QHash<QString, QString>& aceTable() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> result;
        for (const auto& entry : AceTable)
            result.insert(QString::fromLatin1(entry.mode), QString::fromLatin1(entry.lexer));
        return result;
    }();
    return table;
}

const QString Fence = QStringLiteral("```");

// Separates "not there" from "wrong". An absent key or JSON null gives nothing and leaves the flag
// alone; any other non-string also gives nothing but sets it. The flag is never cleared here, so
// one flag can collect the outcome of several calls.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key, bool* wrongType) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        *wrongType = true;
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

std::optional<QuiverCell> QuiverCell::fromJSON(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue type = object.value(QStringLiteral("type"));
    const QJsonValue data = object.value(QStringLiteral("data"));
    // Both keys must be strings, but either may be empty. An unknown type passes here and is
    // turned down later by convertQuiverCell.
    if (!type.isString() || !data.isString())
        return std::nullopt;
    QuiverCell cell;
    cell.type = type.toString();
    cell.data = data.toString();
    // Shared by both optional keys and read after them: "language": 5 rejects the cell, while
    // "language": null is the same as no language.
    bool wrongType = false;
    cell.diagramType = optionalString(object, QStringLiteral("diagramType"), &wrongType);
    cell.language = optionalString(object, QStringLiteral("language"), &wrongType);
    if (wrongType)
        return std::nullopt;
    return cell;
}

// Three groups: the title, the kind of link and the file name.
// "![Chart](quiver-image-url/AB12.png)" gives "Chart", "quiver-image-url" and "AB12.png". The name
// may hold only letters, digits and dots, so a link whose file name has a hyphen or a space is not
// matched.
const char* const ResourceLinkMatcher::Pattern =
    R"(!?\[([^\n/]*)\]\((quiver-file-url|quiver-image-url)\/([A-Za-z0-9.]+)\))";

ResourceLinkMatcher::ResourceLinkMatcher() : m_regex(QString::fromLatin1(Pattern)) {}

QList<ResourceLinkMatcher::Match> ResourceLinkMatcher::matches(const QString& text) const {
    QList<Match> result;
    auto it = m_regex.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        // Makes sure group 3 took part before it is read. A change to the number of groups in
        // Pattern has to be followed here, or no link would be returned.
        if (match.lastCapturedIndex() != 3)
            continue;
        // Start and length are positions in the text passed in; they no longer fit once that text
        // has been edited.
        result.append({match.capturedStart(0), match.capturedLength(0), match.captured(0), match.captured(1),
                       match.captured(2) == QLatin1String("quiver-image-url"), match.captured(3)});
    }
    return result;
}

QuiverCellConverter::QuiverCellConverter() = default;
QuiverCellConverter::~QuiverCellConverter() = default;

// Takes effect from the next text cell. After a null pointer that cell makes a converter of its
// own.
void QuiverCellConverter::setHTMLConverter(std::shared_ptr<HTML2MarkdownConverter> converter) {
    m_html2Markdown = std::move(converter);
}

// An unknown mode gives a null string, which the caller treats like an empty lexer name.
QString QuiverCellConverter::lexerNameForAceMode(const QString& mode) {
    return aceTable().value(mode);
}

// Chooses by the exact type name. Failures are returned as values, so the caller can drop one cell
// and go on with the rest of the note.
std::variant<ConvertedCell, QuiverCellConverter::Failure>
QuiverCellConverter::convertQuiverCell(const QuiverCell& cell) {
    using Kind = ConvertedCell::Kind;
    if (cell.type == QLatin1String("text")) {
        // Notes without text cells never pay for the HTML converter; once made, it is kept for
        // later cells and notes.
        if (!m_html2Markdown)
            m_html2Markdown = std::make_shared<HTML2MarkdownConverter>();
        if (auto markdown = m_html2Markdown->convert(cell.data))
            return ConvertedCell{Kind::markdown, *markdown, nullptr};
        return Failure{Failure::failedToConvertHTMLToMarkdown, cell.type};
    }
    if (cell.type == QLatin1String("code")) {
        // "golang" leads to "GoLexer". A cell without a language, or with a mode that has no
        // lexer, becomes plain text and is still a code cell.
        const QString lexer = cell.language ? lexerNameForAceMode(*cell.language) : QString();
        return ConvertedCell{Kind::code, cell.data,
                             lexer.isEmpty() ? QYLanguage::plainTextLanguage()
                                             : QYLanguage::languageWithIdentifier(lexer)};
    }
    if (cell.type == QLatin1String("markdown"))
        return ConvertedCell{Kind::markdown, cell.data, nullptr};
    if (cell.type == QLatin1String("latex"))
        return ConvertedCell{Kind::latex, cell.data, nullptr};
    if (cell.type == QLatin1String("diagram")) {
        // Only sequence diagrams stay diagrams, with a header line put in front: "A->B: hi"
        // becomes "sequenceDiagram" and then "A->B: hi". An absent diagramType compares unequal
        // here and falls through.
        if (cell.diagramType == QLatin1String("sequence"))
            return ConvertedCell{Kind::diagram, QStringLiteral("sequenceDiagram\n") + cell.data, nullptr};
        // Flow diagrams, a missing type and unknown types are all kept as plain-text code, so
        // their source is not lost. Of these, flow alone passes without a warning.
        if (!cell.diagramType)
            QY_LOG(warning, library,
                   QStringLiteral("Required metadata `diagramType` not found in a diagram cell."));
        else if (*cell.diagramType != QLatin1String("flow"))
            QY_LOG(warning, library, QStringLiteral("Unexpected diagram type: ") + *cell.diagramType);
        return ConvertedCell{Kind::code, cell.data, QYLanguage::plainTextLanguage()};
    }
    return Failure{Failure::unexpectedCellType, cell.type};
}

// Gives the common language when every cell is code and has the same one, and null otherwise. The
// caller takes null as the sign to render Markdown, which also covers an empty list.
QYLanguage::Ptr QuiverCellConverter::singleCodeLanguage(const QList<ConvertedCell>& cells) {
    if (cells.isEmpty())
        return nullptr;
    QYLanguage::Ptr language;
    for (const auto& cell : cells) {
        if (cell.kind != ConvertedCell::Kind::code || !cell.language)
            return nullptr;
        // The first cell sets the language. Later ones are compared by identifier, not by pointer,
        // so "sql" and "sqlserver" cells count as one language.
        if (!language)
            language = cell.language;
        else if (language->identifier() != cell.language->identifier())
            return nullptr;
    }
    return language;
}

QString QuiverCellConverter::markdownText(const ConvertedCell& cell, const QuiverResources& resources) {
    const QString newline = QStringLiteral("\n");
    switch (cell.kind) {
    case ConvertedCell::Kind::markdown: {
        // Without attachments no link could be replaced, so the text is returned unchanged and the
        // matcher is not created.
        if (resources.isEmpty())
            return cell.text;
        if (!m_resourceLinkMatcher)
            m_resourceLinkMatcher = std::make_unique<ResourceLinkMatcher>();
        QString text = cell.text;
        // Links are searched in the original text and replaced in the copy, so the edits cannot
        // disturb the search.
        for (const auto& match : m_resourceLinkMatcher->matches(cell.text)) {
            const auto attachment = resources.value(match.fileName);
            if (!attachment)
                continue;
            // Replaces every occurrence of the link text, so a link used twice is done at its
            // first match and the second finds nothing. A link to "AB12.png" may become "
            // ==Attachment 1.png== "; its title is not kept. Links without an attachment were
            // skipped above and remain.
            text.replace(match.text, QStringLiteral(" ==") + attachment->customName() + QStringLiteral("== "));
        }
        return text;
    }
    case ConvertedCell::Kind::code: {
        // value(0) gives an empty string for a language without aliases, which leaves a bare
        // opening fence.
        const QStringList aliases = cell.language ? cell.language->aliases() : QStringList();
        return Fence + aliases.value(0) + newline + cell.text + newline + Fence;
    }
    case ConvertedCell::Kind::diagram:
        return Fence + QStringLiteral("diagram") + newline + cell.text + newline + Fence;
    case ConvertedCell::Kind::latex:
        return QStringLiteral("$$") + newline + cell.text + newline + QStringLiteral("$$");
    }
    // Reached only for a kind outside the enumeration; the switch handles each named one.
    return cell.text;
}

QuiverCellConverter::FragmentContent
QuiverCellConverter::makeFragmentContent(const QList<ConvertedCell>& cells, const QuiverResources& resources) {
    FragmentContent result;
    QStringList parts;
    // Two Python cells "a" and "b" become "a", a blank line and "b" with Python as the language.
    // Add a Markdown cell and the whole turns into Markdown, with both Python cells fenced.
    if (const auto language = singleCodeLanguage(cells)) {
        for (const auto& cell : cells)
            parts.append(cell.text);
        result.language = language;
    } else {
        for (const auto& cell : cells)
            parts.append(markdownText(cell, resources));
        result.language = QYLanguage::markdownLanguage();
    }
    result.content = normalizedPlainText(parts.join(QStringLiteral("\n\n")));
    // Turns a null string into an empty one that is not null, so the content is non-null even when
    // there were no cells.
    if (result.content.isNull())
        result.content = QString(QLatin1String(""));
    return result;
}
