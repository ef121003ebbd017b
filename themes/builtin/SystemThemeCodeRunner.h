#pragma once

#include "themes/SystemTheme.h"

// CodeRunner: a dark theme with a two-level palette.
class SystemThemeCodeRunner : public SystemThemeBase<SystemThemeCodeRunner> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeCodeRunner"); }

    static QString displayName();
    static QString identifier();
    static OptionTable options();
    static AppColorTable appColors();
    static SyntaxColorTable syntaxColors();
};
