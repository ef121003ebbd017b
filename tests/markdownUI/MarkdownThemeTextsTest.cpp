/*
 * Checks the JavaScript, CSS and HTML text generated from a theme for Mermaid diagrams, the
 * Markdown preview and exported pages. Themes are built in memory by makeTheme() from a ThemeSpec,
 * and the output is compared as text or, for the Mermaid variables, taken apart again by
 * entries(). Expected blends are computed with ThemeColor itself, so those checks cover which
 * colours and fractions are chosen, not the blending arithmetic. The last test is different: it
 * hashes a script file on disk, which has to be installed for it to pass.
 */
#include "markdown/UI/MarkdownStylesheets.h"
#include "markdown/UI/MermaidTheming.h"
#include "themes/MutableTheme.h"
#include "themes/ThemeDefinition.h"
#include "themes/ThemeOption.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

using namespace mermaidtheming;

namespace {

// The defaults describe a light theme with a white background and no reduced colours, so a test
// states only what it changes.
struct ThemeSpec {
    ThemeStyle style = ThemeStyle::light;
    ThemeColor background = ThemeColor::fromHexValue(0xffffff);
    // When empty, the theme gets no editor background at all, and the diagram background then
    // comes out as `background`, #ffffff by default.
    std::optional<ThemeColor> editorBackground;
    ThemeColor foreground = ThemeColor::fromHexValue(0x202020);
    ThemeColor accent = ThemeColor::fromHexValue(0x0a78f6);
    bool reduce = false;
    QString name = QStringLiteral("Test");
};

std::shared_ptr<MutableTheme> makeTheme(const ThemeSpec& spec) {
    ThemeInfo info{spec.name, QStringLiteral("test-theme"), {}, {}, {}};
    // The option travels in ThemeInfo, so it has to be inserted before the theme is constructed
    // from it.
    if (spec.reduce)
        info.options.insert(rawValue(ThemeOption::diagramsReduceColors), ThemeOptionValue(true));
    auto theme = std::make_shared<MutableTheme>(info);
    theme->setStyle(spec.style);
    theme->setColor(spec.background, ThemeDefinition::background);
    if (spec.editorBackground)
        theme->setColor(*spec.editorBackground, ThemeDefinition::editorBackground);
    theme->setColor(spec.foreground, ThemeDefinition::foreground);
    // Diagram and control accent get the same colour, so these tests cannot tell which of the two
    // a generator used.
    theme->setColor(spec.accent, ThemeDefinition::diagramAccent);
    theme->setColor(spec.accent, ThemeDefinition::controlAccent);
    // Differs slightly from the white screen background, so an exported stylesheet can be
    // recognised by #fafafa.
    theme->setColor(ThemeColor::fromHexValue(0xfafafa), ThemeDefinition::printBackground);
    return theme;
}

// The optional is dereferenced unchecked: pass only colours that have a hexadecimal form.
QString hexOf(const ThemeColor& color) {
    return *color.hexadecimalStringIgnoringAlpha();
}

// "name:\"value\"" pairs of the JavaScript object, by name.
QMap<QString, QString> entries(const QString& javascript) {
    QMap<QString, QString> map;
    // A name counts only after the opening brace or a comma, and a quoted value is consumed whole,
    // so the commas inside a font list or an rgba() value start no new entry. The quotes stay in
    // the captured value, which is why the expected strings below contain them. Values of another
    // kind, such as bare numbers, are not picked up.
    static const QRegularExpression entry(QStringLiteral("(?:^\\{|,)(\\w+):(\"[^\"]*\"|true|false)"));
    for (const QRegularExpressionMatch& match : entry.globalMatch(javascript))
        map.insert(match.captured(1), match.captured(2));
    return map;
}

} // namespace

TEST(MermaidTheming, VariablesByAppearance) {
    const QString light = mermaidThemeVariableJavaScript(*makeTheme({}));
    EXPECT_TRUE(light.startsWith(QStringLiteral("{darkMode:false,")));
    // The object is written without spaces, except inside the font list, which is removed before
    // the check. Dark output could not pass this, because its excludeBkgColor value contains
    // spaces.
    EXPECT_FALSE(QString(light).remove(QStringLiteral("-apple-system, Helvetica, sans-serif")).contains(QLatin1Char(' ')));
    const QMap<QString, QString> l = entries(light);
    for (const char* absent : {"noteBkgColor", "activationBorderColor", "activationBkgColor", "excludeBkgColor", "altSectionBkgColor"})
        EXPECT_FALSE(l.contains(QLatin1String(absent))) << absent;
    // Hand-checked: primaryColor = accent with 80 % white; background = editor background.
    const ThemeColor accent = ThemeColor::fromHexValue(0x0a78f6);
    EXPECT_EQ(l.value(QStringLiteral("primaryColor")),
              QLatin1Char('"') + hexOf(*accent.blendedColor(0.8, ThemeColor::whiteColor())) + QLatin1Char('"'));
    EXPECT_EQ(l.value(QStringLiteral("background")), QStringLiteral("\"#ffffff\""));
    EXPECT_EQ(l.value(QStringLiteral("lineColor")), QStringLiteral("\"#202020\""));
    EXPECT_EQ(l.value(QStringLiteral("pieOpacity")), QStringLiteral("\"1.0\""));
    // darkMode is the 1, the five names absent above are subtracted, and pie1 to pie12 with
    // fillType1 to fillType8 make the 20, giving 50. Adding a variable means changing this sum.
    EXPECT_EQ(l.size(), 1 + 34 - 5 + 20);

    ThemeSpec darkSpec;
    darkSpec.style = ThemeStyle::dark;
    darkSpec.background = ThemeColor::fromHexValue(0x282828);
    darkSpec.foreground = ThemeColor::fromHexValue(0xe0e0e0);
    const QString dark = mermaidThemeVariableJavaScript(*makeTheme(darkSpec));
    EXPECT_TRUE(dark.startsWith(QStringLiteral("{darkMode:true,")));
    const QMap<QString, QString> d = entries(dark);
    // The set of names depends on the appearance: dark leaves out these two but has
    // excludeBkgColor, which light leaves out.
    EXPECT_FALSE(d.contains(QStringLiteral("sectionBkgColor")));
    EXPECT_FALSE(d.contains(QStringLiteral("taskBkgColor")));
    EXPECT_EQ(d.value(QStringLiteral("excludeBkgColor")), QStringLiteral("\"rgba(255, 255, 255, 0.100)\""));
    EXPECT_EQ(d.value(QStringLiteral("activeTaskBkgColor")), QStringLiteral("\"#0a78f6\""));

    // Reduced colours: the foreground is the accent and nine backgrounds are the diagram background.
    darkSpec.reduce = true;
    // The same dark spec is used with only the option switched on, so differences from the
    // previous map come from the option. taskBkgColor, for one, was absent there and is present
    // here.
    const QMap<QString, QString> r = entries(mermaidThemeVariableJavaScript(*makeTheme(darkSpec)));
    for (const char* name : {"taskBkgColor", "noteBkgColor", "altSectionBkgColor", "nodeBkg", "mainBkg",
                             "clusterBkg", "actorBkg", "requirementBackground", "edgeLabelBackground"})
        EXPECT_EQ(r.value(QLatin1String(name)), QStringLiteral("\"#282828\"")) << name;
    const ThemeColor b = ThemeColor::fromHexValue(0x282828);
    EXPECT_EQ(r.value(QStringLiteral("activeTaskBkgColor")),
              QLatin1Char('"') + hexOf(*b.blendedColor(0.2, ThemeColor::whiteColor())) + QLatin1Char('"'));
    // The blue accent no longer plays a part: #e0e0e0, the foreground, is mixed with 65 % of the
    // background, where the light theme mixed its accent with white.
    EXPECT_EQ(r.value(QStringLiteral("primaryColor")),
              QLatin1Char('"') + hexOf(*ThemeColor::fromHexValue(0xe0e0e0).blendedColor(0.65, b)) + QLatin1Char('"'));
    EXPECT_EQ(mermaidThemeName(*makeTheme(darkSpec)), QStringLiteral("base"));
}

TEST(MermaidTheming, ControlBackgroundInDarkIsReplaced) {
    ThemeSpec spec;
    // A light theme passes the system colour through unchanged, while a dark one gets the fixed
    // #1e1e1e in its place.
    spec.editorBackground = ThemeColor::system(SystemColor::controlBackground);
    EXPECT_EQ(mermaidBackgroundColor(*makeTheme(spec)), ThemeColor::system(SystemColor::controlBackground));
    spec.style = ThemeStyle::dark;
    EXPECT_EQ(hexOf(mermaidBackgroundColor(*makeTheme(spec))), QStringLiteral("#1e1e1e"));
}

TEST(MermaidTheming, PaletteStartsNearTheAccent) {
    const ThemeColor red = systemColor(PaletteColor::red, false);
    const ThemeColor blue = systemColor(PaletteColor::blue, false);
    EXPECT_EQ(paletteOffset(red, false), 0);
    EXPECT_EQ(paletteOffset(blue, false), 6);
    ThemeSpec spec;
    spec.accent = blue;
    const QMap<QString, MermaidValue> map = mermaidThemeVariables(*makeTheme(spec));
    // Blue has offset 6, and fillTypeN takes the palette colour (6 + N - 1) modulo 8. N = 1 gives
    // colour 6, teal, and N = 3 gives 8 modulo 8 = 0, red, in line with red's own offset of 0.
    const QString teal = hexOf(*systemColor(PaletteColor::teal, false).blendedColor(0.4, ThemeColor::whiteColor()));
    EXPECT_EQ(map.value(QStringLiteral("pie1")).light, teal);
    EXPECT_EQ(map.value(QStringLiteral("fillType1")).light, teal);
    EXPECT_TRUE(map.contains(QStringLiteral("pie12")));
    EXPECT_TRUE(map.contains(QStringLiteral("fillType8")));
    EXPECT_FALSE(map.contains(QStringLiteral("fillType9")));
    // fillType takes palette colours modulo 8: with offset 6, fillType3 is the first colour.
    EXPECT_EQ(map.value(QStringLiteral("fillType3")).light,
              hexOf(*systemColor(PaletteColor::red, false).blendedColor(0.4, ThemeColor::whiteColor())));
}

TEST(MermaidTheming, Stylesheet) {
    const QString css = mermaidStylesheet(*makeTheme({}));
    EXPECT_TRUE(css.startsWith(QStringLiteral(".mermaid text:not(.slice),\n.mermaid tspan {\n    font-family:")));
    EXPECT_TRUE(css.endsWith(QStringLiteral("!important;\n}")));
    EXPECT_TRUE(css.contains(QStringLiteral(".mermaid .attributeBoxOdd {\n    fill: #ffffff !important;\n}\n\n")));
    // Blank lines stand between rules but not after the last one, so five of them mean six rules.
    EXPECT_EQ(css.count(QStringLiteral("\n\n")), 5);
}

TEST(PreviewStylesheets, BaseStylesheet) {
    const auto theme = makeTheme({});
    markdownstylesheets::Options options;
    options.editorFontPointSize = 12;
    const QString preview = markdownstylesheets::editorThemeStylesheet(*theme, options);
    // The editor's size of 12 becomes 13 in the preview, printed with six decimals.
    EXPECT_TRUE(preview.startsWith(QStringLiteral(":root { font-size: 13.000000px }:root { --accent-color: #0a78f6; }")));
    EXPECT_TRUE(preview.contains(QStringLiteral("background-color: transparent;margin: 5px 18px 30px;color: #202020 }")));
    // The fixed part ends with the diagram overrides, then the bottom padding, then the code colours.
    const qsizetype padding = preview.indexOf(QStringLiteral("body { padding-bottom: 50vh; }"));
    // Has to stop the test: with -1 for "not found", left() below would return the whole text and
    // the checks would say nothing about the order.
    ASSERT_GT(padding, 0);
    EXPECT_TRUE(preview.left(padding).endsWith(QStringLiteral("!important;\n}")));
    EXPECT_TRUE(preview.mid(padding).contains(QStringLiteral(" .codehilite .kt { color: ")));
    EXPECT_EQ(markdownstylesheets::codeColorTable().size(), 76);
    EXPECT_TRUE(preview.contains(QStringLiteral("img { max-width: 100% !important }")));

    // Export drops the bottom padding, which only serves scrolling on screen, and replaces the
    // transparent background with the theme's print background.
    options.forExport = true;
    const QString exported = markdownstylesheets::editorThemeStylesheet(*theme, options);
    EXPECT_FALSE(exported.contains(QStringLiteral("50vh")));
    EXPECT_TRUE(exported.contains(QStringLiteral("background-color: #fafafa;")));

    // Back to preview output, so that the colour switch is the only difference from the first
    // stylesheet. The text turns black and the code colours go, yet the accent variable stays.
    options.forExport = false;
    options.withColor = false;
    const QString plain = markdownstylesheets::editorThemeStylesheet(*theme, options);
    EXPECT_FALSE(plain.contains(QStringLiteral(".codehilite")));
    EXPECT_FALSE(plain.contains(QStringLiteral("#202020")));
    EXPECT_TRUE(plain.contains(QStringLiteral("* { color: black !important }")));
    EXPECT_TRUE(plain.contains(QStringLiteral("--accent-color: #0a78f6")));
}

TEST(PreviewStylesheets, CodeHighlightBackgroundIsWrittenAsCSSText) {
    const auto theme = makeTheme({});
    // The components scale to 127.5, 255 and 254.745 and are expected as 127, 255 and 255, so
    // simply cutting off the fraction would fail on the last one. Alpha is not scaled and is
    // written with three decimals.
    theme->setColor(ThemeColor::calibratedRGB(0.5, 1, 0.999, 0.25),
                    ThemeDefinition::markdownCodeHighlightBackground);
    EXPECT_TRUE(markdownstylesheets::currentSyntaxHighlightingStylesheet(*theme).endsWith(QStringLiteral(
        " .codehilite .hll { display: block; background-color: rgba(127, 255, 255, 0.250) }")));
}

TEST(PreviewStylesheets, BodyClassesAndEscaping) {
    ThemeSpec spec;
    // Spaces, double quotes and the apostrophe each become one hyphen and runs are not merged: the
    // space and the quote after "My" give two. Parentheses are kept.
    spec.name = QStringLiteral("My \"Best\" Theme's (v2)");
    EXPECT_EQ(markdownstylesheets::bodyClassesString(*makeTheme(spec), QStringLiteral("en-GB")),
              QStringLiteral("app-style-light app-theme-My--Best--Theme-s-(v2) app-lang-en-GB"));
    EXPECT_EQ(markdownstylesheets::escapedJavaScript(QStringLiteral("a\"b\\c\n</script>")),
              QStringLiteral("a\\\"b\\\\c\\n</script>"));
}

TEST(PreviewStylesheets, ExportedPage) {
    markdownstylesheets::ExportInput input;
    // Neither math nor a diagram occurs here, so the page must contain no script tag at all,
    // whether from a library or from the title, whose angle brackets have to be escaped.
    input.renderedHTML = QStringLiteral("<p>plain</p>");
    input.title = QStringLiteral("</title><script>alert(1)</script>");
    input.bodyClasses = QStringLiteral("app-style-light");
    QString page = markdownstylesheets::exportedHTMLPage(input);
    EXPECT_FALSE(page.contains(QStringLiteral("<script")));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;</title>")));
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE HTML>\n")));

    // The class names in the rendered HTML decide which libraries the page loads: arithmatex
    // brings in MathJax and mermaid brings in Mermaid.
    input.renderedHTML = QStringLiteral("<div class=\"arithmatex\">x</div><div class=\"mermaid\">graph TD</div>");
    input.mermaidThemeName = QStringLiteral("base");
    input.mermaidThemeVariables = QStringLiteral("{darkMode:false}");
    page = markdownstylesheets::exportedHTMLPage(input);
    EXPECT_TRUE(page.contains(QStringLiteral("/npm/mathjax@3/es5/tex-svg-full.js")));
    // One search string covers the end of the address and the integrity attribute, so the version
    // and its hash have to stand side by side in the same tag.
    EXPECT_TRUE(page.contains(QStringLiteral("/mermaid@8.13.10/dist/mermaid.min.js\" integrity=\"") +
                              markdownstylesheets::mermaidIntegrity()));
    // The variables appear without quotes around them, as a JavaScript object and not as a string.
    EXPECT_TRUE(page.contains(QStringLiteral("themeVariables: {darkMode:false}")));
}

TEST(PreviewStylesheets, MermaidIntegrityMatchesThePinnedScript) {
    QFile file(QStringLiteral(QUILLERY_NODE_MODULES_DIR "/mermaid/dist/mermaid.min.js"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Subresource integrity values are the algorithm's name, a hyphen and the digest in Base64.
    // Browsers refuse a script whose digest differs, so the installed package, the version in the
    // page's address and the constant have to change together.
    const QByteArray digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha384).toBase64();
    EXPECT_EQ(markdownstylesheets::mermaidIntegrity(), QStringLiteral("sha384-") + QString::fromLatin1(digest));
}
