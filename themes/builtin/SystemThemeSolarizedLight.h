#pragma once

#include "themes/SystemTheme.h"

// Solarized Light: a light theme whose base colours are L*a*b* triples.
class SystemThemeSolarizedLight : public SystemThemeBase<SystemThemeSolarizedLight> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeSolarizedLight"); }

    static QString classDisplayName();
    static QString classIdentifier();
    static OptionTable classOptions();
    static AppColorTable classAppColors();
    static SyntaxColorTable classSyntaxColors();
};
