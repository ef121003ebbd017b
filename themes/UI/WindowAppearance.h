#pragma once

#include <QPalette>

class ThemeManager;

// The light or dark look the application gives all its windows: the look of the theme in effect.
//
// Windows, dialogs and alerts take the application palette unless they set colours of their own,
// so the look is set there once rather than window by window; and the desktop's named system
// colours (label, secondary label…) resolve in that look, so that a dark theme on a light desktop
// draws them light on dark. When the desktop's own palette already has the look, it is kept, and
// the program goes on reading the desktop's changes from it.
class WindowAppearance {
public:
    // The palette of a window of that look that does not take the desktop's.
    static QPalette palette(bool dark);
    static void apply(bool dark);
    // Makes apply() the manager's appearance applier and applies the current theme's look.
    static void install(ThemeManager& manager);
};
