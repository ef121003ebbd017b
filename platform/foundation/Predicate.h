#pragma once

#include "platform/foundation/PredicateConstant.h"

#include <QDateTime>
#include <QFlags>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

namespace platform {

class PredicateSubject;

// A predicate over objects, read from and written as predicate format strings.
//
// Only the forms this program writes are understood: comparisons of a key path with a constant
// (==, !=, <, <=, >, >=, BEGINSWITH, ENDSWITH, CONTAINS; options [c], [d], [cd]; the modifier
// ANY for to-many key paths), dates written as CAST(<seconds>, "NSDate") or relative to now as
// CAST(CAST(now(), "NSNumber") - <seconds>, "NSDate"), TRUEPREDICATE, FALSEPREDICATE, and AND, OR,
// NOT with parentheses. Smart groups and search settings can come from imported libraries, so a
// string is never evaluated beyond that: function calls, SUBQUERY, variables, aggregates, regular
// expressions, unknown key paths and anything else are rejected with an error when parsing, and
// the size and nesting depth of a string are capped.
//
// The key paths a string may use, with their types, come from the caller. Every comparison is
// type-checked against them when parsing: text operators on text, ordering on numbers and dates,
// ANY exactly on to-many key paths, options only on text.
//
// Text comparison follows the platform: canonically equivalent strings are equal (both sides are
// compared in decomposed form, and a match never ends between a base character and its combining
// marks); [c] ignores case by full Unicode case folding (ß matches SS); [d] ignores diacritics by
// removing the non-spacing marks of the decomposed form (é matches e). BEGINSWITH, ENDSWITH and
// CONTAINS with an empty string are false, as on the platform. See PredicateStringMatcher.
//
// A value is cheap to copy and never changes once built.
class Predicate {
public:
    enum class Kind { True, False, Comparison, And, Or, Not };
    enum class Operator {
        EqualTo,
        NotEqualTo,
        LessThan,
        LessThanOrEqualTo,
        GreaterThan,
        GreaterThanOrEqualTo,
        BeginsWith,
        EndsWith,
        Contains,
    };
    enum class Modifier { Direct, Any };
    enum class Option { CaseInsensitive = 0x1, DiacriticInsensitive = 0x2 };
    Q_DECLARE_FLAGS(Options, Option)

    // The types of the key paths a predicate string may use.
    enum class KeyType {
        String,           // text; compared with ==, !=, BEGINSWITH, ENDSWITH, CONTAINS
        StringCollection, // several texts (a to-many key path); compared only with ANY
        Number,           // compared with ==, !=, <, <=, >, >=
        Boolean,          // compared with == and != against 1, 0, YES, NO, TRUE, FALSE
        Date,             // compared with ==, !=, <, <=, >, >= against a date or a relative date
    };
    using KeyPaths = QHash<QString, KeyType>;

    struct ParseError {
        qsizetype position = -1; // UTF-16 offset into the format string
        QString message;
        // "message (at position N)".
        QString toString() const;
    };

    // Longer strings are refused before parsing; stored predicates are a few hundred characters.
    static constexpr qsizetype kMaximumFormatLength = 65536;
    // Parentheses and NOTs nested deeper than this are refused.
    static constexpr int kMaximumNestingDepth = 64;

    // TRUEPREDICATE.
    Predicate();

    // Parses a predicate format string. Returns nothing and fills `error` when the string is not
    // one of the understood forms.
    static std::optional<Predicate> fromFormat(const QString& format, const KeyPaths& keyPaths,
                                               ParseError* error = nullptr);
    // Parses a format with placeholders: %@ takes the next argument as a value (QString, number,
    // bool or QDateTime) and %K takes the next argument (a QString) as a key path. Arguments are
    // never parsed as format text, so they cannot change the shape of the predicate. Every
    // argument must be used.
    static std::optional<Predicate> fromFormat(const QString& format, const QVariantList& arguments,
                                               const KeyPaths& keyPaths, ParseError* error = nullptr);

    static Predicate truePredicate();
    static Predicate falsePredicate();
    static Predicate comparison(const QString& keyPath, Operator op, const PredicateConstant& value,
                                Options options = {}, Modifier modifier = Modifier::Direct);
    // An AND of no predicates is true, an OR of none is false.
    static Predicate andPredicate(const QList<Predicate>& subpredicates);
    static Predicate orPredicate(const QList<Predicate>& subpredicates);
    static Predicate notPredicate(const Predicate& subpredicate);

    Kind kind() const;
    // And, Or or Not.
    bool isCompound() const;
    // The operands of And and Or, the one operand of Not; empty otherwise.
    QList<Predicate> subpredicates() const;
    // The parts of a comparison; defaults otherwise.
    QString keyPath() const;
    Operator operatorType() const;
    Modifier modifier() const;
    Options options() const;
    PredicateConstant constant() const;

    // The canonical format string. Parsing it gives back a predicate with the same format string.
    // Operands of AND and OR that are themselves compound are parenthesized, as is the operand of
    // NOT; an AND or OR of one predicate is written as that predicate.
    QString predicateFormat() const;

    // Relative dates are taken from `now`; the overload without it uses the current time.
    bool evaluate(const PredicateSubject& subject) const;
    bool evaluate(const PredicateSubject& subject, const QDateTime& now) const;

    // Structural equality.
    bool operator==(const Predicate& other) const;
    bool operator!=(const Predicate& other) const { return !(*this == other); }

private:
    struct Node;
    explicit Predicate(std::shared_ptr<const Node> node);
    bool evaluate(const PredicateSubject& subject, double nowReferenceTime) const;
    void write(QString& out, bool asOperand) const;

    std::shared_ptr<const Node> d;
};

} // namespace platform

Q_DECLARE_OPERATORS_FOR_FLAGS(platform::Predicate::Options)
