#pragma once

#include "themes/SystemTheme.h"

// Solarized Light: a light theme whose base colours are L*a*b* triples.
class SystemThemeSolarizedLight : public SystemThemeBase<SystemThemeSolarizedLight> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeSolarizedLight"); }

    static QString displayName();
    static QString identifier();
    static OptionTable options();
    static AppColorTable appColors();
    static SyntaxColorTable syntaxColors();
};
