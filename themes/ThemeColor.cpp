/*
 * Implements a colour value that is one of three kinds: numeric components, a named system colour
 * or a named pattern. Work that needs numbers goes through rgbaComponents(), which asks
 * SystemAppearance for a system colour at the time of the call and has no answer for a pattern, so
 * the conversions built on it return an empty optional in that case. Adjusting or blending
 * produces plain RGB numbers that no longer follow the appearance, while changing the alpha keeps
 * the kind. The RGB and grey factories store their numbers unchecked; limits are applied when a
 * colour is adjusted or exported.
 */
#include "themes/ThemeColor.h"

#include "QuilleryKit/Logging/Logger.h"
#include "themes/SystemAppearance.h"

#include <algorithm>
#include <cmath>

namespace {

double pinned(double value) {
    return std::clamp(value, 0.0, 1.0);
}

// round(c × 255), halves away from zero, for c above 0; 0 otherwise. Components above 1 are not
// expected; they are held at 255 so that one channel never spills into its neighbour.
quint32 hexChannel(double component) {
    // Written as a negation so that NaN, which fails every comparison, gives 0 as well.
    if (!(component > 0))
        return 0;
    // The limit is applied before the cast, since converting a double too large for the integer
    // type is undefined. 0.5 gives 127.5, which rounds to 128, or hexadecimal 80.
    return static_cast<quint32>(std::min(std::round(component * 255.0), 255.0));
}

double roundedToThousandths(double value) {
    return std::round(value * 1000.0) / 1000.0;
}

// Accepts ASCII digits only; QChar's own digit test would also let in digits of other scripts.
bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Reads a hexadecimal number from the start of the text: an optional 0x prefix, then digits up to
// the first character that is not one. At least one digit must be read.
std::optional<quint64> scanHex(const QString& text) {
    // The prefix is skipped only when a hexadecimal digit follows it. "0x1F" starts at index 2 and
    // gives 31, while "0xZZ" starts at 0, reads the single digit 0 and stops at the x.
    qsizetype i = 0;
    if (text.size() > 2 && text[0] == QLatin1Char('0') &&
        (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X')) && isHexDigit(text[2]))
        i = 2;
    quint64 value = 0;
    qsizetype digits = 0;
    // Each digit shifts the earlier ones up by four bits: 1, then F, gives 16 + 15 = 31. More than
    // 16 digits would push the first ones out, but fromHexString() passes at most 8 characters.
    for (; i < text.size() && isHexDigit(text[i]); ++i, ++digits)
        value = (value << 4) | static_cast<quint64>(QStringView(text).mid(i, 1).toUInt(nullptr, 16));
    if (digits == 0)
        return std::nullopt;
    return value;
}

// The one place where names are paired with system colours. systemColorFromName() searches through
// it, so a new colour needs a case here and an entry in the list there.
QString catalogName(SystemColor name) {
    switch (name) {
    case SystemColor::controlAccent:
        return QStringLiteral("controlAccentColor");
    case SystemColor::selectedContentBackground:
        return QStringLiteral("selectedContentBackgroundColor");
    case SystemColor::selectedTextBackground:
        return QStringLiteral("selectedTextBackgroundColor");
    case SystemColor::label:
        return QStringLiteral("labelColor");
    case SystemColor::secondaryLabel:
        return QStringLiteral("secondaryLabelColor");
    case SystemColor::tertiaryLabel:
        return QStringLiteral("tertiaryLabelColor");
    case SystemColor::controlBackground:
        return QStringLiteral("controlBackgroundColor");
    case SystemColor::separator:
        return QStringLiteral("separatorColor");
    }
    return QString();
}

} // namespace

ThemeColor::ThemeColor() = default;

// Keeps the numbers as given, even outside 0 to 1. They are limited later, in hexChannel(),
// toQColor() and calibratedHSB().
ThemeColor ThemeColor::calibratedRGB(double red, double green, double blue, double alpha) {
    ThemeColor c;
    c.m_space = ColorSpace::CalibratedRGB;
    c.m_c[0] = red;
    c.m_c[1] = green;
    c.m_c[2] = blue;
    c.m_alpha = alpha;
    return c;
}

// Only the colour space tag differs from calibratedRGB(). rgbaComponents() returns the same
// numbers for both without conversion, but operator== treats them as different colours.
ThemeColor ThemeColor::sRGB(double red, double green, double blue, double alpha) {
    ThemeColor c = calibratedRGB(red, green, blue, alpha);
    c.m_space = ColorSpace::SRGB;
    return c;
}

// Uses only the first component slot; rgbaComponents() repeats it for red, green and blue.
ThemeColor ThemeColor::calibratedWhite(double white, double alpha) {
    ThemeColor c;
    c.m_space = ColorSpace::Gray;
    c.m_c[0] = white;
    c.m_alpha = alpha;
    return c;
}

// Splits the hue circle into six sectors and takes the channels from brightness, p, q and t. Hue
// 0.25 with full saturation and brightness gives h = 1.5, sector 1, f = 0.5, so red is q = 0.5,
// green 1 and blue p = 0.
ThemeColor ThemeColor::calibratedHSB(double hue, double saturation, double brightness, double alpha) {
    // Pinning here lets adjustingBrightness() add its steps without checks: a brightness of 0.98 +
    // 0.09 simply ends at 1.
    hue = pinned(hue);
    saturation = pinned(saturation);
    brightness = pinned(brightness);
    alpha = pinned(alpha);
    // Hue 1 is the same red as hue 0. Wrapping it keeps the sector between 0 and 5.
    if (hue >= 1.0)
        hue = 0;
    const double h = hue * 6.0;
    const int sector = static_cast<int>(std::floor(h));
    const double f = h - sector;
    const double p = brightness * (1 - saturation);
    const double q = brightness * (1 - saturation * f);
    const double t = brightness * (1 - saturation * (1 - f));
    double r = brightness, g = t, b = p;
    switch (sector) {
    case 0:
        r = brightness, g = t, b = p;
        break;
    case 1:
        r = q, g = brightness, b = p;
        break;
    case 2:
        r = p, g = brightness, b = t;
        break;
    case 3:
        r = p, g = q, b = brightness;
        break;
    case 4:
        r = t, g = p, b = brightness;
        break;
    // Sector 5, the last one, from magenta back to red.
    default:
        r = brightness, g = p, b = q;
        break;
    }
    return calibratedRGB(r, g, b, alpha);
}

// Stores the name and no components, so the colour keeps following the desktop. The alpha set here
// is not read until withAlphaComponent() marks it as an override.
ThemeColor ThemeColor::system(SystemColor name) {
    ThemeColor c;
    c.m_type = Type::System;
    c.m_system = name;
    c.m_alpha = 1;
    return c;
}

ThemeColor ThemeColor::pattern(const QString& name) {
    ThemeColor c;
    c.m_type = Type::Pattern;
    c.m_pattern = name;
    c.m_alpha = 1;
    return c;
}

// Reads red, green and blue from the top of the low 24 bits and ignores the bits above: 0xFF8000
// gives 1, 128/255 = 0.502 and 0, fully opaque.
ThemeColor ThemeColor::fromHexValue(quint32 rgb) {
    return calibratedRGB(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1);
}

// Strips number signs and white space from both ends, so " #FF8000 " is read as FF8000. What
// remains must have 6 characters, or 8 with alpha last; three-digit short forms give no colour.
std::optional<ThemeColor> ThemeColor::fromHexString(const QString& text) {
    const auto trimmable = [](QChar c) { return c == QLatin1Char('#') || c.isSpace(); };
    qsizetype begin = 0, end = text.size();
    while (begin < end && trimmable(text[begin]))
        ++begin;
    while (end > begin && trimmable(text[end - 1]))
        --end;
    const QString rest = text.mid(begin, end - begin);
    // The layout follows the number of characters, not the number of digits that were read.
    if (rest.size() != 6 && rest.size() != 8)
        return std::nullopt;
    const auto value = scanHex(rest);
    if (!value)
        return std::nullopt;
    const quint64 v = *value;
    // A prefix counts towards the length: "0x1234" has six characters and the value 0x1234, so red
    // is 0, green 0x12 and blue 0x34.
    if (rest.size() == 6)
        return calibratedRGB(((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0, 1);
    // Alpha takes the lowest byte, matching hexadecimalString(): "FF800080" gives red 1, green
    // 0.502, blue 0 and alpha 0.502.
    return calibratedRGB(((v >> 24) & 0xff) / 255.0, ((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0,
                         (v & 0xff) / 255.0);
}

// Goes from Lab to XYZ and leaves the rest to fromXYZ(). Lightness 100 with a and b at 0 makes all
// three f values 1, which is the white point 95.05, 100, 108.9.
ThemeColor ThemeColor::fromLab(double l, double a, double b, double alpha) {
    l = std::clamp(l, 0.0, 100.0);
    a = std::clamp(a, -128.0, 127.0);
    b = std::clamp(b, -128.0, 127.0);
    const double fy = (l + 16.0) / 116.0;
    const double fx = fy + a / 500.0;
    const double fz = fy - b / 200.0;
    const auto lin = [](double f) {
        const double cube = f * f * f;
        // The cube undoes the cube root of Lab, and the straight part takes over near black.
        // Lightness 0 gives f = 16/116, whose cube of 0.0026 is below the limit, so the result is
        // exactly 0.
        return cube > 0.008856 ? cube : (f - 16.0 / 116.0) / 7.787;
    };
    return fromXYZ(95.05 * lin(fx), 100.0 * lin(fy), 108.9 * lin(fz), alpha);
}

// Limits the values to the white point, scales them by 100 and applies the matrix to linear sRGB,
// then the sRGB transfer curve. Alpha is passed on as it is.
ThemeColor ThemeColor::fromXYZ(double x, double y, double z, double alpha) {
    x = std::clamp(x, 0.0, 95.05) / 100.0;
    y = std::clamp(y, 0.0, 100.0) / 100.0;
    z = std::clamp(z, 0.0, 108.9) / 100.0;
    const double lr = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    const double lg = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    const double lb = 0.0557 * x - 0.2040 * y + 1.0570 * z;
    const auto gamma = [](double c) {
        const double v = c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c;
        // Rounding hides the small error of the four-digit matrix: white comes out of it as about
        // 1.00002 in red and ends as exactly 1.
        return std::fabs(roundedToThousandths(v));
    };
    return sRGB(gamma(lr), gamma(lg), gamma(lb), alpha);
}

ThemeColor ThemeColor::fromQColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return calibratedRGB(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

// White, black and clear are grey colours, so operator== does not match them with RGB colours of
// the same look, such as calibratedRGB(1, 1, 1, 1).
ThemeColor ThemeColor::whiteColor() {
    return calibratedWhite(1, 1);
}
ThemeColor ThemeColor::blackColor() {
    return calibratedWhite(0, 1);
}
// Black with alpha 0, so blending towards it darkens the channels as well as fading them.
ThemeColor ThemeColor::clearColor() {
    return calibratedWhite(0, 0);
}
ThemeColor ThemeColor::redColor() {
    return sRGB(1, 0, 0, 1);
}

// Common entry to the numbers of a colour. The result for a system colour holds for the current
// appearance only, so code that stores it must drop it when the appearance changes, as Theme does
// with its caches.
std::optional<RGBAComponents> ThemeColor::rgbaComponents() const {
    switch (m_type) {
    case Type::ComponentBased:
        if (m_space == ColorSpace::Gray)
            return RGBAComponents{m_c[0], m_c[0], m_c[0], m_alpha};
        return RGBAComponents{m_c[0], m_c[1], m_c[2], m_alpha};
    case Type::System: {
        RGBAComponents c = SystemAppearance::shared().systemColorComponents(m_system);
        // The override replaces the alpha of the system colour; the two are not multiplied.
        if (m_hasAlphaOverride)
            c.alpha = m_alpha;
        return c;
    }
    case Type::Pattern:
        break;
    }
    QY_LOG(warning, coreUI, QStringLiteral("Failed to convert color to RGB color space: ") + description());
    return std::nullopt;
}

// Brightness is the largest channel and saturation the spread divided by it. Hue is on a scale
// from 0 to 1, not in degrees: red 1, green 0.5, blue 0 gives 0.5 / 6 = 0.083, which is 30
// degrees.
std::optional<HSBAComponents> ThemeColor::hsbaComponents() const {
    const auto rgba = rgbaComponents();
    if (!rgba)
        return std::nullopt;
    const double r = rgba->red, g = rgba->green, b = rgba->blue;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    HSBAComponents hsb;
    hsb.brightness = max;
    // Black has no largest channel to divide by, so its saturation is set to 0.
    hsb.saturation = max > 0 ? delta / max : 0;
    hsb.alpha = rgba->alpha;
    // Greys have no spread and would divide by zero below, so their hue keeps the initial value of
    // HSBAComponents.
    if (delta > 0) {
        double h;
        if (max == r)
            h = std::fmod((g - b) / delta, 6.0);
        else if (max == g)
            h = (b - r) / delta + 2.0;
        else
            h = (r - g) / delta + 4.0;
        h /= 6.0;
        // With red largest and more blue than green the hue comes out negative: red 1, green 0,
        // blue 0.5 gives -0.083, which wraps to 0.917.
        if (h < 0)
            h += 1.0;
        hsb.hue = h;
    }
    return hsb;
}

// Writes red, green, blue, alpha, the order fromHexString() reads back, to the nearest 1/255. Red
// 1, green 0.5, blue 0, alpha 1 gives "#ff8000ff".
std::optional<QString> ThemeColor::hexadecimalString() const {
    const auto c = rgbaComponents();
    if (!c)
        return std::nullopt;
    const quint32 value = hexChannel(c->red) << 24 | hexChannel(c->green) << 16 | hexChannel(c->blue) << 8 |
                          hexChannel(c->alpha);
    // Padding with zeros keeps the length at eight; without it a colour with little red would lose
    // its leading digits and fromHexString() would reject or misread it.
    return QStringLiteral("#%1").arg(value, 8, 16, QLatin1Char('0'));
}

std::optional<QString> ThemeColor::hexadecimalStringIgnoringAlpha() const {
    const auto c = rgbaComponents();
    if (!c)
        return std::nullopt;
    const quint32 value = hexChannel(c->red) << 16 | hexChannel(c->green) << 8 | hexChannel(c->blue);
    return QStringLiteral("#%1").arg(value, 6, 16, QLatin1Char('0'));
}

std::optional<QString> ThemeColor::cssRGBAString() const {
    const auto c = rgbaComponents();
    if (!c)
        return std::nullopt;
    // Cuts off instead of rounding, with a factor just under 256 so that 1.0 still gives 255. 0.5
    // gives 127 here but 128 in the hexadecimal strings.
    const auto channel = [](double component) { return int(component * 255.99999); };
    return QString::asprintf("rgba(%d, %d, %d, %.3f)", channel(c->red), channel(c->green), channel(c->blue),
                             c->alpha);
}

// Saturation moves half as far the other way, so a lighter colour also becomes paler: a step of
// 0.1 takes 0.05 off the saturation.
std::optional<ThemeColor> ThemeColor::adjustingBrightness(double brightness) const {
    return adjustingBrightness(brightness, -brightness / 2.0);
}

// Both values are steps added to the current ones, not targets. calibratedHSB() holds the sums
// within 0 to 1, so a large step on a nearly white colour has little effect. Alpha is kept.
std::optional<ThemeColor> ThemeColor::adjustingBrightness(double brightness, double saturation) const {
    const auto hsb = hsbaComponents();
    if (!hsb)
        return std::nullopt;
    return calibratedHSB(hsb->hue, hsb->saturation + saturation, hsb->brightness + brightness, hsb->alpha);
}

// Fraction 0 gives this colour's components, 1 those of the other, and values outside that range
// are held at the ends. Either colour lacking components makes the result empty.
std::optional<ThemeColor> ThemeColor::blendedColor(double fraction, const ThemeColor& other) const {
    const auto a = rgbaComponents();
    if (!a)
        return std::nullopt;
    const auto b = other.rgbaComponents();
    if (!b)
        return std::nullopt;
    const double f = pinned(fraction);
    const auto mix = [f](double x, double y) { return x * (1 - f) + y * f; };
    return calibratedRGB(mix(a->red, b->red), mix(a->green, b->green), mix(a->blue, b->blue),
                         mix(a->alpha, b->alpha));
}

// Black is opaque and alpha is mixed too, so a translucent colour gains opacity: alpha 0.5 at
// level 0.2 becomes 0.5 × 0.8 + 0.2 = 0.6.
std::optional<ThemeColor> ThemeColor::shadowWithLevel(double level) const {
    return blendedColor(level, blackColor());
}

// Works on a copy and keeps its kind, so a system colour still follows the desktop after its alpha
// is changed. A pattern has no alpha to set and comes back unchanged.
ThemeColor ThemeColor::withAlphaComponent(double alpha) const {
    ThemeColor c = *this;
    if (m_type == Type::Pattern)
        return c;
    c.m_alpha = pinned(alpha);
    // Without this flag the new alpha would be ignored, because the alpha of a system colour is
    // otherwise taken from SystemAppearance.
    if (m_type == Type::System)
        c.m_hasAlphaOverride = true;
    return c;
}

QColor ThemeColor::toQColor() const {
    // Returns the invalid QColor before rgbaComponents() is asked, which would log a warning for
    // each pattern.
    if (m_type == Type::Pattern)
        return QColor();
    const auto c = rgbaComponents();
    if (!c)
        return QColor();
    return QColor::fromRgbF(static_cast<float>(pinned(c->red)), static_cast<float>(pinned(c->green)),
                            static_cast<float>(pinned(c->blue)), static_cast<float>(pinned(c->alpha)));
}

// Resolves a system colour for the given appearance instead of the current one, for example to
// prepare both variants. Other kinds look the same in either and use the plain conversion.
QColor ThemeColor::toQColor(bool darkAppearance) const {
    if (m_type != Type::System)
        return toQColor();
    RGBAComponents c = SystemAppearance::shared().systemColorComponents(m_system, darkAppearance);
    if (m_hasAlphaOverride)
        c.alpha = m_alpha;
    return QColor::fromRgbF(static_cast<float>(pinned(c.red)), static_cast<float>(pinned(c.green)),
                            static_cast<float>(pinned(c.blue)), static_cast<float>(pinned(c.alpha)));
}

// Reads only the stored fields. rgbaComponents() calls it for its warning, so resolving components
// here would recurse for a pattern. Six significant digits are shown, so two slightly different
// colours can print alike.
QString ThemeColor::description() const {
    const auto n = [](double v) { return QString::number(v, 'g', 6); };
    switch (m_type) {
    case Type::ComponentBased:
        switch (m_space) {
        case ColorSpace::CalibratedRGB:
            return QStringLiteral("Generic RGB colorspace %1 %2 %3 %4")
                .arg(n(m_c[0]), n(m_c[1]), n(m_c[2]), n(m_alpha));
        case ColorSpace::SRGB:
            return QStringLiteral("sRGB IEC61966-2.1 colorspace %1 %2 %3 %4")
                .arg(n(m_c[0]), n(m_c[1]), n(m_c[2]), n(m_alpha));
        case ColorSpace::Gray:
            return QStringLiteral("Generic Gray colorspace %1 %2").arg(n(m_c[0]), n(m_alpha));
        }
        break;
    case Type::System:
        if (m_hasAlphaOverride)
            return QStringLiteral("Catalog color: System %1 alpha %2")
                .arg(systemColorName(m_system), n(m_alpha));
        return QStringLiteral("Catalog color: System %1").arg(systemColorName(m_system));
    case Type::Pattern:
        return QStringLiteral("Pattern color: %1").arg(m_pattern);
    }
    return QString();
}

// Compares how the colours are defined, not how they look: a system colour never equals an RGB
// colour with the same components. Numbers must match exactly, without tolerance.
bool ThemeColor::operator==(const ThemeColor& other) const {
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::ComponentBased:
        if (m_space != other.m_space || m_alpha != other.m_alpha || m_c[0] != other.m_c[0])
            return false;
        // A grey uses only the first slot, which was compared above, so the other two are left
        // out.
        return m_space == ColorSpace::Gray || (m_c[1] == other.m_c[1] && m_c[2] == other.m_c[2]);
    case Type::System:
        // Alpha counts only where it was overridden. A system colour given alpha 1 through
        // withAlphaComponent() still differs from the plain one, since the plain one keeps the
        // alpha of the system.
        return m_system == other.m_system && m_hasAlphaOverride == other.m_hasAlphaOverride &&
               (!m_hasAlphaOverride || m_alpha == other.m_alpha);
    case Type::Pattern:
        return m_pattern == other.m_pattern;
    }
    return false;
}

QString ThemeColor::systemColorName(SystemColor name) {
    return catalogName(name);
}

// The inverse of systemColorName(). The match is exact, including upper and lower case, and an
// unknown name gives no colour.
std::optional<SystemColor> ThemeColor::systemColorFromName(const QString& name) {
    for (SystemColor c :
         {SystemColor::controlAccent, SystemColor::selectedContentBackground,
          SystemColor::selectedTextBackground, SystemColor::label, SystemColor::secondaryLabel,
          SystemColor::tertiaryLabel, SystemColor::controlBackground, SystemColor::separator}) {
        if (catalogName(c) == name)
            return c;
    }
    return std::nullopt;
}
