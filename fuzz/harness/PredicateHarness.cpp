/*
 * Turns raw fuzz bytes into inputs for the predicate code and checks laws that must hold whatever
 * the bytes are. Both checks return an empty string when the laws hold or the input does not
 * apply, and otherwise a sentence naming the law that broke. The first parses a format, writes it
 * out and parses it again. The second has no reference answers: it compares the matcher's answers
 * with one another across operators, options and Unicode normal forms.
 */
#include "fuzz/harness/FuzzHarnesses.h"

#include "platform/foundation/Predicate.h"
#include "platform/foundation/PredicateStringMatcher.h"
#include "search/SnippetPredicateSubject.h"

#include <QList>

namespace fuzzharness {

using platform::Predicate;
using platform::PredicateStringMatcher;

// Goes text, predicate, text, predicate, text. The input itself is not compared with the first
// written form, since many spellings can parse to one predicate; from the first written form on,
// the text must stay fixed.
QString predicateFormat(const QByteArray& input) {
    const QString format = QString::fromUtf8(input);
    const Predicate::KeyPaths& keyPaths = SnippetPredicateSubject::keyPaths();
    Predicate::ParseError error;
    const std::optional<Predicate> predicate = Predicate::fromFormat(format, keyPaths, &error);
    // Refusing the input is a good outcome as long as the parser filled in a message.
    if (!predicate)
        return error.message.isEmpty() ? QStringLiteral("refused without a reason") : QString();
    const QString written = predicate->predicateFormat();
    const std::optional<Predicate> back = Predicate::fromFormat(written, keyPaths, &error);
    if (!back)
        return QStringLiteral("its written form does not read back: %1").arg(error.toString());
    // This comparison of texts runs for predicates with dates too, so they are still held to a
    // stable written form when the comparison of values below leaves them out.
    if (back->predicateFormat() != written)
        return QStringLiteral("its written form is not written the same again");
    // Only dates may change on the way (the written form keeps microseconds); anything else
    // read back is the same predicate.
    if (!written.contains(QLatin1String("NSDate")) && *back != *predicate)
        return QStringLiteral("its written form reads back as another predicate");
    return {};
}

namespace {

using Op = Predicate::Operator;
using Options = Predicate::Options;

// A high surrogate directly followed by a low one counts as one character and both are stepped
// over. D83D DE00 passes, while DE00 alone, or D83D at the end, fails.
bool validUtf16(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            return false;
    }
    return true;
}

} // namespace

QString stringMatcher(const QByteArray& input) {
    // Two bytes of set-up, then UTF-16 units: the first byte splits them into text and pattern.
    if (input.size() < 2)
        return {};
    const auto* bytes = reinterpret_cast<const uchar*>(input.constData());
    QString units;
    // Units are little-endian, so the bytes 41 00 give U+0041. An odd byte at the end is dropped.
    for (qsizetype i = 2; i + 1 < input.size(); i += 2)
        units.append(QChar(char16_t(bytes[i] | (bytes[i + 1] << 8))));
    // The modulus is one more than the length so that the split can also fall after the last unit.
    // With 5 units and a first byte of 13, 13 % 6 = 1 leaves one unit of text and four of pattern.
    const qsizetype split = units.isEmpty() ? 0 : bytes[0] % (units.size() + 1);
    const QString text = units.left(split);
    const QString pattern = units.mid(split);
    if (pattern.isEmpty())
        return {};

    // The index is a bit mask of the options: bit 0 ignores case, bit 1 ignores diacritics. The
    // superset test below relies on this order.
    const QList<Options> allOptions = {Options(), Options(Predicate::Option::CaseInsensitive),
                                       Options(Predicate::Option::DiacriticInsensitive),
                                       Options(Predicate::Option::CaseInsensitive) |
                                           Predicate::Option::DiacriticInsensitive};
    // The implications below use these positions as numbers: 0 equal, 1 begins-with, 2 ends-with,
    // 3 contains.
    const QList<Op> ops = {Op::EqualTo, Op::BeginsWith, Op::EndsWith, Op::Contains};
    const auto name = [](Op op) {
        switch (op) {
        case Op::EqualTo:
            return QStringLiteral("==");
        case Op::BeginsWith:
            return QStringLiteral("BEGINSWITH");
        case Op::EndsWith:
            return QStringLiteral("ENDSWITH");
        default:
            return QStringLiteral("CONTAINS");
        }
    };
    bool answers[4][4];
    for (int o = 0; o < 4; ++o)
        for (int k = 0; k < 4; ++k)
            answers[o][k] = PredicateStringMatcher::match(ops[k], text, pattern, allOptions[o]);
    for (int o = 0; o < 4; ++o) {
        // equal ⇒ begins-with and ends-with ⇒ contains
        if (answers[o][0] && !(answers[o][1] && answers[o][2]))
            return QStringLiteral("equal but not begins-with and ends-with (options %1)").arg(o);
        if ((answers[o][1] || answers[o][2]) && !answers[o][3])
            return QStringLiteral("begins-with or ends-with but not contains (options %1)").arg(o);
        // Options only widen: every superset of the options matches too.
        for (int wider = 0; wider < 4; ++wider) {
            // Skips sets that lack an option of o. For o = 1, the sets 1 and 3 are compared, 0 and
            // 2 are not.
            if ((wider & o) != o)
                continue;
            for (int k = 0; k < 4; ++k)
                if (answers[o][k] && !answers[wider][k])
                    return QStringLiteral("%1 matches with options %2 but not with %3")
                        .arg(name(ops[k]))
                        .arg(o)
                        .arg(wider);
        }
    }
    // Canonically equivalent texts and patterns answer alike.
    if (validUtf16(units)) {
        // An "é" is U+00E9 in form C and "e" with U+0301 in form D. Texts and patterns are paired
        // in all four ways, and the answer for the raw units is the one to meet.
        const QList<QString> texts = {text.normalized(QString::NormalizationForm_C),
                                      text.normalized(QString::NormalizationForm_D)};
        const QList<QString> patterns = {pattern.normalized(QString::NormalizationForm_C),
                                         pattern.normalized(QString::NormalizationForm_D)};
        for (int o = 0; o < 4; ++o)
            for (int k = 0; k < 4; ++k)
                for (const QString& t : texts)
                    for (const QString& p : patterns)
                        if (PredicateStringMatcher::match(ops[k], t, p, allOptions[o]) != answers[o][k])
                            return QStringLiteral("%1 answers differently for a canonically equivalent form "
                                                  "(options %2)")
                                .arg(name(ops[k]))
                                .arg(o);
    }
    return {};
}

} // namespace fuzzharness
