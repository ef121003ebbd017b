/*
 * Defines which conditions the editor can show and converts between a comparison and the state of
 * a row. templateIndexForPredicate has the standard templates score a comparison, the chosen
 * template's setPredicate fills a PredicateRowState, and predicateWithState turns that state back
 * into a comparison. A state that was read and not edited gives back its original predicate, so
 * opening and saving loses nothing. Relative dates have a template of their own that maps seconds
 * to a count and a unit. The remaining functions supply the labels; operator titles serve as
 * internal keys and are translated just for display.
 */
#include "browser/UI/QYPredicateEditorRowTemplate.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "search/SnippetPredicateSubject.h"

#include <cmath>
#include <limits>

using platform::Predicate;
using platform::PredicateConstant;
using Op = Predicate::Operator;

// The modifier takes part in matching, the options do not. A stored comparison with other options
// therefore still gets a row and keeps them until it is edited, when the template's own options
// replace them.
QYPredicateEditorRowTemplate::QYPredicateEditorRowTemplate(QStringList keyPaths,
                                                           QList<OperatorEntry> operators,
                                                           RightType rightType, Predicate::Options options,
                                                           Predicate::Modifier modifier,
                                                           QStringList constants)
    : m_keyPaths(std::move(keyPaths)), m_operators(std::move(operators)), m_rightType(rightType),
      m_options(options), m_modifier(modifier), m_constants(std::move(constants)) {}

int QYPredicateEditorRowTemplate::indexOfOperator(Op op) const {
    for (int i = 0; i < m_operators.size(); ++i)
        if (m_operators[i].op == op)
            return i;
    return -1;
}

// Scores 1 when this template can show the comparison and 0 when it can't: key path, modifier,
// operator and kind of constant all have to fit.
double QYPredicateEditorRowTemplate::matchForPredicate(const Predicate& predicate) const {
    if (predicate.kind() != Predicate::Kind::Comparison || !m_keyPaths.contains(predicate.keyPath()) ||
        predicate.modifier() != m_modifier || indexOfOperator(predicate.operatorType()) < 0)
        return 0;
    const PredicateConstant constant = predicate.constant();
    switch (m_rightType) {
    case RightType::Text:
        return constant.kind() == PredicateConstant::Kind::String ? 1 : 0;
    case RightType::Integer:
        // The value must fit the spin box and the int of the state: 3 is accepted, 2.5 is not, and
        // neither is 2147483648.
        return constant.kind() == PredicateConstant::Kind::Number &&
                       constant.numberValue() == std::trunc(constant.numberValue()) &&
                       std::abs(constant.numberValue()) <= std::numeric_limits<qint32>::max()
                   ? 1
                   : 0;
    // Takes fixed dates. A constant counted back from now is of another kind and belongs to the
    // relative template.
    case RightType::Date:
        return constant.kind() == PredicateConstant::Kind::Date ? 1 : 0;
    case RightType::Constants:
        // A string outside the list, such as "Maybe" for isGist, has no row, and that makes the
        // editor refuse the whole predicate.
        return constant.kind() == PredicateConstant::Kind::String &&
                       m_constants.contains(constant.stringValue())
                   ? 1
                   : 0;
    case RightType::RelativeDate:
        // The subclass for relative dates overrides this method and does its own matching.
        return 0;
    }
    return 0;
}

// Meant for a predicate that matchForPredicate accepted; the cast to int relies on the range
// tested there. The template index is left for the caller to set.
void QYPredicateEditorRowTemplate::setPredicate(const Predicate& predicate, PredicateRowState& state) const {
    state.keyPath = predicate.keyPath();
    state.operatorIndex = std::max(0, indexOfOperator(predicate.operatorType()));
    const PredicateConstant constant = predicate.constant();
    switch (m_rightType) {
    case RightType::Text:
    case RightType::Constants:
        state.value = constant.stringValue();
        break;
    case RightType::Integer:
        state.value = int(constant.numberValue());
        break;
    case RightType::Date:
        state.value = constant.dateValue();
        break;
    case RightType::RelativeDate:
        break;
    }
    // Kept whole because the state has no place for the comparison's options, which would
    // otherwise be replaced by the template's on saving.
    state.original = predicate;
    state.edited = false;
}

Predicate QYPredicateEditorRowTemplate::predicateWithState(const PredicateRowState& state) const {
    if (state.original && !state.edited)
        return *state.original;
    // An operator index out of range falls back to the first operator. first() is evaluated in
    // either case, so a template needs at least one operator.
    const Op op = m_operators.value(state.operatorIndex, m_operators.first()).op;
    PredicateConstant constant;
    switch (m_rightType) {
    case RightType::Text:
        constant = PredicateConstant::fromString(state.value.toString());
        break;
    case RightType::Constants:
        // A value that is not in the list is written as the first constant, which is "Yes" for
        // isGist.
        constant = PredicateConstant::fromString(
            m_constants.contains(state.value.toString()) ? state.value.toString() : m_constants.value(0));
        break;
    case RightType::Integer:
        constant = PredicateConstant::fromNumber(state.value.toInt());
        break;
    case RightType::Date:
        // A state without a valid date is written with the current time, so the comparison still
        // has a date to compare with.
        constant = PredicateConstant::fromDate(
            state.value.toDateTime().isValid() ? state.value.toDateTime() : QDateTime::currentDateTimeUtc());
        break;
    case RightType::RelativeDate:
        break;
    }
    return Predicate::comparison(state.keyPath, op, constant, m_options, m_modifier);
}

PredicateRowState QYPredicateEditorRowTemplate::defaultState(int templateIndex,
                                                             const QString& keyPath) const {
    PredicateRowState state;
    state.templateIndex = templateIndex;
    state.keyPath = keyPath;
    // There is no original to give back, so the state counts as edited from the beginning.
    state.edited = true;
    switch (m_rightType) {
    case RightType::Text:
        state.value = QString();
        break;
    case RightType::Constants:
        state.value = m_constants.value(0);
        break;
    case RightType::Integer:
    case RightType::RelativeDate:
        state.value = 0;
        break;
    case RightType::Date:
        state.value = QDateTime::currentDateTimeUtc();
        break;
    }
    return state;
}

// An index names the item that an empty string is to follow. With the five text operators and {1,
// 3}, the first goes to position 2 and the second to 3 + 1 + 1 = 5, giving is, is not, "", begins
// with, ends with, "", contains.
QStringList QYPredicateEditorRowTemplate::separatedItems(const QStringList& items, QList<int> indexes) {
    // Ascending order is needed because the offset counts the separators already put in before the
    // current position.
    std::sort(indexes.begin(), indexes.end());
    QStringList result = items;
    int inserted = 0;
    for (const int index : indexes) {
        const int position = index + inserted + 1;
        // Equal to the size is allowed and puts a separator at the end; an index beyond the last
        // item is skipped.
        if (position > result.size())
            continue;
        result.insert(position, QString());
        ++inserted;
    }
    return result;
}

// ===== Relative dates =====

const QList<QYDateRelativeRowTemplate::Unit>& QYDateRelativeRowTemplate::availableUnits() {
    // Ordered from the smallest factor to the largest, which getBase and displayedBase both depend
    // on; the position is also the index in the unit popup. Stored intervals are multiples of
    // these factors, so changing one alters how existing predicates are displayed.
    static const QList<Unit> units = {
        {QStringLiteral("minutes"), 61},       {QStringLiteral("hours"), 3601},
        {QStringLiteral("days"), 86401},       {QStringLiteral("weeks"), 604801},
        {QStringLiteral("months"), 2627425.0}, {QStringLiteral("years"), 31536001},
    };
    return units;
}

QYDateRelativeRowTemplate::QYDateRelativeRowTemplate(const QStringList& leftKeyPaths)
    : QYPredicateEditorRowTemplate(
          leftKeyPaths,
          {{QStringLiteral("matches"), Op::GreaterThan}, {QStringLiteral("is like"), Op::LessThan}},
          RightType::RelativeDate) {}

// Three days give 3 * 86401 = 259203 seconds. The product is taken in double, so a large count of
// years does not overflow an integer. An unknown unit gives 0.
double QYDateRelativeRowTemplate::timeIntervalFromBase(int unitIndex, qint64 count) {
    const QList<Unit>& units = availableUnits();
    if (unitIndex < 0 || unitIndex >= units.size())
        return 0;
    return double(count) * units[unitIndex].factor;
}

// Tries the largest unit first and takes the first that divides without remainder. 7202 is no
// whole number of years, months, weeks or days, but 7202 / 3601 = 2, so it gives 2 hours. Seven
// days are 604807, not a multiple of the 604801 of a week, and so stay days. An interval of 0
// comes out as 0 years. Without a match the outputs are left as they were.
void QYDateRelativeRowTemplate::getBase(qint64* count, int* unitIndex, double interval) {
    if (!count || !unitIndex)
        return;
    const QList<Unit>& units = availableUnits();
    for (int i = int(units.size()) - 1; i >= 0; --i) {
        const double quotient = interval / units[i].factor;
        if (quotient == std::trunc(quotient)) {
            *count = qint64(quotient);
            *unitIndex = i;
            return;
        }
    }
}

QPair<qint64, int> QYDateRelativeRowTemplate::displayedBase(double interval) {
    // getBase reports failure just by leaving its outputs alone, so the -1 set here tells whether
    // a unit was found.
    qint64 count = -1;
    int unit = -1;
    getBase(&count, &unit, interval);
    if (unit >= 0)
        return {count, unit};
    const QList<Unit>& units = availableUnits();
    int largest = 0;
    for (int i = 0; i < units.size(); ++i)
        if (std::abs(interval) >= units[i].factor)
            largest = i;
    // For an interval no unit divides, rounds to the largest unit that is not longer than it. 7200
    // falls short of two hours of 3601, but 7200 / 3601 rounds to 2 hours. Below 61 the unit stays
    // minutes, so 30 shows as 0. This affects the display; the original is kept until the row is
    // edited.
    return {qint64(std::llround(interval / units[largest].factor)), largest};
}

// Takes "less than" and "greater than" against a time before now, without a modifier. The score is
// the largest double, so it beats the 1 of a plain template.
double QYDateRelativeRowTemplate::matchForPredicate(const Predicate& predicate) const {
    if (predicate.kind() == Predicate::Kind::Comparison && keyPaths().contains(predicate.keyPath()) &&
        predicate.modifier() == Predicate::Modifier::Direct &&
        (predicate.operatorType() == Op::LessThan || predicate.operatorType() == Op::GreaterThan) &&
        predicate.constant().kind() == PredicateConstant::Kind::DateBeforeNow)
        return std::numeric_limits<double>::max();
    return 0;
}

void QYDateRelativeRowTemplate::setPredicate(const Predicate& predicate, PredicateRowState& state) const {
    state.keyPath = predicate.keyPath();
    // The index follows the constructor's order. A date greater than now minus the interval lies
    // inside the period, which is "is in the last"; less than means it lies before the period, "is
    // not in the last".
    state.operatorIndex = predicate.operatorType() == Op::LessThan ? 1 : 0;
    const auto [count, unit] = displayedBase(predicate.constant().numberValue());
    state.value = int(count);
    state.unitIndex = unit;
    state.original = predicate;
    state.edited = false;
}

Predicate QYDateRelativeRowTemplate::predicateWithState(const PredicateRowState& state) const {
    if (state.original && !state.edited)
        return *state.original;
    // Uses the count and unit shown. After an edit, a row that was read from 7200 and displayed as
    // 2 hours is therefore written with multiples of 3601.
    const double interval = timeIntervalFromBase(state.unitIndex, state.value.toInt());
    const Op op = state.operatorIndex == 1 ? Op::LessThan : Op::GreaterThan;
    return Predicate::comparison(state.keyPath, op, PredicateConstant::secondsBeforeNow(interval));
}

// ===== Compound rows =====

double QYCompoundPredicateEditorRowTemplate::matchForPredicate(const Predicate& predicate) const {
    // A fitting compound scores less than the 1 of a fitting condition, and other predicates score
    // 0.
    return predicate.isCompound() && m_compoundTypes.contains(predicate.kind()) ? 0.2 : 0;
}

// ===== The editor's rows =====

namespace QYPredicateEditorRows {

namespace {
using Entry = QYPredicateEditorRowTemplate::OperatorEntry;
// The order matters twice: a row's operatorIndex is a position in this list, and the separator
// indexes set in standardTemplates count along it.
const QList<Entry> textOperators = {{QStringLiteral("is"), Op::EqualTo},
                                    {QStringLiteral("is not"), Op::NotEqualTo},
                                    {QStringLiteral("begins with"), Op::BeginsWith},
                                    {QStringLiteral("ends with"), Op::EndsWith},
                                    {QStringLiteral("contains"), Op::Contains}};
const QList<Entry> orderOperators = {
    {QStringLiteral("is"), Op::EqualTo},
    {QStringLiteral("is not"), Op::NotEqualTo},
    {QStringLiteral("is less than"), Op::LessThan},
    {QStringLiteral("is less than or equal to"), Op::LessThanOrEqualTo},
    {QStringLiteral("is greater than"), Op::GreaterThan},
    {QStringLiteral("is greater than or equal to"), Op::GreaterThanOrEqualTo}};
const Predicate::Options insensitive =
    Predicate::Option::CaseInsensitive | Predicate::Option::DiacriticInsensitive;
} // namespace

// Built on first use and then shared by the rows, so a template holds nothing that belongs to one
// row. The position in the list is the templateIndex kept in row states and in the operator
// popup's data.
const QList<std::shared_ptr<QYPredicateEditorRowTemplate>>& standardTemplates() {
    using T = QYPredicateEditorRowTemplate;
    static const QList<std::shared_ptr<T>> templates = [] {
        auto title =
            std::make_shared<T>(QStringList{QStringLiteral("title"), QStringLiteral("localizedCategory")},
                                textOperators, T::RightType::Text, insensitive);
        // The gist flag is compared as one of two strings, not as a boolean, so the stored
        // constant has to be exactly "Yes" or "No".
        auto gist = std::make_shared<T>(
            QStringList{QStringLiteral("isGist")}, QList<Entry>{{QStringLiteral("is"), Op::EqualTo}},
            T::RightType::Constants, Predicate::Options(), Predicate::Modifier::Direct,
            QStringList{QStringLiteral("Yes"), QStringLiteral("No")});
        auto author = std::make_shared<T>(QStringList{QStringLiteral("githubUsername")}, textOperators,
                                          T::RightType::Text, insensitive);
        // These paths lead to several tags or fragments, so the comparison carries the Any
        // modifier and holds if one of them fits. The same key without that modifier matches no
        // template.
        auto any =
            std::make_shared<T>(QStringList{QStringLiteral("tags.title"), QStringLiteral("parts.title"),
                                            QStringLiteral("parts.language.displayName"),
                                            QStringLiteral("parts.note"), QStringLiteral("parts.content")},
                                textOperators, T::RightType::Text, insensitive, Predicate::Modifier::Any);
        auto counts =
            std::make_shared<T>(QStringList{QStringLiteral("tagsCount"), QStringLiteral("partsCount"),
                                            QStringLiteral("attachmentsCount")},
                                orderOperators, T::RightType::Integer);
        const QStringList dates{QStringLiteral("dateCreated"), QStringLiteral("canonicalDateModified")};
        auto date = std::make_shared<T>(dates, orderOperators, T::RightType::Date);
        auto relative = std::make_shared<QYDateRelativeRowTemplate>(dates);
        for (const auto& row : {title, author, any, counts})
            row->setSecondItemIndexBeforeSeperators({1, 3});
        // Index 5 is the last of the six operators, so this separator ends the list and parts it
        // from the relative operators that follow for the same key.
        date->setSecondItemIndexBeforeSeperators({1, 5});
        // Together with the two lines below, this divides the key popup into title, folder, gist
        // and author, then the five Any paths, then the three counts, then the dates.
        author->setFirstItemIndexBeforeSeperators({0});
        any->setFirstItemIndexBeforeSeperators({4});
        counts->setFirstItemIndexBeforeSeperators({2});
        // Sets the order of the key popup. date has to precede relative, because choosing a key
        // takes the first template that has it.
        return QList<std::shared_ptr<T>>{title, gist, author, any, counts, date, relative};
    }();
    return templates;
}

const QYCompoundPredicateEditorRowTemplate& compoundTemplate() {
    static const QYCompoundPredicateEditorRowTemplate compound(
        {Predicate::Kind::Not, Predicate::Kind::And, Predicate::Kind::Or});
    return compound;
}

const Predicate::KeyPaths& keyPaths() {
    return SnippetPredicateSubject::keyPaths();
}

// isGist is left out: displayNameForKeyPath names it itself, and the formatting dictionary adds
// its Yes and No rows separately.
QList<QPair<QString, QString>> keyPathDisplayNames() {
    return {
        {QStringLiteral("title"), QYLocalizedString("Title")},
        {QStringLiteral("localizedCategory"), QYLocalizedString("Folder")},
        {QStringLiteral("tags.title"), QYLocalizedString("Any tag")},
        {QStringLiteral("parts.title"), QYLocalizedString("Any fragment’s title")},
        {QStringLiteral("parts.language.displayName"), QYLocalizedString("Any fragment’s language")},
        {QStringLiteral("parts.note"), QYLocalizedString("Any fragment’s description")},
        {QStringLiteral("parts.content"), QYLocalizedString("Any fragment’s content")},
        {QStringLiteral("tagsCount"), QYLocalizedString("Tags count")},
        {QStringLiteral("partsCount"), QYLocalizedString("Fragments count")},
        {QStringLiteral("attachmentsCount"), QYLocalizedString("Attachments count")},
        {QStringLiteral("githubUsername"), QYLocalizedString("Gist author")},
        {QStringLiteral("dateCreated"), QYLocalizedString("Date created")},
        {QStringLiteral("canonicalDateModified"), QYLocalizedString("Date modified")},
    };
}

QString displayNameForKeyPath(const QString& keyPath) {
    if (keyPath == QLatin1String("isGist"))
        return QYLocalizedString("Gist");
    for (const auto& [path, name] : keyPathDisplayNames())
        if (path == keyPath)
            return name;
    return keyPath;
}

// Has to name the same paths as the dates list in standardTemplates, or the operators of a date
// key lose their wording.
bool isDateKeyPath(const QString& keyPath) {
    return keyPath == QLatin1String("dateCreated") || keyPath == QLatin1String("canonicalDateModified");
}

// The two relative operators use the titles "is like" and "matches" as keys and get their real
// wording here. For dates, "less than" reads as "earlier than"; a count keeps the plain title.
QString displayNameForOperator(const QString& title, bool dateKeyPath) {
    if (title == QLatin1String("is like"))
        return QYLocalizedString("is not in the last");
    if (title == QLatin1String("matches"))
        return QYLocalizedString("is in the last");
    if (dateKeyPath) {
        if (title == QLatin1String("is less than"))
            return QYLocalizedString("is earlier than");
        if (title == QLatin1String("is less than or equal to"))
            return QYLocalizedString("is earlier than or equal to");
        if (title == QLatin1String("is greater than"))
            return QYLocalizedString("is later than");
        if (title == QLatin1String("is greater than or equal to"))
            return QYLocalizedString("is later than or equal to");
    }
    return QYLocalizedString(title.toUtf8().constData());
}

// Gives the position in standardTemplates, or -1 if no template scores above 0. On equal scores
// the earlier template stays, because a later one must be strictly better.
int templateIndexForPredicate(const Predicate& predicate) {
    int best = -1;
    double bestMatch = 0;
    const auto& templates = standardTemplates();
    for (int i = 0; i < templates.size(); ++i) {
        const double match = templates[i]->matchForPredicate(predicate);
        if (match > bestMatch) {
            bestMatch = match;
            best = i;
        }
    }
    return best;
}

// Maps a row format written with internal names to the same format with labels. Untranslated,
// "%[title]@ %[contains]@ %@" maps to "%[Title]@ %[contains]@ %@".
QVariantMap formattingDictionaryFromLocalizations(const QList<QPair<QString, QString>>& keyPathNames) {
    static const QStringList operatorTitles = {QStringLiteral("is"),
                                               QStringLiteral("is not"),
                                               QStringLiteral("begins with"),
                                               QStringLiteral("ends with"),
                                               QStringLiteral("contains"),
                                               QStringLiteral("is less than"),
                                               QStringLiteral("is less than or equal to"),
                                               QStringLiteral("is greater than"),
                                               QStringLiteral("is greater than or equal to"),
                                               QStringLiteral("is like"),
                                               QStringLiteral("matches")};
    QVariantMap dictionary;
    for (const auto& [keyPath, displayName] : keyPathNames) {
        const bool date = isDateKeyPath(keyPath);
        for (const QString& op : operatorTitles) {
            const QString shown = displayNameForOperator(op, date);
            // Relative date rows have a fourth part, the unit, so they get an entry for each unit.
            // The localized unit name stands on both sides.
            if (date && (op == QLatin1String("is like") || op == QLatin1String("matches"))) {
                for (const QYDateRelativeRowTemplate::Unit& unit :
                     QYDateRelativeRowTemplate::availableUnits()) {
                    const QString localizedUnit = QYLocalizedString(unit.name.toUtf8().constData());
                    // Passing the texts to one arg call fills the places in a single pass, so a
                    // percent sign in a label is not taken for another place.
                    dictionary.insert(
                        QStringLiteral("%[%1]@ %[%2]@ %@ %[%3]@").arg(keyPath, op, localizedUnit),
                        QStringLiteral("%[%1]@ %[%2]@ %@ %[%3]@").arg(displayName, shown, localizedUnit));
                }
                continue;
            }
            dictionary.insert(QStringLiteral("%[%1]@ %[%2]@ %@").arg(keyPath, op),
                              QStringLiteral("%[%1]@ %[%2]@ %@").arg(displayName, shown));
        }
    }
    // The compound formats are their own lookup keys: the English text is the key and its
    // translation the value.
    for (const char* fixed : {"%[All]@ of the following are true", "%[Any]@ of the following are true",
                              "%[None]@ of the following are true"})
        dictionary.insert(QString::fromUtf8(fixed), QYLocalizedString(fixed));
    dictionary.insert(QStringLiteral("%[isGist]@ %[is]@ %[Yes]@"),
                      QYLocalizedString("%[Gist]@ %[is]@ %[Yes]@"));
    dictionary.insert(QStringLiteral("%[isGist]@ %[is]@ %[No]@"),
                      QYLocalizedString("%[Gist]@ %[is]@ %[No]@"));
    return dictionary;
}

// True for a value that converts to the integer 1, such as 1, true or "1". An invalid or null
// value gives false, as does text that is not a number, because it converts to 0.
bool isOneValueTransformer(const QVariant& value) {
    return value.isValid() && !value.isNull() && value.toLongLong() == 1;
}

} // namespace QYPredicateEditorRows
