#pragma once

#include "themes/SystemTheme.h"

// The sixteen base colours both Solarized themes are made of, as L*a*b* triples.
enum class SolarizedBase {
    base03,
    base02,
    base01,
    base00,
    base0,
    base1,
    base2,
    base3,
    yellow,
    orange,
    red,
    magenta,
    violet,
    blue,
    cyan,
    green,
};

// The L*a*b* colour of a base colour, before any theme's adjustment.
ThemeColor solarizedLabColor(SolarizedBase base);
