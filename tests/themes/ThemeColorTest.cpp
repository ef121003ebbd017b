/*
 * Checks how colours are read from and written to text, how they are computed and compared, and
 * how they survive archiving. Most tests run a table of inputs through one conversion and compare
 * bytes, text or components within a small tolerance. A pattern colour serves throughout as the
 * case without components, for which conversions must answer with no value. System colours are the
 * case whose components depend on the appearance at the time of asking.
 */
#include "themes/ThemeColor.h"
#include "tests/themes/ThemeTestPrinters.h"
#include "themes/SystemAppearance.h"
#include "themes/ThemeColorArchiver.h"

#include <gtest/gtest.h>

namespace {

// The fatal check on the optional leaves only this helper, before the empty value would be read;
// the calling test carries on.
void expectComponents(const ThemeColor& color, double r, double g, double b, double a,
                      double tolerance = 1e-9) {
    const auto c = color.rgbaComponents();
    ASSERT_TRUE(c.has_value()) << color.description().toStdString();
    EXPECT_NEAR(c->red, r, tolerance);
    EXPECT_NEAR(c->green, g, tolerance);
    EXPECT_NEAR(c->blue, b, tolerance);
    EXPECT_NEAR(c->alpha, a, tolerance);
}

// For unreadable texts the four bytes are placeholders, because the loop moves on before comparing
// them.
struct HexReadCase {
    const char* text;
    bool readable;
    int r, g, b, a; // bytes
};

} // namespace

TEST(ThemeColor, ReadsHexadecimalTexts) {
    // The length picks the layout and the digits give one number. In 0xff0000 the eight characters
    // mean RRGGBBAA and the value is 0x00ff0000, so only green is set. In 12zzzzzz the digits stop
    // at 0x12, which lands in the lowest byte, alpha 18. In ffzzzz six characters mean RRGGBB, so
    // 0xff becomes blue and alpha is full.
    const HexReadCase cases[] = {
        {"#FF0000", true, 255, 0, 0, 255},
        {"ff0000", true, 255, 0, 0, 255},
        {"  #ff0000 \n", true, 255, 0, 0, 255},
        {"##ff0000", true, 255, 0, 0, 255},
        {"#3a6b9c80", true, 0x3a, 0x6b, 0x9c, 0x80},
        {"0xff0000", true, 0, 0xff, 0, 0}, // eight characters: read as RRGGBBAA after the prefix
        {"12zzzzzz", true, 0, 0, 0, 18},   // digits before the first foreign character, laid out by length
        {"ffzzzz", true, 0, 0, 0xff, 255},
        {"#ff000", false, 0, 0, 0, 0},   // five characters
        {"#ff00000", false, 0, 0, 0, 0}, // seven characters
        {"#zzzzzz", false, 0, 0, 0, 0},  // no digit at all
        {"", false, 0, 0, 0, 0},
        {"#ff 0000", false, 0, 0, 0, 0}, // inner space counts: seven characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto color = ThemeColor::fromHexString(QString::fromLatin1(c.text));
        ASSERT_EQ(color.has_value(), c.readable);
        if (!color)
            continue;
        EXPECT_EQ(color->colorSpace(), ThemeColor::ColorSpace::CalibratedRGB);
        expectComponents(*color, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    }
}

TEST(ThemeColor, WritesHexadecimalTextsWithRounding) {
    struct Case {
        ThemeColor color;
        const char* withAlpha;
        const char* withoutAlpha;
    };
    // A channel is multiplied by 255 and rounded: 0.498 gives 126.99 and so 7f, 0.002 gives 0.51
    // and so 01, 0.001 gives 0.255 and so 00. For the white row, 0.15 gives 38.25, which is 26 in
    // hexadecimal.
    const Case cases[] = {
        {ThemeColor::calibratedRGB(1, 0, 0, 1), "#ff0000ff", "#ff0000"},
        {ThemeColor::calibratedRGB(0.5, 0.5, 0.5, 0.5), "#80808080",
         "#808080"}, // 127.5 rounds away from zero
        {ThemeColor::calibratedRGB(0.498, 0.002, 0.001, 1), "#7f0100ff", "#7f0100"},
        {ThemeColor::calibratedRGB(-0.2, 0, 0, 0), "#00000000", "#000000"}, // at or below zero is 0
        {ThemeColor::calibratedRGB(1.2, 1, 1, 1), "#ffffffff", "#ffffff"},  // never spills into a neighbour
        {ThemeColor::calibratedWhite(1, 0.15), "#ffffff26", "#ffffff"},
        {ThemeColor::sRGB(0, 0, 1, 1), "#0000ffff", "#0000ff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.withAlpha);
        EXPECT_EQ(c.color.hexadecimalString(), QString::fromLatin1(c.withAlpha));
        EXPECT_EQ(c.color.hexadecimalStringIgnoringAlpha(), QString::fromLatin1(c.withoutAlpha));
    }
    EXPECT_FALSE(ThemeColor::pattern(QStringLiteral("stripes")).hexadecimalString());
}

TEST(ThemeColor, WritesCSSTextByCuttingChannels) {
    // Each channel times 255.99999, cut towards zero (unlike the hexadecimal texts, which round).
    struct Case {
        double component;
        int channel;
    };
    // The factor just below 256 splits the range into nearly equal steps while 1 still gives 255.
    // So 0.5 gives 127.999995 and is cut to 127, 0.0039 gives 0.998 and is cut to 0, and 1/255
    // gives 1.004 and is cut to 1.
    const Case cases[] = {
        {0, 0}, {0.5, 127}, {1, 255}, {0.999, 255}, {0.0039, 0}, {1.0 / 255, 1}, {0.25, 63}, {0.75, 191},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        // One argument fills both places marked %1, so red and blue are checked together. Alpha is
        // not scaled to 255 but written as a decimal with three places.
        const QString expected = QStringLiteral("rgba(%1, 0, %1, 1.000)").arg(c.channel);
        EXPECT_EQ(ThemeColor::calibratedRGB(c.component, 0, c.component, 1).cssRGBAString(), expected);
        EXPECT_EQ(ThemeColor::calibratedRGB(0, c.component, 0, 0.25).cssRGBAString(),
                  QStringLiteral("rgba(0, %1, 0, 0.250)").arg(c.channel));
    }
    EXPECT_EQ(ThemeColor::calibratedWhite(0.5, 0.5).cssRGBAString(),
              QStringLiteral("rgba(127, 127, 127, 0.500)"));
    // The same 0.5 gives 128 here and 127 in the CSS text, so the two forms cannot be swapped for
    // each other.
    EXPECT_EQ(ThemeColor::calibratedRGB(0.5, 0.5, 0.5, 1).hexadecimalStringIgnoringAlpha(),
              QStringLiteral("#808080"));
    EXPECT_FALSE(ThemeColor::pattern(QStringLiteral("stripes")).cssRGBAString());
}

TEST(ThemeColor, HexadecimalTextsRoundTrip) {
    for (quint32 v : {0x00000000u, 0x12345678u, 0xffffffffu, 0x80808080u, 0x7f7f7f7fu, 0x01fe02fdu}) {
        // Padding to eight digits keeps leading zeros, without which 0x01fe02fd would have seven
        // characters and be unreadable. The last two digits are alpha, 0x78 for 0x12345678.
        const QString text = QStringLiteral("#%1").arg(v, 8, 16, QLatin1Char('0'));
        EXPECT_EQ(ThemeColor::fromHexString(text)->hexadecimalString(), text);
    }
}

TEST(ThemeColor, LabColours) {
    // Solarized's darkest base: its linear red is slightly negative and keeps its absolute value.
    expectComponents(ThemeColor::fromLab(15, -12, -12), 0.052, 0.169, 0.213, 1, 1e-12);
    // Three decimals can match within 1e-12 only if the conversion itself rounds its components to
    // thousandths.
    expectComponents(ThemeColor::fromLab(92, 0, 10), 0.942, 0.907, 0.835, 1, 1e-12);
    expectComponents(ThemeColor::fromLab(100, 0, 0), 1, 1, 1, 1, 1e-12);
    expectComponents(ThemeColor::fromLab(0, 0, 0), 0, 0, 0, 1, 1e-12);
    // Lightness above 100 is pinned to 100, and the two colour axes are pinned to the range from
    // -128 to 127.
    EXPECT_EQ(ThemeColor::fromLab(150, 0, 0), ThemeColor::fromLab(100, 0, 0));
    EXPECT_EQ(ThemeColor::fromLab(50, 300, -300), ThemeColor::fromLab(50, 127, -128));
    EXPECT_EQ(ThemeColor::fromLab(50, 0, 0).colorSpace(), ThemeColor::ColorSpace::SRGB);
}

TEST(ThemeColor, BrightnessBlendsAndAlpha) {
    const ThemeColor base = ThemeColor::calibratedHSB(0.6, 0.5, 0.4, 0.8);
    // Brightness goes from 0.4 to 0.5 by the amount given, while saturation falls from 0.5 to
    // 0.45; hue and alpha stay as they were.
    const auto hsb = base.adjustingBrightness(0.1)->hsbaComponents();
    ASSERT_TRUE(hsb);
    EXPECT_NEAR(hsb->hue, 0.6, 1e-9);
    EXPECT_NEAR(hsb->saturation, 0.45, 1e-9);
    EXPECT_NEAR(hsb->brightness, 0.5, 1e-9);
    EXPECT_NEAR(hsb->alpha, 0.8, 1e-9);
    // Sums beyond the range are pinned by the constructor.
    expectComponents(*ThemeColor::whiteColor().adjustingBrightness(0.2), 1, 1, 1, 1);

    // The fraction is the share of the other colour: 0.75 of white and 0.25 of black give 0.75.
    expectComponents(*ThemeColor::calibratedRGB(1, 1, 1, 1).blendedColor(0.25, ThemeColor::blackColor()),
                     0.75, 0.75, 0.75, 1);
    // A shadow mixes in black by the level, so half of each channel remains, but alpha stays at 1.
    expectComponents(*ThemeColor::calibratedRGB(0.2, 0.4, 0.6, 1).shadowWithLevel(0.5), 0.1, 0.2, 0.3, 1);
    expectComponents(ThemeColor::blackColor().withAlphaComponent(0.15), 0, 0, 0, 0.15);

    const ThemeColor pattern = ThemeColor::pattern(QStringLiteral("stripes"));
    EXPECT_FALSE(pattern.rgbaComponents());
    EXPECT_FALSE(pattern.adjustingBrightness(0.1));
    EXPECT_FALSE(pattern.blendedColor(0.1, ThemeColor::blackColor()));
    // A pattern is refused as the argument of a blend as well as on its receiving side.
    EXPECT_FALSE(ThemeColor::blackColor().blendedColor(0.1, pattern));
}

TEST(ThemeColor, EqualityNeedsSameKindSpaceAndComponents) {
    EXPECT_EQ(ThemeColor::calibratedRGB(1, 0, 0, 1), ThemeColor::calibratedRGB(1, 0, 0, 1));
    // Equal numbers in different colour spaces are different colours, and so are white and RGB
    // forms of the same white below. Comparing results of different constructors therefore needs
    // components, not equality.
    EXPECT_NE(ThemeColor::calibratedRGB(1, 0, 0, 1), ThemeColor::sRGB(1, 0, 0, 1));
    EXPECT_NE(ThemeColor::calibratedWhite(1, 1), ThemeColor::calibratedRGB(1, 1, 1, 1));
    EXPECT_EQ(ThemeColor::system(SystemColor::label), ThemeColor::system(SystemColor::label));
    EXPECT_NE(ThemeColor::system(SystemColor::label),
              ThemeColor::system(SystemColor::label).withAlphaComponent(0.5));
}

TEST(ThemeColor, SystemColoursFollowTheAppearance) {
    SystemAppearance& appearance = SystemAppearance::shared();
    // Created once, before either scheme is set, so the two different answers below show that
    // components are resolved when asked for and not stored at creation.
    const ThemeColor label = ThemeColor::system(SystemColor::label);
    appearance.setColorScheme(SystemAppearance::ColorScheme::Light);
    const auto light = label.rgbaComponents();
    appearance.setColorScheme(SystemAppearance::ColorScheme::Dark);
    const auto dark = label.rgbaComponents();
    appearance.setColorScheme(SystemAppearance::ColorScheme::NoPreference);
    ASSERT_TRUE(light && dark);
    // Label text is dark on a light appearance and light on a dark one.
    EXPECT_LT(light->red, 0.5);
    EXPECT_GT(dark->red, 0.5);
    EXPECT_FALSE(label.isComponentBased());
}

TEST(ThemeColorArchiver, RoundTripsColoursWithoutHexadecimalForm) {
    for (const ThemeColor& color :
         {ThemeColor::system(SystemColor::controlBackground), ThemeColor::system(SystemColor::separator),
          ThemeColor::system(SystemColor::tertiaryLabel).withAlphaComponent(0.4),
          ThemeColor::calibratedRGB(0.1, 0.2, 0.3, 0.4), ThemeColor::sRGB(0.25, 0.5, 0.75, 1),
          ThemeColor::calibratedWhite(0.5, 0.25)}) {
        SCOPED_TRACE(color.description().toStdString());
        const auto data = ThemeColorArchiver::archivedData(color);
        ASSERT_TRUE(data);
        EXPECT_TRUE(data->startsWith("bplist00"));
        // Equality includes kind and colour space, so a system colour must come back as a system
        // colour and not as the components it had when archived.
        EXPECT_EQ(ThemeColorArchiver::colorFromArchivedData(*data), color);
    }
    EXPECT_FALSE(ThemeColorArchiver::archivedData(ThemeColor::pattern(QStringLiteral("stripes"))));
}

TEST(ThemeColorArchiver, RefusesWhatIsNotAColourArchive) {
    const QByteArray good = *ThemeColorArchiver::archivedData(ThemeColor::system(SystemColor::label));
    // The bad inputs are no data, a bare header, plain text, an archive cut in half and an XML
    // property list; each must give an empty result.
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("bplist00"), QByteArray("not a plist at all"), good.left(good.size() / 2),
          QByteArray("<?xml version=\"1.0\"?><plist/>")}) {
        EXPECT_FALSE(ThemeColorArchiver::colorFromArchivedData(bad));
    }
    // A well-formed archive of another class is refused as well.
    QByteArray other = good;
    // Both names have seven characters, so the lengths and offsets inside the binary property list
    // stay valid and only the class name can be the reason for refusal.
    other.replace("NSColor", "NSFonts");
    EXPECT_FALSE(ThemeColorArchiver::colorFromArchivedData(other));
}
