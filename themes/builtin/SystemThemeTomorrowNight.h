#pragma once

#include "themes/SystemTheme.h"

// Tomorrow Night: a dark theme with a role palette.
class SystemThemeTomorrowNight : public SystemThemeBase<SystemThemeTomorrowNight> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeTomorrowNight"); }

    static QString displayName();
    static QString identifier();
    static OptionTable options();
    static AppColorTable appColors();
    static SyntaxColorTable syntaxColors();
};
