#pragma once

// Building and rendering the program's errors. Every failure the program reports itself is an
// error of the domain "Quillery" whose code is chosen where the failure happens.
//
// Absent texts are null QStrings (QString()), an absent underlying error is a null
// platform::Error, and no options is an empty list.

#include "QuilleryKit/Errors/QYErrorRecoveryOption.h"
#include "platform/foundation/Error.h"

#include <QList>
#include <QString>

#include <memory>

inline const QString QuilleryErrorDomain = QStringLiteral("Quillery");

// A new error of the domain "Quillery". The description falls back to defaultDescription(), so
// every such error has one. Given recovery options get the dismiss option ("Cancel") appended
// and become the error's recovery attempter and its list of option titles.
platform::Error errorWithCode(qint64 code, const QString& description = QString(),
                              const QString& recoverySuggestion = QString(),
                              const QString& reason = QString(),
                              const platform::Error& underlyingError = platform::Error(),
                              const QList<QYErrorRecoveryOption>& recoveryOptions = {});

// "The operation couldn’t be completed.", translated; looked up on every call.
QString defaultDescription();

// The error this one wraps, or nullptr.
std::shared_ptr<const platform::Error> underlyingError(const platform::Error& error);

// For an error of our domain its own description entry (null when it has none); for any other
// domain its localized description, unless that is just the generic default text (then null).
QString nullableLocalizedDescription(const platform::Error& error);

// What users read: the description and the recovery suggestion joined by one space, either one
// alone when the other is missing, null when there is nothing to say.
QString userDescription(const platform::Error& error);

// Identifies an error in diagnostics by its chain of domains and codes:
// "Quillery 12.NSCocoaErrorDomain 4".
QString errorTrace(const platform::Error& error);
