/*
 * Formats source through Prettier in a context that evaluate can keep between calls. The settings
 * are written into each generated script rather than into the context, so a changed tab size takes
 * effect on the next call without reloading anything. PHP fragments take a detour through
 * formatWrapping, which adds an opening tag before formatting and removes it afterwards.
 */
#include "editor/Formatters/PrettierCodeFormatter.h"

#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/Formatters/CodeFormatter.h"

// The parser name goes into the script unescaped, so it must be a plain name without quotes or
// backslashes, as the formatter types supply. The source is the part that gets escaped.
QString PrettierCodeFormatter::script(const QString& source, const QString& parserName) {
    const QString tabWidth = QString::number(QYUserDefaults::standardUserDefaults().tabSize());
    return QStringList{
        QStringLiteral("    var source = \"") + jsonEscapedStringLiteral(source) + QStringLiteral("\";"),
        QStringLiteral("    try {"),
        QStringLiteral("        prettier.format(source, {"),
        QStringLiteral("            parser: \"") + parserName + QStringLiteral("\","),
        QStringLiteral("            plugins: prettierPlugins,"),
        QStringLiteral("            printWidth: 2147483647,"),
        QStringLiteral("            tabWidth: ") + tabWidth + u',',
        QStringLiteral("            useTabs: ") +
            (formatterIndentUsesTabs() ? QStringLiteral("true") : QStringLiteral("false")) + u',',
        QStringLiteral("            jsxBracketSameLine: true,"),
        QStringLiteral("            proseWrap: \"never\","),
        QStringLiteral("            endOfLine: \"lf\""),
        QStringLiteral("        });"),
        QStringLiteral("    } catch (error) {"),
        QStringLiteral("        \"[CodeFormatterError] \" + error;"),
        QStringLiteral("    }"),
    }
        .join(u'\n');
}

CodeFormatOutcome PrettierCodeFormatter::formatWithPrettier(const QString& source, const QString& parserName,
                                                            const QString& pluginScriptName) {
    // The standalone script comes first and the plugin second; together they supply the prettier
    // and prettierPlugins globals that the generated script reads.
    const QStringList scripts{QStringLiteral("prettier/standalone.js"),
                              QStringLiteral("prettier/") + pluginScriptName};
    const CodeFormatExpected<QString> value =
        interpretValue(evaluate(scripts, script(source, parserName)), true);
    if (!value.succeeded())
        return CodeFormatOutcome::failureOf(value);
    // A copy, because the final line feed may have to go: "a: 1" comes back as "a: 1\n" and is
    // returned as "a: 1".
    QString formatted = *value.value();
    // Prettier ends every file with a line feed; a fragment that had none keeps having none.
    if (!source.endsWith(u'\n') && formatted.endsWith(u'\n'))
        formatted.chop(1);
    return CodeFormatResult(formatted, CodeFormatResult::NotFound);
}

CodeFormatOutcome
PHPCodeFormatter::formatWrapping(const QString& source,
                                 const std::function<CodeFormatOutcome(const QString&)>& formatFile) {
    // Trimming serves the test alone, so a file with blank lines before its tag is still passed on
    // untouched.
    if (source.trimmed().startsWith(QLatin1String("<?php")))
        return formatFile(source);
    static const QString openingTag = QStringLiteral("<?php\n");
    // The tag goes in front, so a non-empty fragment keeps its own ending and the line feed rule
    // in formatWithPrettier still works for it.
    const CodeFormatOutcome outcome = formatFile(openingTag + source);
    if (!outcome.succeeded())
        return outcome;
    // Only the tag that was added comes off: anything else in its place means the answer is not
    // the fragment's.
    const QString& formatted = outcome.value()->source();
    if (!formatted.startsWith(openingTag))
        return CodeFormatterError(CodeFormatterError::invalidResult,
                                  QStringLiteral("PHP: result does not start with the added opening tag."));
    // The added tag is six units long, so "<?php\necho 1;" gives back "echo 1;".
    return CodeFormatResult(formatted.mid(openingTag.size()), CodeFormatResult::NotFound);
}
