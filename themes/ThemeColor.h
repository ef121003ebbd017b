#pragma once

#include <QColor>
#include <QString>

#include <optional>

// The named colours of the desktop that a theme may use. Their values follow the desktop's light
// or dark appearance and accent colour at the moment they are read (SystemAppearance).
enum class SystemColor {
    controlAccent,
    selectedContentBackground,
    selectedTextBackground,
    label,
    secondaryLabel,
    tertiaryLabel,
    controlBackground,
    separator,
};

struct RGBAComponents {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

struct HSBAComponents {
    double hue = 0; // a fraction of the full circle, 0 up to (not including) 1
    double saturation = 0;
    double brightness = 0;
    double alpha = 1;
};

// One colour of a theme. Components are kept as doubles, so values made from texts, from L*a*b*
// triples or by brightness steps round-trip exactly; QColor's 16-bit channels would move the
// halves on which the hexadecimal text rounds.
//
// Three kinds exist:
// - component-based colours (RGB or grey), the only ones written as hexadecimal text;
// - system colours, resolved against the desktop's appearance whenever they are converted, so a
//   stored system colour never goes stale;
// - pattern colours, which have no components at all. Nothing in the shipped themes uses them;
//   they exist so that the rules for colours that cannot be converted have something to act on.
class ThemeColor {
public:
    enum class Type { ComponentBased, System, Pattern };
    // Only the colour's identity depends on its space: conversions treat every RGB space alike.
    enum class ColorSpace { CalibratedRGB, SRGB, Gray };

    // The clear colour.
    ThemeColor();

    static ThemeColor calibratedRGB(double red, double green, double blue, double alpha = 1);
    // The plain red-green-blue constructor of the platform (sRGB).
    static ThemeColor sRGB(double red, double green, double blue, double alpha = 1);
    static ThemeColor calibratedWhite(double white, double alpha = 1);
    // Components outside 0…1 are pinned to that range, as the platform's constructor does.
    static ThemeColor calibratedHSB(double hue, double saturation, double brightness, double alpha = 1);
    static ThemeColor system(SystemColor name);
    static ThemeColor pattern(const QString& name);

    // 0xRRGGBB as a calibrated RGB colour with alpha 1.
    static ThemeColor fromHexValue(quint32 rgb);
    // The colour-from-text rule of theme files: "#" and white space are trimmed from both ends,
    // 6 or 8 characters must remain, read as a hexadecimal number from the start.
    static std::optional<ThemeColor> fromHexString(const QString& text);
    // CIE L*a*b* with the D65 white, and CIE XYZ, both giving sRGB colours.
    static ThemeColor fromLab(double l, double a, double b, double alpha = 1);
    static ThemeColor fromXYZ(double x, double y, double z, double alpha = 1);
    static ThemeColor fromQColor(const QColor& color);

    static ThemeColor whiteColor();
    static ThemeColor blackColor();
    static ThemeColor clearColor();
    static ThemeColor redColor();

    // The names under which system colours are archived ("labelColor").
    static QString systemColorName(SystemColor name);
    static std::optional<SystemColor> systemColorFromName(const QString& name);

    Type type() const { return m_type; }
    bool isComponentBased() const { return m_type == Type::ComponentBased; }
    ColorSpace colorSpace() const { return m_space; }
    SystemColor systemColorName() const { return m_system; }
    QString patternName() const { return m_pattern; }

    // The colour in RGB now; none, after a logged warning, for a colour without components.
    std::optional<RGBAComponents> rgbaComponents() const;
    std::optional<HSBAComponents> hsbaComponents() const;

    // "#" and eight (six, without alpha) lower-case hexadecimal digits; none when the colour has
    // no RGB form.
    std::optional<QString> hexadecimalString() const;
    std::optional<QString> hexadecimalStringIgnoringAlpha() const;
    // "rgba(r, g, b, a)": each channel times 255.99999 cut to a whole number (0.5 gives 127, 1
    // gives 255), alpha with three decimals; none when the colour has no RGB form.
    std::optional<QString> cssRGBAString() const;

    std::optional<ThemeColor> adjustingBrightness(double brightness) const;
    std::optional<ThemeColor> adjustingBrightness(double brightness, double saturation) const;
    std::optional<ThemeColor> blendedColor(double fraction, const ThemeColor& other) const;
    std::optional<ThemeColor> shadowWithLevel(double level) const;
    ThemeColor withAlphaComponent(double alpha) const;

    // For drawing: the colour as it looks now (system colours resolved); an invalid QColor for a
    // pattern colour.
    QColor toQColor() const;
    // The same, drawn in a window of the given appearance: a system colour takes its value for
    // that appearance rather than the desktop's.
    QColor toQColor(bool darkAppearance) const;

    QString description() const;

    // Same kind, same colour space and same components.
    bool operator==(const ThemeColor& other) const;
    bool operator!=(const ThemeColor& other) const { return !(*this == other); }

private:
    Type m_type = Type::ComponentBased;
    ColorSpace m_space = ColorSpace::Gray;
    // RGB: red, green, blue; grey: the white level in c[0].
    double m_c[3] = {0, 0, 0};
    double m_alpha = 0;
    SystemColor m_system = SystemColor::label;
    // A system colour given an alpha of its own keeps it whatever its appearance value is.
    bool m_hasAlphaOverride = false;
    QString m_pattern;
};
