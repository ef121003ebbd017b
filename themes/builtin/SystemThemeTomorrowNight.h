/*
 * Declares the dark theme's static data functions and passes the class to SystemThemeBase as a
 * template argument, so the base can find them by name.
 */
#pragma once

#include "themes/SystemTheme.h"

// Tomorrow Night: a dark theme with a role palette.
class SystemThemeTomorrowNight : public SystemThemeBase<SystemThemeTomorrowNight> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeTomorrowNight"); }

    static QString classDisplayName();
    static QString classIdentifier();
    static OptionTable classOptions();
    static AppColorTable classAppColors();
    static SyntaxColorTable classSyntaxColors();
};
