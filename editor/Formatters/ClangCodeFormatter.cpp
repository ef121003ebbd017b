#include "editor/Formatters/ClangCodeFormatter.h"

#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/Formatters/CodeFormatter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

QString ClangCodeFormatter::optionName(FormatOption option) {
    switch (option) {
    case FormatOption::BasedOnStyle:
        return QStringLiteral("BasedOnStyle");
    case FormatOption::IndentWidth:
        return QStringLiteral("IndentWidth");
    case FormatOption::TabWidth:
        return QStringLiteral("TabWidth");
    case FormatOption::UseTab:
        return QStringLiteral("UseTab");
    case FormatOption::ColumnLimit:
        return QStringLiteral("ColumnLimit");
    }
    return {};
}

// The map sorts by enumerator, so the base style comes first and the other keys follow it. Tab
// size 4 with spaces gives LLVM, 4, 4, Never, 0.
ClangCodeFormatter::StyleOptions ClangCodeFormatter::styleOptions() {
    const QString tabSize = QString::number(QYUserDefaults::standardUserDefaults().tabSize());
    return {
        {FormatOption::BasedOnStyle, QStringLiteral("LLVM")},
        {FormatOption::IndentWidth, tabSize},
        {FormatOption::TabWidth, tabSize},
        {FormatOption::UseTab,
         formatterIndentUsesTabs() ? QStringLiteral("Always") : QStringLiteral("Never")},
        {FormatOption::ColumnLimit, QStringLiteral("0")},
    };
}

QStringList ClangCodeFormatter::styleArgument(const StyleOptions& options) {
    QStringList entries;
    for (const auto& [option, value] : options)
        entries.append(optionName(option) + QStringLiteral(": ") + value);
    return entries;
}

// Encodes the text before the offset and counts its bytes. In "aé😀" offset 2 gives 3; offset 3,
// inside the pair, steps back to 2 and also gives 3; offset 4 gives 7.
qint64 ClangCodeFormatter::utf8Offset(const QString& text, qint64 utf16Offset) {
    qint64 offset = std::clamp<qint64>(utf16Offset, 0, text.size());
    // Between the two halves of a surrogate pair is no place in UTF-8: take the character's start.
    if (offset > 0 && offset < text.size() && text.at(offset - 1).isHighSurrogate() &&
        text.at(offset).isLowSurrogate())
        --offset;
    return QStringView(text).first(offset).toUtf8().size();
}

// The inverse, on the same "aé😀": byte 5 is a continuation byte, so it steps back to byte 3, where
// the emoji starts, and gives UTF-16 offset 2.
qint64 ClangCodeFormatter::utf16Offset(const QString& text, qint64 utf8Offset) {
    const QByteArray bytes = text.toUtf8();
    qint64 offset = std::clamp<qint64>(utf8Offset, 0, bytes.size());
    // A byte in the middle of a character belongs to that character's start.
    while (offset > 0 && offset < bytes.size() && (uchar(bytes.at(offset)) & 0xC0) == 0x80)
        --offset;
    return QString::fromUtf8(bytes.first(offset)).size();
}

QStringList ClangCodeFormatter::arguments(const QString& fileExtension, const QString& source,
                                          std::optional<qint64> cursor) {
    // The whole style is a single argument, spaces included; it needs no quoting because no shell
    // splits it.
    QStringList arguments{
        QStringLiteral("-assume-filename=main.") + fileExtension,
        QStringLiteral("-style={") + styleArgument(styleOptions()).join(QStringLiteral(", ")) + u'}',
    };
    if (cursor)
        arguments.append(QStringLiteral("-cursor=") + QString::number(utf8Offset(source, *cursor)));
    return arguments;
}

CodeFormatOutcome ClangCodeFormatter::formatWithFileExtension(const QString& fileExtension,
                                                              const QString& source,
                                                              std::optional<qint64> cursor) {
    const CodeFormatExpected<QString> run =
        runExecutable(QStringLiteral("clang-format"), arguments(fileExtension, source, cursor), source);
    if (!run.succeeded())
        return CodeFormatOutcome::failureOf(run);
    const QString& output = *run.value();
    if (!cursor)
        return CodeFormatResult(output, CodeFormatResult::NotFound);

    // With -cursor the answer starts with one line of JSON: {"Cursor": <byte offset>, ...}.
    const qsizetype lineEnd = output.indexOf(u'\n');
    // Without a line feed the whole answer is the JSON line, and the formatted text below is
    // empty.
    const QString firstLine = lineEnd < 0 ? output : output.first(lineEnd);
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(firstLine.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return CodeFormatServiceError{QStringLiteral("The cursor line is not JSON: %1 at offset %2")
                                          .arg(parseError.errorString())
                                          .arg(parseError.offset)};
    const QJsonValue value = json.isObject() ? json.object().value(QStringLiteral("Cursor")) : QJsonValue();
    const double number = value.toDouble(std::nan(""));
    // A missing or non-numeric "Cursor" fails the first test, a fraction such as 3.5 the second.
    if (!value.isDouble() || std::trunc(number) != number)
        return CodeFormatterError(CodeFormatterError::invalidResult,
                                  QStringLiteral("Failed to parse cursor"));
    const QString formatted = lineEnd < 0 ? QString() : output.mid(lineEnd + 1);
    // The clamp comes before the cast because converting a double beyond the qint64 range is
    // undefined; utf16Offset() then limits the value to the text.
    return CodeFormatResult(formatted, utf16Offset(formatted, qint64(std::clamp(number, 0.0, 9.0e18))));
}
