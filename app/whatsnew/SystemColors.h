#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

// The desktop-independent named colours of the interface ("red", "blue", "mint", ...), each with
// a light and a dark value, as diagrams and feature rows use them.
namespace SystemColors {

// The twelve names: red, pink, orange, yellow, green, mint, teal, blue, indigo, purple, brown, gray.
QStringList names();
// The colour of a name (exact, case-sensitive); nothing for another name.
std::optional<QColor> color(const QString& name, bool dark);

} // namespace SystemColors
