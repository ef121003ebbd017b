#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace platform {

// Checks the shape of property-list bytes before libplist parses them. libplist parses
// recursively and copies a binary node once per reference, so a small crafted file could exhaust
// the stack (deep nesting) or memory (a container referenced twice by a container referenced
// twice ...). Answers false with the reason when the bytes must not reach the parser.
bool checkPropertyListStructure(const QByteArray& data, QString* why);

// The reference times of the date objects of a binary property list that passed the check, in the
// order a depth-first walk of its tree meets them (every reference followed, dictionary values in
// order, keys skipped).
QList<double> binaryPropertyListDates(const QByteArray& data);

// How deep a property list may nest. A keyed archive is flat (its depth is about five); the limit
// only has to keep libplist's recursive parser far from the end of the stack.
constexpr int kMaxPlistDepth = 512;

} // namespace platform
