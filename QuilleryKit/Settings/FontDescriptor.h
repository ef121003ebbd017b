#pragma once

#include <QString>

// A font as the settings keep it: a family name and a size in points. QuilleryKit has no GUI
// library; interface code turns it into a QFont.
struct FontDescriptor {
    QString name;
    double pointSize = 0;

    friend bool operator==(const FontDescriptor&, const FontDescriptor&) = default;
};
