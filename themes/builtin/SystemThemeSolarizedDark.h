#pragma once

#include "themes/SystemTheme.h"

// Solarized Dark: a dark theme whose base colours are L*a*b* triples.
class SystemThemeSolarizedDark : public SystemThemeBase<SystemThemeSolarizedDark> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeSolarizedDark"); }

    static QString classDisplayName();
    static QString classIdentifier();
    static OptionTable classOptions();
    static AppColorTable classAppColors();
    static SyntaxColorTable classSyntaxColors();
};
