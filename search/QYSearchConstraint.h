#pragma once

#include "platform/foundation/Predicate.h"

#include <QHashFunctions>
#include <QString>

// One filter token of a search: a folder, a tag or a language, with the text shown for it, the
// value it filters on and the number of snippets it keeps as the count index counted them.
//
// Two constraints are equal when they filter on the same value, whatever their kind, display
// value or count.
class QYSearchConstraint {
public:
    static inline const QString FolderName = QStringLiteral("FOLDER");
    static inline const QString LanguageName = QStringLiteral("LANG");
    static inline const QString TagName = QStringLiteral("TAG");

    QYSearchConstraint(const QString& name, const QString& displayValue, const QString& underlyingValue,
                       qint64 targetCount);

    // "FOLDER", "LANG" or "TAG".
    QString constraintName() const { return m_name; }
    void setConstraintName(const QString& name) { m_name = name; }
    // The folder title, tag title or language display name.
    QString constraintDisplayValue() const { return m_displayValue; }
    void setConstraintDisplayValue(const QString& value) { m_displayValue = value; }
    // The folder UUID, tag UUID or language identifier.
    QString constraintUnderlyingValue() const { return m_underlyingValue; }
    void setConstraintUnderlyingValue(const QString& value) { m_underlyingValue = value; }
    // The spelling is the stored property's own.
    qint64 constriantTargetCount() const { return m_targetCount; }
    void setConstriantTargetCount(qint64 count) { m_targetCount = count; }

    // The predicate over snippets: the snippet's own folder, any fragment's language, or any of
    // its tags equal to the underlying value; always true for an unknown kind.
    platform::Predicate predicateValue() const;
    // The target count in decimal.
    QString constraintCountDisplayValue() const;
    // The predicate's format string.
    QString description() const;

    bool isEqual(const QYSearchConstraint& other) const {
        return m_underlyingValue == other.m_underlyingValue;
    }
    friend bool operator==(const QYSearchConstraint& a, const QYSearchConstraint& b) { return a.isEqual(b); }
    size_t hash() const { return qHash(m_underlyingValue); }

private:
    QString m_name;
    QString m_displayValue;
    QString m_underlyingValue;
    qint64 m_targetCount = 0;
};

inline size_t qHash(const QYSearchConstraint& constraint, size_t seed = 0) {
    return qHash(constraint.constraintUnderlyingValue(), seed);
}
