#pragma once

#include "themes/SystemTheme.h"

// Tomorrow: a light theme with a role palette.
class SystemThemeTomorrow : public SystemThemeBase<SystemThemeTomorrow> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeTomorrow"); }

    static QString displayName();
    static QString identifier();
    static OptionTable options();
    static AppColorTable appColors();
    static SyntaxColorTable syntaxColors();
};
