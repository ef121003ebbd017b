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

// Full case folding. Upper-casing applies the special casings that expand one character into
// several (ß → SS, ﬁ → FI, ΐ → Ϊ́), and simple folding then lowers the result; two characters
// stay uppercase-shaped on that path and are folded by hand: ẞ (which simple-folds to ß) and İ.
QString fullCaseFold(const QString& text) {
    QString out = text.toUpper().toCaseFolded();
    if (out.contains(QChar(0x00DF)))
        out.replace(QChar(0x00DF), QStringLiteral("ss"));
    if (out.contains(QChar(0x0130)))
        out.replace(QChar(0x0130), QStringLiteral("i\u0307"));
    return out;
}

QString withoutNonSpacingMarks(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t ucs4 = QChar::surrogateToUcs4(c, text.at(i + 1));
            if (QChar::category(ucs4) != QChar::Mark_NonSpacing) {
                out.append(c);
                out.append(text.at(i + 1));
            }
            ++i;
            continue;
        }
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out;
}

// A match ending at `end` must not leave a combining mark of its last character outside it.
bool endsOnBoundary(const QString& text, qsizetype end) {
    if (end >= text.size())
        return true;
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
        QString run = text.mid(i, end - i);
        if (caseless)
            run = fullCaseFold(run);
        run = run.normalized(QString::NormalizationForm_D);
        if (options.testFlag(Predicate::Option::DiacriticInsensitive))
            run = withoutNonSpacingMarks(run);
        out.append(run);
        i = end;
    }
    return out;
}

bool PredicateStringMatcher::matchFolded(Predicate::Operator op, const QString& text,
                                         const QString& pattern) {
    switch (op) {
    case Predicate::Operator::EqualTo:
        return text == pattern;
    case Predicate::Operator::NotEqualTo:
        return text != pattern;
    case Predicate::Operator::BeginsWith:
        return !pattern.isEmpty() && text.startsWith(pattern) && endsOnBoundary(text, pattern.size());
    case Predicate::Operator::EndsWith:
        return !pattern.isEmpty() && text.endsWith(pattern);
    case Predicate::Operator::Contains: {
        if (pattern.isEmpty())
            return false;
        for (qsizetype from = 0;;) {
            const qsizetype at = text.indexOf(pattern, from);
            if (at < 0)
                return false;
            if (endsOnBoundary(text, at + pattern.size()))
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
    return matchFolded(op, fold(text, options), fold(pattern, options));
}

} // namespace platform
