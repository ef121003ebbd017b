/*
 * Checks that an editable theme drops the cached colours a change makes stale and keeps the rest.
 * The tests share one pattern: build a theme from fixed data, fill its caches by reading colours,
 * change something, then look at the cache keys and at the answers. Filling has to come before the
 * change, since an empty cache could not show what was evicted. Further tests cover copying, which
 * colours can be stored, and options. Tests that depend on light or dark set the process-wide
 * appearance first and put it back at the end.
 */
#include "themes/MutableTheme.h"
#include "tests/themes/ThemeTestPrinters.h"
#include "themes/SystemAppearance.h"
#include "themes/UserTheme.h"
#include "themes/builtin/SystemThemeTomorrow.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using D = ThemeDefinition;

// The smallest data the tests need: one app colour and one syntax colour are defined, so the other
// answers must come from defaults or fallbacks. There is no style entry among the options, which
// the style test relies on.
ThemeInfo baseInfo() {
    ThemeInfo i;
    i.name = QStringLiteral("Base");
    i.identifier = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    i.appColors.insert(QStringLiteral("tagTitle"), ThemeColor::fromHexValue(0x123456));
    i.syntaxColors.insert(QStringLiteral("Keyword"), ThemeColor::fromHexValue(0xff0000));
    return i;
}

// Fills both caches with every default and a few syntax answers.
void warm(const Theme& theme) {
    // The results are thrown away on purpose; reading a colour is what puts it into the cache.
    for (D d : allThemeDefinitions())
        (void)theme.color(d);
    // Keyword.Type is included because it has no colour of its own in the base data and takes the
    // red of Keyword, so a cached answer can depend on a parent's entry.
    for (const char* token : {"Keyword.Type", "Comment", "LineNumbers", "Name.Function"})
        (void)theme.colorForLexicalClass(QString::fromLatin1(token));
}

// A set, because the order of the cache keys does not matter and the tests subtract one set from
// another.
QSet<QString> cachedApp(const Theme& theme) {
    const QStringList keys = theme.appColorsCacheKeys();
    return QSet<QString>(keys.begin(), keys.end());
}

QSet<QString> rawValues(const QSet<D>& definitions) {
    QSet<QString> set;
    for (D d : definitions)
        set.insert(rawValue(d));
    return set;
}

// Every answer of the theme equals that of a new theme made from its current data.
void expectConsistent(const Theme& theme) {
    // The new theme starts with empty caches, so its answers are computed from the data alone. A
    // stale entry left in the tested theme shows up as a difference between the two.
    Theme fresh(theme.themeInfo());
    for (D d : allThemeDefinitions())
        EXPECT_EQ(theme.color(d), fresh.color(d)) << rawValue(d).toStdString();
    for (const char* token :
         {"Keyword.Type", "Comment", "LineNumbers", "LineNumbers.Highlight", "Name.Function"})
        EXPECT_EQ(theme.colorForLexicalClass(QString::fromLatin1(token)),
                  fresh.colorForLexicalClass(QString::fromLatin1(token)))
            << token;
}

} // namespace

TEST(MutableTheme, EvictsExactlyWhatAChangeMakesStale) {
    // The scheme is fixed because the automatic style and the system colours can follow it; the
    // expected values below are those of a light appearance.
    SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::Light);
    const QSet<QString> allDefaults = [] {
        QSet<QString> s;
        for (D d : allThemeDefinitions())
            s.insert(rawValue(d));
        s.remove(QStringLiteral("tagTitle")); // defined by the theme, never cached
        return s;
    }();
    struct Case {
        const char* what;
        D definition;
        std::optional<ThemeColor> color;
        // App colour keys that must be gone after the change. Keys not listed here must still be
        // cached, so evicting too much fails just like evicting too little.
        QSet<QString> evicted;
        // True for the foreground alone: a token without a syntax colour answers with the
        // foreground, so cached syntax answers go stale with it.
        bool syntaxCleared;
    };
    const ThemeColor lightGrey = ThemeColor::fromHexValue(0xf4f4f4);
    // The background row expects its 27 dependents and the background itself, 28 keys in all; the
    // accent row expects 5 and itself, 6 keys. The three rows with an empty set are changes that
    // leave the defaults as they were: the tag title has no dependents and is not cached, and
    // removing an undefined colour alters no data.
    const Case cases[] = {
        {"a light background", D::background, lightGrey,
         rawValues(dependents(D::background, true)) + QSet<QString>{QStringLiteral("background")}, false},
        {"control accent", D::controlAccent, ThemeColor::fromHexValue(0x00ff00),
         rawValues(dependents(D::controlAccent, true)) + QSet<QString>{QStringLiteral("controlAccent")},
         false},
        {"foreground",
         D::foreground,
         ThemeColor::fromHexValue(0x333333),
         {QStringLiteral("foreground")},
         true},
        {"removing a defined colour", D::tagTitle, std::nullopt, {}, false},
        {"setting an equal colour", D::tagTitle, ThemeColor::fromHexValue(0x123456), {}, false},
        {"removing a colour that is not defined", D::currentLine, std::nullopt, {}, false},
        {"a leaf colour",
         D::currentLine,
         ThemeColor::fromHexValue(0xeeeeee),
         {QStringLiteral("currentLine")},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own theme, so the change of one row cannot reach the next.
        auto theme = std::make_shared<MutableTheme>(baseInfo());
        warm(*theme);
        ASSERT_EQ(cachedApp(*theme), allDefaults);
        const QStringList syntaxBefore = theme->syntaxColorsCacheKeys();
        theme->setColor(c.color, c.definition);
        // What was cached before minus what is cached now gives the evicted keys. The tag title is
        // taken out of the expectation too, since a key that was not cached cannot be seen to
        // leave.
        EXPECT_EQ(allDefaults - cachedApp(*theme), c.evicted - QSet<QString>{QStringLiteral("tagTitle")});
        EXPECT_EQ(theme->syntaxColorsCacheKeys().isEmpty(), c.syntaxCleared);
        if (!c.syntaxCleared) {
            // No syntax colour is read between the two counts, so an equal size means the entries
            // survived.
            EXPECT_EQ(theme->syntaxColorsCacheKeys().size(), syntaxBefore.size());
        }
        expectConsistent(*theme);
    }
    SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::NoPreference);
}

TEST(MutableTheme, AStaleCacheNeverOutlivesADarknessChange) {
    SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::Light);
    auto theme = std::make_shared<MutableTheme>(baseInfo());
    warm(*theme);
    // The theme has to start out light, or the dark background below would not be a change of
    // darkness.
    ASSERT_FALSE(theme->isDark());
    // A dark background turns the automatic theme dark: the foreground, the accent variants and the
    // line numbers, which depend on the darkness only, must follow.
    theme->setColor(ThemeColor::fromHexValue(0x101010), D::background);
    ASSERT_TRUE(theme->isDark());
    EXPECT_EQ(theme->foregroundColor(), ThemeColor::whiteColor().withAlphaComponent(0.9));
    EXPECT_EQ(theme->lineNumbersColor(), ThemeColor::calibratedWhite(1, 0.35));
    expectConsistent(*theme);

    // The same for the style, which also decides the line numbers.
    warm(*theme);
    // The background stays at 0x101010, yet the explicit light style wins: the line numbers go
    // from white at 0.35 back to black at 0.35.
    theme->setStyle(ThemeStyle::light);
    EXPECT_EQ(theme->lineNumbersColor(), ThemeColor::calibratedWhite(0, 0.35));
    EXPECT_EQ(theme->colorForLexicalClass(QStringLiteral("Comment")), theme->foregroundColor());
    expectConsistent(*theme);
    SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::NoPreference);
}

TEST(MutableTheme, StyleAndSyntaxColours) {
    auto theme = std::make_shared<MutableTheme>(baseInfo());
    warm(*theme);
    theme->setStyle(ThemeStyle::automatic); // not stored yet: stores and clears
    EXPECT_EQ(theme->themeInfo().options.value(QStringLiteral("style")),
              ThemeOptionValue(QStringLiteral("automatic")));
    EXPECT_TRUE(theme->appColorsCacheKeys().isEmpty());
    warm(*theme);
    // Taken from a full cache, so the comparison after the second call would fail if that call had
    // cleared anything.
    const auto cached = theme->appColorsCacheKeys().size();
    theme->setStyle(ThemeStyle::automatic); // the same style: nothing
    EXPECT_EQ(theme->appColorsCacheKeys().size(), cached);

    ASSERT_EQ(theme->colorForLexicalClass(QStringLiteral("Keyword.Type")),
              ThemeColor::fromHexValue(0xff0000));
    // Only Keyword is changed, but the answer cached for Keyword.Type was derived from it and has
    // to turn green as well.
    theme->setColorForLexicalClass(ThemeColor::fromHexValue(0x00ff00), QStringLiteral("Keyword"));
    EXPECT_EQ(theme->colorForLexicalClass(QStringLiteral("Keyword.Type")),
              ThemeColor::fromHexValue(0x00ff00));
    warm(*theme);
    theme->setColorForLexicalClass(std::nullopt, QStringLiteral("Name")); // not defined: nothing
    EXPECT_FALSE(theme->syntaxColorsCacheKeys().isEmpty());
    // With Keyword gone, Keyword.Type finds no colour on its way up and ends at the foreground.
    theme->setColorForLexicalClass(std::nullopt, QStringLiteral("Keyword"));
    EXPECT_EQ(theme->colorForLexicalClass(QStringLiteral("Keyword.Type")), theme->foregroundColor());

    theme->setName(QStringLiteral("Renamed"));
    EXPECT_EQ(theme->name(), QStringLiteral("Renamed"));
    EXPECT_EQ(theme->description(),
              QStringLiteral("MutableTheme \"Renamed\" 6F9619FF-8B86-D011-B42D-00C04FC964FF"));
}

TEST(MutableTheme, CopiesLeaveTheSourceAlone) {
    // Upper-case digits only, so an identifier written in lower case would not match.
    const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    std::shared_ptr<Theme> builtIn = SystemThemeTomorrow::make();
    // A built-in theme is copied under a new identifier on each call, so the two copies can exist
    // side by side. A user theme, further down, keeps its identifier because the mutable version
    // stands for the same theme.
    auto copy1 = builtIn->toMutable();
    auto copy2 = builtIn->toMutable();
    EXPECT_NE(copy1->identifier(), copy2->identifier());
    EXPECT_TRUE(uuid.match(copy1->identifier()).hasMatch());
    EXPECT_EQ(copy1->name(), QStringLiteral("Tomorrow"));
    // Shared pointers compare by address: a theme that is already mutable returns itself, not
    // another copy.
    EXPECT_EQ(copy1->toMutable(), copy1);

    std::shared_ptr<Theme> user = std::make_shared<UserTheme>(baseInfo());
    auto updating = user->toMutable();
    EXPECT_EQ(updating->identifier(), user->identifier());
    // The base data has no background entry, so finding one in the user theme afterwards would
    // mean that both share their data.
    updating->setColor(ThemeColor::fromHexValue(0x000000), D::background);
    EXPECT_FALSE(user->themeInfo().appColors.contains(QStringLiteral("background")));

    auto named = MutableTheme::initWithDuplicating(*user, QStringLiteral("Copy"));
    EXPECT_EQ(named->name(), QStringLiteral("Copy"));
    EXPECT_NE(named->identifier(), user->identifier());
    // Without a new name the duplicate keeps the name of its source.
    EXPECT_EQ(MutableTheme::initWithDuplicating(*user, std::nullopt)->name(), QStringLiteral("Base"));
}

TEST(MutableTheme, StorableColours) {
    EXPECT_TRUE(MutableTheme::supportsColor(ThemeColor::fromHexValue(0x123456)));
    EXPECT_TRUE(MutableTheme::supportsColor(ThemeColor::system(SystemColor::label)));
    EXPECT_FALSE(MutableTheme::supportsColor(ThemeColor::pattern(QStringLiteral("stripes"))));
}

TEST(MutableTheme, BooleanOptionsAreStoredAndStyleIsLeftToItsSetter) {
    auto theme = std::make_shared<MutableTheme>(baseInfo());
    warm(*theme);
    // Boolean options do not feed into the colours, so the number of cached keys must be the same
    // after three calls.
    const auto cached = theme->appColorsCacheKeys().size();
    theme->setOption(true, ThemeOption::allowsSidebarVibrancy);
    theme->setOption(false, ThemeOption::diagramsReduceColors); // absent before: stored as false
    EXPECT_TRUE(theme->allowsSidebarVibrancy());
    EXPECT_EQ(theme->themeInfo().options.value(QStringLiteral("diagramsReduceColors")), ThemeOptionValue(false));
    theme->setOption(false, ThemeOption::allowsSidebarVibrancy); // replaced, never removed
    EXPECT_EQ(theme->themeInfo().options.value(QStringLiteral("allowsSidebarVibrancy")), ThemeOptionValue(false));
    EXPECT_EQ(theme->appColorsCacheKeys().size(), cached);

    theme->setStyle(ThemeStyle::dark);
    // The boolean setter ignores the style option; storing true there would overwrite the dark
    // style set just before.
    theme->setOption(true, ThemeOption::style);
    EXPECT_EQ(theme->style(), ThemeStyle::dark);
    // Booleans are written to JSON as quoted text, hence the quotes around false.
    EXPECT_TRUE(theme->themeInfo().toJSON().contains("\"allowsSidebarVibrancy\":\"false\""));
}
