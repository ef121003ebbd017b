#pragma once

#include "platform/foundation/Range.h"

#include <QList>
#include <QPainterPath>
#include <QString>

// The marks drawn for white space while "Preferences ShowInvisibles" is on.
enum class InvisibleCharacter {
    space,   // a space
    space2,  // a space that completes a step of a line's leading indentation
    tab,     // a tab
    newline, // a line feed or a carriage return
};

struct InvisibleMark {
    qsizetype index = 0;
    InvisibleCharacter character = InvisibleCharacter::space;
    friend bool operator==(const InvisibleMark&, const InvisibleMark&) = default;
};

// The marks of the characters of `range` in `text`, in order. Indentation steps are found from
// the start of the line that holds the range's first character, so a range that starts inside an
// indentation still marks its steps; with a tab size below 2 there are none. No other character
// (a no-break space, a form feed) is marked.
QList<InvisibleMark> invisibleMarks(const QString& text, platform::Range range, qsizetype tabSize);

// The shape of a mark in a box whose top-left corner is at 0,0: `width` is the width of the
// character's glyph, `capHeight` the cap height of the font. Dots are filled, arrows stroked with
// a pen of invisibleCharacterLineWidth().
QPainterPath invisibleCharacterGlyphPath(InvisibleCharacter character, double width, double capHeight);
double invisibleCharacterLineWidth(double capHeight);
bool invisibleCharacterIsFilled(InvisibleCharacter character);
