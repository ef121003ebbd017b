/*
 * Checks how the cells of a Quiver note are merged into one fragment with a text and a language,
 * and how HTML is turned into Markdown. Table-driven tests build cells with cell() and pass them
 * through compose(), which converts them one at a time and then joins the results, so both stages
 * are covered together. The HTML converter is also tested alone, with huge input and with its
 * scripts missing. The scripts are found through the QUILLERY_SHARE_DIR environment variable,
 * which belongs to the whole process, so a test that changes it has to put it back for later ones.
 */
#include "exchange/HTMLToMarkdown/HTML2MarkdownConverter.h"
#include "exchange/QuiverCellConversion.h"
#include "library/QYAttachmentFile.h"
#include "tests/exchange/ImportTestSupport.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace exchangetest;

namespace {

// The language comes before the diagram type here, but QuiverCell is filled with the diagram type
// first, so the last two values change places.
QuiverCell cell(const QString& type, const QString& data, std::optional<QString> language = std::nullopt,
                std::optional<QString> diagramType = std::nullopt) {
    return {type, data, std::move(diagramType), std::move(language)};
}

// Cells whose conversion gives anything other than a ConvertedCell are left out without a message,
// so a case can show what remains of a note with an unknown cell type.
QuiverCellConverter::FragmentContent compose(QuiverCellConverter& converter, const QList<QuiverCell>& cells,
                                             const QuiverResources& resources = {}) {
    QList<ConvertedCell> converted;
    for (const auto& c : cells) {
        auto outcome = converter.convertQuiverCell(c);
        if (auto* done = std::get_if<ConvertedCell>(&outcome))
            converted.append(*done);
    }
    return converter.makeFragmentContent(converted, resources);
}

// The expected fence label is taken from the language itself, so the cases don't fix which alias
// comes first. value(0) gives an empty string for a language without aliases.
QString firstAlias(const QString& identifier) {
    return QYLanguage::languageWithIdentifier(identifier)->aliases().value(0);
}

} // namespace

TEST(QuiverCellConversion, CellsBecomeOneFragment) {
    const QString fence = QStringLiteral("```");
    // One shared language keeps the cells as plain code joined by an empty line, while a second
    // language forces Markdown. So a and b, both python, stay bare, but python followed by ruby
    // gives two fenced blocks. A code cell with no usable mode becomes TextLexer, and a cell that
    // was dropped has no say in the language.
    const struct {
        const char* what;
        QList<QuiverCell> cells;
        QString content;
        QString language;
    } cases[] = {
        {"two python cells stay code",
         {cell(QStringLiteral("code"), QStringLiteral("a"), QStringLiteral("python")),
          cell(QStringLiteral("code"), QStringLiteral("b"), QStringLiteral("python"))},
         QStringLiteral("a\n\nb"), QStringLiteral("PythonLexer")},
        {"python then ruby is Markdown",
         {cell(QStringLiteral("code"), QStringLiteral("a"), QStringLiteral("python")),
          cell(QStringLiteral("code"), QStringLiteral("b"), QStringLiteral("ruby"))},
         fence + firstAlias(QStringLiteral("PythonLexer")) + QStringLiteral("\na\n") + fence + QStringLiteral("\n\n") + fence +
             firstAlias(QStringLiteral("RubyLexer")) + QStringLiteral("\nb\n") + fence,
         QStringLiteral("MarkdownLexer")},
        {"capitalised mode", {cell(QStringLiteral("code"), QStringLiteral("x"), QStringLiteral("JavaScript"))}, QStringLiteral("x"),
         QStringLiteral("TextLexer")},
        {"mode with an empty lexer", {cell(QStringLiteral("code"), QStringLiteral("x"), QStringLiteral("abc"))}, QStringLiteral("x"),
         QStringLiteral("TextLexer")},
        {"no language", {cell(QStringLiteral("code"), QStringLiteral("x"))}, QStringLiteral("x"), QStringLiteral("TextLexer")},
        {"code beside a cell of unknown type",
         {cell(QStringLiteral("code"), QStringLiteral("print()"), QStringLiteral("python")), cell(QStringLiteral("video"), QStringLiteral("v"))},
         QStringLiteral("print()"), QStringLiteral("PythonLexer")},
        {"nothing converts", {cell(QStringLiteral("video"), QStringLiteral("v"))}, QStringLiteral(""), QStringLiteral("MarkdownLexer")},
        {"sequence diagram",
         {cell(QStringLiteral("diagram"), QStringLiteral("A->B: hi"), std::nullopt, QStringLiteral("sequence"))},
         fence + QStringLiteral("diagram\nsequenceDiagram\nA->B: hi\n") + fence, QStringLiteral("MarkdownLexer")},
        {"flow diagram", {cell(QStringLiteral("diagram"), QStringLiteral("st=>start"), std::nullopt, QStringLiteral("flow"))},
         QStringLiteral("st=>start"), QStringLiteral("TextLexer")},
        {"diagram without type", {cell(QStringLiteral("diagram"), QStringLiteral("d"))}, QStringLiteral("d"), QStringLiteral("TextLexer")},
        {"latex", {cell(QStringLiteral("latex"), QStringLiteral("x^2"))}, QStringLiteral("$$\nx^2\n$$"), QStringLiteral("MarkdownLexer")},
        {"CR LF and CR", {cell(QStringLiteral("markdown"), QStringLiteral("a\r\nb\rc"))}, QStringLiteral("a\nb\nc"),
         QStringLiteral("MarkdownLexer")},
        {"sh is Bash", {cell(QStringLiteral("code"), QStringLiteral("ls"), QStringLiteral("sh"))}, QStringLiteral("ls"),
         QStringLiteral("BashLexer")},
    };
    for (const auto& c : cases) {
        // A new converter for each case, so that nothing carried over from one can influence the
        // next.
        QuiverCellConverter converter;
        const auto fragment = compose(converter, c.cells);
        EXPECT_EQ(fragment.content, c.content) << c.what;
        // QString compares a null string equal to an empty one, so the check above would not
        // notice null content in the case where nothing converts.
        EXPECT_FALSE(fragment.content.isNull()) << c.what;
        ASSERT_TRUE(fragment.language) << c.what;
        EXPECT_EQ(fragment.language->identifier(), c.language) << c.what;
    }
}

TEST(QuiverCellConversion, ResourceLinksInMarkdownCellsNameTheirAttachments) {
    const auto file = QYAttachmentFile::create(QStringLiteral("a.png"), QByteArray("png"));
    // The map is keyed by the file name that appears in the link, while the text put into the cell
    // is the attachment's own name.
    const QuiverResources resources{
        {QStringLiteral("ABC.png"), std::make_shared<QYUserAttachment>(QUuid::createUuid(), QStringLiteral("Attachment 1.png"), file)}};
    // A matching link becomes the name between == signs with one space on each side, in addition
    // to the spaces already there, which is why the first result has two spaces after x. Links
    // stay as written when the resource is not in the map, when the label contains a slash, and
    // when the cell is code or LaTeX.
    const struct {
        QList<QuiverCell> cells;
        QString content;
    } cases[] = {
        {{cell(QStringLiteral("markdown"), QStringLiteral("x ![img](quiver-image-url/ABC.png) y ![i](quiver-image-url/ABC.png)"))},
         QStringLiteral("x  ==Attachment 1.png==  y  ==Attachment 1.png== ")},
        {{cell(QStringLiteral("markdown"), QStringLiteral("[file](quiver-file-url/ABC.png)"))}, QStringLiteral(" ==Attachment 1.png== ")},
        {{cell(QStringLiteral("markdown"), QStringLiteral("![a](quiver-image-url/AB-C.png)"))}, QStringLiteral("![a](quiver-image-url/AB-C.png)")},
        {{cell(QStringLiteral("markdown"), QStringLiteral("![a](quiver-image-url/Other.png)"))}, QStringLiteral("![a](quiver-image-url/Other.png)")},
        {{cell(QStringLiteral("markdown"), QStringLiteral("![a/b](quiver-image-url/ABC.png)"))}, QStringLiteral("![a/b](quiver-image-url/ABC.png)")},
        {{cell(QStringLiteral("code"), QStringLiteral("![a](quiver-image-url/ABC.png)"), QStringLiteral("python"))},
         QStringLiteral("![a](quiver-image-url/ABC.png)")},
        {{cell(QStringLiteral("latex"), QStringLiteral("![a](quiver-image-url/ABC.png)")), cell(QStringLiteral("markdown"), QStringLiteral("m"))},
         QStringLiteral("$$\n![a](quiver-image-url/ABC.png)\n$$\n\nm")},
    };
    for (const auto& c : cases) {
        QuiverCellConverter converter;
        EXPECT_EQ(compose(converter, c.cells, resources).content, c.content);
    }
}

TEST(QuiverCellConversion, TheAceTableHasItsEntries) {
    // The lookup is case-sensitive: "Python" finds nothing, although python cells above get
    // PythonLexer. An empty string stands for a mode without a lexer.
    const struct {
        const char* mode;
        const char* lexer;
    } cases[] = {{"c_cpp", "CppLexer"}, {"golang", "GoLexer"}, {"r", "SLexer"}, {"yaml", "YamlLexer"},
                 {"tsx", ""},          {"wollok", ""},       {"Python", ""}, {"sqlserver", "SqlLexer"}};
    for (const auto& c : cases)
        EXPECT_EQ(QuiverCellConverter::lexerNameForAceMode(QString::fromLatin1(c.mode)), QString::fromLatin1(c.lexer)) << c.mode;
}

TEST(HTML2MarkdownConversion, TurndownConvertsHTML) {
    HTML2MarkdownConverter converter;
    ASSERT_TRUE(converter.isReady());
    // Empty input and an empty paragraph both count as converted: the optional holds an empty
    // string, not nothing.
    const struct {
        QString html;
        QString markdown;
    } cases[] = {
        {QStringLiteral("<p>a <b>b</b></p>"), QStringLiteral("a **b**")},
        {QString(), QString(QLatin1String(""))},
        {QStringLiteral("<p></p>"), QString(QLatin1String(""))},
        {QStringLiteral("<h1>T</h1><ul><li>one</li></ul>"), QStringLiteral("# T\n\n-   one")},
        // Script text in the HTML is data, never code.
        {QStringLiteral("\"); throw 1; //<p>x</p>"), QStringLiteral("\"); throw 1; //\n\nx")},
    };
    for (const auto& c : cases) {
        const auto markdown = converter.convert(c.html);
        ASSERT_TRUE(markdown) << c.html.toStdString();
        EXPECT_EQ(*markdown, c.markdown) << c.html.toStdString();
    }
}

TEST(HTML2MarkdownConversion, HostileHTMLNeitherCrashesNorHangs) {
    HTML2MarkdownConverter converter;
    QString nested;
    // Depth is the strain here: 3000 unclosed div elements are hard on code that walks a tree by
    // recursion.
    for (int i = 0; i < 3000; ++i)
        nested += QStringLiteral("<div>");
    nested += QStringLiteral("deep");
    const auto deep = converter.convert(nested); // a result or nothing, but an answer
    if (deep) {
        EXPECT_TRUE(deep->contains(QStringLiteral("deep")));
    }
    // This makes 524288 characters in one paragraph. The exact size below shows that nothing is
    // cut off, wrapped or escaped.
    const QString run(512 * 1024, QLatin1Char('x'));
    const auto long_ = converter.convert(QStringLiteral("<p>") + run + QStringLiteral("</p>"));
    ASSERT_TRUE(long_);
    EXPECT_EQ(long_->size(), run.size());
    // The converter still works afterwards.
    EXPECT_EQ(converter.convert(QStringLiteral("<i>i</i>")).value_or(QString()), QStringLiteral("*i*"));
}

TEST(HTML2MarkdownConversion, MissingScriptsGiveNothingAndOneLogLine) {
    QTemporaryDir empty;
    // qgetenv returns a null array for a variable that is not set and an empty one for a variable
    // set to nothing. The restoring code relies on that difference through isNull.
    const QByteArray previous = qgetenv("QUILLERY_SHARE_DIR");
    qputenv("QUILLERY_SHARE_DIR", empty.path().toUtf8());
    auto count = [] {
        // The logger is synchronized first so that lines still on their way are counted too.
        Logger::shared().synchronize();
        return Logger::shared().logsString().count(QStringLiteral("Failed to load turndown.js!"));
    };
    // The logger is shared and may already hold this line from elsewhere, so only the difference
    // counts.
    const auto before = count();
    {
        HTML2MarkdownConverter converter;
        EXPECT_FALSE(converter.convert(QStringLiteral("<p>a</p>")));
        EXPECT_FALSE(converter.convert(QStringLiteral("<p>b</p>")));
        EXPECT_FALSE(converter.isReady());
    }
    // Two failed conversions and a readiness query add one line between them, so the failure is
    // not logged again on each call.
    EXPECT_EQ(count(), before + 1);
    if (previous.isNull())
        qunsetenv("QUILLERY_SHARE_DIR");
    else
        qputenv("QUILLERY_SHARE_DIR", previous);

    // A failed text cell is reported as such.
    QuiverCellConverter cells;
    qputenv("QUILLERY_SHARE_DIR", empty.path().toUtf8());
    // The converter is created and used while the variable points at the empty folder, so its
    // scripts are missing at whichever of the two moments they are loaded.
    cells.setHTMLConverter(std::make_shared<HTML2MarkdownConverter>());
    const auto outcome = cells.convertQuiverCell(cell(QStringLiteral("text"), QStringLiteral("<p>a</p>")));
    // std::get would throw on the wrong alternative, so the test ends here if no Failure came
    // back.
    ASSERT_TRUE(std::holds_alternative<QuiverCellConverter::Failure>(outcome));
    EXPECT_EQ(std::get<QuiverCellConverter::Failure>(outcome).kind, QuiverCellConverter::Failure::failedToConvertHTMLToMarkdown);
    if (previous.isNull())
        qunsetenv("QUILLERY_SHARE_DIR");
    else
        qputenv("QUILLERY_SHARE_DIR", previous);
}
