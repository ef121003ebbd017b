#pragma once

#include "platform/foundation/Range.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace platform {

// How the find bar matches its search string.
struct TextFindOptions {
    enum class MatchType {
        Contains,   // anywhere
        StartsWith, // at the start of a word
        FullWord,   // a whole word: word boundaries at both ends
    };
    bool ignoreCase = true;
    MatchType matchType = MatchType::Contains;

    friend bool operator==(const TextFindOptions&, const TextFindOptions&) = default;
};

// Finds the occurrences of a search string in a text: no widgets, no event loop, so the find bar,
// its tests and its benchmark share it. Matches never overlap; each search goes on after the end
// of the match before it. A word boundary lies where a word character (letter, digit, mark or
// underscore) meets something that is not one, or at either end of the text; characters beyond
// the Basic Multilingual Plane are judged as the whole code point, never by half a surrogate pair.
class TextFindEngine {
public:
    TextFindEngine() = default;
    TextFindEngine(const QString& pattern, TextFindOptions options);

    const QString& pattern() const { return m_pattern; }
    TextFindOptions options() const { return m_options; }
    // An empty pattern finds nothing.
    bool isEmpty() const { return m_pattern.isEmpty(); }

    // Appends the matches that start in [from, to) of the text, searching from `from`, and returns
    // where the search goes on for the matches after them (the end of the last match, or `to`).
    // Searching a text chunk by chunk, each chunk from the previous return value, gives the same
    // matches as one search of the whole text.
    qsizetype findInRange(QStringView text, qsizetype from, qsizetype to, std::vector<Range>& matches) const;
    std::vector<Range> findAll(QStringView text) const;
    // Whether a match lies exactly at the range (a selection the Replace command may replace).
    bool matchesExactly(QStringView text, Range range) const;

    static bool isWordBoundary(QStringView text, qsizetype index);

private:
    bool acceptsAt(QStringView text, qsizetype index) const;

    QString m_pattern;
    TextFindOptions m_options;
};

} // namespace platform
