/*
 * Makes failed comparisons print colours and option values as text; GoogleTest finds these
 * overloads through the argument's type.
 */
#pragma once
// Readable GoogleTest output for theme values.
#include "themes/ThemeColor.h"
#include "themes/ThemeOptionValue.h"

#include <optional>
#include <ostream>

inline void PrintTo(const ThemeColor& color, std::ostream* os) {
    *os << color.description().toStdString();
    if (const auto hex = color.isComponentBased() ? color.hexadecimalString() : std::nullopt)
        *os << " (" << hex->toStdString() << ')';
}

// The prefix keeps a Boolean apart from text that reads the same.
inline void PrintTo(const ThemeOptionValue& value, std::ostream* os) {
    *os << (value.isBool() ? "bool " : "text ") << value.textualForm().toStdString();
}
