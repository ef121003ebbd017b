#include "platform/foundation/PredicateStringMatcher.h"

namespace platform {

namespace {

bool isAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

void lowerAscii(QChar* chars, qsizetype count) {
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t u = chars[i].unicode();
        if (u >= 'A' && u <= 'Z')
            chars[i] = QChar(u + 0x20);
    }
}

QString asciiLower(const QString& text) {
    QString out = text;
    lowerAscii(out.data(), out.size());
    return out;
}

// Whether the character may have a full case folding of several characters (ß → ss, ﬁ → fi,
// ΐ → ΐ): the ranges where Unicode's special casings expand one character into several.
bool mayExpandWhenFolded(char32_t c) {
    return c == 0x00DF || c == 0x0149 || c == 0x01F0 || c == 0x0390 || c == 0x03B0 || c == 0x0587 ||
           (c >= 0x1E96 && c <= 0x1E9A) || (c >= 0x1F50 && c <= 0x1FFF) || (c >= 0xFB00 && c <= 0xFB17);
}

// Full case folding, character by character. Each character takes its own simple folding, so
// that letters which only upper-case alike stay apart (dotless ı and i fold apart, as Unicode's
// folding has it); the few that fold into several characters are expanded through their special
// upper-casing (the same letters as their folding) and then folded. ẞ and İ fold by hand: their
// upper-casing does not expand.
QString fullCaseFold(const QString& text) {
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        char32_t code = c.unicode();
        qsizetype length = 1;
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            length = 2;
        }
        if (code == 0x1E9E) {
            out.append(QLatin1String("ss"));
        } else if (code == 0x0130) {
            out.append(QStringLiteral("i\u0307"));
        } else if (mayExpandWhenFolded(code)) {
            out.append(QStringView(text).mid(i, length).toString().toUpper().toCaseFolded());
        } else {
            const char32_t folded = QChar::toCaseFolded(code);
            if (QChar::requiresSurrogates(folded)) {
                out.append(QChar(QChar::highSurrogate(folded)));
                out.append(QChar(QChar::lowSurrogate(folded)));
            } else {
                out.append(QChar(char16_t(folded)));
            }
        }
        i += length - 1;
    }
    return out;
}

// A non-spacing mark that [d] removes. Not one that case folding turns into a letter (U+0345
// folds to ι): with [c] it is that letter, and [d] must not drop what [c] matches on, nor match
// without [c] what [cd] refuses.
bool isRemovableMark(char32_t c) {
    if (QChar::category(c) != QChar::Mark_NonSpacing)
        return false;
    const char32_t folded = QChar::toCaseFolded(c);
    return folded == c || QChar::isMark(folded);
}

QString withoutNonSpacingMarks(const QString& text) {
    QString out;
    out.reserve(text.size());
    QString removed; // the last mark removed since the last character kept
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t ucs4 = QChar::surrogateToUcs4(c, text.at(i + 1));
            if (!isRemovableMark(ucs4)) {
                out.append(c);
                out.append(text.at(i + 1));
                removed.clear();
            } else {
                removed = text.mid(i, 2);
            }
            ++i;
            continue;
        }
        if (isRemovableMark(c.unicode())) {
            removed = QString(c);
            continue;
        }
        // Two halves of a surrogate pair that marks kept apart stay apart: joined, they would read
        // as a character the text does not hold, and a lone half found without [d] would be lost.
        if (c.isLowSurrogate() && !removed.isEmpty() && !out.isEmpty() && out.back().isHighSurrogate())
            out.append(removed);
        out.append(c);
        removed.clear();
    }
    return out;
}

// Whether a match may begin or end at `index` without cutting a surrogate pair in two: half a
// character is no match.
bool onCharacterBoundary(const QString& text, qsizetype index) {
    return index <= 0 || index >= text.size() || !text.at(index).isLowSurrogate() ||
           !text.at(index - 1).isHighSurrogate();
}

// A match ending at `end` must not leave a combining mark of its last character outside it.
bool endsOnBoundary(const QString& text, qsizetype end) {
    if (end >= text.size())
        return true;
    if (!onCharacterBoundary(text, end))
        return false;
    const QChar c = text.at(end);
    if (c.isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate())
        return !QChar::isMark(QChar::surrogateToUcs4(c, text.at(end + 1)));
    return !c.isMark();
}

} // namespace

QString PredicateStringMatcher::fold(const QString& text, Predicate::Options options) {
    const bool caseless = options.testFlag(Predicate::Option::CaseInsensitive);
    if (isAscii(text))
        return caseless ? asciiLower(text) : text;

    // ASCII characters never decompose, never take part in canonical reordering (they are all
    // starters) and fold on their own; so the text is folded run by run, and only the runs of
    // other characters pay for normalization.
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        const bool ascii = text.at(i).unicode() < 0x80;
        qsizetype end = i + 1;
        while (end < size && (text.at(end).unicode() < 0x80) == ascii)
            ++end;
        if (ascii) {
            const qsizetype from = out.size();
            out.append(QStringView(text).mid(i, end - i));
            if (caseless)
                lowerAscii(out.data() + from, end - i);
            i = end;
            continue;
        }
        // Decomposed before folding as well as after: folding can turn a combining mark into a
        // letter (U+0345 folds to ι), so folding text in different canonical orders would give
        // different results.
        QString run = text.mid(i, end - i).normalized(QString::NormalizationForm_D);
        if (caseless)
            run = fullCaseFold(run).normalized(QString::NormalizationForm_D);
        if (options.testFlag(Predicate::Option::DiacriticInsensitive))
            run = withoutNonSpacingMarks(run);
        out.append(run);
        i = end;
    }
    return out;
}

bool PredicateStringMatcher::matchFolded(Predicate::Operator op, const QString& text,
                                         const QString& pattern) {
    return matchFolded(op, text, pattern, pattern.isEmpty());
}

bool PredicateStringMatcher::matchFolded(Predicate::Operator op, const QString& text, const QString& pattern,
                                         bool patternWasEmpty) {
    if (pattern.isEmpty() && !patternWasEmpty &&
        (op == Predicate::Operator::BeginsWith || op == Predicate::Operator::EndsWith ||
         op == Predicate::Operator::Contains))
        return true;
    switch (op) {
    case Predicate::Operator::EqualTo:
        return text == pattern;
    case Predicate::Operator::NotEqualTo:
        return text != pattern;
    case Predicate::Operator::BeginsWith:
        return !pattern.isEmpty() && text.startsWith(pattern) && endsOnBoundary(text, pattern.size());
    case Predicate::Operator::EndsWith:
        return !pattern.isEmpty() && text.endsWith(pattern) &&
               onCharacterBoundary(text, text.size() - pattern.size());
    case Predicate::Operator::Contains: {
        if (pattern.isEmpty())
            return false;
        for (qsizetype from = 0;;) {
            const qsizetype at = text.indexOf(pattern, from);
            if (at < 0)
                return false;
            if (onCharacterBoundary(text, at) && endsOnBoundary(text, at + pattern.size()))
                return true;
            from = at + 1;
        }
    }
    case Predicate::Operator::LessThan:
    case Predicate::Operator::LessThanOrEqualTo:
    case Predicate::Operator::GreaterThan:
    case Predicate::Operator::GreaterThanOrEqualTo:
        return false;
    }
    return false;
}

bool PredicateStringMatcher::match(Predicate::Operator op, const QString& text, const QString& pattern,
                                   Predicate::Options options) {
    return matchFolded(op, fold(text, options), fold(pattern, options), pattern.isEmpty());
}

} // namespace platform
