#pragma once

#include "editor/Formatters/JavaScriptBasedCodeFormatter.h"

#include <functional>

// The languages Prettier formats. Vendors/prettier/standalone.js and the type's plugin script are
// loaded; the type formatted through names the parser (parserName) and the plugin
// (pluginScriptName, by default "parser-" + its parser name + ".js").
class PrettierCodeFormatter : public JavaScriptBasedCodeFormatter {
public:
    static QString parserName() { return QString(); }
    template <class Self = PrettierCodeFormatter> static QString pluginScriptName() {
        return QStringLiteral("parser-") + Self::parserName() + QStringLiteral(".js");
    }

    template <class Self = PrettierCodeFormatter>
    static CodeFormatOutcome format(const QString& source, std::optional<qint64> cursor) {
        Q_UNUSED(cursor);
        return formatWithPrettier(source, Self::parserName(), Self::template pluginScriptName<Self>());
    }

    // The script that formats the source with the parser and the current settings.
    static QString script(const QString& source, const QString& parserName);

protected:
    static CodeFormatOutcome formatWithPrettier(const QString& source, const QString& parserName,
                                                const QString& pluginScriptName);
};

class MarkdownCodeFormatter : public PrettierCodeFormatter {
public:
    static QString parserName() { return QStringLiteral("markdown"); }
};

class HTMLCodeFormatter : public PrettierCodeFormatter {
public:
    static QString parserName() { return QStringLiteral("html"); }
};

class YamlCodeFormatter : public PrettierCodeFormatter {
public:
    static QString parserName() { return QStringLiteral("yaml"); }
};

class CSSCodeFormatter : public PrettierCodeFormatter {
public:
    static QString parserName() { return QStringLiteral("css"); }
    template <class Self = CSSCodeFormatter> static QString pluginScriptName() {
        return QStringLiteral("parser-postcss.js");
    }
};

class SCSSCodeFormatter : public PrettierCodeFormatter {
public:
    static QString parserName() { return QStringLiteral("scss"); }
    template <class Self = SCSSCodeFormatter> static QString pluginScriptName() {
        return QStringLiteral("parser-postcss.js");
    }
};

class LESSCodeFormatter : public PrettierCodeFormatter {
public:
    static QString parserName() { return QStringLiteral("less"); }
    template <class Self = LESSCodeFormatter> static QString pluginScriptName() {
        return QStringLiteral("parser-postcss.js");
    }
};

// PHP source is formatted as a file: a fragment without the opening tag gets one for the parser,
// which is taken off the answer again.
class PHPCodeFormatter : public PrettierCodeFormatter {
public:
    static QString parserName() { return QStringLiteral("php"); }
    template <class Self = PHPCodeFormatter> static QString pluginScriptName() {
        return QStringLiteral("plugins/php.js");
    }

    template <class Self = PHPCodeFormatter>
    static CodeFormatOutcome format(const QString& source, std::optional<qint64> cursor) {
        return formatWrapping(source, [cursor](const QString& file) {
            return PrettierCodeFormatter::format<Self>(file, cursor);
        });
    }

    // Formats the source with `formatFile`, adding "<?php\n" before a source that lacks the
    // opening tag and taking exactly that off the answer.
    static CodeFormatOutcome
    formatWrapping(const QString& source, const std::function<CodeFormatOutcome(const QString&)>& formatFile);
};
