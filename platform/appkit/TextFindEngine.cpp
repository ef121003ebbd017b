/*
 * Scans a text for a literal search string with QStringView::indexOf and filters each hit by its
 * surroundings. findInRange is the one scanning loop: findAll runs it over the whole text, while a
 * caller working in slices hands its return value back as the next `from`. acceptsAt holds the
 * rules a hit must pass, and matchesExactly applies the same rules to one given range without
 * scanning. Offsets and lengths count UTF-16 units, as QString does.
 */
#include "platform/appkit/TextFindEngine.h"

#include <QChar>

namespace platform {

namespace {

// Marks count as word characters so that a letter written as base plus combining accent stays
// inside its word: between "e" and a following U+0301 there is no boundary.
bool isWordCodePoint(char32_t codePoint) {
    if (codePoint == U'_')
        return true;
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return QChar::isLetterOrNumber(codePoint);
    }
}

// The code point that ends just before `index`, and the one that starts at it.
char32_t codePointBefore(QStringView text, qsizetype index) {
    // Needs index >= 1; isWordBoundary has already answered for both ends of the text.
    const QChar low = text.at(index - 1);
    if (low.isLowSurrogate() && index >= 2 && text.at(index - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(index - 2), low);
    return low.unicode();
}

char32_t codePointAt(QStringView text, qsizetype index) {
    const QChar high = text.at(index);
    if (high.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(high, text.at(index + 1));
    return high.unicode();
}

} // namespace

TextFindEngine::TextFindEngine(const QString& pattern, TextFindOptions options)
    : m_pattern(pattern), m_options(options) {}

bool TextFindEngine::isWordBoundary(QStringView text, qsizetype index) {
    if (index <= 0 || index >= text.size())
        return true;
    // Never between the halves of a surrogate pair.
    if (text.at(index).isLowSurrogate() && text.at(index - 1).isHighSurrogate())
        return false;
    return isWordCodePoint(codePointBefore(text, index)) != isWordCodePoint(codePointAt(text, index));
}

bool TextFindEngine::acceptsAt(QStringView text, qsizetype index) const {
    const qsizetype end = index + m_pattern.size();
    // A match never starts or ends inside a surrogate pair.
    if (index > 0 && text.at(index).isLowSurrogate() && text.at(index - 1).isHighSurrogate())
        return false;
    if (end < text.size() && text.at(end).isLowSurrogate() && text.at(end - 1).isHighSurrogate())
        return false;
    switch (m_options.matchType) {
    case TextFindOptions::MatchType::Contains:
        return true;
    case TextFindOptions::MatchType::StartsWith:
        return isWordBoundary(text, index);
    case TextFindOptions::MatchType::FullWord:
        return isWordBoundary(text, index) && isWordBoundary(text, end);
    }
    return true;
}

qsizetype TextFindEngine::findInRange(QStringView text, qsizetype from, qsizetype to,
                                      std::vector<Range>& matches) const {
    to = std::min(to, text.size());
    // `from` may already lie beyond `to` when the last match ran over the end of its chunk;
    // returning the larger keeps the search from going back into that match.
    if (m_pattern.isEmpty() || from >= to)
        return std::max(from, to);
    const Qt::CaseSensitivity cs = m_options.ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const qsizetype length = m_pattern.size();
    qsizetype position = from;
    while (position < to) {
        // The look-up is not cut off at `to`, so a match that starts in this chunk and ends in the
        // next is found whole.
        const qsizetype found = text.indexOf(QStringView(m_pattern), position, cs);
        if (found < 0 || found >= to)
            return to;
        if (acceptsAt(text, found)) {
            matches.push_back({found, length});
            position = found + length;
        } else {
            // One step only, as a refused hit can overlap a good one: for the full word "a a" in
            // "ba a a" the hit at 1 is refused and the one at 3 accepted.
            position = found + 1;
        }
    }
    return position;
}

std::vector<Range> TextFindEngine::findAll(QStringView text) const {
    std::vector<Range> matches;
    findInRange(text, 0, text.size(), matches);
    return matches;
}

bool TextFindEngine::matchesExactly(QStringView text, Range range) const {
    if (m_pattern.isEmpty() || range.length != m_pattern.size() || range.location < 0 ||
        range.end() > text.size())
        return false;
    const Qt::CaseSensitivity cs = m_options.ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    return text.mid(range.location, range.length).compare(m_pattern, cs) == 0 && acceptsAt(text, range.location);
}

} // namespace platform
