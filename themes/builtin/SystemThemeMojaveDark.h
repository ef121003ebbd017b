#pragma once

#include "themes/SystemTheme.h"

// Mojave Dark: the default preferred dark theme, dark by its style option.
class SystemThemeMojaveDark : public SystemThemeBase<SystemThemeMojaveDark> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeMojaveDark"); }

    static QString classDisplayName();
    static QString classIdentifier();
    static OptionTable classOptions();
    static AppColorTable classAppColors();
    static SyntaxColorTable classSyntaxColors();
};
