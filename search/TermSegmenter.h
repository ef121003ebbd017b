#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>

// Cuts folded text into terms: maximal runs of term units. Letters and digits are term units, as
// is every other character except white space, punctuation (the underscore included: snake_case
// is two terms, found together as a phrase) and control characters, which separate terms.
//
// The decision is made per UTF-16 unit and never depends on the neighbours, so a piece of text
// splits the same way wherever it occurs: if a pattern occurs in a text, the separators of the
// pattern fall on separators of the text. The substring filter relies on that. Combining marks
// and surrogates always belong to terms, so a term never ends between a character and its marks
// or inside a character outside the Basic Multilingual Plane.
class TermSegmenter {
public:
    // `additionalTermCharacters` are treated as term units as well (a query adds "*").
    explicit TermSegmenter(const QString& additionalTermCharacters = QString());

    bool isTermUnit(char16_t unit) const {
        if (unit < 0x80)
            return (m_asciiTermUnits[unit >> 5] >> (unit & 31)) & 1u;
        return isNonAsciiTermUnit(unit);
    }

    // Calls f(term) for each term of the text, in order.
    template <class F> void forEachTerm(QStringView text, F&& f) const {
        const char16_t* data = text.utf16();
        const qsizetype size = text.size();
        qsizetype i = 0;
        while (i < size) {
            while (i < size && !isTermUnit(data[i]))
                ++i;
            const qsizetype start = i;
            while (i < size && isTermUnit(data[i]))
                ++i;
            if (i > start)
                f(text.mid(start, i - start));
        }
    }

    // The runs between separators, empty ones included: "a..b" gives a, "", b; "" gives one
    // empty piece; text without separators gives itself.
    QList<QStringView> pieces(QStringView text) const;

private:
    bool isNonAsciiTermUnit(char16_t unit) const;

    std::uint32_t m_asciiTermUnits[4] = {0, 0, 0, 0};
    QString m_additional;
};
