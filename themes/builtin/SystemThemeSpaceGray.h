#pragma once

#include "themes/SystemTheme.h"

// Spacegray: a dark theme with a role palette (its identifier spells "systemSpacegray").
class SystemThemeSpaceGray : public SystemThemeBase<SystemThemeSpaceGray> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeSpaceGray"); }

    static QString classDisplayName();
    static QString classIdentifier();
    static OptionTable classOptions();
    static AppColorTable classAppColors();
    static SyntaxColorTable classSyntaxColors();
};
