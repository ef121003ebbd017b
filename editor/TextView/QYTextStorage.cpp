/*
 * Finds words for double clicks and word-wise steps, working on plain strings rather than on the
 * document. Qt's word boundaries give the first answer, in platformWordRange and
 * platformNextWordFromIndex. doubleClickAtIndex and nextWordFromIndex call these and then cut the
 * answer at the dot nearest the index.
 */
#include "editor/TextView/QYTextStorage.h"

#include <QTextBoundaryFinder>

#include <algorithm>

using platform::Range;

namespace {

bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

} // namespace

QYTextStorage::QYTextStorage(QObject* parent) : QTextDocument(parent) {}

Range QYTextStorage::platformWordRange(const QString& string, qsizetype index) {
    const qsizetype length = string.size();
    // Must come before the clamp, whose upper bound would be -1 for an empty string.
    if (length == 0)
        return Range{0, 0};
    index = std::clamp<qsizetype>(index, 0, length - 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, string);
    // Searching back from index + 1 lets a boundary at the index itself count as the start.
    finder.setPosition(index + 1);
    qsizetype start = finder.toPreviousBoundary();
    if (start < 0 || start > index)
        start = index;
    finder.setPosition(index);
    qsizetype end = finder.toNextBoundary();
    if (end < 0 || end <= index)
        end = index + 1;
    return Range{start, end - start};
}

qsizetype QYTextStorage::platformNextWordFromIndex(const QString& string, qsizetype index, bool forward) {
    const qsizetype length = string.size();
    index = std::clamp<qsizetype>(index, 0, length);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, string);
    if (forward) {
        qsizetype i = index;
        while (i < length && !isWordCharacter(string.at(i)))
            ++i;
        if (i >= length)
            return length;
        finder.setPosition(i);
        const qsizetype end = finder.toNextBoundary();
        return end < 0 ? length : end;
    }
    qsizetype i = index;
    while (i > 0 && !isWordCharacter(string.at(i - 1)))
        --i;
    if (i <= 0)
        return 0;
    finder.setPosition(i);
    const qsizetype start = finder.toPreviousBoundary();
    return start < 0 ? 0 : start;
}

Range QYTextStorage::doubleClickAtIndex(const QString& string, qsizetype index) {
    const Range word = platformWordRange(string, index);
    // An index outside the text still gets the word at the nearest end, but has no character to
    // test for a dot.
    if (index < 0 || index >= string.size())
        return word;
    if (string.at(index) == u'.')
        return Range{index, 1};
    // In `object.property.name`, taken as one word, index 9 finds dots at 6 and 15, giving
    // location 7 and length 8.
    qsizetype start = word.location;
    for (qsizetype i = index - 1; i >= word.location; --i) {
        if (string.at(i) == u'.') {
            start = i + 1;
            break;
        }
    }
    qsizetype end = word.end();
    for (qsizetype i = index + 1; i < word.end(); ++i) {
        if (string.at(i) == u'.') {
            end = i;
            break;
        }
    }
    return Range{start, end - start};
}

qsizetype QYTextStorage::nextWordFromIndex(const QString& string, qsizetype index, bool forward) {
    const qsizetype next = platformNextWordFromIndex(string, index, forward);
    if (forward) {
        if (next <= index + 1)
            return next;
        // The search skips the character at the index, so a caret standing before a dot moves on:
        // in `object.property.name` the stops from 0 are 6, then 15.
        for (qsizetype i = index + 1; i < next; ++i) {
            if (string.at(i) == u'.')
                return i;
        }
        return next;
    }
    if (next + 1 >= index)
        return next;
    // Starting two back passes over a dot just before the caret, which would otherwise return the
    // index itself. From 20 in the same text the stops are 16, then 7.
    for (qsizetype i = index - 2; i >= next; --i) {
        if (string.at(i) == u'.')
            return i + 1;
    }
    return next;
}
