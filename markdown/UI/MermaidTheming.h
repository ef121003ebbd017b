#pragma once

#include "themes/ThemeColor.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class Theme;

// Mermaid diagrams in the preview take their colours from the editor theme: the base theme name,
// the theme variables as a JavaScript object literal, and CSS overrides for rendered diagrams.
// Everything is computed afresh from the theme on every call.
namespace mermaidtheming {

// The named desktop colours the diagrams use, ours in a light and a dark variant.
enum class PaletteColor { red, pink, orange, yellow, green, mint, teal, blue, indigo, purple, brown, gray };
ThemeColor systemColor(PaletteColor color, bool dark);
QList<PaletteColor> palette();

// A variable's value: for a light and a dark theme (byStyle) or for both (all).
struct MermaidValue {
    std::optional<QString> light;
    std::optional<QString> dark;
    bool isAll = false;
    static MermaidValue byStyle(std::optional<QString> light, std::optional<QString> dark) {
        return {std::move(light), std::move(dark), false};
    }
    static MermaidValue all(std::optional<QString> value) { return {value, value, true}; }
    bool operator==(const MermaidValue&) const = default;
};

ThemeColor mermaidBackgroundColor(const Theme& theme);
// Index in palette() where the pie and fill colours start: near the accent's hue.
int paletteOffset(const ThemeColor& accent, bool dark);
QMap<QString, MermaidValue> mermaidThemeVariables(const Theme& theme);
QMap<QString, MermaidValue> reducedMermaidThemeVariables(const Theme& theme);

// The theme as its diagrams are drawn on a page without theme colours (black text, no
// backgrounds; a dark theme printed on white paper): light, black on white, with the theme's
// accent and options.
std::shared_ptr<Theme> plainTheme(const Theme& theme);

QString mermaidThemeName(const Theme& theme);
QString mermaidThemeVariableJavaScript(const Theme& theme);
QString mermaidStylesheet(const Theme& theme);

} // namespace mermaidtheming
