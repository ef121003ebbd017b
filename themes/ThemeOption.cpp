/*
 * Maps theme options to their stored names and back. Both directions index one name array by the
 * enum's integer value, and the reverse lookup walks the list of options.
 */
#include "themes/ThemeOption.h"

namespace {
// Must keep the enum's declaration order: style has value 4 and so reads the fifth entry.
const QString kRawValues[] = {
    QStringLiteral("allowsSidebarVibrancy"),
    QStringLiteral("allowsSidebarIconTinting"),
    QStringLiteral("supportsWallpaperTinting"),
    QStringLiteral("diagramsReduceColors"),
    QStringLiteral("style"),
};
} // namespace

QString rawValue(ThemeOption option) {
    return kRawValues[int(option)];
}

std::optional<ThemeOption> themeOptionFromRawValue(const QString& rawValue) {
    for (ThemeOption option : allThemeOptions()) {
        if (kRawValues[int(option)] == rawValue)
            return option;
    }
    return std::nullopt;
}

const QList<ThemeOption>& allThemeOptions() {
    static const QList<ThemeOption> all = {
        ThemeOption::allowsSidebarVibrancy, ThemeOption::allowsSidebarIconTinting,
        ThemeOption::supportsWallpaperTinting, ThemeOption::diagramsReduceColors, ThemeOption::style};
    return all;
}
