/*
 * Finds the white space to mark in a text and builds the outline of each mark. invisibleMarks
 * works in two passes: the first collects the positions where leading blanks reach a multiple of
 * the tab size, the second walks the range and looks its spaces up in that set. The shape
 * functions keep no state and scale their lengths by the cap height.
 */
#include "editor/TextView/InvisibleCharacter.h"

#include <QSet>

#include <algorithm>

QList<InvisibleMark> invisibleMarks(const QString& text, platform::Range range, qsizetype tabSize) {
    QList<InvisibleMark> marks;
    // The end is clamped no lower than the start, so a range beyond the text comes out empty.
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, text.size());
    if (start == end)
        return marks;

    QSet<qsizetype> stops;
    if (tabSize >= 2) {
        qsizetype lineStart = start;
        while (lineStart > 0 && text.at(lineStart - 1) != u'\n' && text.at(lineStart - 1) != u'\r')
            --lineStart;
        for (qsizetype i = lineStart; i < end;) {
            // One line: walk its leading blanks, then skip to the next line.
            qsizetype column = 0;
            // With a tab size of 4, six leading spaces count columns 1 to 6, and the fourth, at
            // offset 3, becomes a stop. A tab after one space adds 3 to reach column 4.
            qsizetype j = i;
            for (; j < end; ++j) {
                const QChar c = text.at(j);
                if (c == u'\t')
                    column += tabSize - column % tabSize;
                else if (c == u' ')
                    column += 1;
                else
                    break;
                // A tab can be a stop too, but the second pass looks up spaces alone.
                if (column > 0 && column % tabSize == 0)
                    stops.insert(j);
            }
            while (j < end && text.at(j) != u'\n' && text.at(j) != u'\r')
                ++j;
            // A CR LF pair ends one line.
            if (j < end && text.at(j) == u'\r' && j + 1 < text.size() && text.at(j + 1) == u'\n')
                ++j;
            i = j + 1;
        }
    }

    for (qsizetype i = start; i < end; ++i) {
        const QChar c = text.at(i);
        if (c == u'\t')
            marks.append({i, InvisibleCharacter::tab});
        else if (c == u'\n' || c == u'\r')
            marks.append({i, InvisibleCharacter::newline});
        else if (c == u' ')
            marks.append({i, stops.contains(i) ? InvisibleCharacter::space2 : InvisibleCharacter::space});
    }
    return marks;
}

double invisibleCharacterLineWidth(double capHeight) {
    return 0.1 * capHeight;
}

bool invisibleCharacterIsFilled(InvisibleCharacter character) {
    return character == InvisibleCharacter::space || character == InvisibleCharacter::space2;
}

QPainterPath invisibleCharacterGlyphPath(InvisibleCharacter character, double width, double capHeight) {
    const double h = capHeight;
    QPainterPath path;
    switch (character) {
    case InvisibleCharacter::space:
    case InvisibleCharacter::space2: {
        const double d = (character == InvisibleCharacter::space ? 0.2 : 0.35) * h;
        path.addEllipse(QRectF((width - d) / 2, (h - d) / 2, d, d));
        break;
    }
    case InvisibleCharacter::tab: {
        // The margin shrinks with the box so that the arrowhead stays inside it. For h = 10 and
        // width 20 it is min(4, 11.55) = 4 and the tip is at 16; for width 5 it is 1.05, the tip
        // is at 3.95 and the head begins at 0.45.
        const double m = std::max(0.0, std::min(0.4 * h, 0.7 * (width - 0.35 * h)));
        const double e = width - m;
        if (width > h) {
            path.moveTo(m, 0.5 * h);
            path.lineTo(e, 0.5 * h);
        }
        path.moveTo(e - 0.35 * h, 0.25 * h);
        path.lineTo(e, 0.5 * h);
        path.lineTo(e - 0.35 * h, 0.75 * h);
        break;
    }
    case InvisibleCharacter::newline:
        // This arrow is sized by the cap height alone; the width is not used.
        path.moveTo(h, 0.1 * h);
        path.cubicTo(QPointF(h, 0.65 * h), QPointF(h, 0.65 * h), QPointF(0.2 * h, 0.65 * h));
        path.moveTo(0.5 * h, 0.9 * h);
        path.lineTo(0.2 * h, 0.65 * h);
        path.lineTo(0.5 * h, 0.4 * h);
        break;
    }
    return path;
}
