#pragma once

#include "themes/ThemeColor.h"

#include <QByteArray>

#include <optional>

// Colours that have no hexadecimal form (system colours) are stored in theme files as a keyed
// archive (the platform's archiver) whose root object is of class NSColor.
//
// Reading accepts only that class and the colour spaces below, checks every type and reference,
// and answers none for anything else:
// - NSColorSpace 1 or 2 with "NSRGB" (red, green, blue and optional alpha as text),
// - NSColorSpace 3 or 4 with "NSWhite" (white and optional alpha as text),
// - NSColorSpace 6, a catalogue colour: "System" colours we know by name; others fall back to the
//   archived "NSColor" the writer left beside the name.
class ThemeColorArchiver {
public:
    // None for a pattern colour, which cannot be archived.
    static std::optional<QByteArray> archivedData(const ThemeColor& color);
    static std::optional<ThemeColor> colorFromArchivedData(const QByteArray& data);
};
