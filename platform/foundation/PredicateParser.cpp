/*
 * Turns predicate format text into a Predicate by recursive descent, checking key paths and types
 * as it reads. parse() starts parseCompound(), which joins operands from parseUnary(); that one
 * goes back to parseCompound() for parentheses and otherwise reads a constant predicate or a
 * comparison. The methods share a cursor, a nesting depth, an argument index and the first error
 * recorded by fail(). Since parse() resets none of these, a parser object serves for one parse. An
 * empty optional or a false result passes a failure up to parse(), which hands out the error.
 */
#include "platform/foundation/PredicateParser.h"
#include "platform/foundation/UUIDText.h"

#include <QDateTime>

#include <cmath>

namespace platform {

namespace {

// Only ASCII letters and the underscore start a word, so a key path with other letters cannot be
// spelled in the text itself; it can still come in through %K.
bool isWordStart(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

bool isWordChar(QChar c) {
    const char16_t u = c.unicode();
    return isWordStart(c) || (u >= '0' && u <= '9');
}

// ASCII digits only, unlike QChar::isDigit(), which also accepts the digits of other scripts.
bool isDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Keywords match in any case, so "and" works like "AND". An empty word, which peekWord() returns
// when no word starts at the cursor, matches none of the keywords.
bool equalsWord(QStringView word, QLatin1String keyword) {
    return word.compare(keyword, Qt::CaseInsensitive) == 0;
}

// Words of the platform's predicate grammar that we do not take as key paths.
bool isReservedWord(QStringView word) {
    // parseKeyPath() consults this list only for words the caller has not listed as key paths.
    // Such a word would fail as an unknown key path anyway; the list gives it a clearer message.
    static const char* const words[] = {
        "AND",    "OR",       "IN",      "NOT",      "ALL",        "ANY",           "SOME",           "NONE",
        "LIKE",   "MATCHES",  "BETWEEN", "CONTAINS", "BEGINSWITH", "ENDSWITH",      "NULL",           "NIL",
        "SELF",   "TRUE",     "YES",     "FALSE",    "NO",         "FIRST",         "LAST",           "SIZE",
        "ANYKEY", "SUBQUERY", "FETCH",   "CAST",     "FUNCTION",   "TRUEPREDICATE", "FALSEPREDICATE",
    };
    for (const char* w : words) {
        if (equalsWord(word, QLatin1String(w)))
            return true;
    }
    return false;
}

// These words are named in the error, where others get the general message about function calls or
// keywords.
bool isUnsupportedConstruct(QStringView word) {
    return equalsWord(word, QLatin1String("SUBQUERY")) || equalsWord(word, QLatin1String("FUNCTION")) ||
           equalsWord(word, QLatin1String("FETCH"));
}

// Equality is in both this set and the one below, so == and != suit text as well as numbers and
// dates.
bool isTextOperator(Predicate::Operator op) {
    return op == Predicate::Operator::EqualTo || op == Predicate::Operator::NotEqualTo ||
           op == Predicate::Operator::BeginsWith || op == Predicate::Operator::EndsWith ||
           op == Predicate::Operator::Contains;
}

// Defined by exclusion: an operator added to the enum counts as ordering here until it is excluded
// too.
bool isOrderingOrEquality(Predicate::Operator op) {
    return op != Predicate::Operator::BeginsWith && op != Predicate::Operator::EndsWith &&
           op != Predicate::Operator::Contains;
}

} // namespace

// The argument list is kept as a pointer and must outlive the parse. Null means that the format
// may not contain placeholders, which differs from an empty list only in the error message.
PredicateParser::PredicateParser(const QString& format, const QVariantList* arguments,
                                 const Predicate::KeyPaths& keyPaths)
    : m_text(format), m_arguments(arguments), m_keyPaths(keyPaths) {}

// Writes to the error only on failure; on success the caller's object is left as it was.
std::optional<Predicate> PredicateParser::parse(Predicate::ParseError* error) {
    std::optional<Predicate> result;
    if (m_text.size() > Predicate::kMaximumFormatLength) {
        // The size counts UTF-16 units, and the reported position is the first unit beyond the
        // limit.
        fail(Predicate::kMaximumFormatLength, QStringLiteral("the predicate is longer than %1 characters")
                                                  .arg(Predicate::kMaximumFormatLength));
    } else if (const qsizetype nul = m_text.indexOf(QChar(0)); nul >= 0) {
        // peek() returns a null character at the end of the text. Refusing raw NULs up front keeps
        // that value unambiguous for the methods that rely on it.
        fail(nul, QStringLiteral("NUL character in the predicate"));
    } else {
        result = parseCompound();
        if (!m_failed) {
            // parseCompound() stops at the first thing that is not AND or OR, so leftovers such as
            // a stray closing parenthesis have to be caught here.
            skipSpace();
            if (!atEnd())
                fail(m_pos, QStringLiteral("unexpected text after the predicate"));
        }
        // An unused argument usually means that format and list do not belong together: "a == %@"
        // with two arguments fails here, at the end of the text.
        if (!m_failed && m_arguments && m_argumentIndex < m_arguments->size())
            fail(m_text.size(), QStringLiteral("more arguments than placeholders"));
    }
    // The result can already hold a predicate when trailing text or a spare argument fails the
    // parse, so the failure flag decides and not the result.
    if (m_failed) {
        if (error)
            *error = m_error;
        return std::nullopt;
    }
    return result;
}

// Reads operands joined by one kind of operator into a flat list: "a == 1 AND b == 2 AND c == 3"
// gives a single And with three operands, not a nested pair.
std::optional<Predicate> PredicateParser::parseCompound() {
    auto first = parseUnary();
    if (!first)
        return std::nullopt;
    QList<Predicate> operands{*first};
    enum { None, And, Or } type = None;
    for (;;) {
        skipSpace();
        // Taken after the spaces and before the operator is consumed, so that the error for mixed
        // operators points at the second operator.
        const qsizetype at = m_pos;
        decltype(type) next = None;
        if (acceptWord(QLatin1String("AND")) || accept(QLatin1String("&&")))
            next = And;
        else if (acceptWord(QLatin1String("OR")) || accept(QLatin1String("||")))
            next = Or;
        else
            break;
        // Precedence between AND and OR is a classic source of misread conditions, and the
        // program always writes the grouping out; so we do not guess one.
        if (type != None && next != type) {
            fail(at, QStringLiteral("AND and OR combined without parentheses"));
            return std::nullopt;
        }
        type = next;
        auto operand = parseUnary();
        if (!operand)
            return std::nullopt;
        operands.append(*operand);
    }
    // A lone operand is returned unwrapped, so parentheses around a single predicate leave no
    // trace in the result.
    if (operands.size() == 1)
        return operands.first();
    return type == And ? Predicate::andPredicate(operands) : Predicate::orPredicate(operands);
}

// Reads one operand: a negation, a parenthesized group, a constant predicate or a comparison. NOT
// takes just the next operand, so "NOT a == 1 AND b == 2" negates only the first comparison. The
// depth goes down again on success only; after a failure the parse ends, so it no longer matters.
std::optional<Predicate> PredicateParser::parseUnary() {
    skipSpace();
    const qsizetype at = m_pos;
    // A "!" followed by "=" belongs to the operator != and must not be read as a negation.
    const bool bang = peek() == QLatin1Char('!') && peek(1) != QLatin1Char('=');
    if (bang || acceptWord(QLatin1String("NOT"))) {
        // acceptWord() has already moved past NOT, but "!" was only peeked at.
        if (bang)
            ++m_pos;
        // Checked before recursing, which bounds the call stack. 64 open levels pass and the 65th
        // is refused; a chain such as "NOT NOT a == 1" counts one level for each NOT.
        if (++m_depth > Predicate::kMaximumNestingDepth) {
            fail(at, QStringLiteral("the predicate is nested too deeply"));
            return std::nullopt;
        }
        // The written form puts every NOT's operand in parentheses, "NOT (NOT (...))": NOT and its
        // parenthesis are one level, so that every NOT read can be written and read again.
        skipSpace();
        std::optional<Predicate> operand;
        if (peek() == QLatin1Char('(')) {
            // The parenthesis is consumed here and not by a nested parseUnary(), which would count
            // a second level for it.
            ++m_pos;
            operand = parseCompound();
            if (operand && !expect(QLatin1String(")"), "a closing parenthesis"))
                return std::nullopt;
        } else {
            operand = parseUnary();
        }
        if (!operand)
            return std::nullopt;
        --m_depth;
        return Predicate::notPredicate(*operand);
    }
    if (peek() == QLatin1Char('(')) {
        if (++m_depth > Predicate::kMaximumNestingDepth) {
            fail(at, QStringLiteral("the predicate is nested too deeply"));
            return std::nullopt;
        }
        ++m_pos;
        auto inner = parseCompound();
        if (!inner || !expect(QLatin1String(")"), "a closing parenthesis"))
            return std::nullopt;
        --m_depth;
        return inner;
    }
    // The constant predicates must be tried before parseComparison(), which would take the word
    // for a key path and reject it as a reserved word.
    if (acceptWord(QLatin1String("TRUEPREDICATE")))
        return Predicate::truePredicate();
    if (acceptWord(QLatin1String("FALSEPREDICATE")))
        return Predicate::falsePredicate();
    return parseComparison();
}

// Reads modifier, key path, operator, options and value in that order. Each part is checked
// against the key path's type as early as possible, so the error points at the part that does not
// fit.
std::optional<Predicate> PredicateParser::parseComparison() {
    skipSpace();
    const qsizetype start = m_pos;
    auto modifier = Predicate::Modifier::Direct;
    const QStringView first = peekWord();
    // This test comes before the key path lookup, so a key path whose first word is any, all, some
    // or none is taken for the modifier even if the caller lists it. Passing it through %K avoids
    // that, since no word starts at "%".
    if (equalsWord(first, QLatin1String("ANY"))) {
        m_pos += first.size();
        modifier = Predicate::Modifier::Any;
    } else if (equalsWord(first, QLatin1String("ALL")) || equalsWord(first, QLatin1String("SOME")) ||
               equalsWord(first, QLatin1String("NONE"))) {
        fail(start, QStringLiteral("%1 is not supported").arg(first.toString().toUpper()));
        return std::nullopt;
    }

    skipSpace();
    const qsizetype keyAt = m_pos;
    QString keyPath;
    // The argument is used whole as a key path and is not parsed, but it still has to pass the
    // lookup below like one written in the text.
    if (peek() == QLatin1Char('%') && peek(1) == QLatin1Char('K')) {
        m_pos += 2;
        const auto argument = takeArgument(keyAt);
        if (!argument)
            return std::nullopt;
        if (argument->typeId() != QMetaType::QString) {
            fail(keyAt, QStringLiteral("the argument for %K must be a key path string"));
            return std::nullopt;
        }
        keyPath = argument->toString();
    } else {
        auto path = parseKeyPath();
        if (!path)
            return std::nullopt;
        keyPath = *path;
    }
    // The lookup is case-sensitive, unlike the keywords. Both kinds of key path, written or from
    // %K, go through it.
    const auto type = m_keyPaths.constFind(keyPath);
    if (type == m_keyPaths.constEnd()) {
        fail(keyAt, QStringLiteral("unknown key path \"%1\"").arg(keyPath));
        return std::nullopt;
    }
    // ANY and to-many key paths require each other. A StringCollection without ANY fails at the
    // key path, and ANY before any other type fails at the modifier.
    const bool toMany = *type == Predicate::KeyType::StringCollection;
    if (toMany && modifier != Predicate::Modifier::Any) {
        fail(keyAt, QStringLiteral("the to-many key path \"%1\" must be compared with ANY").arg(keyPath));
        return std::nullopt;
    }
    if (!toMany && modifier == Predicate::Modifier::Any) {
        fail(start, QStringLiteral("ANY needs a to-many key path, and \"%1\" is not one").arg(keyPath));
        return std::nullopt;
    }

    skipSpace();
    const qsizetype operatorAt = m_pos;
    std::optional<Predicate::Operator> op;
    // accept() matches prefixes and the first hit wins, so longer symbols must stand before their
    // own prefixes. If "=" came before "==", then "a == 1" would take one "=" and leave "= 1" to
    // be read as the value.
    static const struct {
        const char* symbol;
        Predicate::Operator op;
    } symbols[] = {
        {"==", Predicate::Operator::EqualTo},
        {"=<", Predicate::Operator::LessThanOrEqualTo},
        {"=>", Predicate::Operator::GreaterThanOrEqualTo},
        {"=", Predicate::Operator::EqualTo},
        {"!=", Predicate::Operator::NotEqualTo},
        {"<>", Predicate::Operator::NotEqualTo},
        {"<=", Predicate::Operator::LessThanOrEqualTo},
        {"<", Predicate::Operator::LessThan},
        {">=", Predicate::Operator::GreaterThanOrEqualTo},
        {">", Predicate::Operator::GreaterThan},
    };
    for (const auto& s : symbols) {
        if (accept(QLatin1String(s.symbol))) {
            op = s.op;
            break;
        }
    }
    if (!op) {
        const QStringView word = peekWord();
        if (equalsWord(word, QLatin1String("BEGINSWITH")))
            op = Predicate::Operator::BeginsWith;
        else if (equalsWord(word, QLatin1String("ENDSWITH")))
            op = Predicate::Operator::EndsWith;
        else if (equalsWord(word, QLatin1String("CONTAINS")))
            op = Predicate::Operator::Contains;
        // Words such as LIKE, MATCHES, IN and BETWEEN fall through to the error that names them;
        // only a missing word gets the general message.
        if (op) {
            m_pos += word.size();
        } else if (!word.isEmpty()) {
            fail(operatorAt,
                 QStringLiteral("the operator %1 is not supported").arg(word.toString().toUpper()));
            return std::nullopt;
        } else {
            fail(operatorAt, QStringLiteral("expected a comparison operator"));
            return std::nullopt;
        }
    }

    Predicate::Options options;
    skipSpace();
    const qsizetype optionsAt = m_pos;
    if (peek() == QLatin1Char('[')) {
        ++m_pos;
        // Requires at least one letter, so "[]" is refused. Letters may come in either order or
        // repeat, since each only sets a flag. Spaces are not skipped inside the brackets, so "[c
        // d]" fails.
        bool any = false;
        for (;;) {
            const QChar c = peek();
            if (c == QLatin1Char(']') && any) {
                ++m_pos;
                break;
            }
            if (c == QLatin1Char('c') || c == QLatin1Char('C')) {
                options |= Predicate::Option::CaseInsensitive;
            } else if (c == QLatin1Char('d') || c == QLatin1Char('D')) {
                options |= Predicate::Option::DiacriticInsensitive;
            } else {
                fail(m_pos, atEnd() ? QStringLiteral("unterminated comparison options")
                                    : QStringLiteral("unsupported comparison option"));
                return std::nullopt;
            }
            any = true;
            ++m_pos;
        }
    }

    // A to-many key path holds texts, so it takes the same operators and options as a single text.
    const bool text = *type == Predicate::KeyType::String || toMany;
    if (text && !isTextOperator(*op)) {
        fail(operatorAt,
             QStringLiteral("\"%1\" is text: compare it with ==, !=, BEGINSWITH, ENDSWITH or CONTAINS")
                 .arg(keyPath));
        return std::nullopt;
    }
    // Must come before the general check below, which would let < and > through for booleans.
    if (*type == Predicate::KeyType::Boolean && *op != Predicate::Operator::EqualTo &&
        *op != Predicate::Operator::NotEqualTo) {
        fail(operatorAt, QStringLiteral("\"%1\" is a boolean: compare it with == or !=").arg(keyPath));
        return std::nullopt;
    }
    if (!text && !isOrderingOrEquality(*op)) {
        fail(operatorAt,
             QStringLiteral("\"%1\" is not text: compare it with ==, !=, <, <=, > or >=").arg(keyPath));
        return std::nullopt;
    }
    if (!text && options) {
        fail(optionsAt, QStringLiteral("comparison options apply to text only"));
        return std::nullopt;
    }

    skipSpace();
    const qsizetype valueAt = m_pos;
    auto value = parseValue();
    if (!value)
        return std::nullopt;
    // Boolean constants are stored as the numbers 1 and 0, so Number and Boolean key paths expect
    // the same kind of constant. Values from %@ are checked here just like written ones.
    bool fits = false;
    switch (*type) {
    case Predicate::KeyType::String:
    case Predicate::KeyType::StringCollection:
        fits = value->kind() == PredicateConstant::Kind::String;
        break;
    case Predicate::KeyType::Number:
    case Predicate::KeyType::Boolean:
        fits = value->kind() == PredicateConstant::Kind::Number;
        break;
    case Predicate::KeyType::Date:
        fits = value->kind() == PredicateConstant::Kind::Date ||
               value->kind() == PredicateConstant::Kind::DateBeforeNow;
        break;
    }
    if (!fits) {
        fail(valueAt, QStringLiteral("the value does not fit the type of \"%1\"").arg(keyPath));
        return std::nullopt;
    }
    return Predicate::comparison(keyPath, *op, *value, options, modifier);
}

// Reads words joined by dots, with no spaces around the dots, and returns the path without
// requiring it to be known; parseComparison() looks it up.
std::optional<QString> PredicateParser::parseKeyPath() {
    skipSpace();
    const qsizetype at = m_pos;
    if (peek() == QLatin1Char('$')) {
        fail(at, QStringLiteral("variables are not supported"));
        return std::nullopt;
    }
    if (peek() == QLatin1Char('@')) {
        fail(at, QStringLiteral("collection operators are not supported"));
        return std::nullopt;
    }
    QString path;
    for (;;) {
        const QStringView word = peekWord();
        // An empty path means that no operand starts here at all, as with empty text or after a
        // dangling AND, hence the wording of the first message.
        if (word.isEmpty()) {
            fail(m_pos, path.isEmpty() ? QStringLiteral("expected a predicate")
                                       : QStringLiteral("expected a key after \".\""));
            return std::nullopt;
        }
        path.append(word);
        m_pos += word.size();
        if (peek() != QLatin1Char('.'))
            break;
        if (peek(1) == QLatin1Char('@')) {
            fail(m_pos + 1, QStringLiteral("collection operators are not supported"));
            return std::nullopt;
        }
        path.append(QLatin1Char('.'));
        ++m_pos;
    }
    // Remembers where the path ends, because the spaces after it are skipped only to look for a
    // parenthesis. "length (x)" is thus still recognized as a function call.
    const qsizetype end = m_pos;
    skipSpace();
    if (peek() == QLatin1Char('(')) {
        const QStringView name = QStringView(m_text).mid(at, end - at);
        fail(at, isUnsupportedConstruct(name)
                     ? QStringLiteral("%1 is not supported").arg(name.toString().toUpper())
                     : QStringLiteral("function calls are not supported"));
        return std::nullopt;
    }
    m_pos = end;
    // A listed key path wins over a reserved word, so a caller may have one named "size". The
    // exception is case-sensitive: with only "size" listed, "SIZE" is still an unexpected keyword.
    if (!m_keyPaths.contains(path) && !path.contains(QLatin1Char('.')) && isReservedWord(path)) {
        fail(at, isUnsupportedConstruct(path) ? QStringLiteral("%1 is not supported").arg(path.toUpper())
                                              : QStringLiteral("unexpected keyword %1").arg(path.toUpper()));
        return std::nullopt;
    }
    return path;
}

// Chooses the form of the value by its first character and then by its first word. It does not
// know the key path's type; parseComparison() checks the fit afterwards.
std::optional<PredicateConstant> PredicateParser::parseValue() {
    skipSpace();
    const qsizetype at = m_pos;
    const QChar c = peek();
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
        auto text = parseStringLiteral();
        if (!text)
            return std::nullopt;
        return PredicateConstant::fromString(*text);
    }
    if (c == QLatin1Char('%')) {
        if (peek(1) != QLatin1Char('@')) {
            fail(at, QStringLiteral("unsupported format placeholder"));
            return std::nullopt;
        }
        m_pos += 2;
        const auto argument = takeArgument(at);
        if (!argument)
            return std::nullopt;
        // Only the listed types are accepted. Numbers go through double, which holds integers
        // exactly up to 2^53.
        switch (argument->typeId()) {
        case QMetaType::QString:
            return PredicateConstant::fromString(argument->toString());
        case QMetaType::Bool:
            return PredicateConstant::fromBoolean(argument->toBool());
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            // A NaN or an infinity has no written form that parseNumber() reads, so it breaks out
            // to the shared error below, as an invalid date does.
            if (std::isfinite(argument->toDouble()))
                return PredicateConstant::fromNumber(argument->toDouble());
            break;
        case QMetaType::QDateTime:
            if (argument->toDateTime().isValid())
                return PredicateConstant::fromDate(argument->toDateTime());
            break;
        default:
            break;
        }
        fail(at, QStringLiteral("the argument for %@ must be a string, a number, a boolean or a date"));
        return std::nullopt;
    }
    // A number needs a digit right at the start or after the minus; "+5" and ".5" end up at
    // "expected a value".
    if (c == QLatin1Char('-') || isDigit(c)) {
        auto number = parseNumber();
        if (!number)
            return std::nullopt;
        return PredicateConstant::fromNumber(*number);
    }
    if (c == QLatin1Char('$')) {
        fail(at, QStringLiteral("variables are not supported"));
        return std::nullopt;
    }
    if (c == QLatin1Char('{')) {
        fail(at, QStringLiteral("aggregates are not supported"));
        return std::nullopt;
    }
    if (c == QLatin1Char('@')) {
        fail(at, QStringLiteral("collection operators are not supported"));
        return std::nullopt;
    }
    const QStringView word = peekWord();
    if (equalsWord(word, QLatin1String("YES")) || equalsWord(word, QLatin1String("TRUE"))) {
        m_pos += word.size();
        return PredicateConstant::fromBoolean(true);
    }
    if (equalsWord(word, QLatin1String("NO")) || equalsWord(word, QLatin1String("FALSE"))) {
        m_pos += word.size();
        return PredicateConstant::fromBoolean(false);
    }
    if (equalsWord(word, QLatin1String("CAST"))) {
        m_pos += word.size();
        return parseCast(at);
    }
    if (equalsWord(word, QLatin1String("NULL")) || equalsWord(word, QLatin1String("NIL"))) {
        fail(at, QStringLiteral("nil is not supported"));
        return std::nullopt;
    }
    if (isUnsupportedConstruct(word)) {
        fail(at, QStringLiteral("%1 is not supported").arg(word.toString().toUpper()));
        return std::nullopt;
    }
    if (!word.isEmpty()) {
        // Looks past the word only to choose the message: "now()" is reported as a function call,
        // "title" as a key path. Moving the cursor does no harm, as the parse fails either way.
        m_pos += word.size();
        skipSpace();
        fail(at, peek() == QLatin1Char('(') ? QStringLiteral("function calls are not supported")
                                            : QStringLiteral("expected a constant value, not a key path"));
        return std::nullopt;
    }
    fail(at, QStringLiteral("expected a value"));
    return std::nullopt;
}

// The two shapes of CAST the program writes: a date, CAST(<seconds>, "NSDate"), and a date
// relative to the time of evaluation, CAST(CAST(now(), "NSNumber") - <seconds>, "NSDate"). Nothing
// else is a function call we evaluate.
std::optional<PredicateConstant> PredicateParser::parseCast(qsizetype start) {
    // Reads a quoted type name and compares it exactly, including case. The quote is checked first
    // because parseStringLiteral() takes whatever character stands at the cursor as its delimiter.
    const auto expectType = [this](QLatin1String name) {
        skipSpace();
        const qsizetype at = m_pos;
        if (peek() != QLatin1Char('"') && peek() != QLatin1Char('\'')) {
            return fail(at, QStringLiteral("expected \"%1\"").arg(name));
        }
        const auto text = parseStringLiteral();
        if (!text)
            return false;
        if (*text != name)
            return fail(at, QStringLiteral("expected \"%1\"; other casts are not supported").arg(name));
        return true;
    };

    if (!expect(QLatin1String("("), "\"(\" after CAST"))
        return std::nullopt;
    skipSpace();
    if (equalsWord(peekWord(), QLatin1String("CAST"))) {
        m_pos += 4;
        // The chain stops at the first piece that does not match, and that piece has then already
        // recorded its error.
        if (!expect(QLatin1String("("), "\"(\" after CAST") || !expectWord(QLatin1String("now"), "now()") ||
            !expect(QLatin1String("("), "now()") || !expect(QLatin1String(")"), "now()") ||
            !expect(QLatin1String(","), "\",\"") || !expectType(QLatin1String("NSNumber")) ||
            !expect(QLatin1String(")"), "\")\"") ||
            !expect(QLatin1String("-"), "\"-\" and a number of seconds"))
            return std::nullopt;
        // The minus sign has been consumed, so this is the interval itself: "- 172802" gives
        // 172802 seconds before now. A second sign is read as part of the number, so "- -60" means
        // 60 seconds after now.
        const auto seconds = parseNumber();
        if (!seconds || !expect(QLatin1String(","), "\",\"") || !expectType(QLatin1String("NSDate")) ||
            !expect(QLatin1String(")"), "\")\""))
            return std::nullopt;
        return PredicateConstant::secondsBeforeNow(*seconds);
    }
    if (peek() != QLatin1Char('-') && !isDigit(peek())) {
        // Reported at the CAST word itself, not at its operand.
        fail(start, QStringLiteral("unsupported CAST"));
        return std::nullopt;
    }
    const auto seconds = parseNumber();
    if (!seconds || !expect(QLatin1String(","), "\",\"") || !expectType(QLatin1String("NSDate")) ||
        !expect(QLatin1String(")"), "\")\""))
        return std::nullopt;
    return PredicateConstant::fromReferenceTime(*seconds);
}

// Scans with a local position and moves the shared cursor only on success.
std::optional<double> PredicateParser::parseNumber() {
    skipSpace();
    const qsizetype at = m_pos;
    qsizetype p = m_pos;
    const auto charAt = [this](qsizetype i) { return i < m_text.size() ? m_text.at(i) : QChar(); };
    if (charAt(p) == QLatin1Char('-'))
        ++p;
    const qsizetype digitsStart = p;
    while (isDigit(charAt(p)))
        ++p;
    if (p == digitsStart) {
        fail(at, QStringLiteral("expected a number"));
        return std::nullopt;
    }
    // The dot belongs to the number only if a digit follows it.
    if (charAt(p) == QLatin1Char('.') && isDigit(charAt(p + 1))) {
        ++p;
        while (isDigit(charAt(p)))
            ++p;
    }
    if (charAt(p) == QLatin1Char('e') || charAt(p) == QLatin1Char('E')) {
        // The exponent is scanned with a second position and taken over only if it has digits.
        // "1e+15" is read whole, while "1e" leaves the "e" behind for the check below to refuse.
        qsizetype q = p + 1;
        if (charAt(q) == QLatin1Char('+') || charAt(q) == QLatin1Char('-'))
            ++q;
        if (isDigit(charAt(q))) {
            while (isDigit(charAt(q)))
                ++q;
            p = q;
        }
    }
    // Keeps a number from running into a word, so "12abc" fails instead of being read as 12 with
    // text after it.
    if (isWordChar(charAt(p))) {
        fail(at, QStringLiteral("malformed number"));
        return std::nullopt;
    }
    bool ok = false;
    const double value = QStringView(m_text).mid(at, p - at).toDouble(&ok);
    // Catches overflow: "1e999" is well formed but has no finite double.
    if (!ok || !std::isfinite(value)) {
        fail(at, QStringLiteral("number out of range"));
        return std::nullopt;
    }
    m_pos = p;
    return value;
}

// The cursor must stand on the opening quote. Only the same character closes the string, so the
// other kind of quote can appear inside unescaped.
std::optional<QString> PredicateParser::parseStringLiteral() {
    const qsizetype at = m_pos;
    const QChar quote = peek();
    ++m_pos;
    QString out;
    while (m_pos < m_text.size()) {
        const QChar c = m_text.at(m_pos++);
        if (c == quote)
            return out;
        if (c != QLatin1Char('\\')) {
            out.append(c);
            continue;
        }
        // A backslash as the last character leaves the loop and is reported as an unterminated
        // string.
        if (m_pos >= m_text.size())
            break;
        const QChar e = m_text.at(m_pos++);
        switch (e.unicode()) {
        case '"':
        case '\'':
        case '\\':
            out.append(e);
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'u': {
            uint code = 0;
            bool ok = m_pos + 4 <= m_text.size();
            for (qsizetype i = 0; ok && i < 4; ++i) {
                const int digit = hexDigitValue(m_text.at(m_pos + i).unicode());
                ok = digit >= 0;
                code = code * 16 + uint(digit);
            }
            if (!ok) {
                // The cursor stands behind the backslash and the "u", so two back is the start of
                // the escape.
                fail(m_pos - 2, QStringLiteral("malformed \\u escape"));
                return std::nullopt;
            }
            m_pos += 4;
            out.append(QChar(char16_t(code)));
            break;
        }
        default:
            fail(m_pos - 2, QStringLiteral("unsupported escape in a string"));
            return std::nullopt;
        }
    }
    fail(at, QStringLiteral("unterminated string"));
    return std::nullopt;
}

// Placeholders of both kinds draw from one list in the order they appear in the text: "%K == %@"
// takes the key path first and the value second.
std::optional<QVariant> PredicateParser::takeArgument(qsizetype at) {
    if (!m_arguments) {
        fail(at, QStringLiteral("format placeholders need arguments"));
        return std::nullopt;
    }
    if (m_argumentIndex >= m_arguments->size()) {
        fail(at, QStringLiteral("more placeholders than arguments"));
        return std::nullopt;
    }
    return m_arguments->at(m_argumentIndex++);
}

void PredicateParser::skipSpace() {
    while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
        ++m_pos;
}

// Yields a null character beyond the end, so callers can look ahead without checking the length.
QChar PredicateParser::peek(qsizetype ahead) const {
    const qsizetype i = m_pos + ahead;
    return i < m_text.size() ? m_text.at(i) : QChar();
}

// Does not skip spaces, so callers that allow them must do so first. The result is a view into the
// text and ends at a dot, which is why parseKeyPath() loops.
QStringView PredicateParser::peekWord() const {
    qsizetype end = m_pos;
    if (end >= m_text.size() || !isWordStart(m_text.at(end)))
        return {};
    while (end < m_text.size() && isWordChar(m_text.at(end)))
        ++end;
    return QStringView(m_text).mid(m_pos, end - m_pos);
}

// Compares the whole word, so "ORDER" is not taken for OR. Leading spaces stay skipped even when
// the word does not match.
bool PredicateParser::acceptWord(QLatin1String word) {
    skipSpace();
    if (!equalsWord(peekWord(), word))
        return false;
    m_pos += word.size();
    return true;
}

// Matches a bare prefix with no check of what follows, so the order in which symbols are tried
// matters to the caller.
bool PredicateParser::accept(QLatin1String symbol) {
    skipSpace();
    if (!QStringView(m_text).mid(m_pos).startsWith(symbol))
        return false;
    m_pos += symbol.size();
    return true;
}

bool PredicateParser::expect(QLatin1String symbol, const char* what) {
    if (accept(symbol))
        return true;
    return fail(m_pos, QStringLiteral("expected %1").arg(QLatin1String(what)));
}

bool PredicateParser::expectWord(QLatin1String word, const char* what) {
    if (acceptWord(word))
        return true;
    return fail(m_pos, QStringLiteral("expected %1").arg(QLatin1String(what)));
}

// Keeps the first error only, so a later failure cannot replace the position closest to the cause.
// The constant false lets callers return the call directly.
bool PredicateParser::fail(qsizetype position, const QString& message) {
    if (!m_failed) {
        m_failed = true;
        m_error.position = position;
        m_error.message = message;
    }
    return false;
}

} // namespace platform
