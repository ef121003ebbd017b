#pragma once

#include "themes/SystemTheme.h"

// Spacegray: a dark theme with a role palette (its identifier spells "systemSpacegray").
class SystemThemeSpaceGray : public SystemThemeBase<SystemThemeSpaceGray> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeSpaceGray"); }

    static QString displayName();
    static QString identifier();
    static OptionTable options();
    static AppColorTable appColors();
    static SyntaxColorTable syntaxColors();
};
