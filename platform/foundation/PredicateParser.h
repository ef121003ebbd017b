#pragma once

#include "platform/foundation/Predicate.h"

#include <QString>
#include <QVariantList>

#include <optional>

namespace platform {

// Reads predicate format strings for Predicate::fromFormat; see there for the forms it accepts.
//
// Grammar (keywords in any letter case):
//   predicate  := unary ( AND unary )* | unary ( OR unary )*    -- && and || too; mixing AND and
//                                                                  OR needs parentheses
//   unary      := ( NOT | ! ) unary | '(' predicate ')' | TRUEPREDICATE | FALSEPREDICATE | comparison
//   comparison := [ ANY ] ( keypath | %K ) operator [ '[' (c|d)+ ']' ] value
//   operator   := == | = | != | <> | < | <= | =< | > | >= | => | BEGINSWITH | ENDSWITH | CONTAINS
//   value      := string | [-] number | YES | NO | TRUE | FALSE | %@
//               | CAST '(' [-] number ',' "NSDate" ')'
//               | CAST '(' CAST '(' now '(' ')' ',' "NSNumber" ')' '-' [-] number ',' "NSDate" ')'
//   string     := "..." | '...'   with escapes \" \' \\ \n \r \t \uXXXX
//
// The parser is a recursive descent whose recursion is bounded by the nesting cap, and the input
// length is capped before anything else, so hostile strings fail fast.
class PredicateParser {
public:
    PredicateParser(const QString& format, const QVariantList* arguments,
                    const Predicate::KeyPaths& keyPaths);

    std::optional<Predicate> parse(Predicate::ParseError* error);

private:
    std::optional<Predicate> parseCompound();
    std::optional<Predicate> parseUnary();
    std::optional<Predicate> parseComparison();
    std::optional<PredicateConstant> parseValue();
    std::optional<PredicateConstant> parseCast(qsizetype start);
    std::optional<double> parseNumber();
    std::optional<QString> parseStringLiteral();
    std::optional<QString> parseKeyPath();
    std::optional<QVariant> takeArgument(qsizetype at);

    void skipSpace();
    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek(qsizetype ahead = 0) const;
    QStringView peekWord() const;
    bool acceptWord(QLatin1String word);
    bool accept(QLatin1String symbol);
    bool expect(QLatin1String symbol, const char* what);
    bool expectWord(QLatin1String word, const char* what);
    bool fail(qsizetype position, const QString& message);

    const QString& m_text;
    const QVariantList* m_arguments;
    const Predicate::KeyPaths& m_keyPaths;
    qsizetype m_pos = 0;
    qsizetype m_argumentIndex = 0;
    int m_depth = 0;
    bool m_failed = false;
    Predicate::ParseError m_error;
};

} // namespace platform
