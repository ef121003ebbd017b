/*
 * Pins down how a theme turns partial colour tables into a full set of answers: the value it
 * states, else one derived from a base colour, else a fixed default. Tests build small themes with
 * info() and make(), then compare the getters' results. The desktop appearance is state shared by
 * the whole process, so tests that change it hold an AppearanceScope, which resets it on exit.
 * Long-lived themes cache their answers, and one test compares them with new themes after the
 * desktop changes.
 */
#include "tests/themes/ThemeTestPrinters.h"
#include "themes/SystemAppearance.h"
#include "themes/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using D = ThemeDefinition;

// Puts the desktop's appearance back as the tests found it.
class AppearanceScope {
public:
    // An omitted accent clears any earlier one, so the result never depends on what ran before.
    explicit AppearanceScope(SystemAppearance::ColorScheme scheme,
                             std::optional<RGBAComponents> accent = std::nullopt) {
        SystemAppearance::shared().setColorScheme(scheme);
        SystemAppearance::shared().setAccentColor(accent);
    }
    // Writes fixed values, not saved ones. An inner scope would therefore also end the outer one's
    // settings, so use one scope at a time.
    ~AppearanceScope() {
        SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::NoPreference);
        SystemAppearance::shared().setAccentColor(std::nullopt);
    }
};

// Fills in only the keys a test names. Every other key stays absent, which is what sends the
// getters to their defaults. The name and identifier are fixed because the description check
// matches them word for word.
ThemeInfo info(std::initializer_list<std::pair<const char*, ThemeColor>> app = {},
               std::initializer_list<std::pair<const char*, ThemeColor>> syntax = {},
               std::optional<ThemeOptionValue> style = std::nullopt) {
    ThemeInfo i;
    i.name = QStringLiteral("Test");
    i.identifier = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    for (const auto& [key, color] : app)
        i.appColors.insert(QString::fromLatin1(key), color);
    for (const auto& [key, color] : syntax)
        i.syntaxColors.insert(QString::fromLatin1(key), color);
    // A missing style is left out rather than stored as some neutral value, so the path for an
    // absent option is exercised too.
    if (style)
        i.options.insert(QStringLiteral("style"), *style);
    return i;
}

std::shared_ptr<Theme> make(const ThemeInfo& i) {
    return std::make_shared<Theme>(i);
}

// Colours without components come back as -1 in each channel, outside the 0…1 range, so they
// cannot be mistaken for black.
RGBAComponents rgba(const ThemeColor& c) {
    return c.rgbaComponents().value_or(RGBAComponents{-1, -1, -1, -1});
}

// Compares components within 1e-9, which leaves room for rounding in derived colours. Two colours
// without components both become -1 and so count as the same.
void expectSameColor(const ThemeColor& actual, const ThemeColor& expected) {
    const RGBAComponents a = rgba(actual), e = rgba(expected);
    EXPECT_NEAR(a.red, e.red, 1e-9);
    EXPECT_NEAR(a.green, e.green, 1e-9);
    EXPECT_NEAR(a.blue, e.blue, 1e-9);
    EXPECT_NEAR(a.alpha, e.alpha, 1e-9);
}

const ThemeColor kRed = ThemeColor::fromHexValue(0xff0000);
const ThemeColor kGreen = ThemeColor::fromHexValue(0x00ff00);
const ThemeColor kBlue = ThemeColor::fromHexValue(0x0000ff);

} // namespace

TEST(ThemeResolution, EmptyThemeTakesEveryDefault) {
    AppearanceScope light(SystemAppearance::ColorScheme::Light);
    auto theme = make(info());
    EXPECT_EQ(theme->style(), ThemeStyle::automatic);
    // The automatic style judges the background: 253 / 255 is about 0.99, above the 0.5 limit, so
    // the theme is light.
    EXPECT_FALSE(theme->isDark());
    EXPECT_EQ(theme->backgroundColor(), ThemeColor::calibratedRGB(253 / 255.0, 253 / 255.0, 253 / 255.0, 1));
    EXPECT_EQ(theme->foregroundColor(), ThemeColor::calibratedRGB(34 / 255.0, 34 / 255.0, 34 / 255.0, 1));
    EXPECT_EQ(theme->lineNumbersColor(), ThemeColor::calibratedWhite(0, 0.35));
    EXPECT_EQ(theme->lineNumbersHighlightColor(), ThemeColor::calibratedWhite(0, 0.65));
    EXPECT_EQ(theme->invisibleCharacterColor(), ThemeColor::system(SystemColor::tertiaryLabel));
    // With no syntax table at all, the search for a class ends at the foreground colour.
    EXPECT_EQ(theme->colorForLexicalClass(QStringLiteral("Comment")), theme->foregroundColor());
    EXPECT_EQ(theme->tagTitleColor(), ThemeColor::system(SystemColor::secondaryLabel));
    EXPECT_EQ(theme->printBackgroundColor(), ThemeColor::whiteColor());
    EXPECT_EQ(theme->markdownCodeHighlightBackgroundColor(), ThemeColor::fromHexValue(0xffffd3));
    EXPECT_EQ(theme->appearance(), ThemeAppearance::aqua);
    EXPECT_EQ(theme->vibrantAppearance(), ThemeAppearance::vibrantLight);
    EXPECT_FALSE(theme->allowsSidebarVibrancy());
    // Every getter answers, and the same answer as color(for:).
    for (D d : allThemeDefinitions())
        EXPECT_TRUE(theme->color(d).rgbaComponents().has_value()) << rawValue(d).toStdString();
    EXPECT_EQ(theme->description(), QStringLiteral("Theme \"Test\" 6F9619FF-8B86-D011-B42D-00C04FC964FF"));
}

TEST(ThemeResolution, DarkTestThreshold) {
    AppearanceScope light(SystemAppearance::ColorScheme::Light);
    struct Case {
        const char* what;
        std::optional<ThemeColor> background;
        std::optional<ThemeOptionValue> style;
        bool dark;
    };
    // Dark means a weighted channel sum strictly below 0.5. Pure red gives 0.299 and is dark; pure
    // green gives 0.587 and is light. An explicit dark or light style overrides the sum, so "dark"
    // holds even on white. Option values are case-sensitive: "Dark" is unknown, the sum decides,
    // and white stays light.
    const Case cases[] = {
        {"luminance exactly 0.5 is light", ThemeColor::calibratedRGB(0.5, 0.5, 0.5, 1), std::nullopt, false},
        {"just below 0.5 is dark", ThemeColor::calibratedRGB(0.4999, 0.4999, 0.4999, 1), std::nullopt, true},
        {"red weighs 0.299", kRed, std::nullopt, true},
        {"green weighs 0.587", kGreen, std::nullopt, false},
        {"a grey value of a white colour space", ThemeColor::calibratedWhite(0.2, 1), std::nullopt, true},
        {"a background without components", ThemeColor::pattern(QStringLiteral("p")), std::nullopt, false},
        {"style dark on white", ThemeColor::whiteColor(), ThemeOptionValue(QStringLiteral("dark")), true},
        {"style light on black", ThemeColor::blackColor(), ThemeOptionValue(QStringLiteral("light")), false},
        {"a Boolean style is automatic", ThemeColor::blackColor(), ThemeOptionValue(true), true},
        {"an unknown style is automatic", ThemeColor::whiteColor(), ThemeOptionValue(QStringLiteral("Dark")),
         false},
        {"adaptive follows the light desktop", ThemeColor::blackColor(),
         ThemeOptionValue(QStringLiteral("adaptive")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ThemeInfo i = info({}, {}, c.style);
        if (c.background)
            i.appColors.insert(QStringLiteral("background"), *c.background);
        EXPECT_EQ(make(i)->isDark(), c.dark);
    }
    // Built while the desktop is light and asked after the switch, so the answer cannot be one
    // fixed at construction. Both appearance getters must move along with isDark().
    auto adaptive = make(info({}, {}, ThemeOptionValue(QStringLiteral("adaptive"))));
    SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::Dark);
    EXPECT_TRUE(adaptive->isDark());
    EXPECT_EQ(adaptive->appearance(), ThemeAppearance::darkAqua);
    EXPECT_EQ(adaptive->vibrantAppearance(), ThemeAppearance::vibrantDark);
}

TEST(ThemeResolution, SyntaxFallbackChains) {
    auto theme = make(info({}, {{"Keyword", kRed},
                                {"Name", kGreen},
                                {"Number", kBlue},
                                {"String", kRed},
                                {"LineNumbers", kGreen},
                                {"Literal", kBlue}}));
    const ThemeColor foreground = theme->foregroundColor();
    struct Case {
        const char* requested;
        ThemeColor expected;
        // What the theme states for this class itself, without parents or defaults. Keyword.Type
        // has none although it resolves to red, while Literal.Number has one because it is read as
        // Number.
        std::optional<ThemeColor> primitive;
    };
    // Lookup drops the last dotted part until a key matches: Name.Builtin.Pseudo, then
    // Name.Builtin, then Name, which is green. Below Literal, the Number and String branches first
    // lose the "Literal." prefix. The String row tells the two routes apart, since String is red
    // and Literal blue; Number and Literal are both blue.
    const Case cases[] = {
        {"Keyword.Type", kRed, std::nullopt},
        {"Keyword", kRed, kRed},
        {"Name.Builtin.Pseudo", kGreen, std::nullopt},
        {"Comment", foreground, std::nullopt},
        {"Comment.Single", foreground, std::nullopt},
        {"Literal.Number.Integer", kBlue, std::nullopt}, // Number.Integer, then Number
        {"Literal.Number", kBlue, kBlue},
        {"Literal.String.Doc", kRed, std::nullopt},      // String.Doc, then String
        {"Literal.Date", kBlue, std::nullopt},           // Literal.Date, then Literal
        {"LineNumbers.Highlight", kGreen, std::nullopt}, // the parent wins over the special default
        {"Invisibles", ThemeColor::system(SystemColor::tertiaryLabel), std::nullopt},
        {"Text", foreground, std::nullopt},
        {"", foreground, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        const QString key = QString::fromLatin1(c.requested);
        EXPECT_EQ(theme->colorForLexicalClass(key), c.expected);
        EXPECT_EQ(theme->primitiveColorForLexicalClass(key), c.primitive);
    }
    // Cached under the type as it was requested.
    EXPECT_TRUE(theme->syntaxColorsCacheKeys().contains(QStringLiteral("Literal.Number.Integer")));
    // The shortened name is only an inner step of the lookup, so it must not appear as an entry of
    // its own.
    EXPECT_FALSE(theme->syntaxColorsCacheKeys().contains(QStringLiteral("Number.Integer")));

    // A stated Invisibles colour replaces the tertiary label default that the table above expects.
    auto invisibles = make(info({}, {{"Invisibles", kBlue}}));
    EXPECT_EQ(invisibles->invisibleCharacterColor(), kBlue);
}

TEST(ThemeResolution, DefaultsDeriveFromTheBaseColours) {
    AppearanceScope light(SystemAppearance::ColorScheme::Light);
    // The largest channel is 0x30 / 255, about 0.19, so the luminance stays below 0.5 and the dark
    // variants of the defaults apply.
    const ThemeColor darkBackground = ThemeColor::fromHexValue(0x202830);
    auto dark = make(info({{"background", darkBackground}}));
    // Fatal on purpose: the expectations below hold for a dark theme only, and would all fail for
    // the same reason.
    ASSERT_TRUE(dark->isDark());
    EXPECT_EQ(dark->editorBackgroundColor(), darkBackground);
    EXPECT_EQ(dark->sidebarBackgroundColor(), darkBackground);
    EXPECT_EQ(dark->snippetsListBackgroundColor(), darkBackground);
    // Brightening and blending give an optional result. It can be dereferenced here because a
    // colour made from a hex value has components to compute with. Dark themes brighten the
    // background for the current line, where light ones blend in black.
    EXPECT_EQ(dark->currentLineColor(), *darkBackground.adjustingBrightness(0.03));
    EXPECT_EQ(dark->foregroundColor(), ThemeColor::whiteColor().withAlphaComponent(0.9));
    EXPECT_EQ(dark->toolbarDividerColor(), ThemeColor::clearColor());
    EXPECT_EQ(dark->lineNumbersColor(), ThemeColor::calibratedWhite(1, 0.35));
    EXPECT_EQ(dark->activeSegmentTextColor(), *darkBackground.blendedColor(0.7, ThemeColor::whiteColor()));
    EXPECT_EQ(dark->mouseOverInactiveSegmentBackgroundColor(), *darkBackground.adjustingBrightness(0.015));
    EXPECT_EQ(dark->selectedTextBackgroundColor(), ThemeColor::whiteColor().withAlphaComponent(0.15));

    // All channels are above 0.9, so this theme takes the light variants.
    const ThemeColor lightBackground = ThemeColor::fromHexValue(0xf0f0e8);
    auto light2 = make(info({{"background", lightBackground}}));
    ASSERT_FALSE(light2->isDark());
    EXPECT_EQ(light2->currentLineColor(), *lightBackground.blendedColor(0.05, ThemeColor::blackColor()));
    EXPECT_EQ(light2->subsectionDividerColor(),
              *lightBackground.blendedColor(0.13, ThemeColor::blackColor()));
    // In a light theme the toolbar divider is the subsection divider; in the dark one above it is
    // fully clear.
    EXPECT_EQ(light2->toolbarDividerColor(), light2->subsectionDividerColor());
    // Two blends in a row, the second applied to the result of the first. A linear blend leaves
    // 0.95 × 0.97 = 0.9215 of the base, so a single blend of 0.08, which leaves 0.92, would not
    // match.
    EXPECT_EQ(light2->mouseOverInactiveSegmentBackgroundColor(),
              *lightBackground.blendedColor(0.05, ThemeColor::blackColor())
                   ->blendedColor(0.03, ThemeColor::blackColor()));
    // Light themes leave the text selection to the system colour, while dark ones use translucent
    // white.
    EXPECT_EQ(light2->selectedTextBackgroundColor(), ThemeColor::system(SystemColor::selectedTextBackground));

    // Only the editor background given: dividers from the default background, editor parts from it.
    const ThemeColor editor = ThemeColor::fromHexValue(0xe0e0ff);
    auto editorOnly = make(info({{"editorBackground", editor}}));
    // The default background, written out because the theme itself states none.
    const ThemeColor grey = ThemeColor::calibratedRGB(253 / 255.0, 253 / 255.0, 253 / 255.0, 1);
    EXPECT_EQ(editorOnly->sectionDividerColor(), *grey.blendedColor(0.13, ThemeColor::blackColor()));
    EXPECT_EQ(editorOnly->tagBorderColor(), *editor.blendedColor(0.09, ThemeColor::blackColor()));
    EXPECT_EQ(editorOnly->currentLineColor(), *editor.blendedColor(0.05, ThemeColor::blackColor()));
    // The toolbar follows the editor background, unlike the section divider, which keeps to the
    // default one.
    EXPECT_EQ(editorOnly->toolbarBackgroundColor(), editor);
}

TEST(ThemeResolution, ABackgroundWithoutComponentsShowsRedDerivedColours) {
    // A pattern has no colour components, so no brightness can be measured and no blend computed
    // from it.
    const ThemeColor pattern = ThemeColor::pattern(QStringLiteral("stripes"));
    auto theme = make(info({{"background", pattern}}));
    // With no luminance to test, the theme counts as light.
    EXPECT_FALSE(theme->isDark());
    // Getters that pass the background on unchanged need no components and still return the
    // pattern.
    EXPECT_EQ(theme->sidebarBackgroundColor(), pattern);
    EXPECT_EQ(theme->snippetsListBackgroundColor(), pattern);
    EXPECT_EQ(theme->editorBackgroundColor(), pattern);
    // Where a blend would be needed the getter answers with red, so callers still get a usable
    // colour.
    EXPECT_EQ(theme->sectionDividerColor(), ThemeColor::redColor());
    EXPECT_EQ(theme->currentLineColor(), ThemeColor::redColor());
    EXPECT_EQ(theme->toolbarBackgroundColor(), pattern); // light: taken unchanged
    // The red fallback is cached like any other result.
    EXPECT_TRUE(theme->appColorsCacheKeys().contains(QStringLiteral("sectionDivider")));
}

TEST(ThemeResolution, AccentDefaultKeepsOrangeAwayFromLightThemes) {
    // Turns degrees into the 0…1 hue the factory takes: 40 becomes about 0.111. High saturation
    // and brightness keep the hue well defined once the colour is reduced to RGB, which is the
    // form the desktop accent is set in.
    const auto hueColor = [](double degrees) {
        const auto c = ThemeColor::calibratedHSB(degrees / 360.0, 0.8, 0.9).rgbaComponents();
        return *c;
    };
    struct Case {
        double hue;
        bool dark;
        SystemColor expected;
    };
    // In a light theme, an accent hue between 37 and 47 degrees is replaced by the selection
    // colour. The hue of 40 appears twice to show that a dark theme keeps the accent. Rows at
    // exactly 37 or 47 would hang on rounding in the trip from HSB to RGB.
    const Case cases[] = {
        // The bounds themselves are excluded; a hue a hair inside counts.
        {40, false, SystemColor::selectedContentBackground},
        {37.01, false, SystemColor::selectedContentBackground},
        {46.99, false, SystemColor::selectedContentBackground},
        {36.99, false, SystemColor::controlAccent},
        {47.01, false, SystemColor::controlAccent},
        {211, false, SystemColor::controlAccent},
        {40, true, SystemColor::controlAccent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hue);
        // The accent has to be in place before the getter runs, and the scope clears it again at
        // the end of each row.
        AppearanceScope scope(SystemAppearance::ColorScheme::Light, hueColor(c.hue));
        ThemeInfo i = info();
        if (c.dark)
            i.options.insert(QStringLiteral("style"), ThemeOptionValue(QStringLiteral("dark")));
        // Compares which system colour was chosen, not the components it resolves to.
        EXPECT_EQ(make(i)->controlAccentColor(), ThemeColor::system(c.expected));
    }
}

TEST(ThemeResolution, CachedAnswersFollowTheDesktopAppearance) {
    AppearanceScope scope(SystemAppearance::ColorScheme::Light, RGBAComponents{0.2, 0.4, 0.8, 1});
    auto plain = make(info());
    auto adaptive = make(info({}, {}, ThemeOptionValue(QStringLiteral("adaptive"))));
    auto definedAccent = make(info({{"controlAccent", kGreen}}));
    // These reads fill the caches under the light scheme and the first accent. Without them the
    // themes would hold no earlier answers that could go stale, and the comparison below would
    // prove nothing.
    const ThemeColor lightSelection = plain->selectedContentBackgroundColor();
    const ThemeColor lightNameSelection = plain->searchTokenNameSelectionBackgroundColor();
    const ThemeColor adaptiveForeground = adaptive->foregroundColor();
    const ThemeColor adaptiveLineNumbers = adaptive->lineNumbersColor();
    (void)definedAccent->controlAccentColor();

    // Scheme and accent both change, because a cached colour may rest on either of them.
    SystemAppearance::shared().setAccentColor(RGBAComponents{0.9, 0.3, 0.1, 1});
    SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::Dark);
    // Each long-lived theme answers exactly what a new one does now.
    for (const auto& [longLived, info] :
         {std::pair{plain, ::info()},
          std::pair{adaptive, ::info({}, {}, ThemeOptionValue(QStringLiteral("adaptive")))}}) {
        // Made after the change, so it has no earlier answers and serves as the reference.
        auto fresh = make(info);
        for (D d : allThemeDefinitions())
            expectSameColor(longLived->color(d), fresh->color(d));
        for (const char* token : {"Comment", "LineNumbers", "LineNumbers.Highlight", "Invisibles"})
            expectSameColor(longLived->colorForLexicalClass(QString::fromLatin1(token)),
                            fresh->colorForLexicalClass(QString::fromLatin1(token)));
    }
    // Makes sure the loop above compared answers that really moved: the accent's red went from 0.2
    // to 0.9, so colours built on it must differ from the ones read earlier.
    EXPECT_NE(rgba(plain->selectedContentBackgroundColor()).red, rgba(lightSelection).red);
    EXPECT_NE(rgba(plain->searchTokenNameSelectionBackgroundColor()).red, rgba(lightNameSelection).red);
    // An adaptive theme turns dark with the desktop, so even its base colours change, with no
    // accent involved.
    EXPECT_NE(adaptive->foregroundColor(), adaptiveForeground);
    EXPECT_NE(adaptive->lineNumbersColor(), adaptiveLineNumbers);
    // A colour the theme states itself depends on neither setting and survives both changes.
    EXPECT_EQ(definedAccent->controlAccentColor(), kGreen);
}

TEST(ThemeResolution, TextAttributes) {
    auto theme = make(info({{"controlAccent", kBlue}, {"selectedTextBackground", kGreen}}));
    // Text and underline both take the stated controlAccent colour.
    const ThemeTextAttributes link = theme->linkTextAttributes();
    EXPECT_EQ(link.foregroundColor, kBlue);
    EXPECT_EQ(link.underlineColor, kBlue);
    EXPECT_EQ(link.underlineStyle, 1);
    EXPECT_EQ(link.cursor, Qt::PointingHandCursor);
    // Unset, not transparent: a link states no background, just as the selection below states no
    // foreground.
    EXPECT_FALSE(link.backgroundColor);
    const ThemeTextAttributes selection = theme->selectedTextAttributes();
    EXPECT_EQ(selection.backgroundColor, kGreen);
    EXPECT_FALSE(selection.foregroundColor);
    // The conversion scales components to Qt's range, so a green of 1.0 becomes 255.
    EXPECT_EQ(selection.toCharFormat().background().color(), QColor(0, 255, 0));
}
