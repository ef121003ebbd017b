#pragma once

#include "editor/Formatters/ExecutableBasedCodeFormatter.h"

#include <map>

// The languages formatted by clang-format (Vendors/clang-format). The style comes from the
// editor's indent settings at each call; the file extension of the type formatted through tells
// clang-format the language. The seven language types below only name their extension.
class ClangCodeFormatter : public ExecutableBasedCodeFormatter {
public:
    // Style keys, written as named into the -style argument.
    enum class FormatOption { BasedOnStyle, IndentWidth, TabWidth, UseTab, ColumnLimit };
    using StyleOptions = std::map<FormatOption, QString>;

    static QString fileExtension() { return QStringLiteral("txt"); }

    template <class Self = ClangCodeFormatter>
    static CodeFormatOutcome format(const QString& source, std::optional<qint64> cursor) {
        return formatWithFileExtension(Self::fileExtension(), source, cursor);
    }

    static QString optionName(FormatOption option);
    // LLVM based, indent and tab width from "Preferences TabSize", tabs per the indent method,
    // no column limit.
    static StyleOptions styleOptions();
    // "Key: value" for each entry.
    static QStringList styleArgument(const StyleOptions& options);
    // The command line for a source in a file of that extension. The cursor is a UTF-16 offset
    // into `source`; clang-format counts UTF-8 bytes, so it is handed over converted.
    static QStringList arguments(const QString& fileExtension, const QString& source,
                                 std::optional<qint64> cursor);

    // Where a UTF-16 offset of the text falls in its UTF-8 form, and back; both clamp to the
    // text and never land inside a character.
    static qint64 utf8Offset(const QString& text, qint64 utf16Offset);
    static qint64 utf16Offset(const QString& text, qint64 utf8Offset);

protected:
    static CodeFormatOutcome formatWithFileExtension(const QString& fileExtension, const QString& source,
                                                     std::optional<qint64> cursor);
};

class ObjectiveCCodeFormatter : public ClangCodeFormatter {
public:
    static QString fileExtension() { return QStringLiteral("m"); }
};

class CCodeFormatter : public ClangCodeFormatter {
public:
    static QString fileExtension() { return QStringLiteral("c"); }
};

class CppCodeFormatter : public ClangCodeFormatter {
public:
    static QString fileExtension() { return QStringLiteral("cc"); }
};

class JavaCodeFormatter : public ClangCodeFormatter {
public:
    static QString fileExtension() { return QStringLiteral("java"); }
};

class JavaScriptCodeFormatter : public ClangCodeFormatter {
public:
    static QString fileExtension() { return QStringLiteral("js"); }
};

class TypeScriptCodeFormatter : public ClangCodeFormatter {
public:
    static QString fileExtension() { return QStringLiteral("ts"); }
};

class CSharpCodeFormatter : public ClangCodeFormatter {
public:
    static QString fileExtension() { return QStringLiteral("cs"); }
};
