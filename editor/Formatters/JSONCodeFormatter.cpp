/*
 * Formats JSON by placing the escaped source in a small script, running it in a context without
 * extra scripts, and turning the script's value into a result or a failure. The cursor is not
 * followed, so a success reports NotFound for it.
 */
#include "editor/Formatters/JSONCodeFormatter.h"

#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/Formatters/CodeFormatter.h"

QString JSONCodeFormatter::script(const QString& source) {
    const QString indent = formatterIndentUsesTabs()
                               ? QStringLiteral("'\t'")
                               : QString::number(QYUserDefaults::standardUserDefaults().tabSize());
    // No return is needed: the value of the script is that of the last expression run, either the
    // stringify call or the tagged error text.
    return QStringList{
        QStringLiteral("    var source = \"") + jsonEscapedStringLiteral(source) + QStringLiteral("\";"),
        QStringLiteral("    try {"),
        QStringLiteral("        var json = JSON.parse(source);"),
        QStringLiteral("        JSON.stringify(json, null, ") + indent + QStringLiteral(");"),
        QStringLiteral("    } catch (error) {"),
        QStringLiteral("        \"[CodeFormatterError]\" + error;"),
        QStringLiteral("    }"),
    }
        .join(u'\n');
}

CodeFormatOutcome JSONCodeFormatter::formatJSON(const QString& source) {
    const CodeFormatExpected<QString> value = interpretValue(evaluate({}, script(source)), false);
    if (!value.succeeded())
        return CodeFormatOutcome::failureOf(value);
    return CodeFormatResult(*value.value(), CodeFormatResult::NotFound);
}
