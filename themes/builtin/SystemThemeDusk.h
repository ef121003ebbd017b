/*
 * Declares the static names and tables of one theme; the class hands itself to SystemThemeBase as
 * template argument and adds no instance state.
 */
#pragma once

#include "themes/SystemTheme.h"

// Dusk: a dark theme of the Xcode family.
class SystemThemeDusk : public SystemThemeBase<SystemThemeDusk> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeDusk"); }

    static QString classDisplayName();
    static QString classIdentifier();
    static OptionTable classOptions();
    static AppColorTable classAppColors();
    static SyntaxColorTable classSyntaxColors();
};
