/*
 * Turns one filter token into a predicate over snippets. The engine joins the predicates of a
 * search's tokens with AND and drops each keyword result that fails any of them.
 */
#include "search/QYSearchConstraint.h"

#include "QuilleryKit/Logging/Logger.h"
#include "search/SnippetPredicateSubject.h"

QYSearchConstraint::QYSearchConstraint(const QString& name, const QString& displayValue,
                                       const QString& underlyingValue, qint64 targetCount) {
    setConstraintName(name);
    setConstraintDisplayValue(displayValue);
    setConstraintUnderlyingValue(underlyingValue);
    setConstriantTargetCount(targetCount);
}

platform::Predicate QYSearchConstraint::predicateValue() const {
    QString format;
    // Chosen from the current name on every call, so a setter takes effect at the next one: "TAG"
    // with value "A1" keeps the snippets that have "A1" among their tag UUIDs.
    if (m_name == FolderName)
        format = QStringLiteral("folderUUID == %@");
    else if (m_name == LanguageName)
        format = QStringLiteral("ANY parts.language.identifier == %@");
    else if (m_name == TagName)
        format = QStringLiteral("ANY tagUUIDs == %@");
    else
        return platform::Predicate::truePredicate();

    platform::Predicate::ParseError error;
    // The value is an argument, never format text, so no value can change what the predicate does.
    const auto predicate = platform::Predicate::fromFormat(format, {m_underlyingValue},
                                                           SnippetPredicateSubject::keyPaths(), &error);
    // A failed parse keeps no snippet and so empties the engine's AND, whereas an unknown kind,
    // answered above, leaves the AND unchanged.
    if (!predicate) {
        QY_LOG(error, core, QStringLiteral("Search constraint predicate failed: %1").arg(error.toString()));
        return platform::Predicate::falsePredicate();
    }
    return *predicate;
}

QString QYSearchConstraint::constraintCountDisplayValue() const {
    return QString::number(m_targetCount);
}

QString QYSearchConstraint::description() const {
    return predicateValue().predicateFormat();
}
