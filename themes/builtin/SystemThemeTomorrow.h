/*
 * Declares the light theme's static data functions for SystemThemeBase, whose template argument is
 * this class itself and whose constructors it takes over unchanged.
 */
#pragma once

#include "themes/SystemTheme.h"

// Tomorrow: a light theme with a role palette.
class SystemThemeTomorrow : public SystemThemeBase<SystemThemeTomorrow> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeTomorrow"); }

    static QString classDisplayName();
    static QString classIdentifier();
    static OptionTable classOptions();
    static AppColorTable classAppColors();
    static SyntaxColorTable classSyntaxColors();
};
