#pragma once

#include "themes/SystemTheme.h"

// Material Light: the default preferred light theme.
class SystemThemeMaterialLight : public SystemThemeBase<SystemThemeMaterialLight> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeMaterialLight"); }

    static QString displayName();
    static QString identifier();
    static OptionTable options();
    static AppColorTable appColors();
    static SyntaxColorTable syntaxColors();
};
