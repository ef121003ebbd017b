#pragma once

#include "platform/foundation/Predicate.h"

#include <QString>

namespace platform {

// The text comparisons of predicates, also usable on their own by code that must answer exactly as
// a predicate would (an index that narrows candidates before a predicate scan, for instance).
//
// Both sides are first brought to a comparable form by fold():
// - always: canonical decomposition (NFD), so that precomposed and decomposed accents are equal;
// - [c]: full Unicode case folding, so that ß, ẞ and SS, or ﬁ and FI, compare equal;
// - [d]: the non-spacing marks of the decomposed form are removed, so é, e and ë compare equal;
//   except marks that case folding turns into letters (U+0345 → ι), which stay.
//   Letters that do not decompose (ø, ł) keep their identity.
// Pure ASCII text takes a shortcut with the same result.
//
// Then the operator is applied to the folded strings: == and != compare them exactly;
// BEGINSWITH, ENDSWITH and CONTAINS are false for an empty pattern (as on the platform) and true for
// one that only folding emptied, and a
// match must not end just before a combining mark, so that without [d] "cafe" does not match
// inside "café". Ordering operators are not text operators and answer false.
class PredicateStringMatcher {
public:
    static QString fold(const QString& text, Predicate::Options options);

    // `text` and `pattern` must both have been folded with `options`.
    static bool matchFolded(Predicate::Operator op, const QString& foldedText, const QString& foldedPattern);
    // The same, told whether the pattern was empty before folding. A pattern that folds to nothing
    // (lone combining marks under [d]) is found in every text: ignoring diacritics leaves nothing
    // to look for, and an option must only ever widen a match.
    static bool matchFolded(Predicate::Operator op, const QString& foldedText, const QString& foldedPattern,
                            bool patternWasEmpty);

    // Folds both sides and matches.
    static bool match(Predicate::Operator op, const QString& text, const QString& pattern,
                      Predicate::Options options);
};

} // namespace platform
