#pragma once

#include "themes/SystemTheme.h"

// Mojave Dark: the default preferred dark theme, dark by its style option.
class SystemThemeMojaveDark : public SystemThemeBase<SystemThemeMojaveDark> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeMojaveDark"); }

    static QString displayName();
    static QString identifier();
    static OptionTable options();
    static AppColorTable appColors();
    static SyntaxColorTable syntaxColors();
};
