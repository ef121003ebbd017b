/*
 * Looks up named interface colours in one constant table, which holds a light and a dark RGB value
 * per name. The list of names follows the table's order, and a lookup compares the entries one by
 * one.
 */
#include "app/whatsnew/SystemColors.h"

namespace SystemColors {
namespace {

struct Entry {
    const char* name;
    QRgb light;
    QRgb dark;
};

constexpr Entry kColors[] = {
    {"red", 0xFF3B30, 0xFF453A},    {"pink", 0xFF2D55, 0xFF375F},   {"orange", 0xFF9500, 0xFF9F0A},
    {"yellow", 0xFFCC00, 0xFFD60A}, {"green", 0x28CD41, 0x32D74B},  {"mint", 0x00C7BE, 0x66D4CF},
    {"teal", 0x59ADC4, 0x6AC4DC},   {"blue", 0x007AFF, 0x0A84FF},   {"indigo", 0x5856D6, 0x5E5CE6},
    {"purple", 0xAF52DE, 0xBF5AF2}, {"brown", 0xA2845E, 0xAC8E68},  {"gray", 0x8E8E93, 0x98989D},
};

} // namespace

QStringList names() {
    QStringList list;
    for (const Entry& entry : kColors)
        list.append(QString::fromLatin1(entry.name));
    return list;
}

std::optional<QColor> color(const QString& name, bool dark) {
    for (const Entry& entry : kColors) {
        // fromRgb ignores the alpha bits, which the table leaves at zero, so the colours come out
        // opaque.
        if (name == QLatin1String(entry.name))
            return QColor::fromRgb(dark ? entry.dark : entry.light);
    }
    return std::nullopt;
}

} // namespace SystemColors
