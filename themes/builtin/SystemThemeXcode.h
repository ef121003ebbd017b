#pragma once

#include "themes/SystemTheme.h"

// Xcode: a light theme of the Xcode family.
class SystemThemeXcode : public SystemThemeBase<SystemThemeXcode> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeXcode"); }

    static QString displayName();
    static QString identifier();
    static OptionTable options();
    static AppColorTable appColors();
    static SyntaxColorTable syntaxColors();
};
