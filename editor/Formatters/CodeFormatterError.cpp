/*
 * Gives formatter errors their log form, with caseName() supplying the name and logDescription()
 * adding the text where the case carries one.
 */
#include "editor/Formatters/CodeFormatterError.h"

QString CodeFormatterError::caseName(Case code) {
    switch (code) {
    case executableNotFound:
        return QStringLiteral("executableNotFound");
    case invalidResult:
        return QStringLiteral("invalidResult");
    case formatterError:
        return QStringLiteral("formatterError");
    case notImplemented:
        return QStringLiteral("notImplemented");
    case rangeOutOfRange:
        return QStringLiteral("rangeOutOfRange");
    case cursorOutOfRange:
        return QStringLiteral("cursorOutOfRange");
    case sharedSupportNotFound:
        return QStringLiteral("sharedSupportNotFound");
    case failedToCreateJSContext:
        return QStringLiteral("failedToCreateJSContext");
    case failedToConvertInputData:
        return QStringLiteral("failedToConvertInputData");
    }
    // Reached only by a value that is none of the enumerators.
    return QStringLiteral("unknown");
}

QString CodeFormatterError::logDescription() const {
    const QString name = caseName(m_case);
    // The text is inserted as it is, inner quotes unescaped. For the remaining cases a text given
    // to the constructor does not show.
    if (m_case == executableNotFound || m_case == invalidResult || m_case == formatterError)
        return name + QStringLiteral("(\"") + m_text + QStringLiteral("\")");
    return name;
}
