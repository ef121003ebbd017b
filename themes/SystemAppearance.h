#pragma once

#include "themes/ThemeColor.h"

#include <QMutex>
#include <QObject>

#include <atomic>
#include <optional>

// The desktop's light or dark appearance, its accent colour and its reduced-motion wish, as the
// themes see them.
//
// The appearance is dark when the desktop says so (its colour-scheme preference, fed in by the
// desktop watcher of the interface layer, or by tests); without a stated preference it follows the
// lightness of the application palette's window colour. Without a GUI application it is light.
//
// Every change of the effective appearance or of the accent colour moves `generation()` on and
// emits effectiveAppearanceChanged() on the main thread. Themes compare the generation with the one
// their cached colours were computed under, so no theme needs an observer of its own.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    enum class ColorScheme { NoPreference, Dark, Light };

    static SystemAppearance& shared();

    bool isDark() const;
    ColorScheme colorScheme() const;
    // The desktop's stated preference. NoPreference falls back to the palette.
    void setColorScheme(ColorScheme scheme);

    // The desktop's stated accent colour; none falls back to the palette's highlight.
    void setAccentColor(const std::optional<RGBAComponents>& accent);

    // Whether the user asked the desktop for fewer animations.
    bool reduceMotion() const;
    void setReduceMotion(bool reduce);

    // The value of a named system colour under the current appearance.
    RGBAComponents systemColorComponents(SystemColor name) const;
    // Its value in a window of the given appearance, whatever the desktop's is (a window that
    // takes a dark theme's appearance on a light desktop).
    RGBAComponents systemColorComponents(SystemColor name, bool dark) const;

    static quint64 generation();

signals:
    void effectiveAppearanceChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SystemAppearance();
    void attachToApplication();
    // Recomputes the effective state from the stated scheme and the palette; announces a change.
    void refresh(bool forceAnnouncement = false);

    mutable QMutex m_mutex;
    ColorScheme m_scheme = ColorScheme::NoPreference;
    bool m_paletteDark = false;
    std::optional<RGBAComponents> m_statedAccent;
    bool m_hasPaletteAccent = false;
    RGBAComponents m_paletteAccent;
    bool m_dark = false;
    bool m_reduceMotion = false;
    static std::atomic<quint64> s_generation;
};
