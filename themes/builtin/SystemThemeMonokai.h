#pragma once

#include "themes/SystemTheme.h"

// Monokai: a dark theme with a two-level palette.
class SystemThemeMonokai : public SystemThemeBase<SystemThemeMonokai> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeMonokai"); }

    static QString displayName();
    static QString identifier();
    static OptionTable options();
    static AppColorTable appColors();
    static SyntaxColorTable syntaxColors();
};
