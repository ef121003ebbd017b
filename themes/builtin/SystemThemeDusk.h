#pragma once

#include "themes/SystemTheme.h"

// Dusk: a dark theme of the Xcode family.
class SystemThemeDusk : public SystemThemeBase<SystemThemeDusk> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeDusk"); }

    static QString displayName();
    static QString identifier();
    static OptionTable options();
    static AppColorTable appColors();
    static SyntaxColorTable syntaxColors();
};
