#pragma once

#include "themes/SystemTheme.h"

// Solarized Dark: a dark theme whose base colours are L*a*b* triples.
class SystemThemeSolarizedDark : public SystemThemeBase<SystemThemeSolarizedDark> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeSolarizedDark"); }

    static QString displayName();
    static QString identifier();
    static OptionTable options();
    static AppColorTable appColors();
    static SyntaxColorTable syntaxColors();
};
