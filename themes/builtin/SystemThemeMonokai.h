/*
 * Declares the dark theme's static data functions and inherits the constructors of
 * SystemThemeBase, which takes this class as its template argument to reach them.
 */
#pragma once

#include "themes/SystemTheme.h"

// Monokai: a dark theme with a two-level palette.
class SystemThemeMonokai : public SystemThemeBase<SystemThemeMonokai> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeMonokai"); }

    static QString classDisplayName();
    static QString classIdentifier();
    static OptionTable classOptions();
    static AppColorTable classAppColors();
    static SyntaxColorTable classSyntaxColors();
};
