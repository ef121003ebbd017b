/*
 * Plugs the light theme into SystemThemeBase by passing the class as its own template argument,
 * which lets the base reach these static functions without virtual calls.
 */
#pragma once

#include "themes/SystemTheme.h"

// Material Light: the default preferred light theme.
class SystemThemeMaterialLight : public SystemThemeBase<SystemThemeMaterialLight> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeMaterialLight"); }

    static QString classDisplayName();
    static QString classIdentifier();
    static OptionTable classOptions();
    static AppColorTable classAppColors();
    static SyntaxColorTable classSyntaxColors();
};
