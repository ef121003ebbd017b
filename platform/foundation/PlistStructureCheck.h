#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Checks the shape of property-list bytes before libplist parses them. libplist parses
// recursively and copies a binary node once per reference, so a small crafted file could exhaust
// the stack (deep nesting) or memory (a container referenced twice by a container referenced
// twice ...). Answers false with the reason when the bytes must not reach the parser.
bool checkPropertyListStructure(const QByteArray& data, QString* why);

// How deep a property list may nest. A keyed archive is flat (its depth is about five); the limit
// only has to keep libplist's recursive parser far from the end of the stack.
constexpr int kMaxPlistDepth = 512;

} // namespace platform
