/*
 * Holds a predicate as a tree of nodes that are filled once and then shared read-only. Trees come
 * from the factory methods or from fromFormat(), which also demands that the written form of a
 * parsed tree can be parsed again. write() turns a tree back into text with parentheses around
 * nested compounds, while evaluate() walks it against a subject with one fixed time for the whole
 * tree. The kind of the constant decides how a value is compared, and nil or a value of another
 * type follows one common rule instead of failing.
 */
#include "platform/foundation/Predicate.h"

#include "platform/foundation/PredicateParser.h"
#include "platform/foundation/PredicateStringMatcher.h"
#include "platform/foundation/PredicateSubject.h"
#include "platform/foundation/PropertyList.h"

#include <QStringList>

namespace platform {

// kind decides which fields count: subpredicates for And, Or and Not, the fields from keyPath on
// for Comparison, none for True and False. The rest keep their defaults. A factory fills the node
// while it alone holds it; inside a Predicate the node is const, so foldedPattern cannot fall out
// of step with constant and options.
struct Predicate::Node {
    Kind kind = Kind::True;
    QList<Predicate> subpredicates;
    QString keyPath;
    Operator op = Operator::EqualTo;
    Modifier modifier = Modifier::Direct;
    Options options;
    PredicateConstant constant;
    // The string constant folded once, so that evaluating over many objects folds only their side.
    QString foldedPattern;
};

namespace {

// The operators that have a meaning for a string constant. With the remaining ones, such as
// LessThan, a string comparison falls under the nil rule and is false.
bool isTextOperator(Predicate::Operator op) {
    return op == Predicate::Operator::EqualTo || op == Predicate::Operator::NotEqualTo ||
           op == Predicate::Operator::BeginsWith || op == Predicate::Operator::EndsWith ||
           op == Predicate::Operator::Contains;
}

// Gives the spelling that write() puts out and that has to parse again in acceptIfItReadsBack().
// The switch has no default, so a compiler can warn about an operator missing here.
QLatin1String operatorText(Predicate::Operator op) {
    switch (op) {
    case Predicate::Operator::EqualTo:
        return QLatin1String("==");
    case Predicate::Operator::NotEqualTo:
        return QLatin1String("!=");
    case Predicate::Operator::LessThan:
        return QLatin1String("<");
    case Predicate::Operator::LessThanOrEqualTo:
        return QLatin1String("<=");
    case Predicate::Operator::GreaterThan:
        return QLatin1String(">");
    case Predicate::Operator::GreaterThanOrEqualTo:
        return QLatin1String(">=");
    case Predicate::Operator::BeginsWith:
        return QLatin1String("BEGINSWITH");
    case Predicate::Operator::EndsWith:
        return QLatin1String("ENDSWITH");
    case Predicate::Operator::Contains:
        return QLatin1String("CONTAINS");
    }
    return QLatin1String("==");
}

// Numbers and dates both arrive here as doubles, and equality is exact, with no tolerance.
// BeginsWith, EndsWith and Contains have no meaning for them and are false. With a NaN on either
// side only NotEqualTo holds.
template <typename T> bool ordered(Predicate::Operator op, T left, T right) {
    switch (op) {
    case Predicate::Operator::EqualTo:
        return left == right;
    case Predicate::Operator::NotEqualTo:
        return left != right;
    case Predicate::Operator::LessThan:
        return left < right;
    case Predicate::Operator::LessThanOrEqualTo:
        return left <= right;
    case Predicate::Operator::GreaterThan:
        return left > right;
    case Predicate::Operator::GreaterThanOrEqualTo:
        return left >= right;
    default:
        return false;
    }
}

// Comparing nil (or a value of the wrong type) with a constant: only "not equal" holds.
bool nilResult(Predicate::Operator op) {
    return op == Predicate::Operator::NotEqualTo;
}

// Goes by the stored type and not by whether QVariant could convert: the string 12 would convert
// to a number, yet it counts as the wrong type here. A bool is numeric and compares as 0 or 1; an
// empty QVariant is not numeric.
bool isNumeric(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

QString Predicate::ParseError::toString() const {
    return QStringLiteral("%1 (at position %2)").arg(message).arg(position);
}

// A default Node is of kind True, so a new predicate matches everything. It also gives d a node
// from the start, which the methods below dereference without a test.
Predicate::Predicate() : d(std::make_shared<const Node>()) {}

Predicate::Predicate(std::shared_ptr<const Node> node) : d(std::move(node)) {}

namespace {

// A predicate is only accepted when its written form reads back: otherwise a smart group or search
// setting saved from it could not be opened again. The written form can be longer than the text
// read (escapes, dates with their fraction) or nest deeper (parentheses around operands).
std::optional<Predicate> acceptIfItReadsBack(const QString& format, std::optional<Predicate> parsed,
                                             const Predicate::KeyPaths& keyPaths,
                                             Predicate::ParseError* error) {
    // The parser was handed the error pointer itself, so a failed parse is passed on without
    // touching it.
    if (!parsed)
        return parsed;
    const QString written = parsed->predicateFormat();
    // Text that comes out exactly as it went in is accepted without a second parse.
    if (written == format)
        return parsed;
    Predicate::ParseError inner;
    // Parsed without arguments, since the written form has to stand on its own with its values
    // spelt out. Only success matters here: the tree handed back is the one from the first parse.
    if (PredicateParser(written, nullptr, keyPaths).parse(&inner))
        return parsed;
    // inner.position would count in the written text, which the caller has not seen, so the
    // position is given as 0 and only the message is passed on.
    if (error) {
        error->position = 0;
        error->message =
            QStringLiteral("the predicate could not be read back once written: %1").arg(inner.message);
    }
    return std::nullopt;
}

} // namespace

// The parse runs first, as an argument of the call. The read-back check then sets error only when
// the text parsed but its written form does not.
std::optional<Predicate> Predicate::fromFormat(const QString& format, const KeyPaths& keyPaths,
                                               ParseError* error) {
    return acceptIfItReadsBack(format, PredicateParser(format, nullptr, keyPaths).parse(error), keyPaths,
                               error);
}

std::optional<Predicate> Predicate::fromFormat(const QString& format, const QVariantList& arguments,
                                               const KeyPaths& keyPaths, ParseError* error) {
    return acceptIfItReadsBack(format, PredicateParser(format, &arguments, keyPaths).parse(error), keyPaths,
                               error);
}

Predicate Predicate::truePredicate() {
    return Predicate();
}

Predicate Predicate::falsePredicate() {
    auto node = std::make_shared<Node>();
    node->kind = Kind::False;
    return Predicate(std::move(node));
}

// Stores what it is given without testing that the operator suits the constant. That is settled in
// evaluate(), where LessThan with a string constant, for instance, does not match anything. The
// read-back check of fromFormat() is not made here either.
Predicate Predicate::comparison(const QString& keyPath, Operator op, const PredicateConstant& value,
                                Options options, Modifier modifier) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::Comparison;
    node->keyPath = keyPath;
    node->op = op;
    node->modifier = modifier;
    node->options = options;
    node->constant = value;
    // Folded with the same options that evaluate() applies to the subject's side; with different
    // ones, equal strings could fail to match. Other kinds leave the pattern empty, as only string
    // comparisons read it.
    if (value.kind() == PredicateConstant::Kind::String)
        node->foldedPattern = PredicateStringMatcher::fold(value.stringValue(), options);
    return Predicate(std::move(node));
}

// Keeps the list as given, without flattening nested ANDs or unwrapping a single entry. An empty
// list is allowed and evaluates to true.
Predicate Predicate::andPredicate(const QList<Predicate>& subpredicates) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::And;
    node->subpredicates = subpredicates;
    return Predicate(std::move(node));
}

// An empty list evaluates to false here, because it has no member that could match.
Predicate Predicate::orPredicate(const QList<Predicate>& subpredicates) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::Or;
    node->subpredicates = subpredicates;
    return Predicate(std::move(node));
}

// Stores exactly one subpredicate; write() and evaluate() look at the first entry only.
Predicate Predicate::notPredicate(const Predicate& subpredicate) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::Not;
    node->subpredicates = {subpredicate};
    return Predicate(std::move(node));
}

Predicate::Kind Predicate::kind() const {
    return d->kind;
}

bool Predicate::isCompound() const {
    return d->kind == Kind::And || d->kind == Kind::Or || d->kind == Kind::Not;
}

// Empty for True, False and Comparison.
QList<Predicate> Predicate::subpredicates() const {
    return d->subpredicates;
}
QString Predicate::keyPath() const {
    return d->keyPath;
}
// A predicate that is not a comparison answers the default EqualTo, so look at kind() before
// relying on this.
Predicate::Operator Predicate::operatorType() const {
    return d->op;
}
Predicate::Modifier Predicate::modifier() const {
    return d->modifier;
}
Predicate::Options Predicate::options() const {
    return d->options;
}
PredicateConstant Predicate::constant() const {
    return d->constant;
}

// The outermost predicate gets no parentheses; write() adds them to compounds from the second
// level down.
QString Predicate::predicateFormat() const {
    QString out;
    write(out, false);
    return out;
}

// asOperand says that the text goes inside a larger predicate; And, Or and Not then wrap
// themselves in parentheses, while comparisons stay bare. With x, y and z as comparisons, an And
// over a Not and an Or gives (NOT x) AND (y OR z), so the grouping does not hang on operator
// precedence.
void Predicate::write(QString& out, bool asOperand) const {
    const Node* node = d.get();
    // An AND or OR of one predicate reads as that predicate; writing it so keeps every written
    // string a fixed point of parsing and writing.
    while ((node->kind == Kind::And || node->kind == Kind::Or) && node->subpredicates.size() == 1)
        node = node->subpredicates.first().d.get();

    switch (node->kind) {
    case Kind::True:
        out.append(QLatin1String("TRUEPREDICATE"));
        return;
    case Kind::False:
        out.append(QLatin1String("FALSEPREDICATE"));
        return;
    case Kind::Comparison:
        if (node->modifier == Modifier::Any)
            out.append(QLatin1String("ANY "));
        out.append(node->keyPath);
        out.append(QLatin1Char(' '));
        out.append(operatorText(node->op));
        // Without options there are no brackets. With both, the operator reads like CONTAINS[cd],
        // c before d.
        if (node->options) {
            out.append(QLatin1Char('['));
            if (node->options.testFlag(Option::CaseInsensitive))
                out.append(QLatin1Char('c'));
            if (node->options.testFlag(Option::DiacriticInsensitive))
                out.append(QLatin1Char('d'));
            out.append(QLatin1Char(']'));
        }
        out.append(QLatin1Char(' '));
        out.append(node->constant.predicateFormat());
        return;
    case Kind::And:
    case Kind::Or: {
        // An empty list has no operands to write, so the constant that evaluate() would answer
        // stands in for it: true for And, false for Or.
        if (node->subpredicates.isEmpty()) {
            out.append(node->kind == Kind::And ? QLatin1String("TRUEPREDICATE")
                                               : QLatin1String("FALSEPREDICATE"));
            return;
        }
        if (asOperand)
            out.append(QLatin1Char('('));
        const QLatin1String separator(node->kind == Kind::And ? " AND " : " OR ");
        bool first = true;
        for (const Predicate& sub : node->subpredicates) {
            if (!first)
                out.append(separator);
            first = false;
            sub.write(out, true);
        }
        if (asOperand)
            out.append(QLatin1Char(')'));
        return;
    }
    case Kind::Not:
        if (asOperand)
            out.append(QLatin1Char('('));
        out.append(QLatin1String("NOT "));
        if (node->subpredicates.isEmpty())
            out.append(QLatin1String("TRUEPREDICATE"));
        else
            node->subpredicates.first().write(out, true);
        if (asOperand)
            out.append(QLatin1Char(')'));
        return;
    }
}

// The clock is read once here and handed down, so all relative dates in the tree are measured from
// the same moment.
bool Predicate::evaluate(const PredicateSubject& subject) const {
    return evaluate(subject, QDateTime::currentDateTimeUtc());
}

bool Predicate::evaluate(const PredicateSubject& subject, const QDateTime& now) const {
    return evaluate(subject, PropertyList::toReferenceTime(now));
}

// now is in the seconds of PropertyList::toReferenceTime(), the scale on which dates are compared
// below. And and Or stop at the first subpredicate that settles the answer.
bool Predicate::evaluate(const PredicateSubject& subject, double now) const {
    const Node& node = *d;
    switch (node.kind) {
    case Kind::True:
        return true;
    case Kind::False:
        return false;
    case Kind::And:
        for (const Predicate& sub : node.subpredicates) {
            if (!sub.evaluate(subject, now))
                return false;
        }
        return true;
    case Kind::Or:
        for (const Predicate& sub : node.subpredicates) {
            if (sub.evaluate(subject, now))
                return true;
        }
        return false;
    case Kind::Not:
        return node.subpredicates.isEmpty() || !node.subpredicates.first().evaluate(subject, now);
    case Kind::Comparison:
        break;
    }

    // Compares one value, either that of the whole key path or one item of a list. The constant's
    // kind selects the comparison. A value of another type gets nilResult(), so a number against a
    // string constant is unequal and fails every other operator.
    const auto compareOne = [&node, now](const QVariant& value) -> bool {
        switch (node.constant.kind()) {
        case PredicateConstant::Kind::String:
            if (value.typeId() != QMetaType::QString || !isTextOperator(node.op))
                return nilResult(node.op);
            // The emptiness flag comes from the constant as given, not from its folded form, so
            // the matcher can tell an empty constant from one that folding has emptied.
            return PredicateStringMatcher::matchFolded(
                node.op, PredicateStringMatcher::fold(value.toString(), node.options), node.foldedPattern,
                node.constant.stringValue().isEmpty());
        case PredicateConstant::Kind::Number:
            if (!isNumeric(value))
                return nilResult(node.op);
            // Both sides are compared as doubles, so a 64-bit integer beyond 2^53 is rounded to
            // the nearest double first.
            return ordered(node.op, value.toDouble(), node.constant.numberValue());
        case PredicateConstant::Kind::Date:
        case PredicateConstant::Kind::DateBeforeNow: {
            if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
                return nilResult(node.op);
            // Compared in seconds as doubles: a relative date many years back stays in range.
            const double right = node.constant.kind() == PredicateConstant::Kind::Date
                                     ? node.constant.numberValue()
                                     : now - node.constant.numberValue();
            // For DateBeforeNow the constant is a distance in seconds back from now. With now at
            // 700000000 and a constant of 604800, right is 699395200, so GreaterThan holds for a
            // date at 699500000, which is less than a week old.
            return ordered(node.op, PropertyList::toReferenceTime(value.toDateTime()), right);
        }
        }
        return false;
    };

    const QVariant value = subject.valueForKeyPath(node.keyPath);
    // Direct compares the value as a whole, so a list against a string constant is a wrong type
    // and satisfies only NotEqualTo.
    if (node.modifier == Modifier::Direct)
        return compareOne(value);
    // With ANY one matching item is enough, also for NotEqualTo: a list of a and b satisfies ANY
    // != a because of b. An empty list matches nothing.
    if (value.typeId() == QMetaType::QStringList) {
        const QStringList list = value.toStringList();
        for (const QString& item : list) {
            if (compareOne(item))
                return true;
        }
        return false;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        for (const QVariant& item : list) {
            if (compareOne(item))
                return true;
        }
    }
    // ANY needs a list. A single value or nil is false here even for NotEqualTo, which nil
    // satisfies under Direct.
    return false;
}

bool Predicate::operator==(const Predicate& other) const {
    // Predicates that share a node are equal without walking the tree.
    if (d == other.d)
        return true;
    const Node& a = *d;
    const Node& b = *other.d;
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case Kind::True:
    case Kind::False:
        return true;
    case Kind::Comparison:
        // foldedPattern is left out because it follows from constant and options.
        return a.keyPath == b.keyPath && a.op == b.op && a.modifier == b.modifier && a.options == b.options &&
               a.constant == b.constant;
    case Kind::And:
    case Kind::Or:
    case Kind::Not:
        // Compares member by member in order, recursing through this operator. The same members in
        // another order are unequal, and so are an And of one predicate and that predicate alone,
        // although both are written alike.
        return a.subpredicates == b.subpredicates;
    }
    return false;
}

} // namespace platform
