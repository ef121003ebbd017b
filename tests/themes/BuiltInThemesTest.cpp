/*
 * Compares the built-in themes with a JSON fixture, value by value. A small evaluator turns the
 * fixture's colour expressions into colours, and a separate lookup repeats the fallback from a
 * token type to its parents and defaults, so the themes are checked against rules stated here and
 * not against their own code. The main test walks the registered theme classes and checks names,
 * options, interface colours and token colours in turn. A second test covers how theme objects are
 * made.
 */
#include "tests/themes/ThemeTestPrinters.h"
#include "themes/SyntaxTree.h"
#include "themes/SystemAppearance.h"
#include "themes/ThemeManager.h"
#include "themes/builtin/SystemThemeSpaceGray.h"
#include "themes/builtin/SystemThemeTomorrow.h"

#include "tests/common/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// The expected values of every built-in theme live in a fixture written apart from the code: per
// theme its options, the interface colours it sets and the colour of every token type it colours,
// each as a small expression ("hex:1d1f21|shadow:0.1", "lab:15,-12,-12|bright:0.05",
// "white|alpha:0.05", "sys:separatorColor"). Everything a theme leaves out must come from the
// defaults and from the token-type fallbacks.

namespace {

ThemeColor systemColorNamed(const QString& name) {
    if (name == QLatin1String("clearColor"))
        return ThemeColor::clearColor();
    // Accepts both forms: "separatorColor" is kept and "separator" becomes "separatorColor".
    const QString bare = name.endsWith(QLatin1String("Color")) ? name : name + QStringLiteral("Color");
    const auto system = ThemeColor::systemColorFromName(bare);
    if (!system)
        ADD_FAILURE() << "unknown system colour " << name.toStdString();
    return ThemeColor::system(system.value_or(SystemColor::label));
}

ThemeColor evaluate(const QString& expression) {
    // The first step is the source and the others change it from left to right.
    // "hex:1d1f21|shadow:0.1" starts with 0x1d1f21 and then applies a shadow of level 0.1.
    const QStringList steps = expression.split(QLatin1Char('|'));
    const QString source = steps.first();
    ThemeColor color;
    if (source.startsWith(QLatin1String("hex:"))) {
        color = ThemeColor::fromHexValue(source.mid(4).toUInt(nullptr, 16));
    } else if (source.startsWith(QLatin1String("lab:"))) {
        const QStringList v = source.mid(4).split(QLatin1Char(','));
        color = ThemeColor::fromLab(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), 1);
    } else if (source == QLatin1String("white")) {
        color = ThemeColor::whiteColor();
    } else if (source == QLatin1String("black")) {
        color = ThemeColor::blackColor();
    } else if (source.startsWith(QLatin1String("sys:"))) {
        color = systemColorNamed(source.mid(4));
    } else {
        ADD_FAILURE() << "unknown source " << source.toStdString();
    }
    for (qsizetype i = 1; i < steps.size(); ++i) {
        const QString op = steps[i].section(QLatin1Char(':'), 0, 0);
        // Everything after the first colon, split at commas: "alpha:0.05" gives one argument. Two
        // arguments matter for "bright" alone, which then calls the other overload.
        const QStringList args = steps[i].section(QLatin1Char(':'), 1).split(QLatin1Char(','));
        std::optional<ThemeColor> next;
        if (op == QLatin1String("bright"))
            next = args.size() == 2 ? color.adjustingBrightness(args[0].toDouble(), args[1].toDouble())
                                    : color.adjustingBrightness(args[0].toDouble());
        else if (op == QLatin1String("blendblack"))
            next = color.blendedColor(args[0].toDouble(), ThemeColor::blackColor());
        else if (op == QLatin1String("blendwhite"))
            next = color.blendedColor(args[0].toDouble(), ThemeColor::whiteColor());
        else if (op == QLatin1String("shadow"))
            next = color.shadowWithLevel(args[0].toDouble());
        else if (op == QLatin1String("alpha"))
            next = color.withAlphaComponent(args[0].toDouble());
        // No value means the operation was not recognised. The colour reached so far is returned,
        // so a misspelt fixture entry fails the test without stopping it.
        if (!next) {
            ADD_FAILURE() << "cannot evaluate " << expression.toStdString();
            return color;
        }
        color = *next;
    }
    return color;
}

void expectColor(const ThemeColor& actual, const ThemeColor& expected, const std::string& what) {
    // Colours without components, such as system colours, have nothing to measure and must be
    // equal as a whole.
    if (!expected.isComponentBased() || !actual.isComponentBased()) {
        EXPECT_EQ(actual, expected) << what;
        return;
    }
    const auto a = *actual.rgbaComponents();
    const auto e = *expected.rgbaComponents();
    // Both sides are results of floating-point arithmetic, so a tiny difference is allowed. It is
    // far below one step of an 8-bit channel, about 0.004.
    EXPECT_NEAR(a.red, e.red, 1e-9) << what;
    EXPECT_NEAR(a.green, e.green, 1e-9) << what;
    EXPECT_NEAR(a.blue, e.blue, 1e-9) << what;
    EXPECT_NEAR(a.alpha, e.alpha, 1e-9) << what;
}

QJsonObject fixture() {
    QFile file(testsupport::fixturePath(QStringLiteral("themes/builtin-themes.json")));
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. An
    // unreadable file gives an empty object, which the caller's check for 13 themes catches.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Every token type the editor offers or a lexer commonly produces, plus every one a theme names.
QStringList tokenTypes(const QJsonObject& all) {
    // A set, because the same type can turn up in the syntax tree, in several themes and in the
    // extra list.
    QSet<QString> set;
    for (auto it = SyntaxTree::shared().dict().constBegin(); it != SyntaxTree::shared().dict().constEnd();
         ++it) {
        set.insert(it.key());
        for (const QString& name : it->names)
            set.insert(name);
        for (auto n = it->nested.constBegin(); n != it->nested.constEnd(); ++n) {
            set.insert(n.key());
            for (const QString& name : n.value())
                set.insert(name);
        }
    }
    // Adding the themes' own keys means no colour in the fixture goes unchecked, even for a type
    // the tree does not know.
    for (const auto& theme : all)
        for (const QString& key : theme.toObject().value(QStringLiteral("syntax")).toObject().keys())
            set.insert(key);
    for (const char* extra : {"Text", "Error", "Escape", "Literal.Number.Integer", "Literal.String.Doc",
                              "Literal.String.Escape", "Literal.Number.Float", "Keyword.Constant",
                              "Name.Builtin.Pseudo", "Generic.Emph.Strong", "Whitespace"})
        set.insert(QString::fromLatin1(extra));
    QStringList list(set.begin(), set.end());
    // The set has no fixed order; sorting keeps the order of failures the same from run to run.
    list.sort();
    return list;
}

// The colour the fixture says a token type takes: the theme's own colour for the nearest dotted
// prefix, else the special defaults, else the foreground colour.
ThemeColor expectedSyntaxColor(const QJsonObject& syntax, const QString& tokenType, const Theme& theme) {
    QString mapped = tokenType;
    // The tables use the short forms, so "Literal.Number.Integer" is looked up as
    // "Number.Integer".
    mapped.replace(QStringLiteral("Literal.Number"), QStringLiteral("Number"));
    mapped.replace(QStringLiteral("Literal.String"), QStringLiteral("String"));
    QStringList parts = mapped.split(QLatin1Char('.'));
    // Drops one part at a time from the end: "String.Doc" is tried first, then "String". The
    // longest key in the table wins.
    while (!parts.isEmpty()) {
        const QString key = parts.join(QLatin1Char('.'));
        if (syntax.contains(key))
            return evaluate(syntax.value(key).toString());
        parts.removeLast();
    }
    // The special defaults are reached only when no prefix is in the table. A theme that sets
    // "LineNumbers" thus also decides "LineNumbers.Highlight", and the 0.65 below does not apply.
    const double white = theme.isDark() ? 1.0 : 0.0;
    if (mapped == QLatin1String("Invisibles"))
        return ThemeColor::system(SystemColor::tertiaryLabel);
    if (mapped == QLatin1String("LineNumbers"))
        return ThemeColor::calibratedWhite(white, 0.35);
    if (mapped == QLatin1String("LineNumbers.Highlight"))
        return ThemeColor::calibratedWhite(white, 0.65);
    return theme.foregroundColor();
}

} // namespace

TEST(BuiltInThemes, EveryThemeResolvesToItsTables) {
    // Fixed before a theme is made, so the result does not depend on the desktop the test runs on.
    // It is set back at the end for the tests that follow.
    SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::Light);
    const QJsonObject all = fixture();
    ASSERT_EQ(all.size(), 13);
    const QStringList tokens = tokenTypes(all);
    // Guards against a nearly empty list, with which the token loop below would pass without
    // checking much.
    ASSERT_GT(tokens.size(), 80);

    QStringList identifiers;
    for (const SystemTheme::Class& c : ThemeManager::systemThemeClasses())
        identifiers << c.identifier();
    QStringList expectedIdentifiers = all.keys();
    // Only this list needs sorting, as QJsonObject returns its keys in order.
    identifiers.sort();
    EXPECT_EQ(identifiers, expectedIdentifiers);

    for (const SystemTheme::Class& c : ThemeManager::systemThemeClasses()) {
        const QString identifier = c.identifier();
        SCOPED_TRACE(identifier.toStdString());
        const QJsonObject expected = all.value(identifier).toObject();
        const std::shared_ptr<SystemTheme> theme = c.make();
        const ThemeInfo info = theme->themeInfo();

        EXPECT_EQ(theme->identifier(), identifier);
        EXPECT_EQ(theme->name(), expected.value(QStringLiteral("name")).toString());
        EXPECT_EQ(c.displayName(), theme->name());
        EXPECT_EQ(theme->className(), expected.value(QStringLiteral("class")).toString());
        EXPECT_EQ(theme->systemThemeName().rawValue(), identifier);
        EXPECT_EQ(theme->isDark(), expected.value(QStringLiteral("dark")).toBool());

        const QJsonObject options = expected.value(QStringLiteral("options")).toObject();
        // Equal sizes together with a match for each expected key rule out options the fixture
        // does not mention. The colour tables below are checked in the same way.
        EXPECT_EQ(info.options.size(), options.size());
        for (auto it = options.constBegin(); it != options.constEnd(); ++it)
            EXPECT_EQ(info.options.value(it.key()).textualForm(), it.value().toString())
                << it.key().toStdString();

        const QJsonObject app = expected.value(QStringLiteral("app")).toObject();
        EXPECT_EQ(info.appColors.size(), app.size());
        // Goes through every definition and not just the fixture's keys, so a colour that a theme
        // sets by mistake is reported by name.
        for (ThemeDefinition d : allThemeDefinitions()) {
            const QString key = rawValue(d);
            if (app.contains(key))
                expectColor(theme->color(d), evaluate(app.value(key).toString()), key.toStdString());
            else
                EXPECT_FALSE(info.appColors.contains(key)) << key.toStdString();
        }

        const QJsonObject syntax = expected.value(QStringLiteral("syntax")).toObject();
        EXPECT_EQ(info.syntaxColors.size(), syntax.size());
        // The full token list is used for each theme, so types missing from its table are tested
        // too and must follow the fallback rules.
        for (const QString& token : tokens)
            expectColor(theme->colorForLexicalClass(token), expectedSyntaxColor(syntax, token, *theme),
                        token.toStdString());
    }
    SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::NoPreference);
}

TEST(BuiltInThemes, MakeBuildsNewObjectsFromTheClassTables) {
    // The base class has no tables of its own and gives a placeholder with fixed names and empty
    // contents.
    auto unknown = SystemTheme::make();
    EXPECT_EQ(unknown->name(), QStringLiteral("Unknown"));
    EXPECT_EQ(unknown->identifier(), QStringLiteral("systemUnknown"));
    EXPECT_TRUE(unknown->themeInfo().appColors.isEmpty());
    EXPECT_TRUE(unknown->themeInfo().options.isEmpty());

    auto a = SystemThemeTomorrow::make();
    auto b = SystemThemeTomorrow::make();
    // Two calls give separate objects with equal contents, so one theme object is not shared
    // between callers.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->themeInfo(), b->themeInfo());
    EXPECT_EQ(a->themeInfo().syntaxColors.size(), 45);
    // The first type has to come out as the plain foreground colour, the second as the colour of
    // its parent type.
    EXPECT_EQ(a->colorForLexicalClass(QStringLiteral("Name.Namespace")), a->foregroundColor());
    EXPECT_EQ(a->colorForLexicalClass(QStringLiteral("Keyword.Type")),
              a->colorForLexicalClass(QStringLiteral("Keyword")));

    auto spacegray = SystemThemeSpaceGray::make();
    // The class name has a capital G, while the display name and the identifier do not. The
    // description contains all three, so the spellings must not be mixed up.
    EXPECT_EQ(spacegray->systemThemeName().rawValue(), QStringLiteral("systemSpacegray"));
    EXPECT_EQ(spacegray->description(), QStringLiteral("SystemThemeSpaceGray \"Spacegray\" systemSpacegray"));
}
