#pragma once

#include "editor/Formatters/CodeFormatterError.h"
#include "platform/foundation/Error.h"

#include <QString>

#include <optional>

// Whether formatters indent with tabs: the indent method "Tabs". Read at every call, like the
// tab size ("Preferences TabSize") that gives the indent width.
bool formatterIndentUsesTabs();

// Formats through a formatter type, reaching that type's own hooks (fileExtension, parserName,
// pluginScriptName) even where it inherits `format` from its base.
template <class T> CodeFormatOutcome formatThrough(const QString& source, std::optional<qint64> cursor) {
    if constexpr (requires { T::template format<T>(source, cursor); })
        return T::template format<T>(source, cursor);
    else
        return T::format(source, cursor);
}

// The front end of the code formatters: picks the formatter of a language (its lexer name, the
// "mode") from a fixed table of 17, runs it on the calling thread, and turns every failure into
// one message for the user. Stateless.
class CodeFormatter {
public:
    using FormatterType = CodeFormatOutcome (*)(const QString& source, std::optional<qint64> cursor);

    // The code of every error handed out.
    static constexpr qint64 errorCode = 376;
    // The index of a mode not in the table.
    static constexpr int unsupportedModeIndex = 17;

    // The mode's row (exact, case-sensitive), or unsupportedModeIndex.
    static int modeIndex(const QString& mode);
    // The formatter of a row 0 to 16; nullptr outside.
    static FormatterType formatterType(int modeIndex);

    // Whether the mode has a formatter; when pasting, XML, Markdown and HTML are left alone.
    static bool supportsFormatMode(const QString& mode, bool isPasting);

    // Formats with a cursor (a UTF-16 offset into the source). On failure: nothing, and in
    // `error` (when given) an error of code 376 whose description is the message for the user.
    static std::optional<CodeFormatResult> formatSource(const QString& source, const QString& mode,
                                                        qint64 cursor, platform::Error* error);
    // The same without a cursor.
    static std::optional<CodeFormatResult> formatSource(const QString& source, const QString& mode,
                                                        platform::Error* error);

    // The result, or the message for the user: the formatter's own message trimmed, "The current
    // language is not supported." or "An error occurred." (with an error-level log line).
    struct Outcome {
        std::optional<CodeFormatResult> result;
        QString message;
    };
    static Outcome format(const QString& source, const QString& mode, std::optional<qint64> cursor);
};
