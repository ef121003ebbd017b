/*
 * Declares the dark theme's static data functions, which SystemThemeBase can call at compile-time
 * binding because the class names itself as the template argument.
 */
#pragma once

#include "themes/SystemTheme.h"

// One Dark: a dark theme with a two-level palette.
class SystemThemeOneDark : public SystemThemeBase<SystemThemeOneDark> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeOneDark"); }

    static QString classDisplayName();
    static QString classIdentifier();
    static OptionTable classOptions();
    static AppColorTable classAppColors();
    static SyntaxColorTable classSyntaxColors();
};
