#pragma once

#include <QString>

#include <optional>

// Whether a theme's interface is light or dark, stored as the text of the `style` option.
enum class ThemeStyle {
    automatic, // dark when the background colour is dark
    light,
    dark,
    adaptive, // follows the desktop's appearance
};

QString rawValue(ThemeStyle style);
std::optional<ThemeStyle> themeStyleFromRawValue(const QString& rawValue);
