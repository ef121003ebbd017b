/*
 * Converts a ThemeStyle to its stored text and back through one array indexed by the enum's value,
 * so both must keep the same order.
 */
#include "themes/ThemeStyle.h"

namespace {
const QString kRawValues[] = {QStringLiteral("automatic"), QStringLiteral("light"), QStringLiteral("dark"),
                              QStringLiteral("adaptive")};
} // namespace

QString rawValue(ThemeStyle style) {
    return kRawValues[int(style)];
}

std::optional<ThemeStyle> themeStyleFromRawValue(const QString& rawValue) {
    for (int i = 0; i < 4; ++i) {
        if (kRawValues[i] == rawValue)
            return ThemeStyle(i);
    }
    return std::nullopt;
}
