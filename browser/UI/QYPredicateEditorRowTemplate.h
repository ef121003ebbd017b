#pragma once

#include "platform/foundation/Predicate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

// What one simple row of the smart-group editor holds: which template made it, the key path, the
// operator (an index into the template's operators), the value, and for relative dates the unit.
// A row read from a stored predicate keeps that predicate and gives it back unchanged until the
// user changes something in the row, so nothing is rewritten by merely opening the sheet.
struct PredicateRowState {
    int templateIndex = -1;
    QString keyPath;
    int operatorIndex = 0;
    QVariant value; // QString, int, QDateTime or the chosen constant
    int unitIndex = 0;
    std::optional<platform::Predicate> original;
    bool edited = false;
};

// One kind of simple row: the key paths of its first popup, the operators of its second, and
// what stands on the right (text, a 32-bit integer, a date, one of fixed constants). A row turns
// into a comparison predicate of platform::Predicate and back; nothing outside that grammar is
// ever written.
class QYPredicateEditorRowTemplate {
public:
    enum class RightType { Text, Integer, Date, Constants, RelativeDate };
    struct OperatorEntry {
        QString title; // the operator's name as the formatting dictionary knows it ("is", "matches" …)
        platform::Predicate::Operator op;
    };

    QYPredicateEditorRowTemplate(
        QStringList keyPaths, QList<OperatorEntry> operators, RightType rightType,
        platform::Predicate::Options options = {},
        platform::Predicate::Modifier modifier = platform::Predicate::Modifier::Direct,
        QStringList constants = {});
    virtual ~QYPredicateEditorRowTemplate() = default;

    const QStringList& keyPaths() const { return m_keyPaths; }
    const QList<OperatorEntry>& operators() const { return m_operators; }
    RightType rightType() const { return m_rightType; }
    platform::Predicate::Options options() const { return m_options; }
    platform::Predicate::Modifier modifier() const { return m_modifier; }
    const QStringList& constants() const { return m_constants; }

    // Items of the first (key) and second (operator) popup after which a separator follows.
    QList<int> firstItemIndexBeforeSeperators() const { return m_firstSeparators; }
    void setFirstItemIndexBeforeSeperators(const QList<int>& indexes) { m_firstSeparators = indexes; }
    QList<int> secondItemIndexBeforeSeperators() const { return m_secondSeparators; }
    void setSecondItemIndexBeforeSeperators(const QList<int>& indexes) { m_secondSeparators = indexes; }

    // How well the template shows the predicate; 0 when it cannot.
    virtual double matchForPredicate(const platform::Predicate& predicate) const;
    // Fills the row from a predicate the template matches.
    virtual void setPredicate(const platform::Predicate& predicate, PredicateRowState& state) const;
    // The comparison the row stands for.
    virtual platform::Predicate predicateWithState(const PredicateRowState& state) const;
    // A fresh row of this template for the key path.
    PredicateRowState defaultState(int templateIndex, const QString& keyPath) const;

    // The popup's titles with an empty string for each separator: walking the indexes in
    // ascending order, a separator goes after item index + (separators so far) + 1 unless that is
    // beyond the items.
    static QStringList separatedItems(const QStringList& items, QList<int> indexes);

protected:
    int indexOfOperator(platform::Predicate::Operator op) const;

private:
    QStringList m_keyPaths;
    QList<OperatorEntry> m_operators;
    RightType m_rightType;
    platform::Predicate::Options m_options;
    platform::Predicate::Modifier m_modifier;
    QStringList m_constants;
    QList<int> m_firstSeparators;
    QList<int> m_secondSeparators;
};

// "is in the last N units" and "is not in the last N units": the date compared with now minus N
// times the unit's factor (one more than the unit's length in seconds, which is how the unit is
// recognised when the predicate is read back).
class QYDateRelativeRowTemplate : public QYPredicateEditorRowTemplate {
public:
    struct Unit {
        QString name; // the localization key: "minutes" … "years"
        double factor;
    };
    // By increasing factor.
    static const QList<Unit>& availableUnits();

    explicit QYDateRelativeRowTemplate(const QStringList& leftKeyPaths);

    // count × the factor of the unit at that index; 0 for an index beyond the units.
    static double timeIntervalFromBase(int unitIndex, qint64 count);
    // The count and unit of an interval that a factor divides exactly (the largest such factor);
    // the out-parameters keep their values when none does. Nothing without out-parameters.
    static void getBase(qint64* count, int* unitIndex, double interval);
    // The count and unit the row shows for a stored interval: the exact ones when a factor divides
    // it, else the nearest whole count of the largest unit that fits (never a silent "0 minutes").
    static QPair<qint64, int> displayedBase(double interval);

    double matchForPredicate(const platform::Predicate& predicate) const override;
    void setPredicate(const platform::Predicate& predicate, PredicateRowState& state) const override;
    platform::Predicate predicateWithState(const PredicateRowState& state) const override;
};

// The editor's top row and its nested groups: All (AND), Any (OR) and None (NOT of an OR).
class QYCompoundPredicateEditorRowTemplate {
public:
    explicit QYCompoundPredicateEditorRowTemplate(QList<platform::Predicate::Kind> compoundTypes)
        : m_compoundTypes(std::move(compoundTypes)) {}
    const QList<platform::Predicate::Kind>& compoundTypes() const { return m_compoundTypes; }
    // 0.2 for a compound predicate of one of the row's types, else 0.
    double matchForPredicate(const platform::Predicate& predicate) const;

private:
    QList<platform::Predicate::Kind> m_compoundTypes;
};

// The smart-group editor's rows, texts and formatting.
namespace QYPredicateEditorRows {

// The seven simple templates in the editor's order (after the compound row).
const QList<std::shared_ptr<QYPredicateEditorRowTemplate>>& standardTemplates();
const QYCompoundPredicateEditorRowTemplate& compoundTemplate();
// The key paths a stored predicate may use (those of snippets).
const platform::Predicate::KeyPaths& keyPaths();
// "Title", "Folder" … for the thirteen key paths (and "Gist" for isGist).
QString displayNameForKeyPath(const QString& keyPath);
// The operator's text, with the earlier/later wording on date key paths.
QString displayNameForOperator(const QString& operatorTitle, bool dateKeyPath);
bool isDateKeyPath(const QString& keyPath);
// The best simple template for a comparison; -1 when none shows it.
int templateIndexForPredicate(const platform::Predicate& predicate);
// The formatting dictionary of the editor for the key paths and their display names.
QVariantMap formattingDictionaryFromLocalizations(const QList<QPair<QString, QString>>& keyPathNames);
// The thirteen key paths with their display names, in the editor's order.
QList<QPair<QString, QString>> keyPathDisplayNames();
// QYIsOneValueTransformer: YES exactly for a value whose integer value is 1.
bool isOneValueTransformer(const QVariant& value);

} // namespace QYPredicateEditorRows
