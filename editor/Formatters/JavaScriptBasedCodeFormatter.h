#pragma once

#include "editor/Formatters/CodeFormatterError.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ScriptContext;

// The text written as the inside of a JSON (and so JavaScript) double-quoted string literal,
// without the quotation marks: quotes, backslashes, line breaks and other control characters come
// out as escapes, so the result can be placed between double quotes in a script. Scripts that
// carry user text into a script context (the formatters, the language detector) build their
// literals with this and nothing else.
//
// Total: every text has a literal. A lone surrogate (which has no UTF-8 form) is written as its
// \uXXXX escape, and so are U+2028 and U+2029, which older engines do not accept raw in a
// literal.
QString jsonEscapedStringLiteral(const QString& text);

// Formatters that run a generated script in a JavaScript context: JSON, and the Prettier family
// (PrettierCodeFormatter.h). User text reaches a script only as a string literal made by
// jsonEscapedStringLiteral().
class JavaScriptBasedCodeFormatter {
public:
    template <class Self = JavaScriptBasedCodeFormatter>
    static CodeFormatOutcome format(const QString& source, std::optional<qint64> cursor) {
        Q_UNUSED(source);
        Q_UNUSED(cursor);
        return CodeFormatterError(CodeFormatterError::notImplemented);
    }

    // A new context with the named scripts (paths under Vendors/ in the shared-support folder)
    // evaluated in order. A script that cannot be read fails the call; what a script's own
    // evaluation answers is not looked at.
    static CodeFormatExpected<std::shared_ptr<ScriptContext>> makeContext(const QStringList& scriptNames);

    // The completion value of `script` run in a context that holds the named scripts: the
    // formatter's value, or "nil" (invalidResult) when the script gave none.
    //
    // Loading Prettier takes longer than formatting a page with it, so a context loaded with a
    // list of scripts is kept and used again by the next call with the same list (calls wait for
    // one another; a context is never used by two threads at once). Each call only assigns its
    // own `source` and calls the formatter, so nothing of one call reaches the next. A context
    // without scripts is made fresh every time: it costs next to nothing.
    static CodeFormatExpected<QString> evaluate(const QStringList& scriptNames, const QString& script);

    // Whether loaded contexts are kept (the default). Off, every call loads its scripts anew.
    static void setReusesLoadedContexts(bool reuses);
    static bool reusesLoadedContexts();
    // Drops every kept context.
    static void discardLoadedContexts();

    // The tag both generated scripts put before an exception's text.
    static QString errorTag() { return QStringLiteral("[CodeFormatterError]"); }
    // The rules for a script's value: the formatted text, or the failure it stands for. With
    // `firstLineOnly` an error message ends at its first line feed (Prettier's messages carry a
    // code frame after it).
    static CodeFormatExpected<QString> interpretValue(const CodeFormatExpected<QString>& value,
                                                      bool firstLineOnly);
};
