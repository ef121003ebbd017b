/*
 * Passes itself to SystemThemeBase as the template argument, which lets the base reach these
 * static names and tables without virtual calls; constructors are inherited.
 */
#pragma once

#include "themes/SystemTheme.h"

// CodeRunner: a dark theme with a two-level palette.
class SystemThemeCodeRunner : public SystemThemeBase<SystemThemeCodeRunner> {
public:
    using SystemThemeBase::SystemThemeBase;
    static QString staticClassName() { return QStringLiteral("SystemThemeCodeRunner"); }

    static QString classDisplayName();
    static QString classIdentifier();
    static OptionTable classOptions();
    static AppColorTable classAppColors();
    static SyntaxColorTable classSyntaxColors();
};
