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
// The windows need not share the desktop's appearance: a fixed dark theme on a light desktop gives
// every window a dark look (the application palette, set by the interface layer), and the named
// system colours then resolve in that look, as they would in a window of that appearance.
//
// Every change of the effective appearance, of the windows' appearance or of the accent colour
// moves `generation()` on; a change of the desktop's appearance or accent also emits
// effectiveAppearanceChanged() on the main thread. Themes compare the generation with the one their
// cached colours were computed under, so no theme needs an observer of its own.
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

    // The appearance the application gives its windows: dark, light, or none to follow the
    // desktop. It is no change of the desktop's appearance: nothing is announced.
    void setWindowAppearance(std::optional<bool> dark);
    // The windows' appearance when one is set, else the desktop's.
    bool isWindowAppearanceDark() const;

    // While the application palette is the program's own (the windows' look), it tells nothing of
    // the desktop: the desktop's darkness and accent keep the values last read from a palette of
    // the desktop's own.
    void setApplicationPaletteIsOwn(bool own);
    // The look of the desktop's palette as last read (light without a GUI application).
    bool isDesktopPaletteDark() const;

    // The value of a named system colour as the windows draw it (isWindowAppearanceDark()).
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
    std::optional<bool> m_windowDark;
    bool m_paletteIsOwn = false;
    bool m_reduceMotion = false;
    static std::atomic<quint64> s_generation;
};
