#pragma once

#include "themes/SystemTheme.h"

// One Dark: a dark theme with a two-level palette.
class SystemThemeOneDark : public SystemThemeBase<SystemThemeOneDark> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeOneDark"); }

    static QString displayName();
    static QString identifier();
    static OptionTable options();
    static AppColorTable appColors();
    static SyntaxColorTable syntaxColors();
};
