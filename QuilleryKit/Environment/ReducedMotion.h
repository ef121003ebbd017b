#pragma once

#include <QString>

// Whether the desktop asks applications to keep animations to a minimum. Read on each call, so a
// change of the setting shows at once:
// - KDE: AnimationDurationFactor=0 in the [KDE] group of kdeglobals;
// - GTK desktops: gtk-enable-animations=false in gtk-4.0/ or gtk-3.0/settings.ini;
// - GNOME and its relatives keep it in their settings database: enable-animations of
//   org.gnome.desktop.interface, asked of the gsettings tool.
// False when none of them says so or nothing can be read. configHome defaults to
// $XDG_CONFIG_HOME.
bool desktopPrefersReducedMotion(const QString& configHome = QString());
