/*
 * Answers every request with executableNotFound and the expected program path, ignoring both
 * source and cursor, so callers handle Swift like any other failed format.
 */
#include "editor/Formatters/SwiftCodeFormatter.h"

#include "QuilleryKit/AppShell/SharedSupport.h"

CodeFormatOutcome SwiftCodeFormatter::format(const QString& source, std::optional<qint64> cursor) {
    Q_UNUSED(source);
    Q_UNUSED(cursor);
    return CodeFormatterError(CodeFormatterError::executableNotFound,
                              SharedSupport::path(QStringLiteral("Vendors/swift-format")) +
                                  QStringLiteral(" (no formatter for Swift source is installed)"));
}
