#pragma once

#include "editor/Formatters/CodeFormatterError.h"

#include <QStringList>

#include <optional>

// Formatters that run a program from the shared-support folder ("Vendors/<name>") with the
// source on its standard input and read the formatted text from its standard output.
//
// Formatter types are never instantiated: their operations are static, and an operation that a
// derived type may override is read through the type formatted through (`Self`), so formatting
// through CppCodeFormatter uses CppCodeFormatter's fileExtension().
class ExecutableBasedCodeFormatter {
public:
    template <class Self = ExecutableBasedCodeFormatter>
    static CodeFormatOutcome format(const QString& source, std::optional<qint64> cursor) {
        Q_UNUSED(source);
        Q_UNUSED(cursor);
        return CodeFormatterError(CodeFormatterError::notImplemented);
    }

    // Runs Vendors/<name> with the arguments (no shell in between), writes the input as UTF-8 to
    // its standard input and waits for it to exit; both output pipes are drained while it runs.
    // Success is its standard output, which must be non-empty UTF-8.
    static CodeFormatExpected<QString> runExecutable(const QString& name, const QStringList& arguments,
                                                     const QString& input);
};
