/*
 * Declares the light theme's static data functions, made available to SystemThemeBase by naming
 * the class as the template argument of its own base.
 */
#pragma once

#include "themes/SystemTheme.h"

// Xcode: a light theme of the Xcode family.
class SystemThemeXcode : public SystemThemeBase<SystemThemeXcode> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeXcode"); }

    static QString classDisplayName();
    static QString classIdentifier();
    static OptionTable classOptions();
    static AppColorTable classAppColors();
    static SyntaxColorTable classSyntaxColors();
};
