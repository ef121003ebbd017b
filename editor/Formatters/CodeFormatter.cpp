/*
 * Maps a lexer name to a formatter function, calls it and reduces its outcome to a result or one
 * message. Both formatSource() overloads go through format(), which finds the row by modeIndex(),
 * runs the row's function and sorts the failures; handOut() then turns a failure into a platform
 * error. The only shared data is the constant row table, while the indent setting is read anew at
 * each call.
 */
#include "editor/Formatters/CodeFormatter.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/Formatters/ClangCodeFormatter.h"
#include "editor/Formatters/JSONCodeFormatter.h"
#include "editor/Formatters/PrettierCodeFormatter.h"
#include "editor/Formatters/SwiftCodeFormatter.h"
#include "editor/Formatters/XmlCodeFormatter.h"

#include <array>

namespace {

struct Row {
    QLatin1StringView mode;
    CodeFormatter::FormatterType type;
    bool formatsOnPaste;
};

// Built on the first call and constant afterwards. The array length is unsupportedModeIndex, so
// that constant is both the row count and the "not found" index and must change with the rows: one
// row too many does not compile, one too few leaves an entry with a null function.
const std::array<Row, CodeFormatter::unsupportedModeIndex>& table() {
    static const std::array<Row, CodeFormatter::unsupportedModeIndex> rows{{
        {QLatin1StringView("SwiftLexer"), &formatThrough<SwiftCodeFormatter>, true},
        {QLatin1StringView("XmlLexer"), &formatThrough<XmlCodeFormatter>, false},
        {QLatin1StringView("JsonLexer"), &formatThrough<JSONCodeFormatter>, true},
        {QLatin1StringView("MarkdownLexer"), &formatThrough<MarkdownCodeFormatter>, false},
        {QLatin1StringView("HtmlLexer"), &formatThrough<HTMLCodeFormatter>, false},
        {QLatin1StringView("YamlLexer"), &formatThrough<YamlCodeFormatter>, true},
        {QLatin1StringView("CssLexer"), &formatThrough<CSSCodeFormatter>, true},
        {QLatin1StringView("ScssLexer"), &formatThrough<SCSSCodeFormatter>, true},
        {QLatin1StringView("LessCssLexer"), &formatThrough<LESSCodeFormatter>, true},
        {QLatin1StringView("PhpLexer"), &formatThrough<PHPCodeFormatter>, true},
        {QLatin1StringView("ObjectiveCLexer"), &formatThrough<ObjectiveCCodeFormatter>, true},
        {QLatin1StringView("CLexer"), &formatThrough<CCodeFormatter>, true},
        {QLatin1StringView("CppLexer"), &formatThrough<CppCodeFormatter>, true},
        {QLatin1StringView("JavaLexer"), &formatThrough<JavaCodeFormatter>, true},
        {QLatin1StringView("JavascriptLexer"), &formatThrough<JavaScriptCodeFormatter>, true},
        {QLatin1StringView("TypeScriptLexer"), &formatThrough<TypeScriptCodeFormatter>, true},
        {QLatin1StringView("CSharpLexer"), &formatThrough<CSharpCodeFormatter>, true},
    }};
    return rows;
}

} // namespace

// Any value other than exactly "Tabs" means spaces.
bool formatterIndentUsesTabs() {
    return QYUserDefaults::standardUserDefaults().indentMethod() == QLatin1String("Tabs");
}

// The index is the row's position, so "CLexer" gives 11 and "clexer" gives 17; moving a row
// changes the indexes.
int CodeFormatter::modeIndex(const QString& mode) {
    const auto& rows = table();
    for (int i = 0; i < int(rows.size()); ++i) {
        if (rows[i].mode == mode)
            return i;
    }
    return unsupportedModeIndex;
}

CodeFormatter::FormatterType CodeFormatter::formatterType(int modeIndex) {
    // Index 17 is one past the last row, so it has to be turned away before the table is read.
    if (modeIndex < 0 || modeIndex >= unsupportedModeIndex)
        return nullptr;
    return table()[modeIndex].type;
}

bool CodeFormatter::supportsFormatMode(const QString& mode, bool isPasting) {
    const int index = modeIndex(mode);
    if (index == unsupportedModeIndex)
        return false;
    // Outside pasting, every mode in the table is supported; for a paste the row's flag decides,
    // so "HtmlLexer" gives false and "JsonLexer" true.
    return !isPasting || table()[index].formatsOnPaste;
}

CodeFormatter::Outcome CodeFormatter::format(const QString& source, const QString& mode,
                                             std::optional<qint64> cursor) {
    const int index = modeIndex(mode);
    // This has to come before the call below, since formatterType() gives nullptr for an
    // unsupported index.
    if (index == unsupportedModeIndex)
        return {std::nullopt,
                QYLocalizedString("The current language is not supported.", "Code formatter error message.")};
    const CodeFormatOutcome outcome = formatterType(index)(source, cursor);
    if (const CodeFormatResult* result = outcome.value())
        return {*result, QString()};
    const CodeFormatterError* error = outcome.formatterError();
    // The formatter's own words about the source go to the user and are not logged. Trimming can
    // leave an empty message, which handOut() keeps as it is.
    if (error && error->errorCase() == CodeFormatterError::formatterError)
        return {std::nullopt, error->text().trimmed()};
    // Every other failure, service errors included, puts its details in the log, and the user sees
    // only the general sentence.
    QY_LOG(error, editor,
           QStringLiteral("CodeFormatter (") + mode + QStringLiteral("): ") + outcome.logDescription());
    return {std::nullopt, QYLocalizedString("An error occurred.", "Code formatter error message.")};
}

namespace {

// On success the error object is left untouched, so callers must judge by the returned optional
// and not by the error. A null error pointer just drops the message.
std::optional<CodeFormatResult> handOut(const CodeFormatter::Outcome& outcome, platform::Error* error) {
    if (outcome.result)
        return outcome.result;
    if (error) {
        // An empty message stays empty rather than becoming the generic description.
        const QString message = outcome.message.isNull() ? QStringLiteral("") : outcome.message;
        *error = errorWithCode(CodeFormatter::errorCode, message);
    }
    return std::nullopt;
}

} // namespace

std::optional<CodeFormatResult> CodeFormatter::formatSource(const QString& source, const QString& mode,
                                                            qint64 cursor, platform::Error* error) {
    return handOut(format(source, mode, cursor), error);
}

std::optional<CodeFormatResult> CodeFormatter::formatSource(const QString& source, const QString& mode,
                                                            platform::Error* error) {
    // Passing nothing differs from passing 0, which is a real cursor at the start: the clang
    // formatters then leave out the cursor flag and report NotFound.
    return handOut(format(source, mode, std::nullopt), error);
}
