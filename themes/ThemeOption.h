#pragma once

#include <QList>
#include <QString>

#include <optional>

// The options of a theme; the raw value of each is its case name and keys the `options` map.
// The first four hold Booleans, `style` holds one of the ThemeStyle texts.
enum class ThemeOption {
    allowsSidebarVibrancy,
    allowsSidebarIconTinting,
    supportsWallpaperTinting,
    diagramsReduceColors,
    style,
};

QString rawValue(ThemeOption option);
std::optional<ThemeOption> themeOptionFromRawValue(const QString& rawValue);
const QList<ThemeOption>& allThemeOptions();

inline size_t qHash(ThemeOption option, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(option), seed);
}
