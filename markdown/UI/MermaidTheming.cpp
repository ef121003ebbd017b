/*
 * Turns an editor theme into what Mermaid diagrams need: a theme name, a JavaScript object literal
 * of variables and a sheet of CSS overrides. Colours travel as optionals through mix() and hex(),
 * so a missing colour ends as a value that the literal leaves out and the stylesheet writes as
 * transparent. The variables are built as a map with a light and a dark value per key, which the
 * reduced variant partly overwrites; only the writing step picks one side. The constant palette is
 * the only shared data, so no order of calls is needed.
 */
#include "markdown/UI/MermaidTheming.h"

#include "QuilleryKit/Logging/Logger.h"
#include "themes/MutableTheme.h"
#include "themes/Theme.h"

#include <cmath>

namespace mermaidtheming {

namespace {

using Hex = std::optional<QString>;

// The result can be empty even for a given colour, since the conversion itself returns an
// optional. Alpha is dropped, so a translucent value such as whiteTenth has to be written as text.
Hex hex(const std::optional<ThemeColor>& color) {
    return color ? color->hexadecimalStringIgnoringAlpha() : std::nullopt;
}

// Empty as soon as either input is empty, so variables derived from a missing accent disappear
// instead of getting a made-up colour. x is the colour blended from and y the one blended with;
// keep that order.
std::optional<ThemeColor> mix(const std::optional<ThemeColor>& x, double fraction, const std::optional<ThemeColor>& y) {
    if (!x || !y)
        return std::nullopt;
    return x->blendedColor(fraction, *y);
}

// Our desktop palette: {light, dark} as 0xRRGGBB.
struct PaletteEntry {
    quint32 light;
    quint32 dark;
};
// Indexed by the integer value of PaletteColor, so the rows must keep the enum's order. Their
// number, twelve, is also written into the loops of palette() and mermaidThemeVariables().
const PaletteEntry paletteTable[] = {
    {0xf2413a, 0xf5524a}, // red
    {0xf0305a, 0xf5416a}, // pink
    {0xf7930c, 0xfa9c1e}, // orange
    {0xf9c802, 0xfbd215}, // yellow
    {0x33c153, 0x36cf59}, // green
    {0x00c3b5, 0x66d6cc}, // mint
    {0x2fb0c6, 0x45c4d8}, // teal
    {0x0a78f6, 0x0d86fa}, // blue
    {0x5755d4, 0x5f5ce0}, // indigo
    {0xad50dc, 0xbb5ae8}, // purple
    {0xa1835e, 0xab8e6a}, // brown
    {0x8c8c92, 0x90909a}, // gray
};

} // namespace

QList<PaletteColor> palette() {
    QList<PaletteColor> colors;
    for (int i = 0; i < 12; ++i)
        colors.append(PaletteColor(i));
    return colors;
}

ThemeColor systemColor(PaletteColor color, bool dark) {
    const PaletteEntry& entry = paletteTable[int(color)];
    return ThemeColor::fromHexValue(dark ? entry.dark : entry.light);
}

std::shared_ptr<Theme> plainTheme(const Theme& theme) {
    auto plain = std::make_shared<MutableTheme>(theme.themeInfo());
    plain->setStyle(ThemeStyle::light);
    plain->setColor(ThemeColor::blackColor(), ThemeDefinition::foreground);
    plain->setColor(ThemeColor::whiteColor(), ThemeDefinition::background);
    // The editor background has to be white too, because it is the one mermaidBackgroundColor()
    // reads.
    plain->setColor(ThemeColor::whiteColor(), ThemeDefinition::editorBackground);
    return plain;
}

ThemeColor mermaidBackgroundColor(const Theme& theme) {
    // A dark theme whose editor background is the system control background gets the fixed gray
    // #1e1e1e, 30 of 255 per channel. Other backgrounds, and that same one in a light theme, pass
    // through unchanged.
    const ThemeColor background = theme.editorBackgroundColor();
    if (theme.isDark() && background == ThemeColor::system(SystemColor::controlBackground))
        return ThemeColor::calibratedRGB(30 / 255.0, 30 / 255.0, 30 / 255.0, 1.0);
    return background;
}

// Finds the palette colour with the smallest absolute hue difference, the earlier one on a tie,
// and steps one back so that it comes second. With the light palette's own blue (index 7) as
// accent the result is 6, so pie1 takes teal and pie2 blue. For red, index 0, the step is clamped
// and the result stays 0, as it does when a colour has no HSBA components.
int paletteOffset(const ThemeColor& accent, bool dark) {
    const std::optional<HSBAComponents> a = accent.hsbaComponents();
    if (!a)
        return 0;
    QList<HSBAComponents> components;
    for (PaletteColor color : palette()) {
        const std::optional<HSBAComponents> c = systemColor(color, dark).hsbaComponents();
        if (!c)
            return 0;
        components.append(*c);
    }
    int best = 0;
    double bestDifference = std::abs(components[0].hue - a->hue);
    for (int i = 1; i < components.size(); ++i) {
        const double difference = std::abs(components[i].hue - a->hue);
        if (difference < bestDifference) {
            best = i;
            bestDifference = difference;
        }
    }
    return std::max(best - 1, 0);
}

QMap<QString, MermaidValue> mermaidThemeVariables(const Theme& theme) {
    const bool dark = theme.isDark();
    const bool reduce = theme.diagramsReduceColors();
    const std::optional<ThemeColor> b = mermaidBackgroundColor(theme);
    // With reduced colours the foreground stands in for the accent, in the mixes below as well as
    // in the choice of the palette offset.
    const std::optional<ThemeColor> a = reduce ? theme.foregroundColor() : theme.diagramAccentColor();
    const std::optional<ThemeColor> f = theme.foregroundColor();
    const std::optional<ThemeColor> w = ThemeColor::whiteColor();
    const std::optional<ThemeColor> k = ThemeColor::blackColor();
    const std::optional<ThemeColor> red = systemColor(PaletteColor::red, dark);
    const std::optional<ThemeColor> yellow = systemColor(PaletteColor::yellow, dark);
    const std::optional<ThemeColor> orange = systemColor(PaletteColor::orange, dark);
    const std::optional<ThemeColor> green = systemColor(PaletteColor::green, dark);
    const auto by = MermaidValue::byStyle;
    const auto all = MermaidValue::all;
    const QString font = QStringLiteral("-apple-system, Helvetica, sans-serif");
    const QString whiteTenth = QStringLiteral("rgba(255, 255, 255, 0.100)");

    // An entry with one empty side applies to one kind of theme only: here noteBkgColor has no
    // light value and taskBkgColor no dark one. The accent is mixed with white on the light side
    // and with the diagram background on the dark side.
    QMap<QString, MermaidValue> map{
        {QStringLiteral("background"), all(hex(b))},
        {QStringLiteral("primaryColor"), by(hex(mix(a, 0.8, w)), hex(mix(a, 0.65, b)))},
        {QStringLiteral("primaryBorderColor"), by(hex(mix(a, 0.4, w)), hex(mix(a, 0.25, b)))},
        {QStringLiteral("secondaryColor"), by(hex(mix(a, 0.85, w)), hex(mix(a, 0.7, b)))},
        {QStringLiteral("tertiaryColor"), by(hex(mix(a, 0.9, w)), hex(mix(a, 0.8, b)))},
        {QStringLiteral("errorBkgColor"), by(hex(red), hex(mix(red, 0.4, b)))},
        {QStringLiteral("noteBkgColor"), by(std::nullopt, hex(mix(yellow, 0.75, b)))},
        {QStringLiteral("noteBorderColor"), by(hex(yellow), hex(mix(yellow, 0.55, b)))},
        {QStringLiteral("fontFamily"), all(font)},
        {QStringLiteral("primaryTextColor"), all(hex(f))},
        {QStringLiteral("secondaryTextColor"), all(hex(f))},
        {QStringLiteral("tertiaryTextColor"), all(hex(f))},
        {QStringLiteral("noteTextColor"), all(hex(f))},
        {QStringLiteral("lineColor"), all(hex(f))},
        {QStringLiteral("edgeLabelBackground"), all(hex(b))},
        {QStringLiteral("relationLabelBackground"), all(hex(b))},
        {QStringLiteral("labelBackgroundColor"), all(hex(b))},
        {QStringLiteral("activationBorderColor"), by(std::nullopt, hex(mix(a, 0.25, b)))},
        {QStringLiteral("activationBkgColor"), by(std::nullopt, hex(mix(a, 0.65, b)))},
        {QStringLiteral("compositeBackground"), by(hex(mix(a, 0.95, w)), hex(mix(a, 0.95, b)))},
        {QStringLiteral("sectionBkgColor"), by(hex(mix(a, 0.55, w)), std::nullopt)},
        {QStringLiteral("taskBkgColor"), by(hex(mix(a, 0.75, w)), std::nullopt)},
        {QStringLiteral("activeTaskBkgColor"), by(hex(mix(a, 0.55, w)), hex(a))},
        {QStringLiteral("activeTaskBorderColor"), by(hex(mix(a, 0.3, w)), hex(a))},
        {QStringLiteral("critBkgColor"), by(hex(mix(orange, 0.5, w)), hex(mix(orange, 0.3, b)))},
        {QStringLiteral("critBorderColor"), all(hex(orange))},
        {QStringLiteral("todayLineColor"), all(hex(orange))},
        {QStringLiteral("excludeBkgColor"), by(std::nullopt, whiteTenth)},
        {QStringLiteral("altSectionBkgColor"), by(std::nullopt, whiteTenth)},
        {QStringLiteral("doneTaskBkgColor"), by(hex(mix(green, 0.5, w)), hex(mix(green, 0.5, b)))},
        {QStringLiteral("doneTaskBorderColor"), by(hex(mix(green, 0.2, w)), hex(mix(green, 0.2, b)))},
        {QStringLiteral("pieOpacity"), all(QStringLiteral("1.0"))},
        {QStringLiteral("pieStrokeWidth"), all(QStringLiteral("1px"))},
        {QStringLiteral("pieStrokeColor"), by(hex(mix(b, 0.8, k)), hex(mix(b, 0.4, k)))},
    };

    const QList<PaletteColor> colors = palette();
    const int offset = a ? paletteOffset(*a, dark) : 0;
    const double lf = reduce ? 0.6 : 0.4;
    const double df = reduce ? 0.7 : 0.5;
    // The twelve slices rotate through the whole palette and wrap at its end: with offset 6, pie1
    // to pie6 take teal to gray and pie7 starts again at red.
    for (int i = 0; i < 12; ++i) {
        const std::optional<ThemeColor> p = systemColor(colors[(i + offset) % 12], dark);
        map.insert(QStringLiteral("pie%1").arg(i + 1), by(hex(mix(p, lf, w)), hex(mix(p, df, b))));
    }
    // Fill types use only the first eight colours, red to blue. The modulo covers the sum, so an
    // offset of 10 starts at index 2, orange.
    for (int j = 0; j < 8; ++j) {
        const std::optional<ThemeColor> p = systemColor(colors[(j + offset) % 8], dark);
        map.insert(QStringLiteral("fillType%1").arg(j + 1), by(hex(mix(p, lf, w)), hex(mix(p, df, b))));
    }
    return map;
}

// Starts from the full map; insert() replaces keys already there, such as taskBkgColor, and adds
// ones it lacks, such as nodeBkg. These areas then share the diagram background in both styles.
QMap<QString, MermaidValue> reducedMermaidThemeVariables(const Theme& theme) {
    QMap<QString, MermaidValue> map = mermaidThemeVariables(theme);
    const std::optional<ThemeColor> b = mermaidBackgroundColor(theme);
    for (const char* name : {"noteBkgColor", "nodeBkg", "mainBkg", "clusterBkg", "edgeLabelBackground", "actorBkg",
                             "altSectionBkgColor", "taskBkgColor", "requirementBackground"})
        map.insert(QString::fromLatin1(name), MermaidValue::all(hex(b)));
    // Other tasks are now filled with the plain background, so the active one is set apart by
    // mixing in some black in a light theme or some white in a dark one.
    map.insert(QStringLiteral("activeTaskBkgColor"),
               MermaidValue::byStyle(hex(mix(b, 0.2, ThemeColor::blackColor())),
                                     hex(mix(b, 0.2, ThemeColor::whiteColor()))));
    return map;
}

// Mermaid accepts custom theme variables only on its base theme, so light and dark share the name
// and differ in the variables.
QString mermaidThemeName(const Theme&) {
    return QStringLiteral("base");
}

// Keys are written unquoted and values without escaping, so a new key must be a valid JavaScript
// identifier and a new value must hold no double quote, backslash or line break. A variable whose
// side for this style is empty is left out, which leaves its value to Mermaid. QMap iterates in
// key order, so equal maps give equal text.
QString mermaidThemeVariableJavaScript(const Theme& theme) {
    const bool dark = theme.isDark();
    const QMap<QString, MermaidValue> map =
        theme.diagramsReduceColors() ? reducedMermaidThemeVariables(theme) : mermaidThemeVariables(theme);
    QString text = QStringLiteral("{darkMode:") + (dark ? QStringLiteral("true") : QStringLiteral("false"));
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const std::optional<QString>& value = dark ? it->dark : it->light;
        if (!value)
            continue;
        text += QLatin1Char(',') + it.key() + QStringLiteral(":\"") + *value + QLatin1Char('"');
    }
    return text + QLatin1Char('}');
}

QString mermaidStylesheet(const Theme& theme) {
    const std::optional<ThemeColor> b = mermaidBackgroundColor(theme);
    const auto colour = [](const std::optional<QString>& text) { return text.value_or(QStringLiteral("transparent")); };
    const std::optional<ThemeColor> even =
        mix(b, 0.05, theme.isDark() ? ThemeColor::whiteColor() : ThemeColor::blackColor());
    struct Rule {
        QStringList selectors;
        QStringList declarations;
    };
    // Order matters: the title rule has the same specificity and the same !important as the text
    // rule before it, so its 1.5rem wins only by coming later.
    const QList<Rule> rules = {
        {{QStringLiteral(".mermaid text:not(.slice)"), QStringLiteral(".mermaid tspan")},
         {QStringLiteral("font-family: -apple-system, Helvetica, sans-serif !important"),
          QStringLiteral("font-size: min(1rem, 18px) !important")}},
        {{QStringLiteral(".mermaid text.titleText"), QStringLiteral(".mermaid text.pieTitleText")},
         {QStringLiteral("font-size: 1.5rem !important")}},
        {{QStringLiteral(".mermaid .messageText")},
         {QStringLiteral("font-weight: 200 !important"), QStringLiteral("letter-spacing: 0.8px !important")}},
        {{QStringLiteral(".mermaid .edgeLabel .label rect"), QStringLiteral(".mermaid .relationshipLabelBox")},
         {QStringLiteral("opacity: 1.0 !important"), QStringLiteral("fill: ") + colour(hex(b)) + QStringLiteral(" !important")}},
        {{QStringLiteral(".mermaid .attributeBoxOdd")}, {QStringLiteral("fill: ") + colour(hex(b)) + QStringLiteral(" !important")}},
        {{QStringLiteral(".mermaid .attributeBoxEven")},
         {QStringLiteral("fill: ") + colour(hex(even)) + QStringLiteral(" !important")}},
    };
    QStringList blocks;
    for (const Rule& rule : rules) {
        QString block = rule.selectors.join(QStringLiteral(",\n")) + QStringLiteral(" {\n");
        for (const QString& declaration : rule.declarations)
            block += QStringLiteral("    ") + declaration + QStringLiteral(";\n");
        block += QLatin1Char('}');
        blocks.append(block);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace mermaidtheming
