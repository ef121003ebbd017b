#pragma once

#include "themes/ThemeColor.h"

#include <QTextCharFormat>

#include <optional>

// Text attributes a theme gives links and selections: the entries that are set are the ones the
// attribute dictionary would hold.
struct ThemeTextAttributes {
    std::optional<ThemeColor> foregroundColor;
    std::optional<ThemeColor> backgroundColor;
    std::optional<ThemeColor> underlineColor;
    int underlineStyle = 0; // 1: a single underline
    std::optional<Qt::CursorShape> cursor;

    // The attributes as a character format, with the colours as they look now. The cursor, which
    // a character format cannot hold, is left to the view that shows the text.
    QTextCharFormat toCharFormat() const;
};
