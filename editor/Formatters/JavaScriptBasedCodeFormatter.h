#pragma once

#include <QString>

// The text written as the inside of a JSON (and so JavaScript) double-quoted string literal,
// without the quotation marks: quotes, backslashes, line breaks and other control characters come
// out as escapes, so the result can be placed between double quotes in a script. Scripts that
// carry user text into a script context (the formatters, the language detector) build their
// literals with this and nothing else.
QString jsonEscapedStringLiteral(const QString& text);
