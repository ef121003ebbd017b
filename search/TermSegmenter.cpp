/*
 * Decides for single UTF-16 units whether they belong to a term, and cuts text at those that do
 * not. ASCII is answered from a 128-bit table filled by the constructor, other units from the
 * additional characters and their Unicode category. The pieces are views, so the text must outlive
 * them.
 */
#include "search/TermSegmenter.h"

#include <QChar>

TermSegmenter::TermSegmenter(const QString& additionalTermCharacters) {
    for (char16_t u = 0; u < 0x80; ++u) {
        const bool term = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        // 'a' is 97 = 3 * 32 + 1, so it is bit 1 of word 3.
        if (term)
            m_asciiTermUnits[u >> 5] |= 1u << (u & 31);
    }
    for (const QChar c : additionalTermCharacters) {
        const char16_t u = c.unicode();
        // Surrogates are not kept, as isNonAsciiTermUnit accepts them anyway.
        if (u < 0x80)
            m_asciiTermUnits[u >> 5] |= 1u << (u & 31);
        else if (!QChar::isSurrogate(u))
            m_additional.append(c);
    }
    // NUL separates terms in the vocabulary's buffer: it must never be part of a term.
    m_asciiTermUnits[0] &= ~1u;
}

bool TermSegmenter::isNonAsciiTermUnit(char16_t unit) const {
    if (QChar::isSurrogate(unit))
        return true;
    if (!m_additional.isEmpty() && m_additional.contains(QChar(unit)))
        return true;
    switch (QChar::category(char32_t(unit))) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return false;
    default:
        return true;
    }
}

QList<QStringView> TermSegmenter::pieces(QStringView text) const {
    QList<QStringView> result;
    const char16_t* data = text.utf16();
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isTermUnit(data[i])) {
            result.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The run after the last separator; empty when the text ends with one.
    result.append(text.mid(start));
    return result;
}
