#pragma once

#include "themes/SystemTheme.h"

// Tomorrow Night 80s: a dark theme with a role palette.
class SystemThemeTomorrowNight80s : public SystemThemeBase<SystemThemeTomorrowNight80s> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeTomorrowNight80s"); }

    static QString classDisplayName();
    static QString classIdentifier();
    static OptionTable classOptions();
    static AppColorTable classAppColors();
    static SyntaxColorTable classSyntaxColors();
};
