#include "themes/builtin/SolarizedPalette.h"

ThemeColor solarizedLabColor(SolarizedBase base) {
    struct Lab {
        double l, a, b;
    };
    static const Lab table[] = {
        {15, -12, -12}, // base03
        {20, -12, -12}, // base02
        {45, -7, -7},   // base01
        {50, -7, -7},   // base00
        {60, -6, -3},   // base0
        {65, -5, -2},   // base1
        {92, 0, 10},    // base2
        {97, 0, 10},    // base3
        {60, 10, 65},   // yellow
        {50, 50, 55},   // orange
        {50, 65, 45},   // red
        {50, 65, -5},   // magenta
        {50, 15, -45},  // violet
        {55, -10, -45}, // blue
        {60, -35, -5},  // cyan
        {60, -20, 65},  // green
    };
    const Lab& lab = table[int(base)];
    return ThemeColor::fromLab(lab.l, lab.a, lab.b, 1);
}
